#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <functional>

// The process-wide Qt message handler, installed with qInstallMessageHandler.
// Writes one coloured line per message to standard output, then hands the
// message to the in-app log model and the crash reporter (when they exist),
// and aborts on a fatal message. Safe to call from any thread.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Returns once no call of the handler is in progress on any thread. After
// the handler has been replaced, this tells the caller that nothing uses the
// log model or the crash reporter through it any more.
void waitForMessageHandler();

// One message split into the fields the log model records.
struct LogLineParts
{
    QString level;
    QString module;
    QString category;
    QString context;
    QString message;
};

// Splits a message: level word from the type, module and category from an
// "svl." or "hvx." category name, a leading "[tag]" as context.
LogLineParts splitLogMessage(QtMsgType type, const char *categoryName, const QString &text);

// The console line for a split message, colour sequences included, in the
// local 8-bit encoding and ending in a newline.
QByteArray formatConsoleLine(QtMsgType type, const LogLineParts &parts, const QString &text);

// Where a handled message goes. The installed handler uses standard output,
// standard error, the process-wide log model and crash reporter and
// std::abort; tests hand in their own. Empty callbacks and null files are
// skipped.
struct MessageTargets
{
    std::FILE *console = nullptr;
    // Receives, as one plain line, a message raised on a thread that is
    // already inside the handler (for example by the log model itself).
    std::FILE *nested = nullptr;
    std::function<void(const LogLineParts &parts)> logEntry;
    std::function<void(QtMsgType type, const QMessageLogContext &context, const QString &text)> crashReport;
    std::function<void()> abort;
};

// The handler's body with explicit targets; messageHandler() calls it with
// the process-wide ones. All calls share one lock, whatever their targets.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text,
                   const MessageTargets &targets);
