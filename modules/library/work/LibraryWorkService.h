#pragma once

#include <QObject>
#include <QString>

class MediaLibraryDatabase;

// The GUI-thread face of the library's background work, as far as the media
// library manager hands it requests. It runs no thread and no worker yet:
// every request is accepted and dropped, and nothing is ever running, so
// cancelOptimize answers false. The operations are virtual so that a stand-in
// can record what it is asked.
class LibraryWorkService : public QObject
{
    Q_OBJECT

public:
    explicit LibraryWorkService(QObject *parent = nullptr);
    ~LibraryWorkService() override;

    // The jobs an entry the operator brought in needs: for a visual entry a
    // thumbnail and a playback check, then in every case an analysis.
    virtual void enqueueUserRequested(const QString &entryId, const QString &filePath, bool visual);
    virtual void requestOptimize(const QString &entryId, const QString &filePath);
    virtual void requestPlaybackCheck(const QString &entryId, const QString &filePath);
    // True only when the optimize of that entry is running at this moment and
    // has been told to stop; a queued optimize of it is dropped in any case.
    virtual bool cancelOptimize(const QString &entryId);
    // Queues again the work the store records as pending.
    virtual void enqueuePendingFromDatabase(MediaLibraryDatabase *database);

signals:
    void entryChanged(const QString &entryId);
    void directoryImported(const QString &directoryId, int added, int updated, int removed);
};
