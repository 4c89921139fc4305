#pragma once

#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "tests/engine/show/ShowTestSupport.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

namespace showcoretest {

using showtest::kMs;
using showtest::kSecond;

// A picture claim of slot_N on one canvas, with its play's media entry.
inline show::Claim videoClaim(int slot, const QString &source)
{
    show::Claim claim;
    claim.id = QStringLiteral("slot_%1:%2").arg(slot).arg(source);
    claim.owner = QStringLiteral("slot_%1").arg(slot);
    claim.outputs = {ctl::OutputId::fromKey("canvas:led")};
    claim.source.id = claim.id;
    claim.source.kind = show::SourceSpec::Media;
    claim.source.canvasIds = {QStringLiteral("led")};
    return claim;
}

inline show::Claim audioClaim(int slot, const QList<QString> &buses = {QStringLiteral("main")})
{
    show::Claim claim;
    claim.id = QStringLiteral("slot_%1:audio").arg(slot);
    claim.owner = QStringLiteral("slot_%1").arg(slot);
    for (const QString &bus : buses)
        claim.outputs << ctl::OutputId{ctl::OutputId::Bus, bus.toStdString()};
    claim.source.id = QStringLiteral("slot_%1").arg(slot);
    claim.source.kind = show::SourceSpec::Audio;
    claim.source.audioBusIds = buses;
    return claim;
}

inline show::Claim streamClaim(int slot, const QString &source, const QString &streamId)
{
    show::Claim claim = videoClaim(slot, source);
    claim.source.kind = show::SourceSpec::LiveInput;
    claim.source.location = QStringLiteral("stream:") + streamId;
    return claim;
}

// A plan of the given claims, each with a play record and, for audio and
// pictures, a run-ending timing.
inline HotButtonShowCore::Plan planOf(int slot, const QList<show::Claim> &claims)
{
    HotButtonShowCore::Plan plan;
    plan.sourceId = QStringLiteral("slot_%1").arg(slot);
    plan.claims = claims;
    plan.busIds = {QStringLiteral("main")};
    plan.fadeOut = true;
    plan.letFade = true;
    for (const show::Claim &claim : claims) {
        HotButtonShowCore::Air air;
        const bool audio = claim.source.kind == show::SourceSpec::Audio;
        air.sourceKey = audio ? claim.source.id : claim.id;
        air.mediaEntryId = QStringLiteral("m-") + claim.id;
        air.canvasIds = claim.source.canvasIds;
        plan.airs.insert(claim.id, air);
        if (audio) {
            plan.hasAudio = true;
            plan.timings << HotButtonShowCore::Timing{claim.source.id, true, false};
        } else if (claim.source.kind == show::SourceSpec::LiveInput) {
            plan.hasVisual = true;
            const QString stream = claim.source.location.mid(7);
            plan.streamSources.insert(claim.id, stream);
            plan.timings << HotButtonShowCore::Timing{claim.source.location, false, true};
        } else {
            plan.hasVisual = true;
            plan.timings << HotButtonShowCore::Timing{claim.id, true, false};
        }
    }
    return plan;
}

// The core over the show recorder on a clock the test sets, with every
// mirror, signal and play event written down as text.
class CoreFixture
{
public:
    CoreFixture()
    {
        show.clock().setClockOverride([this] { return nowNs; });
        QObject::connect(&core, &HotButtonShowCore::stateChanged, &context, [this](int id, const QVariantMap &m) {
            mirrors << QStringLiteral("%1 %2%3%4 [%5] %6")
                           .arg(id)
                           .arg(m.value("active").toBool() ? "active" : "-")
                           .arg(m.value("paused").toBool() ? " paused" : "")
                           .arg(m.value("counter").toInt() ? QStringLiteral(" #%1").arg(m.value("counter").toInt())
                                                           : QString())
                           .arg(m.value("claims").toStringList().join(QLatin1Char(',')))
                           .arg(m.value("effect").toString());
        });
        const auto note = [this](const QString &line) { signalLog << line; };
        QObject::connect(&core, &HotButtonShowCore::stopAnnounced, &context,
                         [note](const QString &id) { note("stopAnnounced " + id); });
        QObject::connect(&core, &HotButtonShowCore::runEndedNaturally, &context,
                         [note](int id) { note(QStringLiteral("ended %1").arg(id)); });
        QObject::connect(&core, &HotButtonShowCore::fadeOthersRequested, &context,
                         [note](const QString &id, const QStringList &buses) {
                             note("fadeOthers " + id + " " + buses.join(QLatin1Char(',')));
                         });
        QObject::connect(&core, &HotButtonShowCore::videoGivenUp, &context,
                         [note](int id, const QString &key, bool takenOver) {
                             note(QStringLiteral("givenUp %1 %2 %3").arg(id).arg(key).arg(takenOver));
                         });
        QObject::connect(&core, &HotButtonShowCore::sourceRetired, &context,
                         [note](const QString &id) { note("retired " + id); });
        QObject::connect(&bus, &PlaybackEventBus::itemStarted, &context,
                         [this](const PlaybackEvent &e) { playLog << "start " + e.mediaEntryId; });
        QObject::connect(&bus, &PlaybackEventBus::itemStopped, &context, [this](const PlaybackEvent &e) {
            playLog << QStringLiteral("stop %1 reason %2").arg(e.playId.isEmpty() ? "?" : "play").arg(int(e.reason));
        });
        QObject::connect(&bus, &PlaybackEventBus::itemInterrupted, &context,
                         [this](const QString &, PlaybackInterruption) { playLog << "interrupt"; });
        QObject::connect(&bus, &PlaybackEventBus::itemResumed, &context,
                         [this](const QString &, qint64) { playLog << "resume"; });
        core.setFadeMs(500);
    }

    void press(int id, const HotButtonShowCore::Plan &plan)
    {
        core.setPlan(id, plan);
        core.trigger(id, false);
    }
    // The recorded show calls since the last look.
    std::vector<std::string> calls() { return std::exchange(show.calls, {}); }
    QStringList takeMirrors() { return std::exchange(mirrors, {}); }
    QStringList takeSignals() { return std::exchange(signalLog, {}); }
    QStringList takePlays() { return std::exchange(playLog, {}); }
    void advanceTo(qint64 ns)
    {
        nowNs = ns;
        show.clock().runDue();
    }
    // Runs the core's deferred reactions.
    static void settle() { QCoreApplication::sendPostedEvents(); }
    void onAir(const QString &id, qint64 atNs = 0) { emit show.onAir(id, {}, atNs); }
    void offAir(const QString &id, qint64 atNs = 0) { emit show.offAir(id, {}, atNs); }

    qint64 nowNs = 100 * kSecond;
    QObject context;
    showtest::ShowRecorder show;
    PlaybackEventBus bus;
    HotButtonShowCore core{&show, &bus};
    QStringList mirrors;
    QStringList signalLog;
    QStringList playLog;
};

} // namespace showcoretest
