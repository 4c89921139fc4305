#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class LibraryWorker;
class MediaLibraryDatabase;
class QThread;

// The GUI-thread face of the library's background work: it owns the library
// thread, runs the worker on it, turns requests into jobs and mirrors the
// worker's progress as properties for the screens. Two rules hold here:
// background processing (work nobody asked for) waits for the operator's
// consent for the batch, while folder indexing and the operator's own
// requests need none; and while any output is live nothing runs at all, the
// running job is cancelled and consent is withdrawn.
//
// The request operations are virtual so that a stand-in can record them.
class LibraryWorkService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool blockedByPlayback READ blockedByPlayback NOTIFY blockedByPlaybackChanged)
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(bool indexing READ indexing NOTIFY indexingChanged)
    Q_PROPERTY(int foldersIndexed READ foldersIndexed NOTIFY foldersIndexedChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentLabelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool optimizing READ optimizing NOTIFY busyChanged)
    Q_PROPERTY(QString progressEntryId READ progressEntryId NOTIFY progressChanged)
    Q_PROPERTY(bool changesDetected READ changesDetected NOTIFY changesDetectedChanged)
    Q_PROPERTY(bool databaseUnavailable READ databaseUnavailable NOTIFY databaseUnavailableChanged)

public:
    using RootList = QList<QPair<QString, QString>>;
    using RootProvider = std::function<RootList()>;
    using OutputLiveProvider = std::function<bool()>;

    // Takes the worker over: it leaves any parent, moves to the library
    // thread and is deleted there when the thread ends.
    explicit LibraryWorkService(LibraryWorker *worker, QObject *parent = nullptr);
    // Stops the library thread; a running job is cancelled first.
    ~LibraryWorkService() override;

    bool running() const { return m_running; }
    bool blockedByPlayback() const { return m_blockedByPlayback; }
    int pending() const { return m_pending; }
    bool indexing() const { return m_indexingCount > 0; }
    int foldersIndexed() const { return m_foldersIndexed; }
    QString currentLabel() const { return m_currentLabel; }
    double progress() const { return m_progress; }
    bool busy() const { return m_busy; }
    bool optimizing() const;
    QString progressEntryId() const { return m_progressEntryId; }
    bool changesDetected() const { return m_changesDetected; }
    bool databaseUnavailable() const { return m_databaseUnavailable; }

    // The jobs an entry the operator brought in needs: for a visual entry a
    // thumbnail and a playback check, then in every case an analysis.
    virtual void enqueueUserRequested(const QString &entryId, const QString &filePath, bool visual);
    virtual void requestOptimize(const QString &entryId, const QString &filePath);
    virtual void requestPlaybackCheck(const QString &entryId, const QString &filePath);
    // True only when the optimize of that entry is running at this moment and
    // has been told to stop; a queued optimize of it is dropped in any case.
    virtual bool cancelOptimize(const QString &entryId);
    QString executingOptimize() const;
    // Queues again the work the store records as pending, for this
    // computer's graphics adapter.
    virtual void enqueuePendingFromDatabase(MediaLibraryDatabase *database);
    void enqueuePendingFromDatabase(MediaLibraryDatabase *database, const QString &adapterKey);

    // The library folders available on this computer, as (id, local path).
    void setRootProvider(RootProvider provider);
    // Asked once when installed and again before consent is given.
    void setOutputLiveProvider(OutputLiveProvider provider);

    // Consent without the prompt; the screens never use it.
    void setRunning(bool running);

    Q_INVOKABLE void requestResume();
    Q_INVOKABLE void confirmResume();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void dismissChangesNotice();
    Q_INVOKABLE void enqueueRoot(const QString &directoryId, const QString &absolutePath);
    Q_INVOKABLE void checkForChanges();

public slots:
    void setOutputLive(bool live);

signals:
    void runningChanged();
    void blockedByPlaybackChanged();
    void pendingChanged();
    void indexingChanged();
    void foldersIndexedChanged();
    void currentLabelChanged();
    void progressChanged();
    void busyChanged();
    void changesDetectedChanged();
    void databaseUnavailableChanged();
    void consentRequested(int fileCount);
    void directoryUnavailable(const QString &directoryId, const QString &relativePath);
    void entryChanged(const QString &entryId);
    void rootEnqueued(const QString &directoryId);
    void directoryImported(const QString &directoryId, int added, int updated, int removed);

protected:
    // A service without a worker or thread, for stand-ins that record what
    // they are asked: every request is dropped.
    explicit LibraryWorkService(QObject *parent = nullptr);

private:
    void onQueueSizeChanged(int total, int pendingProcessing, int indexing);
    void onJobStarted(int kind, const QString &label);
    void onJobFinished();
    void onQueueDrained();
    void clearJobState();
    void withdrawConsent();
    // Runs `call` on the worker's thread, after what was posted before.
    void post(std::function<void(LibraryWorker *)> call);

    LibraryWorker *m_worker = nullptr;
    QThread *m_thread = nullptr;
    RootProvider m_rootProvider;
    OutputLiveProvider m_outputLiveProvider;
    bool m_running = false;
    bool m_blockedByPlayback = false;
    int m_pending = 0;
    int m_indexingCount = 0;
    int m_foldersIndexed = 0;
    QString m_currentLabel;
    double m_progress = 0.0;
    QString m_progressEntryId;
    bool m_busy = false;
    int m_currentKind = 0;
    bool m_changesDetected = false;
    bool m_databaseUnavailable = false;
    bool m_suppressChangesNotice = false;
};
