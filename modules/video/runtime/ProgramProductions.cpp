#include "modules/video/runtime/ProgramProductions.h"

#include "engine/programimage/ProgramRing.h"
#include "modules/video/runtime/CanvasCompositor.h"

#include <algorithm>

namespace {

void addTaps(CanvasCompositor &compositor, const ProgramProductions::Production &production)
{
    for (const auto &sink : production.taps)
        compositor.addFrameTap(sink, programimage::FrameTapRequest{});
}

void removeTaps(CanvasCompositor &compositor, const ProgramProductions::Production &production)
{
    for (const auto &sink : production.taps)
        compositor.removeFrameTap(sink);
}

} // namespace

ProgramProductions::ProgramProductions(QObject *parent) : QObject(parent) {}

ProgramProductions::~ProgramProductions()
{
    for (auto &[key, production] : m_productions) {
        if (production.compositor)
            removeTaps(*production.compositor, production);
    }
}

void ProgramProductions::registerCompositor(const std::string &key, CanvasCompositor *compositor)
{
    if (!compositor || key.empty())
        return;
    Production &production = entryFor(key);
    if (production.compositor == compositor)
        return;
    if (production.compositor)
        removeTaps(*production.compositor, production);
    production.compositor = compositor;
    addTaps(*compositor, production);
}

void ProgramProductions::unregisterCompositor(const std::string &key)
{
    const auto it = m_productions.find(key);
    if (it == m_productions.end() || !it->second.compositor)
        return;
    removeTaps(*it->second.compositor, it->second);
    it->second.compositor = nullptr;
}

CanvasCompositor *ProgramProductions::compositorFor(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->compositor.data() : nullptr;
}

const ProgramProductions::Production *ProgramProductions::find(const std::string &key) const
{
    const auto it = m_productions.find(key);
    return it == m_productions.end() ? nullptr : &it->second;
}

ProgramProductions::Production &ProgramProductions::entryFor(const std::string &key)
{
    return m_productions[key];
}

std::shared_ptr<programimage::ProgramRing> ProgramProductions::acquireRing(const std::string &key,
                                                                           programimage::RingSpec)
{
    if (key.empty())
        return nullptr;
    Production &production = entryFor(key);
    if (production.ring) {
        ++production.holderCount;
        return production.ring;
    }
    auto ring = std::make_shared<programimage::ProgramRing>(production.depth);
    production.ring = ring;
    production.holderCount = 1;
    attachTap(key, programimage::RingSpec{}, ring);
    return ring;
}

void ProgramProductions::releaseRing(const std::string &key)
{
    const auto it = m_productions.find(key);
    if (it == m_productions.end() || !it->second.ring)
        return;
    Production &production = it->second;
    if (--production.holderCount > 0)
        return;
    std::shared_ptr<programimage::ProgramFrameSink> ring = std::move(production.ring);
    production.ring = nullptr;
    production.holderCount = 0;
    detachTap(key, ring);
}

void ProgramProductions::attachTap(const std::string &key, programimage::RingSpec,
                                   std::shared_ptr<programimage::ProgramFrameSink> sink)
{
    if (key.empty() || !sink)
        return;
    Production &production = entryFor(key);
    if (std::find(production.taps.begin(), production.taps.end(), sink) != production.taps.end())
        return;
    if (production.compositor)
        production.compositor->addFrameTap(sink, programimage::FrameTapRequest{});
    production.taps.push_back(std::move(sink));
}

void ProgramProductions::detachTap(const std::string &key,
                                   const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    const auto it = m_productions.find(key);
    if (it == m_productions.end())
        return;
    Production &production = it->second;
    const auto tap = std::find(production.taps.begin(), production.taps.end(), sink);
    if (tap == production.taps.end())
        return;
    // The record's copy may be the last one the caller relies on: keep the
    // sink alive until the compositor has been told.
    const std::shared_ptr<programimage::ProgramFrameSink> held = *tap;
    production.taps.erase(tap);
    if (production.compositor)
        production.compositor->removeFrameTap(held);
}

std::int64_t ProgramProductions::productionLeadNs(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->leadNs : 0;
}

std::uint64_t ProgramProductions::retainedBytes(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->retainedByteCount : 0;
}

std::int64_t ProgramProductions::retainedShortfallNs(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->shortfallNs : 0;
}

std::string ProgramProductions::productionError(const std::string &key) const
{
    const CanvasCompositor *compositor = compositorFor(key);
    return compositor ? compositor->ringRebuildError().toStdString() : std::string();
}

void ProgramProductions::setStreamRate(const std::string &key, clk::Rational rate, std::int64_t companion)
{
    if (key.empty() || rate.num < 1 || rate.den < 1)
        return;
    entryFor(key).recordedRate = StreamRate{rate, companion};
    emit streamRateChanged(key);
}

void ProgramProductions::clearStreamRate(const std::string &key)
{
    const auto it = m_productions.find(key);
    if (it == m_productions.end() || !it->second.recordedRate)
        return;
    it->second.recordedRate.reset();
    emit streamRateChanged(key);
}

void ProgramProductions::setRingDepth(const std::string &key, int depth)
{
    if (key.empty())
        return;
    Production &production = entryFor(key);
    production.depth = depth;
    if (production.ring)
        production.ring->setDepth(depth);
}

int ProgramProductions::ringDepth(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->depth : 1;
}

bool ProgramProductions::hasRing(const std::string &key) const
{
    return ringFor(key) != nullptr;
}

std::shared_ptr<programimage::ProgramRing> ProgramProductions::ringFor(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->ring : nullptr;
}

int ProgramProductions::ringHolders(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->holderCount : 0;
}

bool ProgramProductions::hasTap(const std::string &key,
                                const std::shared_ptr<programimage::ProgramFrameSink> &sink) const
{
    const Production *production = find(key);
    return production && std::find(production->taps.begin(), production->taps.end(), sink) != production->taps.end();
}

int ProgramProductions::tapCount(const std::string &key) const
{
    const Production *production = find(key);
    return production ? static_cast<int>(production->taps.size()) : 0;
}

std::vector<std::string> ProgramProductions::ringKeys() const
{
    std::vector<std::string> keys;
    for (const auto &[key, production] : m_productions) {
        if (production.ring)
            keys.push_back(key);
    }
    return keys;
}

std::optional<ProgramProductions::StreamRate> ProgramProductions::streamRate(const std::string &key) const
{
    const Production *production = find(key);
    return production ? production->recordedRate : std::nullopt;
}

void ProgramProductions::setProductionLeadNs(const std::string &key, std::int64_t ns)
{
    if (!key.empty())
        entryFor(key).leadNs = ns;
}

void ProgramProductions::setRetainedBytes(const std::string &key, std::uint64_t bytes)
{
    if (!key.empty())
        entryFor(key).retainedByteCount = bytes;
}

void ProgramProductions::setRetainedShortfallNs(const std::string &key, std::int64_t ns)
{
    if (!key.empty())
        entryFor(key).shortfallNs = ns;
}
