#pragma once

#include "tests/support/Threads.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QStringList>

#include <mutex>

namespace composition_test {

// How many threads of this process the OS knows by the name "show".
inline int threadsNamedShow()
{
    return testsupport::tasksNamed("show");
}

// Records every Qt message, from any thread, while it is installed. Not for
// tests that install a message handler of their own in between.
class MessageLog
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QList<Message> messages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }

    bool contains(const QString &text) const
    {
        for (const Message &message : messages()) {
            if (message.text.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        MessageLog *log = s_current;
        if (!log)
            return;
        const std::lock_guard lock(log->m_mutex);
        log->m_messages.append({type, QString::fromLatin1(context.category), text});
    }

    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
};

} // namespace composition_test
