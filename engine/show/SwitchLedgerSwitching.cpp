#include "engine/show/SwitchLedger.h"

#include <algorithm>

// Switch by switch: issuing picture switches or queueing them behind the
// output's current one, tracking each until the output confirms it, and
// turning confirmations into on-air and off-air reports.

namespace show {

void SwitchLedger::addOutput(PendingAir &record, const ctl::OutputId &output)
{
    if (std::find(record.outputs.begin(), record.outputs.end(), output) == record.outputs.end())
        record.outputs.push_back(output);
}

void SwitchLedger::dropOutput(PendingAir &record, const std::string &key)
{
    record.waiting.erase(key);
    std::erase_if(record.outputs, [&key](const ctl::OutputId &o) { return o.toKey() == key; });
}

void SwitchLedger::confirm(PendingAir &record, const std::string &key, std::int64_t atNs)
{
    record.waiting.erase(key);
    record.atNs = record.confirmed ? std::max(record.atNs, atNs) : atNs;
    record.confirmed = true;
    if (atNs <= 0)
        record.untimed = true;
}

bool SwitchLedger::waitsOn(const PendingAir &record, const std::string &key, std::uint64_t seq)
{
    const auto it = record.waiting.find(key);
    return it != record.waiting.end() && it->second == seq;
}

void SwitchLedger::book(AirMap &map, const std::string &claimId, const ctl::OutputId &output,
                        const std::string &key, std::uint64_t seq)
{
    PendingAir &record = map.at(claimId);
    addOutput(record, output);
    record.waiting[key] = seq;
}

void SwitchLedger::outputSwitched(const ctl::OutputId &output, const std::string &content, std::int64_t atNs)
{
    enqueueReport(Report{output, content, atNs, 0});
}

void SwitchLedger::outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                                    std::uint64_t tag)
{
    enqueueReport(Report{output, content, atNs, tag});
}

void SwitchLedger::contentReleased(const ctl::OutputId &, const std::string &)
{
}

// A confirmation may come from inside a call the ledger is making; it is
// settled once the ledger's own work is done.
void SwitchLedger::enqueueReport(Report report)
{
    m_reports.push_back(std::move(report));
    if (m_depth == 0)
        drainReports();
}

void SwitchLedger::drainReports()
{
    if (m_draining)
        return;
    m_draining = true;
    while (!m_reports.empty()) {
        const Report report = std::move(m_reports.front());
        m_reports.pop_front();
        settleSwitch(report.output, report.content, report.atNs, report.tag);
    }
    m_draining = false;
}

void SwitchLedger::issueSwitch(const QueuedSwitch &next, AirMap &airOn, AirMap &airOff)
{
    const std::string key = next.output.toKey();
    const std::int64_t atNs = next.transition.audioAtNs;
    const auto tickOf = [&](std::int64_t ns) { return m_video ? m_video->nextPresentNs(next.output, ns) : ns; };
    const std::int64_t due = tickOf(atNs);

    Queue &queue = m_queues[key];
    // Queued switches that would land on the same tick or later give way.
    std::vector<std::string> superseded;
    std::erase_if(queue, [&](const QueuedSwitch &queued) {
        const std::int64_t queuedNs = queued.transition.audioAtNs;
        if (queuedNs < atNs && !(m_video && tickOf(queuedNs) == due))
            return false;
        superseded.push_back(queued.claimId);
        return true;
    });
    for (const std::string &claimId : superseded)
        unbookQueued(claimId, key, &airOn);

    bool wait = false;
    const auto current = m_switches.find(key);
    if (current != m_switches.end() && current->second.atNs > clockNowNs() && atNs > current->second.atNs)
        wait = !m_video || tickOf(current->second.atNs) < due;

    if (queue.empty() && !wait) {
        m_queues.erase(key);
        sendSwitch(next, &airOn, &airOff);
        return;
    }
    queue.push_back(next);
    if (!next.claimId.empty())
        book(airOn, next.claimId, next.output, key, kQueued);
}

