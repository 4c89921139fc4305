#pragma once

#include "modules/core/crash/CrashClient.h"
#include "modules/core/crash/SentryHandler.h"

#include <QStringList>

#include <memory>
#include <optional>

// Everything a crash reporter asked of its clients. It outlives the clients,
// so a test can read it after the reporter is gone.
struct CrashRecord
{
    // What the clients answer.
    int initResult = 0;
    int logInfoResult = 0;

    int clientsMade = 0;
    std::optional<CrashClientOptions> options;
    // One line per call, in order: "init", "tag <key>=<value>",
    // "context <name>", "breadcrumb", "event", "log <message>", "close".
    QStringList calls;
    QList<QPair<QString, QVariantMap>> contexts;
    QList<CrashBreadcrumb> breadcrumbs;
    QList<QPair<CrashMessageEvent, CrashScope>> events;
    QList<QPair<QString, QVariantMap>> logs;

    bool empty() const { return clientsMade == 0 && calls.isEmpty(); }
};

// Records every call, made before or after init, so a test also sees calls
// that should not have happened.
class RecordingCrashClient final : public CrashClient
{
public:
    explicit RecordingCrashClient(std::shared_ptr<CrashRecord> record)
        : m_record(std::move(record))
    {
    }

    int init(const CrashClientOptions &options) override
    {
        m_record->options = options;
        m_record->calls.append(QStringLiteral("init"));
        return m_record->initResult;
    }
    void setTag(const QString &key, const QString &value) override
    {
        m_record->calls.append(QStringLiteral("tag %1=%2").arg(key, value));
    }
    void setContext(const QString &name, const QVariantMap &value) override
    {
        m_record->calls.append(QStringLiteral("context ") + name);
        m_record->contexts.append({name, value});
    }
    void addBreadcrumb(const CrashBreadcrumb &breadcrumb) override
    {
        m_record->calls.append(QStringLiteral("breadcrumb"));
        m_record->breadcrumbs.append(breadcrumb);
    }
    void captureEvent(const CrashMessageEvent &event, const CrashScope &scope) override
    {
        m_record->calls.append(QStringLiteral("event"));
        m_record->events.append({event, scope});
    }
    int logInfo(const QString &message, const QVariantMap &attributes) override
    {
        m_record->calls.append(QStringLiteral("log ") + message);
        m_record->logs.append({message, attributes});
        return m_record->logInfoResult;
    }
    void close() override { m_record->calls.append(QStringLiteral("close")); }

private:
    std::shared_ptr<CrashRecord> m_record;
};

inline SentryHandler::ClientFactory recordingClients(const std::shared_ptr<CrashRecord> &record)
{
    return [record]() -> std::unique_ptr<CrashClient> {
        ++record->clientsMade;
        return std::make_unique<RecordingCrashClient>(record);
    };
}
