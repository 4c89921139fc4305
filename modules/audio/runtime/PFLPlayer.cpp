#include "modules/audio/runtime/PFLPlayer.h"

#include "engine/bridge/AudioBridge.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/threading/Owner.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"

#include <QUrl>

const QString PFLPlayer::kSourceId = QStringLiteral("pfl");

namespace {

std::int64_t toNs(double seconds)
{
    return static_cast<std::int64_t>(seconds * 1e9);
}

} // namespace

PFLPlayer::PFLPlayer(const QList<QString> &pflBusIds, engine::AudioBridge *bridge, QObject *parent)
    : CuePreviewTransport(parent)
    , m_busIds(pflBusIds)
    , m_bridge(bridge)
{
}

// Nothing goes to the engine: the source stays until the engine goes.
PFLPlayer::~PFLPlayer() = default;

double PFLPlayer::position() const
{
    return m_status ? m_status->position() : 0.0;
}

double PFLPlayer::length() const
{
    return m_status ? m_status->length() : 0.0;
}

bool PFLPlayer::isPlaying() const
{
    return m_status && m_status->isPlaying();
}

bool PFLPlayer::isPaused() const
{
    return m_status && m_status->isPaused();
}

void PFLPlayer::setPosition(double seconds)
{
    if (!m_bridge)
        return;
    owner::post(m_bridge, [ns = toNs(seconds)](engine::AudioBridge &bridge) { bridge.seek(kSourceId, ns); });
    emit seeked();
}

void PFLPlayer::setFilename(const QString &filename)
{
    load(filename, 0.0);
}

void PFLPlayer::setKnownDurationSec(double seconds)
{
    const std::int64_t ns = seconds > 0 ? toNs(seconds) : -1;
    owner::post(m_bridge, [ns](engine::AudioBridge &bridge) { bridge.setKnownDuration(kSourceId, ns); });
}

void PFLPlayer::play()
{
    owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.play(kSourceId, 0, 0); });
}

void PFLPlayer::playFrom(double positionSec)
{
    if (!m_bridge)
        return;
    owner::post(m_bridge, [ns = toNs(positionSec)](engine::AudioBridge &bridge) { bridge.playFrom(kSourceId, ns); });
    emit seeked();
}

void PFLPlayer::stop()
{
    owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.stop(kSourceId, 0, 0); });
}

void PFLPlayer::pause()
{
    // -1: the engine's own pause fade.
    owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.pause(kSourceId, -1, 0); });
}

void PFLPlayer::setLoop(bool)
{
}

void PFLPlayer::setCueSet(CueSet *cueSet)
{
    if (!cueSet)
        return;
    QList<engine::CueMarker> markers;
    for (const CuePoint *point : cueSet->points()) {
        const auto kind = static_cast<std::int32_t>(point->type());
        if (kind < static_cast<std::int32_t>(engine::CuePointType::CueIn) ||
            kind > static_cast<std::int32_t>(engine::CuePointType::LoopEnd))
            continue;
        markers.append(engine::CueMarker{kind, point->position()});
    }
    owner::post(m_bridge, [markers](engine::AudioBridge &bridge) { bridge.setCues(kSourceId, markers); });
}

void PFLPlayer::clearCueSet()
{
    owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.setCues(kSourceId, {}); });
}

void PFLPlayer::setTempoPercent(int percent)
{
    owner::post(m_bridge, [percent](engine::AudioBridge &bridge) { bridge.setTempoPercent(kSourceId, percent); });
}

void PFLPlayer::setVolume(double dB)
{
    if (m_busIds.isEmpty())
        return;
    owner::post(m_bridge, [busId = m_busIds.first(), dB](engine::AudioBridge &bridge) {
        bridge.setBusMasterVolume(busId, dB);
    });
}

void PFLPlayer::load(const QString &filename, double trimDb)
{
    const double trim = filename.isEmpty() ? 0.0 : trimDb;
    if (filename == m_filename && trim == m_trimDb)
        return;
    const bool nameChanged = filename != m_filename;
    m_filename = filename;
    m_trimDb = trim;
    if (m_bridge) {
        if (filename.isEmpty()) {
            owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.unloadSource(kSourceId); });
        } else {
            owner::post(m_bridge, [url = QUrl::fromLocalFile(filename).toString(), buses = m_busIds,
                                   trim](engine::AudioBridge &bridge) {
                bridge.loadSource(kSourceId, url, buses, trim, engine::SourcePlayback{1, 0, false});
            });
        }
    }
    if (nameChanged)
        emit filenameChanged();
}

void PFLPlayer::setBusIds(const QList<QString> &busIds)
{
    if (busIds == m_busIds)
        return;
    m_busIds = busIds;
    if (!m_filename.isEmpty())
        owner::post(m_bridge, [busIds](engine::AudioBridge &bridge) { bridge.routeSource(kSourceId, busIds); });
}

void PFLPlayer::setSourceHandle(AudioSourceStatus *status)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_statusConnections))
        disconnect(connection);
    m_statusConnections.clear();
    m_status = status;
    if (!status)
        return;
    m_statusConnections = {
        connect(status, &AudioSourceStatus::positionChanged, this, &PFLPlayer::positionChanged),
        connect(status, &AudioSourceStatus::lengthChanged, this, &PFLPlayer::lengthChanged),
        connect(status, &AudioSourceStatus::stateChanged, this, &PFLPlayer::stateChanged),
        connect(status, &AudioSourceStatus::stopped, this, &PFLPlayer::stopped),
    };
}