void SwitchLedger::unbookQueued(const std::string &claimId, const std::string &key, AirMap *airOn)
{
    if (claimId.empty())
        return;
    const auto unbook = [&](PendingAir &record) {
        if (record.claimId == claimId && waitsOn(record, key, kQueued))
            dropOutput(record, key);
    };
    std::for_each(m_pendingOn.begin(), m_pendingOn.end(), unbook);
    if (airOn)
        std::for_each(airOn->records().begin(), airOn->records().end(), unbook);
}

void SwitchLedger::sendSwitch(QueuedSwitch next, AirMap *airOn, AirMap *airOff)
{
    if (!m_video)
        return;
    const std::string key = next.output.toKey();
    const std::int64_t now = clockNowNs();
    const bool inBatch = airOn != nullptr && airOff != nullptr;
    std::int64_t &atNs = next.transition.audioAtNs;
    if (!inBatch && atNs > 0 && atNs < now) {
        // Its time passed while it waited: the next tick instead, announced
        // again.
        atNs = m_video->nextPresentNs(next.output, now);
        if (!next.claimId.empty() && m_hooks.claimSwitching)
            m_hooks.claimSwitching(next.claimId, {next.output}, atNs);
    }

    // Content already on screen (its time has come) is replaced rather than
    // overtaken.
    std::optional<OutputSwitch> previous;
    const auto current = m_switches.find(key);
    if (current != m_switches.end() && current->second.atNs <= now && current->second.content != next.content)
        previous = current->second;

    AirMap localOn;
    AirMap localOff;
    AirMap &on = inBatch ? *airOn : localOn;
    AirMap &off = inBatch ? *airOff : localOff;
    const std::uint64_t seq = trackSwitch(next.output, next.claimId, next.content, next.transition, on, off, previous);
    next.transition.tag = seq;

    if (!inBatch) {
        // The on-air placeholder booked when the switch was queued now waits
        // for the switch itself.
        if (!next.claimId.empty()) {
            const auto placeholder = std::find_if(m_pendingOn.begin(), m_pendingOn.end(), [&](const PendingAir &r) {
                return r.claimId == next.claimId && waitsOn(r, key, kQueued);
            });
            if (placeholder != m_pendingOn.end()) {
                std::optional<std::uint64_t> sentSeq;
                if (const PendingAir *local = localOn.find(next.claimId)) {
                    const auto waiting = local->waiting.find(key);
                    if (waiting != local->waiting.end())
                        sentSeq = waiting->second;
                }
                if (sentSeq)
                    placeholder->waiting[key] = *sentSeq;
                else
                    dropOutput(*placeholder, key);
                localOn.erase(next.claimId);
            }
        }
        for (PendingAir &record : localOff.records())
            m_pendingOff.push_back(std::move(record));
        for (PendingAir &record : localOn.records())
            m_pendingOn.push_back(std::move(record));
    }

    if (next.content.empty())
        m_video->transitionToIdle(next.output, next.transition);
    else
        m_video->transitionOutput(next.output, next.content, next.transition);
}

