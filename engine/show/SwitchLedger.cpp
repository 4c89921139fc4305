#include "engine/show/SwitchLedger.h"

#include <algorithm>

// Batches and outcomes: holding claims, expanding canvases into zones, and
// turning the arbiter's outcome into picture switches, audio starts and
// yields and hook calls. Switching and settling live in
// SwitchLedgerSwitching.cpp, frame timing and retiring in
// SwitchLedgerTiming.cpp.

namespace show {

namespace {

bool hasPicture(const ctl::ClaimTransition &entry)
{
    return std::any_of(entry.outputs.begin(), entry.outputs.end(),
                       [](const ctl::OutputId &o) { return o.kind != ctl::OutputId::Bus; });
}

bool hasBus(const ctl::ClaimTransition &entry)
{
    return std::any_of(entry.outputs.begin(), entry.outputs.end(),
                       [](const ctl::OutputId &o) { return o.kind == ctl::OutputId::Bus; });
}

// The section a zone names: the text after its last '#'.
std::string sectionOf(const std::string &zoneId)
{
    const auto hash = zoneId.rfind('#');
    return hash == std::string::npos ? std::string() : zoneId.substr(hash + 1);
}

bool listed(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

SwitchLedger::PendingAir &SwitchLedger::AirMap::at(const std::string &claimId)
{
    const auto found = m_index.find(claimId);
    if (found != m_index.end())
        return m_records[found->second];
    m_index.emplace(claimId, m_records.size());
    PendingAir &record = m_records.emplace_back();
    record.claimId = claimId;
    return record;
}

SwitchLedger::PendingAir *SwitchLedger::AirMap::find(const std::string &claimId)
{
    const auto found = m_index.find(claimId);
    return found == m_index.end() ? nullptr : &m_records[found->second];
}

void SwitchLedger::AirMap::erase(const std::string &claimId)
{
    const auto found = m_index.find(claimId);
    if (found == m_index.end())
        return;
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(found->second));
    m_index.clear();
    for (std::size_t i = 0; i < m_records.size(); ++i)
        m_index.emplace(m_records[i].claimId, i);
}

bool SwitchLedger::KeyList::insert(const std::string &key)
{
    if (!m_set.insert(key).second)
        return false;
    m_keys.push_back(key);
    return true;
}

SwitchLedger::SwitchLedger(ctl::VideoOutput *video, ctl::AudioOutput *audio)
    : m_video(video)
    , m_audio(audio)
{
    if (m_video)
        m_video->setListener(this);
}

SwitchLedger::~SwitchLedger()
{
    if (m_video && m_video->listener() == this)
        m_video->setListener(nullptr);
}

void SwitchLedger::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void SwitchLedger::setSectionResolver(SectionResolver resolver)
{
    m_sectionResolver = std::move(resolver);
}

void SwitchLedger::setTransitionResolver(TransitionResolver resolver)
{
    m_transitionResolver = std::move(resolver);
}

std::int64_t SwitchLedger::clockNowNs() const
{
    return m_hooks.now ? m_hooks.now() : 0;
}

std::int64_t SwitchLedger::asapNs() const
{
    return m_hooks.now ? m_hooks.now() + kDefaultLeadNs : 0;
}

void SwitchLedger::leave()
{
    if (--m_depth > 0)
        return;
    finishPending();
    drainReports();
}

void SwitchLedger::applyBatch(const std::vector<ctl::Claim> &claims, const std::vector<std::string> &removedIds,
                              std::int64_t atNs)
{
    Outputs unresolved;
    std::vector<ctl::Claim> expanded;
    expanded.reserve(claims.size());
    std::set<std::string> submitted;
    for (const ctl::Claim &claim : claims) {
        m_policies[claim.id] = claim.reaction.onRevoke;
        m_claims[claim.id] = claim;
        submitted.insert(claim.id);
        ctl::Claim copy = claim;
        copy.outputs = expandOutputs(claim.outputs, &unresolved);
        expanded.push_back(std::move(copy));
    }
    const ctl::Outcome outcome = m_arbiter.apply(expanded, removedIds, contendAtNs(atNs));
    apply(outcome, atNs);
    for (const std::string &id : removedIds) {
        if (submitted.contains(id))
            continue;
        m_claims.erase(id);
        m_policies.erase(id);
    }
    forgetUnheld();
    if (m_hooks.unresolvedZone) {
        for (const ctl::OutputId &zone : unresolved)
            m_hooks.unresolvedZone(zone);
    }
}

// The arbiter lets some claims go without a revocation: one that stops when
// beaten and never went live, or one left without outputs. Kept here they
// would count as held for ever although nothing can put them on air.
void SwitchLedger::forgetUnheld()
{
    std::erase_if(m_claims, [this](const auto &item) {
        if (m_arbiter.holds(item.first))
            return false;
        m_policies.erase(item.first);
        return true;
    });
}

void SwitchLedger::apply(const ctl::Outcome &outcome, std::int64_t atNs)
{
    enter();
    const bool pictures = std::any_of(outcome.granted.begin(), outcome.granted.end(), hasPicture)
        || std::any_of(outcome.revoked.begin(), outcome.revoked.end(), hasPicture);
    std::int64_t switchNs = std::max<std::int64_t>(atNs, 0);
    if (pictures) {
        switchNs = atNs >= 1 ? atNs : asapNs();
        // No claim's pictures switch before the time the show applied it at.
        for (const ctl::ClaimTransition &entry : outcome.granted) {
            const auto held = m_claims.find(entry.claimId);
            if (held != m_claims.end())
                switchNs = std::max(switchNs, held->second.startNs);
        }
    }
    if (m_hooks.claimSwitching) {
        for (const ctl::ClaimTransition &entry : outcome.granted)
            m_hooks.claimSwitching(entry.claimId, entry.outputs, switchNs);
    }

    AirMap airOn;
    AirMap airOff;
    std::unordered_map<std::string, std::int64_t> transitionNs;
    applyCanvas(outcome, switchNs, airOn, airOff, transitionNs);
    applyAudio(outcome, switchNs);
    bookAirReports(outcome, switchNs > 0 ? switchNs : clockNowNs(), airOn, airOff);

    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        if (entry.stillLive || m_arbiter.holds(entry.claimId))
            continue;
        m_claims.erase(entry.claimId);
        m_policies.erase(entry.claimId);
    }
    if (m_hooks.claimGranted) {
        for (const ctl::ClaimTransition &entry : outcome.granted)
            m_hooks.claimGranted(entry.claimId, entry.outputs);
    }
    if (m_hooks.claimRevoked) {
        for (const ctl::ClaimTransition &entry : outcome.revoked)
            m_hooks.claimRevoked(entry.claimId, entry.outputs, entry.stillLive, entry.orphaned);
    }
    reportEntries(outcome, switchNs, transitionNs);
    leave();
}

ctl::Transition SwitchLedger::switchTransition(const ctl::ClaimTransition &entry, const ctl::OutputId &output,
                                               std::int64_t atNs) const
{
    return resolved(entry.transition, output, atNs);
}

void SwitchLedger::applyCanvas(const ctl::Outcome &outcome, std::int64_t atNs, AirMap &airOn, AirMap &airOff,
                               std::unordered_map<std::string, std::int64_t> &transitionNs)
{
    std::set<std::string> known;
    for (const auto &[key, sw] : m_switches)
        known.insert(key);
    for (const auto &[key, holder] : m_holders)
        known.insert(key);
    KeyList released;
    std::set<std::string> vacating; // revoked claims that held an output taken from them
    std::unordered_map<std::string, std::string> leaving; // released key to its holder
    std::set<std::string> grantedKeys;
    std::set<std::string> grantedIds;

    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        for (const ctl::OutputId &output : entry.orphaned) {
            const std::string key = output.toKey();
            released.insert(key);
            const auto holder = m_holders.find(key);
            if (holder != m_holders.end()) {
                if (holder->second == entry.claimId)
                    vacating.insert(entry.claimId);
                leaving[key] = holder->second;
            }
            forgetOutput(key);
        }
    }
    for (const std::string &key : known) {
        if (released.contains(key) || m_retiring.contains(key) || addressable(key))
            continue;
        released.insert(key);
        const auto holder = m_holders.find(key);
        if (holder != m_holders.end())
            leaving[key] = holder->second;
        forgetOutput(key);
    }

