#pragma once

#include "modules/core/crash/CrashClient.h"

#include <QDateTime>
#include <QMap>

#include <cstdio>
#include <deque>
#include <mutex>

// The crash-report client of this platform. Nothing leaves the computer:
// from a successful init until close, what the reporter sends is kept as
// files in one folder (crash-reports/ in the data folder):
//
//   events/<id>.json         one event with the global tags and contexts, the
//                            release, the environment, the latest breadcrumbs
//                            and the names of its attachments
//   attachments/<id>/<name>  the event's attachments, byte for byte
//   breadcrumbs.jsonl        one breadcrumb per line, flushed as it comes, so
//                            the trail survives a crash of the program
//   breadcrumbs.old.jsonl    the batch before: when the current file holds
//                            maxBreadcrumbs lines it becomes this one, so the
//                            two keep at least the latest maxBreadcrumbs
//   logs.jsonl               one info log per line with its attributes
//
// Before init and after close every call does nothing and nothing is made on
// disk. The native client's database folder, session tracking and stack
// symbolisation have no counterpart here; the DSN is not used.
//
// Trouble with the files is reported straight to stderr, once per failure
// state: this client runs inside the global message handler.
class FileCrashClient final : public CrashClient
{
public:
    explicit FileCrashClient(const QString &folder);
    ~FileCrashClient() override;

    int init(const CrashClientOptions &options) override;
    void setTag(const QString &key, const QString &value) override;
    void setContext(const QString &name, const QVariantMap &value) override;
    void addBreadcrumb(const CrashBreadcrumb &breadcrumb) override;
    void captureEvent(const CrashMessageEvent &event, const CrashScope &scope) override;
    int logInfo(const QString &message, const QVariantMap &attributes) override;
    void close() override;

private:
    struct StampedBreadcrumb
    {
        QDateTime timestamp;
        CrashBreadcrumb breadcrumb;
    };

    // Moves the current file aside as the old one and starts an empty one.
    bool startBreadcrumbFile();
    void closeBreadcrumbFile();
    bool appendLine(std::FILE *file, const QByteArray &line, const QString &path);
    bool writeFile(const QString &path, const QByteArray &bytes);
    bool makeFolder(const QString &path);
    void reportFailure(const QString &what, const QString &path, int error);
    void reportSuccess();

    const QString m_folder;
    std::mutex m_mutex;
    bool m_running = false;
    bool m_failing = false;
    CrashClientOptions m_options;
    QMap<QString, QString> m_tags;
    QVariantMap m_contexts;
    std::deque<StampedBreadcrumb> m_breadcrumbs; // the latest maxBreadcrumbs
    std::FILE *m_breadcrumbFile = nullptr;
    int m_linesInBreadcrumbFile = 0;
};