std::uint64_t SwitchLedger::trackSwitch(const ctl::OutputId &output, const std::string &claimId,
                                        const std::string &content, const ctl::Transition &transition,
                                        AirMap &airOn, AirMap &airOff, const std::optional<OutputSwitch> &previous)
{
    const std::string key = output.toKey();
    const std::uint64_t seq = ++m_switchSeq;
    m_retiring.erase(key);
    OutputSwitch sw;
    sw.content = content;
    sw.claimId = claimId;
    sw.seq = seq;
    sw.atNs = transition.audioAtNs;
    sw.endNs = transition.audioAtNs + transitionLengthNs(transition);
    sw.transition = transition;
    sw.transition.tag = seq;
    m_switches[key] = std::move(sw);

    if (previous) {
        m_departures[key].push_back(*previous);
        if (!previous->claimId.empty() && previous->claimId != claimId) {
            book(airOff, previous->claimId, output, key, seq);
            airOff.find(previous->claimId)->prevSeq = previous->seq;
        }
        if (!claimId.empty() && claimId != previous->claimId)
            book(airOn, claimId, output, key, seq);
        return seq;
    }

    // Nothing of the output's was on screen yet: a switch not shown so far
    // is overtaken, and whoever leaves now leaves with this one.
    for (PendingAir &record : m_pendingOn) {
        const auto waiting = record.waiting.find(key);
        if (waiting != record.waiting.end() && waiting->second != kQueued)
            dropOutput(record, key);
    }
    const auto holderIt = m_holders.find(key);
    const std::string holder = holderIt == m_holders.end() ? std::string() : holderIt->second;
    bool departing = false;
    for (PendingAir &record : m_pendingOff) {
        if (!record.waiting.contains(key))
            continue;
        departing = true;
        if (record.claimId == claimId)
            dropOutput(record, key); // the claim stays
        else
            record.waiting[key] = seq;
    }
    if (!departing && !holder.empty() && holder != claimId)
        book(airOff, holder, output, key, seq);
    if (!claimId.empty() && claimId != holder)
        book(airOn, claimId, output, key, seq);
    return seq;
}

void SwitchLedger::settleSwitch(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                                std::uint64_t tag)
{
    const std::string key = output.toKey();
    const auto matches = [&](const OutputSwitch &sw) { return tag == 0 ? sw.content == content : sw.seq == tag; };
    const auto setHolder = [&](const std::string &claimId) {
        if (claimId.empty())
            m_holders.erase(key);
        else
            m_holders[key] = claimId;
    };

    const auto departed = m_departures.find(key);
    if (departed != m_departures.end() && !departed->second.empty()) {
        const auto current = m_switches.find(key);
        const bool isCurrent = current != m_switches.end()
            && (tag == 0 ? current->second.content == content && current->second.atNs <= atNs
                         : current->second.seq == tag);
        std::vector<OutputSwitch> &list = departed->second;
        const auto shownIt = isCurrent ? list.end() : std::find_if(list.begin(), list.end(), matches);
        if (shownIt != list.end()) {
            // A replaced switch was shown after all; those before it never
            // were.
            const OutputSwitch shown = *shownIt;
            std::vector<OutputSwitch> unshown(list.begin(), shownIt);
            list.erase(list.begin(), shownIt + 1);
            if (list.empty())
                m_departures.erase(departed);
            for (const OutputSwitch &sw : unshown)
                dropUnshown(key, sw, shown);
            setHolder(shown.claimId);
            for (std::vector<PendingAir> *records : {&m_pendingOff, &m_pendingOn}) {
                for (PendingAir &record : *records) {
                    if (record.prevSeq == shown.seq)
                        record.prevSeq = 0;
                    if (waitsOn(record, key, shown.seq))
                        confirm(record, key, atNs);
                }
            }
            forgetRetired(key);
            finishPending();
            return;
        }
    }

    const auto currentIt = m_switches.find(key);
    if (currentIt == m_switches.end() || currentIt->second.content != content
        || (tag != 0 && currentIt->second.seq != tag))
        return; // stale, or for something the ledger did not ask for
    const OutputSwitch current = std::move(currentIt->second);
    m_switches.erase(currentIt);
    std::vector<OutputSwitch> unshown;
    if (const auto d = m_departures.find(key); d != m_departures.end()) {
        unshown = std::move(d->second);
        m_departures.erase(d);
    }
    for (const OutputSwitch &sw : unshown)
        dropUnshown(key, sw, current);
    setHolder(current.claimId);
    for (std::vector<PendingAir> *records : {&m_pendingOff, &m_pendingOn}) {
        for (PendingAir &record : *records) {
            if (waitsOn(record, key, current.seq))
                confirm(record, key, atNs);
        }
    }
    if (const auto queue = m_queues.find(key); queue != m_queues.end() && !queue->second.empty()) {
        QueuedSwitch next = std::move(queue->second.front());
        queue->second.erase(queue->second.begin());
        if (queue->second.empty())
            m_queues.erase(queue);
        sendSwitch(std::move(next), nullptr, nullptr);
    }
    forgetRetired(key);
    finishPending();
}