    const auto lengthOf = [](const ctl::Transition &t) -> std::int64_t {
        return t.video && !transitions::isCut(*t.video) ? t.video->durationNs : 0;
    };
    for (const ctl::ClaimTransition &entry : outcome.granted) {
        for (const ctl::OutputId &output : entry.outputs) {
            if (!isPicture(output))
                continue;
            const std::string key = output.toKey();
            grantedKeys.insert(key);
            grantedIds.insert(entry.claimId);
            if (!m_video)
                continue;
            // A claim moved off an output that was taken from it is on its
            // new outputs already.
            if (vacating.contains(entry.claimId) && !m_holders.contains(key))
                m_holders[key] = entry.claimId;
            ctl::Transition transition = switchTransition(entry, output, atNs);
            if (output.kind == ctl::OutputId::Layer) {
                // The overlay leaving the lane animates out as it says; the
                // same overlay staying does not animate at all.
                const auto out = std::find_if(outcome.revoked.begin(), outcome.revoked.end(),
                                              [&](const ctl::ClaimTransition &r) {
                                                  return r.claimId != entry.claimId
                                                      && std::find(r.outputs.begin(), r.outputs.end(), output)
                                                      != r.outputs.end();
                                              });
                transition.layerOut = {};
                if (out != outcome.revoked.end()) {
                    transition.layerOut = out->transition.layerOut;
                    if (out->content == entry.content) {
                        transition.layerIn = {};
                        transition.layerOut = {};
                    }
                }
            }
            transitionNs[key] = lengthOf(transition);
            issueSwitch(QueuedSwitch{output, entry.claimId, entry.content, transition}, airOn, airOff);
        }
    }

