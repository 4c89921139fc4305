#include "engine/show/SwitchLedger.h"

#include <algorithm>

// Frame timing, bringing departures forward, and retiring outputs that stop
// existing.

namespace show {

std::int64_t SwitchLedger::nextPresentNs(const Outputs &outputs, std::int64_t atNs) const
{
    if (!m_video)
        return atNs;
    std::int64_t tick = atNs;
    for (const ctl::OutputId &output : expandOutputs(outputs)) {
        if (isPicture(output))
            tick = std::max(tick, m_video->nextPresentNs(output, atNs));
    }
    return tick;
}

std::int64_t SwitchLedger::tickPeriodNs(const Outputs &outputs) const
{
    if (!m_video)
        return 0;
    std::int64_t period = 0;
    for (const ctl::OutputId &output : outputs) {
        if (isPicture(output))
            period = std::max(period, m_video->tickPeriodNs(output));
    }
    return period;
}

std::int64_t SwitchLedger::contendAtNs(std::int64_t atNs) const
{
    return atNs > 0 ? atNs : asapNs();
}

std::int64_t SwitchLedger::defaultStartNs() const
{
    return asapNs();
}

std::int64_t SwitchLedger::forwardDueNs(const OutputSwitch &current, const ctl::OutputId &output) const
{
    if (!m_video)
        return current.atNs;
    if (m_video->tickPeriodNs(output) < 1)
        return current.atNs + kFallbackFrameNs;
    return m_video->nextPresentNs(output, current.atNs);
}

std::optional<std::int64_t> SwitchLedger::nextForwardDueNs() const
{
    std::optional<std::int64_t> earliest;
    for (const auto &[key, queue] : m_queues) {
        const auto current = m_switches.find(key);
        if (queue.empty() || current == m_switches.end())
            continue;
        const std::int64_t due = forwardDueNs(current->second, queue.front().output);
        if (!earliest || due < *earliest)
            earliest = due;
    }
    return earliest;
}

void SwitchLedger::forwardDue(std::int64_t nowNs)
{
    enter();
    std::vector<std::string> keys;
    keys.reserve(m_queues.size());
    for (const auto &[key, queue] : m_queues)
        keys.push_back(key);
    for (const std::string &key : keys) {
        // Each switch sent becomes the current one, so the next queued
        // switch waits for its tick in turn.
        for (;;) {
            const auto queue = m_queues.find(key);
            if (queue == m_queues.end() || queue->second.empty())
                break;
            const auto current = m_switches.find(key);
            if (current != m_switches.end() && nowNs < forwardDueNs(current->second, queue->second.front().output))
                break;
            QueuedSwitch next = std::move(queue->second.front());
            queue->second.erase(queue->second.begin());
            if (queue->second.empty())
                m_queues.erase(queue);
            sendSwitch(std::move(next), nullptr, nullptr);
        }
    }
    leave();
}

void SwitchLedger::bringForward(const std::string &claimId, std::int64_t fromNs, std::int64_t toNs)
{
    if (toNs >= fromNs)
        return;
    const std::int64_t now = clockNowNs();

    KeyList keys;
    ctl::Transition departure;
    for (const PendingAir &record : m_pendingOff) {
        if (record.claimId != claimId)
            continue;
        departure = record.transition;
        for (const ctl::OutputId &output : record.outputs) {
            const std::string key = output.toKey();
            if (record.waiting.contains(key))
                keys.insert(key);
        }
        // Keys a departure was moved onto are waited on without being named.
        std::vector<std::string> unnamed;
        for (const auto &[key, seq] : record.waiting) {
            if (!keys.contains(key))
                unnamed.push_back(key);
        }
        std::sort(unnamed.begin(), unnamed.end());
        for (const std::string &key : unnamed)
            keys.insert(key);
    }

    const auto earliestFor = [&](const std::string &incomingId) {
        std::int64_t earliest = toNs;
        if (!incomingId.empty()) {
            const auto held = m_claims.find(incomingId);
            if (held != m_claims.end())
                earliest = std::max(earliest, held->second.startNs);
        }
        return earliest;
    };

    enter();
    for (const std::string &key : keys.keys()) {
        if (m_retiring.contains(key))
            continue;
        const ctl::OutputId output = ctl::OutputId::fromKey(key);
        const ctl::Transition toIdle = resolved(departure, output, toNs);

        if (const auto queue = m_queues.find(key); queue != m_queues.end()) {
            auto &list = queue->second;
            const auto planned = std::find_if(list.begin(), list.end(), [fromNs](const QueuedSwitch &q) {
                return q.transition.audioAtNs == fromNs;
            });
            if (planned != list.end()) {
                const std::int64_t earliest = earliestFor(planned->claimId);
                if (earliest < planned->transition.audioAtNs)
                    planned->transition.audioAtNs = earliest;
                else // idle at toNs, the queued content at its own time
                    list.insert(planned, QueuedSwitch{output, std::string(), std::string(), toIdle});
            }
        }

        const auto currentIt = m_switches.find(key);
        if (currentIt == m_switches.end() || currentIt->second.atNs != fromNs || now >= currentIt->second.atNs)
            continue;
        OutputSwitch &current = currentIt->second;
        const std::int64_t earliest = earliestFor(current.claimId);
        if (!current.claimId.empty() && earliest >= current.atNs) {
            // The incoming content may not start earlier: the output goes to
            // idle first and the incoming switch waits in the queue.
            for (PendingAir &record : m_pendingOn) {
                if (waitsOn(record, key, current.seq))
                    record.waiting[key] = kQueued;
            }
            for (PendingAir &record : m_pendingOff) {
                if (waitsOn(record, key, current.seq))
                    record.extraNs = std::min(record.extraNs, toNs);
            }
            Queue &queue = m_queues[key];
            queue.insert(queue.begin(), QueuedSwitch{output, current.claimId, current.content, current.transition});
            sendSwitch(QueuedSwitch{output, std::string(), std::string(), toIdle}, nullptr, nullptr);
            continue;
        }

        const std::uint64_t oldSeq = current.seq;
        current.seq = ++m_switchSeq;
        current.atNs = earliest;
        current.endNs = earliest + transitionLengthNs(current.transition);
        current.transition.audioAtNs = earliest;
        current.transition.tag = current.seq;
        for (std::vector<PendingAir> *records : {&m_pendingOn, &m_pendingOff}) {
            for (PendingAir &record : *records) {
                if (!waitsOn(record, key, oldSeq))
                    continue;
                record.waiting[key] = current.seq;
                record.extraNs = std::min(record.extraNs, earliest);
            }
        }
        const OutputSwitch moved = current; // hooks may change the table
        if (!moved.claimId.empty() && m_hooks.claimSwitching)
            m_hooks.claimSwitching(moved.claimId, {output}, earliest);
        if (!m_video)
            continue;
        if (moved.content.empty())
            m_video->transitionToIdle(output, moved.transition);
        else
            m_video->transitionOutput(output, moved.content, moved.transition);
    }
    leave();
}

bool SwitchLedger::leavesWithRetiredArea(const std::string &claimId) const
{
    return std::any_of(m_pendingOff.begin(), m_pendingOff.end(), [&](const PendingAir &record) {
        return record.claimId == claimId
            && std::any_of(record.waiting.begin(), record.waiting.end(),
                           [this](const auto &wait) { return m_retiring.contains(wait.first); });
    });
}

void SwitchLedger::forgetOutput(const std::string &key)
{
    m_queues.erase(key);
    for (PendingAir &record : m_pendingOn)
        dropOutput(record, key);
    const bool departing = std::any_of(m_pendingOff.begin(), m_pendingOff.end(),
                                       [&key](const PendingAir &record) { return record.waiting.contains(key); });
    if (departing && m_switches.contains(key)) {
        // The switch and the holder stay so that the departure can still be
        // confirmed.
        m_retiring.insert(key);
        return;
    }
    m_retiring.erase(key);
    m_holders.erase(key);
    m_switches.erase(key);
    m_departures.erase(key);
    for (PendingAir &record : m_pendingOff)
        dropOutput(record, key);
}

void SwitchLedger::forgetRetired(const std::string &key)
{
    if (!m_retiring.contains(key) || m_switches.contains(key))
        return;
    m_retiring.erase(key);
    m_holders.erase(key);
    m_departures.erase(key);
}

bool SwitchLedger::moveDeparture(const std::string &key, const KeyList &released, const std::set<std::string> &known)
{
    if (!m_retiring.contains(key))
        return false;
    const ctl::OutputId canvas = ctl::OutputId::fromKey(key);
    if (canvas.kind != ctl::OutputId::Canvas)
        return false;
    // The canvas's zones switched for the first time in this outcome.
    std::map<std::string, std::uint64_t> zones;
    for (const auto &[zoneKey, sw] : m_switches) {
        const ctl::OutputId zone = ctl::OutputId::fromKey(zoneKey);
        if (zone.kind == ctl::OutputId::Zone && zone.canvasId() == canvas.id && !known.contains(zoneKey)
            && !released.contains(zoneKey))
            zones.emplace(zoneKey, sw.seq);
    }
    if (zones.empty())
        return false;
    for (PendingAir &record : m_pendingOff) {
        if (record.waiting.erase(key) == 0)
            continue;
        for (const auto &[zoneKey, seq] : zones)
            record.waiting[zoneKey] = seq;
    }
    m_retiring.erase(key);
    m_switches.erase(key);
    m_holders.erase(key);
    m_departures.erase(key);
    return true;
}

void SwitchLedger::retireOutput(const std::string &key, const std::string &holderId,
                                const std::set<std::string> &grantedIds, const KeyList &released, std::int64_t atNs,
                                AirMap &airOff)
{
    if (!m_video)
        return;
    const bool again = m_retiring.contains(key);
    if (!again) {
        if (holderId.empty() || grantedIds.contains(holderId))
            return;
        if (const auto aired = m_airedOutputs.find(holderId); aired != m_airedOutputs.end() && !aired->second.empty())
            return; // still on air on buses
        for (const auto &[otherKey, holder] : m_holders) {
            if (holder == holderId && !released.contains(otherKey))
                return; // still shown elsewhere
        }
    }

    const std::int64_t timeNs = atNs >= 1 ? atNs : asapNs();
    const std::uint64_t seq = ++m_switchSeq;
    ctl::Transition cut;
    cut.video = transitions::TransitionSpec{};
    cut.audioAtNs = timeNs;
    cut.tag = seq;
    cut.retire = 1;
    OutputSwitch sw;
    sw.seq = seq;
    sw.atNs = timeNs;
    sw.endNs = timeNs;
    sw.transition = cut;
    m_switches[key] = std::move(sw);
    m_retiring.insert(key);

    const ctl::OutputId output = ctl::OutputId::fromKey(key);
    if (again) {
        for (PendingAir &record : m_pendingOff) {
            if (record.waiting.contains(key))
                record.waiting[key] = seq;
        }
    } else {
        m_holders[key] = holderId;
        book(airOff, holderId, output, key, seq);
    }
    m_video->transitionToIdle(output, cut);
}

} // namespace show
