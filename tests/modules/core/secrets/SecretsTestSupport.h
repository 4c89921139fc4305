#pragma once

#include "modules/core/secrets/ReadOutcome.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

inline bool operator==(const ReadOutcome &a, const ReadOutcome &b)
{
    return a.status == b.status && a.value == b.value;
}

inline void PrintTo(const ReadOutcome &outcome, std::ostream *os)
{
    static const char *const names[] = {"Found", "NotFound", "Failed"};
    const QString shown = outcome.value.size() > 40 ? outcome.value.left(40) + QStringLiteral("...") : outcome.value;
    *os << '{' << names[int(outcome.status)] << ", \"" << shown.toStdString() << "\"}";
}

namespace secrets_test {

inline ReadOutcome found(const QString &value)
{
    return {value, ReadOutcome::Status::Found};
}
inline ReadOutcome notFound()
{
    return {QString(), ReadOutcome::Status::NotFound};
}
inline ReadOutcome failed()
{
    return {QString(), ReadOutcome::Status::Failed};
}

// A private folder under the test run's scratch folder.
inline QString scratchTemplate()
{
    const QString base = qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath());
    return base + QStringLiteral("/secrets-XXXXXX");
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Records the secret store's messages while it exists.
class SecretsLog
{
public:
    SecretsLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&SecretsLog::handle);
    }
    ~SecretsLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    SecretsLog(const SecretsLog &) = delete;
    SecretsLog &operator=(const SecretsLog &) = delete;

    QStringList texts(QtMsgType type) const
    {
        QMutexLocker locker(&m_mutex);
        QStringList result;
        for (const Message &message : m_messages) {
            if (message.type == type)
                result << message.text;
        }
        return result;
    }

    // How many lines of that type contain the fragment.
    int count(QtMsgType type, const QString &fragment) const
    {
        int n = 0;
        for (const QString &text : texts(type))
            n += text.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        SecretsLog *self = s_current;
        if (!self)
            return;
        if (qstrcmp(context.category, "svl.core.secrets") != 0) {
            if (self->m_previous)
                self->m_previous(type, context, text);
            return;
        }
        QMutexLocker locker(&self->m_mutex);
        self->m_messages.append({type, text});
    }

    inline static SecretsLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

} // namespace secrets_test
