#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Records every Qt message issued while it lives (on the GUI thread).
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageCapture();
    ~MessageCapture();

    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // The messages of one category, in order.
    QList<Message> on(const QString &category) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QtMessageHandler m_previous = nullptr;
    QList<Message> m_messages;
};
