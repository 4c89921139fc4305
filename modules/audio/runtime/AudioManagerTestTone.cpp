// The audio manager's test tone: a file of its own, played on an engine bus
// of its own, never over show audio.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/bridge/AudioBridge.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/models/AudioBusData.h"
#include "modules/audio/runtime/AudioManagerLogging.h"
#include "modules/audio/runtime/TestToneWave.h"
#include "modules/core/threading/Owner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QString kToneFileName = QStringLiteral("test-tone.wav");

} // namespace

QString AudioManager::testToneUri()
{
    if (m_testToneDir)
        return QUrl::fromLocalFile(m_testToneDir->filePath(kToneFileName)).toString();
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return {};
    QFile file(dir->filePath(kToneFileName));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray wave = testToneWave();
    if (file.write(wave) != wave.size() || !file.flush())
        return {};
    file.close();
    m_testToneDir = std::move(dir);
    return QUrl::fromLocalFile(m_testToneDir->filePath(kToneFileName)).toString();
}

bool AudioManager::playTestTone(const QString &physicalOutputIdOrAddress)
{
    if (!m_bridge || m_testToneActive)
        return false;
    if (!m_audibleSourceIds.isEmpty()) {
        qCInfo(svlAudioManager) << "Test tone refused: show audio is playing";
        return false;
    }
    QString address = physicalOutputIdOrAddress;
    const PhysicalOutputRegistry *registry = m_config ? m_config->outputs() : nullptr;
    if (const PhysicalOutput *output = registry ? registry->output(physicalOutputIdOrAddress) : nullptr)
        address = output->address;
    const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(address);
    if (!target)
        return false;
    const QString uri = testToneUri();
    if (uri.isEmpty())
        return false;

    m_testToneActive = true;
    m_testToneTimer.start();
    owner::ask(
        m_bridge, this,
        [uri, route = engine::AudioBridge::AudioBusRoute{target->deviceId, target->channelPair - 1}](
            engine::AudioBridge &bridge) {
            if (!bridge.addBus(kTestToneBusId))
                return false;
            if (bridge.setBusRoutes(kTestToneBusId, {route}) &&
                bridge.loadSource(kToneSourceId, uri, {kTestToneBusId}, 0.0, engine::SourcePlayback{1, 0, false}))
                return true;
            bridge.removeBus(kTestToneBusId);
            return false;
        },
        [this](bool started) {
            if (started)
                return;
            qCWarning(svlAudioManager)
                << "Test tone could not be routed: no free engine bus slot, or the device is not present";
            m_testToneTimer.stop();
            m_testToneActive = false;
        });
    return true;
}

void AudioManager::postToneCleanup()
{
    owner::post(m_bridge, [](engine::AudioBridge &bridge) {
        bridge.unloadSource(kToneSourceId);
        bridge.removeBus(kTestToneBusId);
    });
}

void AudioManager::endTestTone()
{
    if (!m_testToneActive)
        return;
    m_testToneTimer.stop();
    m_testToneActive = false;
    postToneCleanup();
}

void AudioManager::onSourceStateChanged(const QString &sourceId, int oldState, int newState)
{
    const auto from = static_cast<ctl::SourceState>(oldState);
    const auto to = static_cast<ctl::SourceState>(newState);
    if (sourceId != kToneSourceId) {
        // A paused or stopped source no longer holds the tone back.
        if (to == ctl::SourceState::Playing || to == ctl::SourceState::Stopping)
            m_audibleSourceIds.insert(sourceId);
        else
            m_audibleSourceIds.remove(sourceId);
        return;
    }
    if (!m_testToneActive)
        return;
    if (from == ctl::SourceState::Loading && to == ctl::SourceState::Ready) {
        owner::post(m_bridge, [](engine::AudioBridge &bridge) { bridge.play(kToneSourceId, 0, 0); });
    } else if (to == ctl::SourceState::Error || (from == ctl::SourceState::Playing && to == ctl::SourceState::Ready)) {
        endTestTone();
    }
}
