#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The in-app log: one row per message that reached the global message handler,
// oldest first, at most kMaxRows of them.
//
// addLogEntry() is called from inside the message handler on whatever thread
// logged, so this class must never log through Qt itself: a message here would
// re-enter the handler. Rows are only touched on the model's own thread.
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

    explicit LoggingModel(QObject *parent = nullptr);

    // Safe from any thread. Entries without a level or a message are dropped.
    void addLogEntry(const QString &level, const QString &message, const QString &module,
                     const QString &category, const QString &context);

    Q_INVOKABLE void clear();

    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void appendEntry(const LogEntry &entry);
    void postEntry(const LogEntry &entry);

    QList<LogEntry> m_rows;
    // True while this model is announcing a change; see appendEntry().
    bool m_notifying = false;
};

// The log model the global message handler feeds; set once during start-up.
extern LoggingModel *s_logModel;
