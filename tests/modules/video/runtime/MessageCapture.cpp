#include "tests/modules/video/runtime/MessageCapture.h"

namespace {
QList<MessageCapture::Message> *g_sink = nullptr;
}

MessageCapture::MessageCapture()
{
    g_sink = &m_messages;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_sink = nullptr;
}

QList<MessageCapture::Message> MessageCapture::on(const QString &category) const
{
    QList<Message> result;
    for (const Message &message : m_messages) {
        if (message.category == category)
            result.append(message);
    }
    return result;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_sink)
        g_sink->append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}
