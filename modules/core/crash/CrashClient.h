#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// What the crash reporter hands its client when it starts it, in the order
// the reporter sets them.
struct CrashClientOptions
{
    QString dsn; // empty: the client has nowhere to send to
    bool autoSessionTracking = false;
    int maxBreadcrumbs = 0;
    bool symbolizeStacktraces = false;
    bool logsWithAttributes = false;
    QString environment;
    QString databasePath;
    QString release;
};

// One breadcrumb. An empty category means the breadcrumb carries none.
struct CrashBreadcrumb
{
    QString type;
    QString message;
    QString category;
    QString level;
};

struct CrashAttachment
{
    QString fileName;
    QByteArray bytes;
};

// What one event carries on top of the client's global tags and contexts.
struct CrashScope
{
    QList<QPair<QString, QString>> tags;
    QList<QPair<QString, QVariantMap>> contexts;
    QList<CrashAttachment> attachments;
};

// The reporter only ever sends error-level events.
enum class CrashLevel { Error };

struct CrashMessageEvent
{
    CrashLevel level = CrashLevel::Error;
    QString logger;
    QString message;
};

// The error-reporting client behind the crash reporter: exactly the calls the
// reporter makes, so another platform's client can stand in for it.
//
// Maps handed to the client hold client values only: bool, qint64, double,
// QString, QStringList or a nested QVariantMap. The reporter converts
// everything else before calling.
//
// Any thread may call addBreadcrumb (it is fed from the global message
// handler), so implementations are thread-safe, and they must never log
// through Qt: that would re-enter the message handler that called them.
class CrashClient
{
public:
    virtual ~CrashClient();

    // 0 when the client started; anything else leaves it stopped.
    virtual int init(const CrashClientOptions &options) = 0;
    virtual void setTag(const QString &key, const QString &value) = 0;
    virtual void setContext(const QString &name, const QVariantMap &value) = 0;
    virtual void addBreadcrumb(const CrashBreadcrumb &breadcrumb) = 0;
    virtual void captureEvent(const CrashMessageEvent &event, const CrashScope &scope) = 0;
    // An info-level log record whose attributes carry no unit. 0 when the
    // client accepted it.
    virtual int logInfo(const QString &message, const QVariantMap &attributes) = 0;
    virtual void close() = 0;

protected:
    CrashClient() = default;
    CrashClient(const CrashClient &) = delete;
    CrashClient &operator=(const CrashClient &) = delete;
};
