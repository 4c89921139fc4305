#pragma once

#include "engine/audioengine/EndpointHandle.h"
#include "modules/outputs/models/OutputKind.h"
#include "modules/outputs/runtime/LegSpec.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

class OutputTransportFactory;

namespace audioengine {
class AudioEndpointHost;
}
namespace clk {
class ClockService;
}
namespace leg {
class AudioSpanPull;
class LegRunner;
class OutputTransport;
} // namespace leg
namespace programimage {
class ProgramProductionSource;
class ProgramRing;
} // namespace programimage

// Runs the output legs of the kinds that send program pictures and sound
// through a transport: reconciles legs from the specs a feature module
// gives, owns their audio endpoints, holds their productions' program rings
// and stream rates, runs each leg on a thread of its own and reports state,
// last error and health. Lives on the GUI thread; a leg's thread only runs
// its runner, and everything else of a leg is touched while it does not run.
class LegRuntimeManager : public QObject
{
    Q_OBJECT

public:
    // The production source and the endpoint host may be null; without a
    // host, legs send silence.
    LegRuntimeManager(const clk::ClockService &clock, programimage::ProgramProductionSource *productions,
                      audioengine::AudioEndpointHost *endpoints, QObject *parent = nullptr);
    // Stops every leg without statusChanged; the audio endpoints stay.
    ~LegRuntimeManager() override;

    void registerFactory(OutputKind kind, OutputTransportFactory *factory);
    OutputTransportFactory *factoryFor(OutputKind kind) const;

    // Makes the legs of `kind` match the list: legs it no longer names are
    // stopped, lose their endpoint and are forgotten.
    void reconcile(OutputKind kind, const QList<LegSpec> &specs);
    // Starts or stops the enabled legs of a kind after its gate changed.
    void refreshGate(OutputKind kind);

    Q_INVOKABLE bool isDriven(const QString &outputId) const;
    Q_INVOKABLE QString lastError(const QString &outputId) const;
    // Empty for an output without a leg.
    Q_INVOKABLE QVariantMap healthFor(const QString &outputId) const;

    static std::string endpointIdFor(const QString &outputId);

signals:
    void statusChanged(const QString &outputId);

private:
    struct StreamCadence
    {
        clk::Rational rate;
        std::int64_t latencyOffsetNs = 0;
    };

    struct RunningLeg
    {
        RunningLeg();
        ~RunningLeg();

        OutputKind kind = OutputKind::NdiSender;
        LegSpec spec;
        std::string boundKey;
        QString lastError;
        std::shared_ptr<programimage::ProgramRing> ring;
        audioengine::EndpointHandle endpoint;
        int endpointChannels = 0;
        int endpointSampleRate = 0;
        std::unique_ptr<leg::AudioSpanPull> pull;
        std::unique_ptr<leg::LegRunner> runner;
        std::unique_ptr<leg::OutputTransport> transport;
        std::thread thread;
        std::atomic<bool> running{false};
        std::atomic<bool> driven{false};
    };

    RunningLeg &legFor(const QString &outputId);
    RunningLeg *findLeg(const QString &outputId) const;
    void applySpec(OutputKind kind, const LegSpec &spec);
    void tryStart(const QString &outputId, RunningLeg &leg);
    bool startThread(const QString &outputId, RunningLeg &leg);
    void stopLeg(const QString &outputId, RunningLeg &leg);
    void restartIfDriven(const QString &outputId, RunningLeg &leg);
    void registerStreamRate(const QString &outputId, const RunningLeg &leg);
    void unregisterStreamRate(const QString &outputId, const std::string &productionKey);
    void publishStreamRate(const std::string &productionKey);
    void refreshRingFormat(const std::string &productionKey);
    void refreshRingDemand(const std::string &productionKey);
    void pollDemand();
    void failStart(const QString &outputId, RunningLeg &leg, const QString &error);

    const clk::ClockService &m_clock;
    programimage::ProgramProductionSource *m_productions;
    audioengine::AudioEndpointHost *m_endpoints;
    std::map<OutputKind, OutputTransportFactory *> m_factories;
    std::map<QString, std::unique_ptr<RunningLeg>> m_legs;
    std::map<std::string, std::map<QString, StreamCadence>> m_cadences;
    bool m_shuttingDown = false;
    QTimer m_demandTimer;
};
