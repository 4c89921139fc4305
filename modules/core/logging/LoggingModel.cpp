#include "modules/core/logging/LoggingModel.h"

#include <QMetaObject>
#include <QThread>
#include <QTime>

#include <cstdio>

LoggingModel *s_logModel = nullptr;

LoggingModel::LoggingModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void LoggingModel::addLogEntry(const QString &level, const QString &message, const QString &module,
                               const QString &category, const QString &context)
{
    if (level.isEmpty() || message.isEmpty())
        return;

    // Stamped here, not on arrival, so rows from busy threads keep their own time.
    LogEntry entry{QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                   message, level, module, category, context};

    if (QThread::currentThread() == thread())
        appendEntry(entry);
    else
        postEntry(entry);
}

void LoggingModel::postEntry(const LogEntry &entry)
{
    const bool posted = QMetaObject::invokeMethod(
        this, [this, entry] { appendEntry(entry); }, Qt::QueuedConnection);
    if (!posted)
        std::fprintf(stderr, "LoggingModel: could not queue a log entry\n");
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