void SwitchLedger::dropUnshown(const std::string &key, const OutputSwitch &unshown, const OutputSwitch &shown)
{
    for (PendingAir &record : m_pendingOn) {
        if (waitsOn(record, key, unshown.seq))
            dropOutput(record, key); // never reached the screen there
    }
    bool returned = false;
    for (PendingAir &record : m_pendingOff) {
        if (record.prevSeq == unshown.seq) {
            // It never showed there, so it cannot leave.
            record.prevSeq = 0;
            dropOutput(record, key);
        } else if (waitsOn(record, key, unshown.seq)) {
            if (!shown.claimId.empty() && shown.claimId == record.claimId) {
                dropOutput(record, key); // back on screen before it left
                returned = true;
            } else {
                record.waiting[key] = shown.seq;
            }
        }
    }
    if (!returned)
        return;
    // It never went off air, so no on-air report is due either.
    for (PendingAir &record : m_pendingOn) {
        if (record.claimId == shown.claimId && waitsOn(record, key, shown.seq))
            dropOutput(record, key);
    }
}

std::vector<SwitchLedger::PendingAir> SwitchLedger::takeReady(std::vector<PendingAir> &records, bool onAir)
{
    std::vector<PendingAir> ready;
    auto keep = records.begin();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!it->waiting.empty()) {
            if (keep != it)
                *keep = std::move(*it);
            ++keep;
            continue;
        }
        PendingAir record = std::move(*it);
        if (record.confirmed && !record.outputs.empty()) {
            record.atNs = record.untimed ? 0 : record.atNs;
        } else {
            record.outputs.clear();
            record.atNs = record.extraNs;
        }
        record.outputs.insert(record.outputs.end(), record.extraOutputs.begin(), record.extraOutputs.end());
        if (onAir && !record.extraOutputs.empty()) {
            Outputs &aired = m_airedOutputs[record.claimId];
            aired.insert(aired.end(), record.extraOutputs.begin(), record.extraOutputs.end());
        }
        if (!record.outputs.empty())
            ready.push_back(std::move(record));
    }
    records.erase(keep, records.end());
    return ready;
}

void SwitchLedger::finishPending()
{
    const std::vector<std::pair<bool, PendingAir>> booked = std::move(m_booked);
    m_booked.clear();
    const std::vector<PendingAir> off = takeReady(m_pendingOff, false);
    const std::vector<PendingAir> on = takeReady(m_pendingOn, true);
    // One without the other would leave the show with claims that never
    // leave the air, or leave it unannounced.
    if (!m_hooks.onAir || !m_hooks.offAir)
        return;
    const auto onAir = m_hooks.onAir;
    const auto offAir = m_hooks.offAir;
    for (const PendingAir &record : off)
        offAir(record.claimId, record.outputs, record.atNs);
    for (const auto &[isOn, record] : booked)
        (isOn ? onAir : offAir)(record.claimId, record.outputs, record.atNs);
    for (const PendingAir &record : on)
        onAir(record.claimId, record.outputs, record.atNs);
}

