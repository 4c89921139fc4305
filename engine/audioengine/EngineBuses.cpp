#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusLevelExchange.h"
#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DeviceNode.h"

#include <algorithm>
#include <cmath>

namespace audioengine {

namespace {
constexpr double kMinBandDb = -24.0;
constexpr double kMaxBandDb = 12.0;
} // namespace

// --- the setters (the facade's thread) ----------------------------------------------

void Engine::setBusMasterGain(int bus, float gain)
{
    postCommand(EngineCommand::forBus(EngineCommand::BusGain, bus, 0, gain));
}

void Engine::setBusEqBandGain(int bus, int band, double dB)
{
    if (band < 0 || band >= BusNode::kEqBands)
        return;
    postCommand(EngineCommand::forBus(EngineCommand::BusEqBand, bus, static_cast<std::uint8_t>(band), dB));
}

void Engine::setBusEqEnabled(int bus, bool on)
{
    postCommand(EngineCommand::forBus(EngineCommand::BusEqEnabled, bus, on ? 1 : 0, 0.0));
}

void Engine::setBusMonoSumming(int bus, bool on)
{
    postCommand(EngineCommand::forBus(EngineCommand::BusMono, bus, on ? 1 : 0, 0.0));
}

// --- applying them (control thread) -----------------------------------------------

void Engine::applyBusCommand(const EngineCommand &command)
{
    const int bus = command.bus;
    BusNode *node = busNodeFor(bus);
    switch (command.kind) {
    case EngineCommand::BusGain: {
        // Not a number, or negative: no gain to store.
        if (!(command.value >= 0.0))
            return;
        const float gain = static_cast<float>(command.value);
        if (node)
            node->masterGain = gain;
        for (const MixerSlot &target : mixersForBus(bus))
            target.mixer->setMasterGain(target.slot, gain);
        return;
    }
    case EngineCommand::BusEqBand: {
        const int band = command.flag;
        if (band >= BusNode::kEqBands)
            return;
        if (node && std::isfinite(command.value))
            node->eqBandGains[static_cast<std::size_t>(band)] = std::clamp(command.value, kMinBandDb, kMaxBandDb);
        for (const MixerSlot &target : mixersForBus(bus))
            target.mixer->setEqBandGain(target.slot, band, command.value);
        return;
    }
    case EngineCommand::BusEqEnabled: {
        const bool on = command.flag != 0;
        if (node)
            node->eqEnabled = on;
        for (const MixerSlot &target : mixersForBus(bus))
            target.mixer->setEqEnabled(target.slot, on);
        return;
    }
    case EngineCommand::BusMono: {
        const bool on = command.flag != 0;
        if (node)
            node->monoSumming = on;
        for (const MixerSlot &target : mixersForBus(bus))
            target.mixer->setMonoSumming(target.slot, on);
        return;
    }
    default:
        return;
    }
}

void Engine::applyBusSettings(BusMixer &mixer, int input, const BusNode &bus)
{
    mixer.setMasterGain(input, bus.masterGain, 0.0);
    for (int band = 0; band < BusNode::kEqBands; ++band)
        mixer.setEqBandGain(input, band, bus.eqBandGains[static_cast<std::size_t>(band)]);
    mixer.setEqEnabled(input, bus.eqEnabled);
    mixer.setMonoSumming(input, bus.monoSumming);
}

// --- levels ------------------------------------------------------------------------

void Engine::resetBusLevels()
{
    m_levels->reset(static_cast<int>(m_buses.size()));
}

void Engine::publishBusLevels()
{
    m_levels->beginAccumulating();

    // Every mixer's take restarts its accumulation, so take them all even
    // though only first routes are reported.
    std::vector<std::vector<BusLevelAccum>> taken(m_deviceNodes.size());
    for (std::size_t i = 0; i < m_deviceNodes.size(); ++i) {
        if (m_deviceNodes[i]->mixer)
            taken[i] = m_deviceNodes[i]->mixer->takeBusLevelAccums();
    }

    const int buses = std::min({m_busCount.load(std::memory_order_acquire), kMaxBuses,
                                static_cast<int>(m_buses.size())});
    for (int b = 0; b < buses; ++b) {
        const auto &routes = m_buses[static_cast<std::size_t>(b)].routes;
        if (routes.empty())
            continue;
        const BusRoute &route = routes.front();
        if (route.device < 0 || route.device >= static_cast<int>(taken.size()) || route.slot < 0)
            continue;
        const auto &accums = taken[static_cast<std::size_t>(route.device)];
        for (int c = 0; c < 2; ++c) {
            const std::size_t from = static_cast<std::size_t>(2 * route.slot + c);
            if (from < accums.size())
                m_levels->fold(2 * b + c, accums[from]);
        }
    }
    m_levels->publish(2 * buses);
}

std::vector<BusChannelLevel> Engine::takeBusLevels()
{
    return m_levels->take(2 * std::max(0, m_busCount.load(std::memory_order_acquire)));
}

} // namespace audioengine
