#pragma once

#include "modules/basecontent/runtime/BaseContentShowCore.h"
#include "tests/engine/show/ShowTestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace basecontenttest {

constexpr qint64 kMs = 1'000'000;

inline BaseCanvasSnapshot canvas(int kind, const QString &url = {}, int backupKind = 0,
                                 const QString &backupUrl = {}, const QStringList &busIds = {})
{
    BaseCanvasSnapshot snapshot;
    snapshot.canvasId = QStringLiteral("C");
    snapshot.enabled = true;
    snapshot.idle.kind = kind;
    snapshot.idle.mediaEntryId = kind == 3 ? QString() : QStringLiteral("m1");
    snapshot.idle.streamId = kind == 3 ? QStringLiteral("S") : QString();
    snapshot.idle.backupKind = backupKind;
    snapshot.idle.backupMediaEntryId = backupKind == 3 ? QString() : QStringLiteral("m2");
    snapshot.idle.backupStreamId = backupKind == 3 ? QStringLiteral("B") : QString();
    snapshot.idle.busIds = busIds;
    snapshot.mediaUrl = url;
    snapshot.backupMediaUrl = backupUrl;
    if (kind == 3)
        snapshot.streams.insert(QStringLiteral("S"), {true, 1});
    if (backupKind == 3)
        snapshot.streams.insert(QStringLiteral("B"), {true, 1});
    return snapshot;
}

// The core over the show recorder; media time and the core's milliseconds
// are one clock the test steps.
class Fixture
{
public:
    Fixture()
    {
        show.clock().setClockOverride([this] { return nowNs; });
        QObject::connect(&core, &BaseContentShowCore::canvasMirror, &context,
                         [this](const QString &id, const QString &content, bool visible) {
                             mirrors << QStringLiteral("%1 %2 %3").arg(id, content, visible ? "visible" : "hidden");
                         });
        settle(); // arms the tick
    }

    std::vector<std::string> calls() { return std::exchange(show.calls, {}); }
    QStringList takeMirrors() { return std::exchange(mirrors, {}); }
    void advanceTo(qint64 ms)
    {
        nowNs = ms * kMs;
        show.clock().runDue();
    }
    static void settle() { QCoreApplication::sendPostedEvents(); }
    void onAir(const QString &id, const QList<QString> &keys = {QStringLiteral("canvas:C")})
    {
        emit show.onAir(id, keys, nowNs);
    }

    qint64 nowNs = 1000 * kMs;
    QObject context;
    showtest::ShowRecorder show;
    BaseContentShowCore core{{&show, nullptr, nullptr, [this] { return nowNs / kMs; }}};
    QStringList mirrors;
};

} // namespace basecontenttest
