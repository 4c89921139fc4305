#include "modules/core/logging/LoggingModel.h"

#include "modules/core/config/ConfigManager.h"

#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>

LoggingModel *s_logModel = nullptr;

namespace {

QString numberedLogName(int number)
{
    return QStringLiteral("app.%1.log").arg(number);
}

QString lineFor(const QDateTime &now, const QString &level, const QString &message, const QString &module,
                const QString &category, const QString &context)
{
    // Plain concatenation: the message is foreign text and may itself hold
    // "%1" and the like.
    QString line = QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QLatin1StringView("] [") + level + QLatin1Char(']');
    if (!module.isEmpty())
        line += QLatin1StringView(" [") + module + QLatin1Char('.') + category + QLatin1Char(']');
    if (!context.isEmpty())
        line += QLatin1StringView(" [") + context + QLatin1Char(']');
    line += QLatin1Char(' ') + message + QLatin1Char('\n');
    return line;
}

class ErrnoKeeper
{
public:
    ErrnoKeeper() : m_saved(errno) {}
    ~ErrnoKeeper() { errno = m_saved; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

private:
    int m_saved;
};

} // namespace

LoggingModel::LoggingModel(QObject *parent)
    : LoggingModel(FileSetup{}, parent)
{
}

LoggingModel::LoggingModel(const FileSetup &setup, QObject *parent)
    : QAbstractListModel(parent)
    , m_logsPath(setup.logsFolder.isEmpty() ? ConfigManager::storageLocation() + QStringLiteral("/logs")
                                            : setup.logsFolder)
    , m_clock(setup.clock ? setup.clock : std::function<QDateTime()>(&QDateTime::currentDateTime))
    , m_reportStream(setup.reportStream ? setup.reportStream : stderr)
{
    initFileLogging();
}

LoggingModel::~LoggingModel()
{
    const QMutexLocker lock(&m_fileMutex);
    if (m_file.isOpen())
        m_file.close();
}

void LoggingModel::initFileLogging()
{
    const QMutexLocker lock(&m_fileMutex);
    QDir().mkpath(m_logsPath);
    openLogFile();
}

bool LoggingModel::openLogFile()
{
    m_file.setFileName(m_logsPath + QStringLiteral("/app.log"));
    // Unbuffered: each line goes to the system as one write, so a line that
    // does not fit is seen as failed at once instead of at some later flush.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return true;
    m_closedReason = m_file.errorString();
    return false;
}

void LoggingModel::addLogEntry(const QString &level, const QString &message, const QString &module,
                               const QString &category, const QString &context)
{
    if (level.isEmpty() || message.isEmpty())
        return;

    // Stamped here, not on arrival, so rows from busy threads keep their own time.
    const QDateTime now = m_clock();
    writeToFile(now, level, message, module, category, context);

    LogEntry entry{now.toString(QStringLiteral("HH:mm:ss.zzz")), message, level, module, category, context};
    if (QThread::currentThread() == thread())
        appendEntry(entry);
    else
        postEntry(entry);
}

void LoggingModel::writeToFile(const QDateTime &now, const QString &level, const QString &message,
                               const QString &module, const QString &category, const QString &context)
{
    const QMutexLocker lock(&m_fileMutex);
    // The code that logged may still look at errno afterwards.
    const ErrnoKeeper keepErrno;
    if (m_file.isOpen() && m_file.size() > kRotateAboveBytes)
        rotateLogFile();
    if (!m_file.isOpen()) {
        // Opening failed, at start or after a rotation; file logging stays
        // off for this run.
        reportFileTrouble(FileReport::Closed, m_closedReason);
        return;
    }

    QByteArray bytes = lineFor(now, level, message, module, category, context).toUtf8();
    if (m_lineCut)
        bytes.prepend('\n');
    errno = 0;
    const qint64 written = m_file.write(bytes);
    const int error = errno;
    if (written == bytes.size()) {
        m_lineCut = false;
        m_fileReport = FileReport::Healthy;
        return;
    }
    // A short write (disk full, size limit) leaves part of the line behind;
    // only the lone line feed in front of it ends a line.
    if (written > 0)
        m_lineCut = !(m_lineCut && written == 1);
    reportFileTrouble(FileReport::WriteFailing, error != 0 ? qt_error_string(error) : m_file.errorString());
    m_file.unsetError();
}

void LoggingModel::rotateLogFile()
{
    m_file.close();
    const QDir logs(m_logsPath);

    // Results are not checked: a step that fails leaves app.log where it is,
    // the reopen below appends to it again and the next line tries anew.
    QFile::remove(logs.filePath(numberedLogName(kOldLogs)));
    for (int number = kOldLogs - 1; number >= 1; --number) {
        const QString older = logs.filePath(numberedLogName(number));
        if (QFile::exists(older))
            QFile::rename(older, logs.filePath(numberedLogName(number + 1)));
    }
    QFile::rename(logs.filePath(QStringLiteral("app.log")), logs.filePath(numberedLogName(1)));

    if (openLogFile() && m_file.size() == 0)
        m_lineCut = false;
}

void LoggingModel::reportFileTrouble(FileReport state, const QString &reason)
{
    if (m_fileReport == state)
        return;
    m_fileReport = state;

    // Straight to the stream: this runs inside the message handler, where
    // logging through Qt would come back here.
    const QString text = state == FileReport::Closed
        ? QStringLiteral("Halvorix: the log file %1 could not be opened (%2); log lines are not written to it\n")
              .arg(m_file.fileName(), reason)
        : QStringLiteral("Halvorix: a line could not be written to the log file %1 (%2)\n")
              .arg(m_file.fileName(), reason);
    std::fputs(text.toLocal8Bit().constData(), m_reportStream);
    std::fflush(m_reportStream);
}

void LoggingModel::postEntry(const LogEntry &entry)
{
    const bool posted = QMetaObject::invokeMethod(
        this, [this, entry] { appendEntry(entry); }, Qt::QueuedConnection);
    if (!posted)
        std::fprintf(m_reportStream, "LoggingModel: could not queue a log entry\n");
}

void LoggingModel::appendEntry(const LogEntry &entry)
{
    // A view that logs while this model announces a change would otherwise
    // start a second insertion inside the first; such entries wait their turn.
    if (m_notifying) {
        postEntry(entry);
        return;
    }
    m_notifying = true;

    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(entry);
    endInsertRows();
    emit countChanged();

    if (m_rows.size() > kMaxRows) {
        const int excess = int(m_rows.size()) - kMaxRows;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_rows.remove(0, excess);
        endRemoveRows();
        emit countChanged();
    }

    m_notifying = false;
}

void LoggingModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
}

int LoggingModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LoggingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const LogEntry &entry = m_rows.at(index.row());
    switch (role) {
    case TimestampRole: return entry.timestamp;
    case MessageRole: return entry.message;
    case LevelRole: return entry.level;
    case ModuleRole: return entry.module;
    case CategoryRole: return entry.category;
    case ContextRole: return entry.context;
    default: return {};
    }
}

QHash<int, QByteArray> LoggingModel::roleNames() const
{
    return {
        {TimestampRole, QByteArrayLiteral("timestamp")},
        {MessageRole, QByteArrayLiteral("message")},
        {LevelRole, QByteArrayLiteral("level")},
        {ModuleRole, QByteArrayLiteral("module")},
        {CategoryRole, QByteArrayLiteral("category")},
        {ContextRole, QByteArrayLiteral("context")},
    };
}