void SwitchLedger::bookAirReports(const ctl::Outcome &outcome, std::int64_t atNs, AirMap &airOn, AirMap &airOff)
{
    const auto busesOf = [](const Outputs &outputs) {
        Outputs buses;
        std::copy_if(outputs.begin(), outputs.end(), std::back_inserter(buses),
                     [](const ctl::OutputId &o) { return o.kind == ctl::OutputId::Bus; });
        return buses;
    };
    const auto bookNow = [this](bool on, const std::string &claimId, Outputs outputs, std::int64_t ns) {
        PendingAir record;
        record.claimId = claimId;
        record.outputs = std::move(outputs);
        record.atNs = ns;
        m_booked.emplace_back(on, std::move(record));
    };

    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        const Outputs buses = busesOf(entry.outputs);
        if (buses.empty())
            continue;
        Outputs offNow;
        Outputs cancelled;
        std::int64_t cancelledNs = 0;
        const auto aired = m_airedOutputs.find(entry.claimId);
        for (const ctl::OutputId &bus : buses) {
            if (aired != m_airedOutputs.end() && std::erase(aired->second, bus) > 0) {
                offNow.push_back(bus);
                continue;
            }
            for (PendingAir &record : m_pendingOn) {
                if (record.claimId != entry.claimId || std::erase(record.extraOutputs, bus) == 0)
                    continue;
                if (std::find(cancelled.begin(), cancelled.end(), bus) == cancelled.end())
                    cancelled.push_back(bus);
                cancelledNs = record.extraNs;
            }
        }
        if (aired != m_airedOutputs.end() && aired->second.empty())
            m_airedOutputs.erase(aired);
        if (!cancelled.empty()) {
            // It was waiting to go on air with a picture: on and off at once.
            bookNow(true, entry.claimId, cancelled, cancelledNs);
            bookNow(false, entry.claimId, cancelled, atNs);
        }
        if (offNow.empty())
            continue;
        if (PendingAir *record = airOff.find(entry.claimId)) {
            // The buses leave with the picture.
            record->extraOutputs.insert(record->extraOutputs.end(), offNow.begin(), offNow.end());
            record->extraNs = atNs;
        } else {
            bookNow(false, entry.claimId, offNow, atNs);
        }
    }

    for (const ctl::ClaimTransition &entry : outcome.granted) {
        const Outputs buses = busesOf(entry.outputs);
        if (buses.empty())
            continue;
        if (PendingAir *record = airOn.find(entry.claimId)) {
            // The buses go on air with the picture.
            record->extraOutputs.insert(record->extraOutputs.end(), buses.begin(), buses.end());
            record->extraNs = atNs;
            continue;
        }
        bookNow(true, entry.claimId, buses, atNs);
        Outputs &aired = m_airedOutputs[entry.claimId];
        aired.insert(aired.end(), buses.begin(), buses.end());
    }

    for (PendingAir &record : airOff.records())
        m_pendingOff.push_back(std::move(record));
    for (PendingAir &record : airOn.records())
        m_pendingOn.push_back(std::move(record));
}

void SwitchLedger::reportEntries(const ctl::Outcome &outcome, std::int64_t atNs,
                                 const std::unordered_map<std::string, std::int64_t> &transitionNs)
{
    const auto longest = [&transitionNs](const Outputs &outputs, std::int64_t length) {
        for (const ctl::OutputId &output : outputs) {
            const auto found = transitionNs.find(output.toKey());
            if (found != transitionNs.end())
                length = std::max(length, found->second);
        }
        return length;
    };

    std::vector<std::pair<std::string, std::int64_t>> exits;
    std::set<std::string> present;
    for (const std::string &id : m_present) {
        if (m_arbiter.holds(id)) {
            present.insert(id);
            continue;
        }
        m_entered.erase(id);
        std::int64_t length = 0;
        for (const ctl::ClaimTransition &entry : outcome.revoked) {
            if (entry.claimId == id)
                length = longest(entry.outputs, length);
        }
        exits.emplace_back(id, length);
    }
    for (const auto &[id, claim] : m_claims) {
        if (m_arbiter.holds(id))
            present.insert(id);
    }
    m_present = std::move(present);

    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const ctl::ClaimTransition &entry : outcome.granted) {
        if (!m_present.contains(entry.claimId) || !m_entered.insert(entry.claimId).second)
            continue;
        entries.emplace_back(entry.claimId, longest(entry.outputs, 0));
    }

    if (m_hooks.claimExited) {
        for (const auto &[id, length] : exits)
            m_hooks.claimExited(id, atNs, length);
    }
    if (m_hooks.claimEntered) {
        for (const auto &[id, length] : entries)
            m_hooks.claimEntered(id, atNs, length);
    }
}

} // namespace show
