#include "modules/core/crash/FileCrashClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

CrashClientOptions options(int maxBreadcrumbs = 300)
{
    CrashClientOptions options;
    options.autoSessionTracking = true;
    options.maxBreadcrumbs = maxBreadcrumbs;
    options.symbolizeStacktraces = true;
    options.logsWithAttributes = true;
    options.environment = QStringLiteral("production");
    options.release = QStringLiteral("halvorix@1.0.0");
    return options;
}

CrashBreadcrumb crumb(const QString &message)
{
    return {QStringLiteral("log"), message, QString(), QStringLiteral("warning")};
}

QList<QJsonObject> jsonLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QStringList messages(const QList<QJsonObject> &breadcrumbs)
{
    QStringList texts;
    for (const QJsonObject &breadcrumb : breadcrumbs)
        texts.append(breadcrumb.value(QStringLiteral("message")).toString());
    return texts;
}

QStringList messages(const QJsonArray &breadcrumbs)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &value : breadcrumbs)
        objects.append(value.toObject());
    return messages(objects);
}

QStringList allFiles(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            for (const QString &inner : allFiles(info.filePath()))
                files.append(info.fileName() + QLatin1Char('/') + inner);
        } else {
            files.append(info.fileName());
        }
    }
    return files;
}

class FileCrashClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString folder() const { return m_root.filePath(QStringLiteral("crash-reports")); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    QJsonObject onlyEvent() const
    {
        const QDir events(file(QStringLiteral("events")));
        const QStringList names = events.entryList({QStringLiteral("*.json")}, QDir::Files);
        if (names.size() != 1)
            return {};
        QFile event(events.filePath(names.first()));
        if (!event.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(event.readAll()).object();
    }