    for (const std::string &key : released.keys()) {
        if (moveDeparture(key, released, known))
            continue;
        const auto holder = leaving.find(key);
        retireOutput(key, holder == leaving.end() ? std::string() : holder->second, grantedIds, released, atNs,
                     airOff);
    }

    if (m_video) {
        for (const ctl::ClaimTransition &entry : outcome.revoked) {
            for (const ctl::OutputId &output : entry.outputs) {
                const std::string key = output.toKey();
                if (!isPicture(output) || grantedKeys.contains(key) || released.contains(key))
                    continue;
                const ctl::Transition transition = switchTransition(entry, output, atNs);
                transitionNs[key] = lengthOf(transition);
                issueSwitch(QueuedSwitch{output, std::string(), std::string(), transition}, airOn, airOff);
            }
        }
    }

    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        if (PendingAir *record = airOff.find(entry.claimId))
            record->transition = entry.transition;
    }
}

void SwitchLedger::applyAudio(const ctl::Outcome &outcome, std::int64_t atNs)
{
    if (!m_audio)
        return;
    std::set<std::string> started;
    for (const ctl::ClaimTransition &entry : outcome.granted) {
        if (!hasBus(entry) || !started.insert(entry.content).second)
            continue;
        ctl::Transition transition = entry.transition;
        transition.audioAtNs = atNs;
        m_audio->startContent(entry.content, transition);
    }
    for (const ctl::ClaimTransition &entry : outcome.revoked) {
        if (!hasBus(entry) || started.contains(entry.content))
            continue;
        bool pause = false;
        if (entry.stillLive || m_arbiter.holds(entry.claimId)) {
            const auto policy = m_policies.find(entry.claimId);
            pause = policy == m_policies.end() || policy->second != ctl::ReactionPolicy::Stop;
        }
        ctl::Transition transition = entry.transition;
        transition.audioAtNs = atNs;
        m_audio->yieldContent(entry.content, transition, pause);
    }
}

