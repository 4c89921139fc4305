#pragma once

#include "src/InitSequence.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"
#include "tests/support/Threads.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace composition_test {

// A root that finds these audio devices (none by default) instead of the
// machine's own, so no test depends on the sound hardware of its host.
inline InitSequence::Options rootOptions(InitSequence::Options options = {},
                                         std::vector<devices::AudioDevice> devices = {})
{
    options.audioProvider = [devices] { return std::make_unique<testsupport::FakeAudioProvider>(devices); };
    return options;
}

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
