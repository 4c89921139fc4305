#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdio>
#include <functional>

// The application's own log: every message that reached the global message
// handler, as one line of logs/app.log in the data folder and as one row of
// this list model (oldest first, at most kMaxRows of them).
//
// addLogEntry() is called from inside the message handler on whatever thread
// logged, so this class must never log through Qt itself: a message here would
// re-enter the handler. Trouble with the log file is written straight to
// standard error instead. Rows are only touched on the model's own thread; the
// file is written on the calling thread under m_fileMutex.
class LoggingModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct LogEntry
    {
        QString timestamp;
        QString message;
        QString level;
        QString module;
        QString category;
        QString context;
    };

    enum Role {
        TimestampRole = Qt::UserRole + 1,
        MessageRole,
        LevelRole,
        ModuleRole,
        CategoryRole,
        ContextRole,
    };

    static constexpr int kMaxRows = 10000;
    // A file larger than this is rotated before the next line; one of exactly
    // this size still takes the line.
    static constexpr qint64 kRotateAboveBytes = 5242880;
    // app.1.log (newest) to app.5.log (oldest) are kept.
    static constexpr int kOldLogs = 5;

    // What tests replace. Left empty, each part is the production one: the
    // "logs" folder of ConfigManager::storageLocation(), the local wall clock
    // and standard error.
    struct FileSetup
    {
        QString logsFolder;
        std::function<QDateTime()> clock; // called from any thread
        std::FILE *reportStream = nullptr;
    };

    explicit LoggingModel(QObject *parent = nullptr);
    explicit LoggingModel(const FileSetup &setup, QObject *parent = nullptr);
    ~LoggingModel() override;

    // Safe from any thread. Entries without a level or a message are dropped.
    void addLogEntry(const QString &level, const QString &message, const QString &module,
                     const QString &category, const QString &context);

    // Empties the rows; the log file keeps everything.
    Q_INVOKABLE void clear();

    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    // The file's health as last reported on standard error: each change into
    // a failing state is reported once, a line written again clears it.
    enum class FileReport { Healthy, WriteFailing, Closed };

    void initFileLogging();
    bool openLogFile();
    void writeToFile(const QDateTime &now, const QString &level, const QString &message,
                     const QString &module, const QString &category, const QString &context);
    void rotateLogFile();
    void reportFileTrouble(FileReport state, const QString &reason);
    void appendEntry(const LogEntry &entry);
    void postEntry(const LogEntry &entry);

    QList<LogEntry> m_rows;
    // True while this model is announcing a change; see appendEntry().
    bool m_notifying = false;

    // Guards everything below that concerns the file.
    QMutex m_fileMutex;
    QFile m_file;
    QString m_logsPath;
    // Why the file is not open, for the report.
    QString m_closedReason;
    FileReport m_fileReport = FileReport::Healthy;
    // The last write stopped inside a line; the next line starts on its own.
    bool m_lineCut = false;

    std::function<QDateTime()> m_clock;
    std::FILE *m_reportStream = nullptr;
};

// The log model the global message handler feeds; set once during start-up.
extern LoggingModel *s_logModel;