ctl::Outcome SwitchLedger::preview(const std::vector<ctl::Claim> &claims, const std::vector<std::string> &removedIds,
                                   std::int64_t atNs) const
{
    std::vector<ctl::Claim> expanded;
    expanded.reserve(claims.size());
    for (const ctl::Claim &claim : claims) {
        ctl::Claim copy = claim;
        copy.outputs = expandOutputs(claim.outputs);
        expanded.push_back(std::move(copy));
    }
    ctl::OutputArbiter copy = m_arbiter;
    return copy.apply(expanded, removedIds, contendAtNs(atNs));
}

void SwitchLedger::refreshOutputs()
{
    const ctl::Outcome outcome = m_arbiter.remapOutputs([this](const std::string &id) {
        const auto held = m_claims.find(id);
        return held == m_claims.end() ? Outputs() : expandOutputs(held->second.outputs);
    });
    apply(outcome, 0);
    forgetUnheld();
}

SwitchLedger::Outputs SwitchLedger::expandOutputs(const Outputs &outputs, Outputs *unresolved) const
{
    if (!m_sectionResolver)
        return outputs;
    Outputs expanded;
    expanded.reserve(outputs.size());
    for (const ctl::OutputId &output : outputs) {
        if (output.kind == ctl::OutputId::Bus || output.kind == ctl::OutputId::Layer) {
            expanded.push_back(output);
            continue;
        }
        const std::string canvas = output.canvasId();
        const std::vector<std::string> sections = m_sectionResolver(canvas);
        if (output.kind == ctl::OutputId::Zone) {
            if (!sections.empty() && listed(sections, sectionOf(output.id)))
                expanded.push_back(output);
            else if (unresolved)
                unresolved->push_back(output);
            continue;
        }
        if (sections.empty()) {
            expanded.push_back(output);
            continue;
        }
        for (const std::string &section : sections)
            expanded.push_back(ctl::OutputId::zone(canvas, section));
    }
    return expanded;
}

bool SwitchLedger::addressable(const std::string &outputKey) const
{
    const ctl::OutputId output = ctl::OutputId::fromKey(outputKey);
    if (!m_sectionResolver || output.kind == ctl::OutputId::Bus || output.kind == ctl::OutputId::Layer)
        return true;
    const std::vector<std::string> sections = m_sectionResolver(output.canvasId());
    if (output.kind == ctl::OutputId::Zone)
        return listed(sections, sectionOf(output.id));
    return sections.empty();
}

std::vector<std::string> SwitchLedger::winnersOn(const Outputs &outputs, const std::string &prefix) const
{
    std::vector<std::string> winners;
    for (const ctl::OutputId &output : expandOutputs(outputs)) {
        std::string winner = m_arbiter.winnerOn(output);
        if (winner.empty() || !winner.starts_with(prefix) || listed(winners, winner))
            continue;
        winners.push_back(std::move(winner));
    }
    return winners;
}

ctl::Transition SwitchLedger::resolved(const ctl::Transition &transition, const ctl::OutputId &output,
                                       std::int64_t atNs) const
{
    ctl::Transition result = transition;
    if (output.kind == ctl::OutputId::Layer) {
        result.video = transitions::TransitionSpec{};
    } else {
        result.layerIn = {};
        result.layerOut = {};
        if (!result.video)
            result.video = m_transitionResolver ? m_transitionResolver(output) : transitions::TransitionSpec{};
    }
    result.audioAtNs = atNs;
    return result;
}

std::int64_t SwitchLedger::transitionLengthNs(const ctl::Transition &transition)
{
    std::int64_t length = 0;
    if (transition.video)
        length = std::max(length, transition.video->durationNs);
    if (!transitions::isCut(transition.layerIn))
        length = std::max(length, transition.layerIn.durationNs);
    if (!transitions::isCut(transition.layerOut))
        length = std::max(length, transition.layerOut.durationNs);
    return length;
}

} // namespace show