    QTemporaryDir m_root{QDir(qEnvironmentVariable("HVX_TEST_TMP")).filePath(QStringLiteral("client-XXXXXX"))};
};

void callEverything(CrashClient &client)
{
    client.setTag(QStringLiteral("gpu.dred"), QStringLiteral("on"));
    client.setContext(QStringLiteral("gpu"), {{QStringLiteral("name"), QStringLiteral("Adapter")}});
    client.addBreadcrumb(crumb(QStringLiteral("one")));
    CrashScope scope;
    scope.attachments.append({QStringLiteral("dred.txt"), QByteArrayLiteral("bytes")});
    client.captureEvent({CrashLevel::Error, QStringLiteral("graphics"), QStringLiteral("lost")}, scope);
}

TEST_F(FileCrashClientTest, WritesNothingBeforeInitOrAfterClose)
{
    FileCrashClient client(folder());
    callEverything(client);
    EXPECT_NE(client.logInfo(QStringLiteral("hardware profile"), {}), 0);
    EXPECT_FALSE(QFileInfo::exists(folder()));

    ASSERT_EQ(client.init(options()), 0);
    ASSERT_TRUE(QFileInfo(folder()).isDir());
    client.close();
    callEverything(client);
    EXPECT_NE(client.logInfo(QStringLiteral("hardware profile"), {}), 0);
    // Only the empty trail of the run that just ended.
    EXPECT_EQ(allFiles(folder()), QStringList{QStringLiteral("breadcrumbs.jsonl")});
    EXPECT_TRUE(jsonLines(file(QStringLiteral("breadcrumbs.jsonl"))).isEmpty());
}

TEST_F(FileCrashClientTest, KeepsEventsBreadcrumbsAttachmentsAndLogsAsFiles)
{
    FileCrashClient client(folder());
    ASSERT_EQ(client.init(options()), 0);
    client.setTag(QStringLiteral("gpu.vendor"), QStringLiteral("0x10DE"));
    client.setTag(QStringLiteral("gpu.dred"), QStringLiteral("on"));
    client.setContext(QStringLiteral("gpu"), {{QStringLiteral("memory_size"), qint64(8192)}});
    client.addBreadcrumb(crumb(QStringLiteral("low disk")));
    client.addBreadcrumb({QStringLiteral("default"), QStringLiteral("headroom"), QStringLiteral("gpu"), QStringLiteral("info")});

    CrashScope scope;
    scope.tags = {{QStringLiteral("gpu.dred"), QStringLiteral("attached")}};
    scope.contexts = {{QStringLiteral("gpu_headroom"), {{QStringLiteral("busy_percent"), 97.5}}}};
    scope.attachments = {{QStringLiteral("dred.txt"), QByteArray("line one\nline two\0binary", 24)}};
    client.captureEvent({CrashLevel::Error, QStringLiteral("graphics"), QStringLiteral("device lost")}, scope);
    ASSERT_EQ(client.logInfo(QStringLiteral("hardware profile"),
                             {{QStringLiteral("cpu.cores.logical"), qint64(12)},
                              {QStringLiteral("display.modes"), QStringList{QStringLiteral("1920x1080@60 x1")}},
                              {QStringLiteral("gpu.integrated"), false}}),
              0);

    const QList<QJsonObject> breadcrumbs = jsonLines(file(QStringLiteral("breadcrumbs.jsonl")));
    ASSERT_EQ(breadcrumbs.size(), 2);
    EXPECT_EQ(breadcrumbs.at(0).value(QStringLiteral("type")).toString(), QStringLiteral("log"));
    EXPECT_EQ(breadcrumbs.at(0).value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    EXPECT_FALSE(breadcrumbs.at(0).contains(QStringLiteral("category")));
    EXPECT_EQ(breadcrumbs.at(1).value(QStringLiteral("category")).toString(), QStringLiteral("gpu"));

    const QJsonObject event = onlyEvent();
    const QString id = event.value(QStringLiteral("event_id")).toString();
    ASSERT_EQ(id.size(), 32);
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(event.value(QStringLiteral("logger")).toString(), QStringLiteral("graphics"));
    EXPECT_EQ(event.value(QStringLiteral("message")).toString(), QStringLiteral("device lost"));
    EXPECT_EQ(event.value(QStringLiteral("release")).toString(), QStringLiteral("halvorix@1.0.0"));
    EXPECT_EQ(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
    // The event's own tags win over the global ones of the same name.
    EXPECT_EQ(event.value(QStringLiteral("tags")).toObject(),
              (QJsonObject{{QStringLiteral("gpu.vendor"), QStringLiteral("0x10DE")},
                           {QStringLiteral("gpu.dred"), QStringLiteral("attached")}}));
    const QJsonObject contexts = event.value(QStringLiteral("contexts")).toObject();
    EXPECT_EQ(contexts.value(QStringLiteral("gpu")).toObject().value(QStringLiteral("memory_size")).toInteger(), 8192);
    EXPECT_EQ(contexts.value(QStringLiteral("gpu_headroom")).toObject().value(QStringLiteral("busy_percent")).toDouble(), 97.5);
    EXPECT_EQ(messages(event.value(QStringLiteral("breadcrumbs")).toArray()),
              (QStringList{QStringLiteral("low disk"), QStringLiteral("headroom")}));
    EXPECT_EQ(event.value(QStringLiteral("attachments")).toArray(), QJsonArray{QStringLiteral("dred.txt")});

    QFile attachment(file(QStringLiteral("attachments/%1/dred.txt").arg(id)));
    ASSERT_TRUE(attachment.open(QIODevice::ReadOnly));
    EXPECT_EQ(attachment.readAll(), scope.attachments.at(0).bytes);

    const QList<QJsonObject> logs = jsonLines(file(QStringLiteral("logs.jsonl")));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.at(0).value(QStringLiteral("body")).toString(), QStringLiteral("hardware profile"));
    const QJsonObject attributes = logs.at(0).value(QStringLiteral("attributes")).toObject();
    EXPECT_EQ(attributes.value(QStringLiteral("cpu.cores.logical")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("value"), 12}}));
    EXPECT_EQ(attributes.value(QStringLiteral("gpu.integrated")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")}, {QStringLiteral("value"), false}}));
    EXPECT_EQ(attributes.value(QStringLiteral("display.modes")).toObject().value(QStringLiteral("value")).toArray(),
              QJsonArray{QStringLiteral("1920x1080@60 x1")});

    // No half-written files are left behind.
    for (const QString &name : allFiles(folder()))
        EXPECT_FALSE(name.endsWith(QLatin1String(".part"))) << name.toStdString();
}

TEST_F(FileCrashClientTest, TheBreadcrumbTrailKeepsTheLatestWithinTwoFiles)
{
    FileCrashClient client(folder());
    ASSERT_EQ(client.init(options(3)), 0);
    for (int n = 1; n <= 7; ++n)
        client.addBreadcrumb(crumb(QString::number(n)));
    client.captureEvent({CrashLevel::Error, QStringLiteral("graphics"), QStringLiteral("lost")}, {});

    EXPECT_EQ(messages(jsonLines(file(QStringLiteral("breadcrumbs.old.jsonl")))),
              (QStringList{QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
    EXPECT_EQ(messages(jsonLines(file(QStringLiteral("breadcrumbs.jsonl")))), QStringList{QStringLiteral("7")});
    EXPECT_EQ(messages(onlyEvent().value(QStringLiteral("breadcrumbs")).toArray()),
              (QStringList{QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}));
    client.close();

    // The next run starts its own trail and keeps the last run's beside it.
    FileCrashClient next(folder());
    ASSERT_EQ(next.init(options(3)), 0);
    EXPECT_EQ(messages(jsonLines(file(QStringLiteral("breadcrumbs.old.jsonl")))), QStringList{QStringLiteral("7")});
    EXPECT_TRUE(jsonLines(file(QStringLiteral("breadcrumbs.jsonl"))).isEmpty());
}

TEST_F(FileCrashClientTest, AnUnusableFolderLeavesTheClientStopped)
{
    QFile blocker(m_root.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FileCrashClient client(m_root.filePath(QStringLiteral("blocker/crash-reports")));
    EXPECT_NE(client.init(options()), 0);
    callEverything(client);
    EXPECT_NE(client.logInfo(QStringLiteral("hardware profile"), {}), 0);
    EXPECT_EQ(allFiles(m_root.path()), QStringList{QStringLiteral("blocker")});
}

TEST_F(FileCrashClientTest, AttachmentNamesCannotLeaveTheEventsFolder)
{
    FileCrashClient client(folder());
    ASSERT_EQ(client.init(options()), 0);
    const struct
    {
        const char *given;
        const char *stored;
    } cases[] = {
        {"../../escape.txt", "escape.txt"},
        {"/etc/passwd", "passwd"},
        {"..", "attachment"},
        {"", "attachment"},
        {"dir/", "attachment"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        QDir(file(QStringLiteral("events"))).removeRecursively();
        CrashScope scope;
        scope.attachments = {{QString::fromLatin1(c.given), QByteArrayLiteral("x")}};
        client.captureEvent({CrashLevel::Error, QStringLiteral("graphics"), QStringLiteral("lost")}, scope);

        const QJsonObject event = onlyEvent();
        const QString id = event.value(QStringLiteral("event_id")).toString();
        EXPECT_EQ(event.value(QStringLiteral("attachments")).toArray(), QJsonArray{QString::fromLatin1(c.stored)});
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("attachments/%1/%2").arg(id, QLatin1String(c.stored)))).isFile());
    }
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("escape.txt"))));
}

TEST_F(FileCrashClientTest, BreadcrumbsFromManyThreadsAreAllKept)
{
    FileCrashClient client(folder());
    ASSERT_EQ(client.init(options(1000)), 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, t] {
            for (int n = 0; n < kEach; ++n)
                client.addBreadcrumb(crumb(QStringLiteral("%1.%2").arg(t).arg(n)));
        });
    }
    client.captureEvent({CrashLevel::Error, QStringLiteral("graphics"), QStringLiteral("during")}, {});
    for (std::thread &thread : threads)
        thread.join();

    const QList<QJsonObject> lines = jsonLines(file(QStringLiteral("breadcrumbs.jsonl")));
    ASSERT_EQ(lines.size(), kThreads * kEach);
    QSet<QString> seen;
    for (const QString &message : messages(lines))
        seen.insert(message);
    EXPECT_EQ(seen.size(), kThreads * kEach);
}

} // namespace
