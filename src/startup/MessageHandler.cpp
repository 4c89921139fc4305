#include "src/startup/MessageHandler.h"

#include "modules/core/crash/SentryHandler.h"
#include "modules/core/logging/LoggingModel.h"

#include <cstdlib>
#include <mutex>

namespace {

// Every call holds this from start to end, so console lines never interleave
// and the log model and crash reporter see one message at a time.
std::mutex s_mutex;

// Set while this thread is inside the handler. The log model and the crash
// reporter run under s_mutex; a message they raise would otherwise wait for
// the lock its own thread holds.
thread_local bool t_insideHandler = false;

constexpr const char *RESET = "\x1b[0m";
constexpr const char *RED = "\x1b[31m";
constexpr const char *YELLOW = "\x1b[33m";
constexpr const char *BLUE = "\x1b[34m";
constexpr const char *CYAN = "\x1b[36m";
constexpr const char *GRAY = "\x1b[90m";
constexpr const char *WHITE = "\x1b[97m";
constexpr const char *ORANGE = "\x1b[38;5;208m";

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    case QtWarningMsg:
        return QStringLiteral("WARNING");
    case QtCriticalMsg:
        return QStringLiteral("CRITICAL");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    }
    return {};
}

QLatin1StringView levelColour(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1StringView(GRAY);
    case QtInfoMsg:
        return QLatin1StringView(BLUE);
    case QtWarningMsg:
        return QLatin1StringView(YELLOW);
    case QtCriticalMsg:
    case QtFatalMsg:
        return QLatin1StringView(RED);
    }
    return QLatin1StringView(WHITE);
}

void writeAndFlush(std::FILE *file, const QByteArray &bytes)
{
    if (!file)
        return;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
    std::fflush(file);
}

class InsideHandler
{
public:
    InsideHandler() { t_insideHandler = true; }
    ~InsideHandler() { t_insideHandler = false; }
    InsideHandler(const InsideHandler &) = delete;
    InsideHandler &operator=(const InsideHandler &) = delete;
};

MessageTargets processTargets()
{
    MessageTargets targets;
    targets.console = stdout;
    targets.nested = stderr;
    // The pointers are read at call time: they are set before the handler is
    // installed and stay unchanged while it is.
    targets.logEntry = [](const LogLineParts &parts) {
        if (s_logModel)
            s_logModel->addLogEntry(parts.level, parts.message, parts.module, parts.category, parts.context);
    };
    targets.crashReport = [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (s_sentryHandler)
            s_sentryHandler->messageHandler(type, context, text);
    };
    targets.abort = [] { std::abort(); };
    return targets;
}

} // namespace

LogLineParts splitLogMessage(QtMsgType type, const char *categoryName, const QString &text)
{
    LogLineParts parts;
    parts.level = levelWord(type);

    const QString name = categoryName ? QString::fromUtf8(categoryName) : QString();
    if (name.startsWith(QLatin1StringView("svl.")) || name.startsWith(QLatin1StringView("hvx."))) {
        const QStringList nameParts = name.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (nameParts.size() >= 2)
            parts.module = nameParts.at(1);
        if (nameParts.size() >= 3)
            parts.category = nameParts.at(2);
    }

    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (text.startsWith(QLatin1Char('[')) && close >= 0) {
        parts.context = text.mid(1, close - 1);
        parts.message = text.mid(close + 1).trimmed();
    } else {
        parts.message = text;
    }
    return parts;
}

QByteArray formatConsoleLine(QtMsgType type, const LogLineParts &parts, const QString &text)
{
    const QLatin1StringView colour = levelColour(type);
    const QLatin1StringView reset(RESET);
    QString line;
    if (parts.module.isEmpty()) {
        // Foreign categories keep the text as logged, tag included.
        line = colour + QStringLiteral("[%1] %2").arg(parts.level, text) + reset;
    } else {
        line = colour + QLatin1Char('[') + parts.level + QLatin1Char(']') + reset + QLatin1Char(' ')
            + QLatin1StringView(CYAN) + parts.module + QLatin1Char('.') + parts.category + reset
            + QLatin1Char(' ');
        if (!parts.context.isEmpty()) {
            line += QLatin1StringView(ORANGE) + QLatin1Char('[') + parts.context + QLatin1Char(']') + reset
                + QLatin1Char(' ');
        }
        line += QLatin1StringView(WHITE) + parts.message + reset;
    }
    line += QLatin1Char('\n');
    return line.toLocal8Bit();
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text,
                   const MessageTargets &targets)
{
    if (t_insideHandler) {
        writeAndFlush(targets.nested, QStringLiteral("[%1] %2\n").arg(levelWord(type), text).toLocal8Bit());
        if (type == QtFatalMsg && targets.abort)
            targets.abort();
        return;
    }

    const InsideHandler inside;
    const std::lock_guard lock(s_mutex);

    const LogLineParts parts = splitLogMessage(type, context.category, text);
    writeAndFlush(targets.console, formatConsoleLine(type, parts, text));
    if (targets.logEntry)
        targets.logEntry(parts);
    if (targets.crashReport)
        targets.crashReport(type, context, text);
    // Still under the lock: nothing may be logged after the fatal line.
    if (type == QtFatalMsg && targets.abort)
        targets.abort();
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const MessageTargets targets = processTargets();
    handleMessage(type, context, text, targets);
}

void waitForMessageHandler()
{
    // Every call holds the lock from start to end.
    const std::lock_guard lock(s_mutex);
}
