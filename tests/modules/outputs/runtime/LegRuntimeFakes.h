#pragma once

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/clk/WallClock.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramProductionSource.h"
#include "engine/programimage/ProgramRing.h"
#include "modules/outputs/runtime/LegSpec.h"
#include "modules/outputs/runtime/OutputTransportFactory.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace legruntimetest {

// A steady clock that jumps to every wake-up time. Each sleep also gives the
// processor away for a moment so free-running leg threads do not spin; no
// test waits on it.
class JumpingWallClock final : public clk::WallClock
{
public:
    std::int64_t nowNs() const override { return m_now.load(); }
    void sleepUntil(std::int64_t ns) const override
    {
        std::int64_t now = m_now.load();
        while (ns > now && !m_now.compare_exchange_weak(now, ns)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    mutable std::atomic<std::int64_t> m_now{1'000'000'000'000};
};

// What one transport saw; shared with the test so it outlives the transport.
struct TransportLog
{
    QString sourceName;
    std::atomic<bool> opened{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> videos{0};
    std::atomic<int> audios{0};
    std::atomic<int> channels{0};
    std::atomic<int> sampleRate{0};
    std::atomic<bool> heardSound{false};
};

class FakeTransport final : public leg::OutputTransport
{
public:
    FakeTransport(std::shared_ptr<TransportLog> log, const std::atomic<bool> &receivers, bool failOpen)
        : m_log(std::move(log)), m_receivers(receivers), m_failOpen(failOpen)
    {
    }
    ~FakeTransport() override { m_log->destroyed = true; }

    bool open() override
    {
        m_log->opened = !m_failOpen;
        return !m_failOpen;
    }
    void close() override { m_log->closed = true; }
    leg::TransportCaps caps() const override { return {true, true, {60, 1}}; }
    bool wantsFrames() const override { return m_receivers.load(); }
    bool sendVideo(const leg::VideoSubmission &) override
    {
        m_log->videos.fetch_add(1);
        return true;
    }
    bool sendAudio(const leg::AudioSubmission &s) override
    {
        m_log->channels = s.channelCount;
        m_log->sampleRate = s.sampleRate;
        for (int c = 0; c < s.channelCount; ++c) {
            for (int i = 0; i < s.frames; ++i) {
                if (s.channels[c][i] != 0.0f)
                    m_log->heardSound = true;
            }
        }
        m_log->audios.fetch_add(1);
        return true;
    }

private:
    std::shared_ptr<TransportLog> m_log;
    const std::atomic<bool> &m_receivers;
    bool m_failOpen;
};

class FakeFactory final : public OutputTransportFactory
{
public:
    bool gateOpen() const override { return gate; }
    QString unavailableReason() const override { return gate ? QString() : QStringLiteral("closed"); }
    EndpointFormat endpointFormat() const override { return format; }
    bool requiresProduction() const override { return production; }
    bool acceptsUyvy() const override { return uyvy; }
    // Up to 120 frames per second.
    bool acceptsRate(clk::Rational rate) const override { return rate.den >= 1 && rate.num <= 120 * rate.den; }
    std::unique_ptr<leg::OutputTransport> createTransport(const LegSpec &spec, QString &error) override
    {
        if (noTransport) {
            error = openError;
            return nullptr;
        }
        auto log = std::make_shared<TransportLog>();
        log->sourceName = spec.sourceName;
        made.push_back(log);
        if (failOpen)
            error = openError;
        return std::make_unique<FakeTransport>(log, receivers, failOpen);
    }

    bool gate = true;
    EndpointFormat format{2, 48000};
    bool production = true;
    bool uyvy = true;
    bool failOpen = false;
    bool noTransport = false;
    QString openError;
    std::atomic<bool> receivers{true};
    std::vector<std::shared_ptr<TransportLog>> made;
};

// Hands out real rings and writes down what the manager asked of it.
class FakeProductions final : public programimage::ProgramProductionSource
{
public:
    struct Rate
    {
        std::string key;
        clk::Rational rate;
        std::int64_t latencyOffsetNs = 0;
    };

    std::shared_ptr<programimage::ProgramRing> acquireRing(const std::string &key, programimage::RingSpec) override
    {
        acquired.push_back(key);
        if (key.empty() || key == unknownKey)
            return nullptr;
        std::shared_ptr<programimage::ProgramRing> &ring = rings[key];
        if (!ring)
            ring = std::make_shared<programimage::ProgramRing>(4);
        ++holders[key];
        return ring;
    }
    void releaseRing(const std::string &key) override
    {
        released.push_back(key);
        --holders[key];
    }
    void attachTap(const std::string &, programimage::RingSpec, std::shared_ptr<programimage::ProgramFrameSink>) override {}
    void detachTap(const std::string &, const std::shared_ptr<programimage::ProgramFrameSink> &) override {}
    std::int64_t productionLeadNs(const std::string &) const override { return 33'000'000; }
    std::uint64_t retainedBytes(const std::string &) const override { return 4096; }
    std::int64_t retainedShortfallNs(const std::string &) const override { return 2'000'000; }
    std::string productionError(const std::string &) const override { return "readback \xc3\xbc slow"; }
    void setStreamRate(const std::string &key, clk::Rational rate, std::int64_t latencyOffsetNs) override
    {
        rates.push_back({key, rate, latencyOffsetNs});
    }
    void clearStreamRate(const std::string &key) override { cleared.push_back(key); }

    std::string unknownKey = "missing#house";
    std::map<std::string, std::shared_ptr<programimage::ProgramRing>> rings;
    std::map<std::string, int> holders;
    std::vector<std::string> acquired;
    std::vector<std::string> released;
    std::vector<Rate> rates;
    std::vector<std::string> cleared;
};

// The engine as the manager's host, with every call written down.
class RecordingHost final : public audioengine::AudioEndpointHost
{
public:
    explicit RecordingHost(audioengine::AudioEndpointHost &engine) : m_engine(engine) {}

    audioengine::AudioEndpointRef createAudioEndpoint(std::string_view id, int channels, int sampleRate) override
    {
        created.emplace_back(id);
        return m_engine.createAudioEndpoint(id, channels, sampleRate);
    }
    void destroyAudioEndpoint(std::string_view id) override
    {
        destroyed.emplace_back(id);
        m_engine.destroyAudioEndpoint(id);
    }
    void setEndpointTransportAttached(std::string_view id, bool attached) override
    {
        attachments.emplace_back(std::string(id) + (attached ? "+" : "-"));
        m_engine.setEndpointTransportAttached(id, attached);
    }
    void setOutputLeadNs(std::string_view id, std::int64_t leadNs) override
    {
        leads[std::string(id)] = leadNs;
        m_engine.setOutputLeadNs(id, leadNs);
    }
    audioengine::AudioEndpointSource &endpointSource() override { return m_engine.endpointSource(); }

    std::vector<std::string> created;
    std::vector<std::string> destroyed;
    std::vector<std::string> attachments;
    std::map<std::string, std::int64_t> leads;

private:
    audioengine::AudioEndpointHost &m_engine;
};

} // namespace legruntimetest
