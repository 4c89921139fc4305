// The test tone on a real device: played through the platform's JACK
// backend to a private dummy server and recorded there by a client of this
// test's own.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/devices/AudioProvider.h"
#include "engine/devices/Registry.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/config/RoutingConfigBuilder.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/engine/devices/support/JackDummyServer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Records whatever our own engine's output ports play, left and right.
class JackRecorder
{
public:
    static constexpr std::size_t kCapacity = 48000 * 8;

    bool open()
    {
        m_client = jack_client_open("hvx-tone-recorder", JackNoStartServer, nullptr);
        if (!m_client)
            return false;
        m_in[0] = jack_port_register(m_client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_in[1] = jack_port_register(m_client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_left.assign(kCapacity, 0.0f);
        m_right.assign(kCapacity, 0.0f);
        jack_set_process_callback(m_client, &JackRecorder::process, this);
        return m_in[0] && m_in[1] && jack_activate(m_client) == 0;
    }

    ~JackRecorder()
    {
        if (m_client)
            jack_client_close(m_client);
    }

    // Connects the output ports of every other client but the server's.
    int connectEngine()
    {
        int connected = 0;
        const char **ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (const char **port = ports; port && *port; ++port) {
            if (std::strncmp(*port, "system:", 7) == 0 || std::strncmp(*port, "hvx-tone-recorder:", 18) == 0)
                continue;
            if (jack_connect(m_client, *port, jack_port_name(m_in[connected % 2])) == 0)
                ++connected;
        }
        jack_free(ports);
        return connected;
    }

    std::size_t frames() const { return m_frames.load(); }
    const std::vector<float> &left() const { return m_left; }
    const std::vector<float> &right() const { return m_right; }

private:
    static int process(jack_nframes_t n, void *arg)
    {
        auto *self = static_cast<JackRecorder *>(arg);
        const auto *l = static_cast<const float *>(jack_port_get_buffer(self->m_in[0], n));
        const auto *r = static_cast<const float *>(jack_port_get_buffer(self->m_in[1], n));
        const std::size_t at = self->m_frames.load(std::memory_order_relaxed);
        const std::size_t count = std::min<std::size_t>(n, kCapacity - at);
        std::memcpy(self->m_left.data() + at, l, count * sizeof(float));
        std::memcpy(self->m_right.data() + at, r, count * sizeof(float));
        self->m_frames.store(at + count, std::memory_order_release);
        return 0;
    }

    jack_client_t *m_client = nullptr;
    jack_port_t *m_in[2] = {nullptr, nullptr};
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::atomic<std::size_t> m_frames{0};
};

TEST(TestToneJackTest, OneSecondOf1kHzAtMinus20dBFSReachesTheDevice)
{
    testsupport::JackDummyServer jack;
    HVX_START_JACK_OR_SKIP(jack);

    PhysicalOutputRegistry registry;
    AudioConfigManager config;
    config.setOutputs(&registry);
    AudioDeviceOutput output;
    output.outputId = QStringLiteral("system");
    output.address = QStringLiteral("jack:system#1");
    registry.upsert(output);
    config.createBus(QStringLiteral("Main"), QStringLiteral("system"));

    devices::Registry<devices::AudioDevice> devices(devices::makeAudioProvider());
    audioengine::AudioEndpoints endpoints(&devices);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.decodeThreads = 1;
    options.spareBusNodes = 2;
    options.spareDeviceNodes = 2;

    ShowDomain domain;
    auto *bridge = domain.make<engine::AudioBridge>(audio::buildRoutingConfig(config, {}), options);
    bool started = false;
    domain.runAndWait([&] { started = bridge->start(); });
    ASSERT_TRUE(started);
    {
        AudioManager manager(bridge, &config);
        JackRecorder recorder;
        ASSERT_TRUE(recorder.open());

        // Adding the tone's bus to the device opens its stream again, with
        // new ports: they are connected as soon as the tone is loaded, on
        // the facade's thread, before it is asked to play.
        std::atomic<int> connected{0};
        std::atomic<std::size_t> connectedAt{0};
        QObject::connect(
            bridge, &engine::AudioBridge::sourceStateChanged, bridge,
            [&](const QString &id, ctl::SourceState from, ctl::SourceState to) {
                if (id == AudioManager::kToneSourceId && from == ctl::SourceState::Loading &&
                    to == ctl::SourceState::Ready)
                {
                    connected = recorder.connectEngine();
                    connectedAt = recorder.frames();
                }
            },
            Qt::DirectConnection);
        ASSERT_TRUE(manager.playTestTone(QStringLiteral("jack:system#1")));
        // The tone has played once its bus is gone again.
        bool seenBus = false;
        const auto toneBusKnown = [&] {
            bool known = false;
            domain.runAndWait([&] { known = bridge->knowsBus(AudioManager::kTestToneBusId); });
            return known;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                seenBus = seenBus || toneBusKnown();
                return seenBus && !toneBusKnown();
            },
            30000));
        QTest::qWait(100);
        EXPECT_EQ(connected.load(), 2);

        const std::size_t frames = recorder.frames();
        const std::vector<float> &left = recorder.left();
        std::size_t first = frames;
        std::size_t last = 0;
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            EXPECT_EQ(left[i], recorder.right()[i]) << i;
            if (std::fabs(left[i]) > 1e-3f) {
                first = std::min(first, i);
                last = i;
            }
            peak = std::max(peak, std::fabs(left[i]));
        }
        ASSERT_LT(first, last);
        // The recorder connects once the tone's source is ready; on a busy
        // machine the device may already play a period or two of the tone by
        // then. A tone heard from the connection on is checked for not
        // outlasting its second and for its pitch over what was heard.
        if (first > connectedAt.load() + 2048)
            EXPECT_NEAR(double(last - first), 48000.0, 480.0) << "one second at 48 kHz";
        else
            EXPECT_TRUE(last - first <= 48480 && last - first >= 43200) << last - first << " frames heard";
        EXPECT_NEAR(20.0 * std::log10(peak), -20.0, 0.5);
        int crossings = 0;
        for (std::size_t i = first + 1; i <= last; ++i)
            crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f) ? 1 : 0;
        EXPECT_NEAR(crossings, 2000.0 * double(last - first) / 48000.0, 20.0) << "1 kHz: two zero crossings a cycle";
    }
    domain.runAndWait([&] { bridge->stop(); });
    domain.destroy(bridge);
}

} // namespace
