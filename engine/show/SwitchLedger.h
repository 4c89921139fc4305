#pragma once

#include "engine/ctl/AudioOutput.h"
#include "engine/ctl/Claim.h"
#include "engine/ctl/Outcome.h"
#include "engine/ctl/OutputArbiter.h"
#include "engine/ctl/OutputId.h"
#include "engine/ctl/ReactionPolicy.h"
#include "engine/ctl/Transition.h"
#include "engine/ctl/VideoOutput.h"
#include "engine/transitions/TransitionSpec.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace show {

// Stands between the output arbiter and the outputs. Batches of claims are
// arbitrated here and turned into timed picture switches, audio starts and
// yields, and reports to the show: a claim is on air on a picture output only
// once the output confirmed the switch that shows it, and off air once the
// switch that replaces it was shown; a switch superseded before it was shown
// reports nothing. Buses need no confirmation and report with their batch.
//
// Show thread only. Hooks run synchronously and may call back in; reports
// and confirmations raised meanwhile wait for the outermost call.
class SwitchLedger final : public ctl::VideoOutput::Listener
{
public:
    using Outputs = std::vector<ctl::OutputId>;

    // What "as soon as possible" adds to now.
    static constexpr std::int64_t kDefaultLeadNs = 100'000'000;
    // One frame at 60 Hz, for outputs that report no tick period.
    static constexpr std::int64_t kFallbackFrameNs = 16'666'667;
    // The sequence number a report waits on while its switch is only queued;
    // real ones start at 1.
    static constexpr std::uint64_t kQueued = 0;

    // The show's side. Any hook may be empty; on-air and off-air reports are
    // delivered only while both of those hooks are set.
    struct Hooks
    {
        std::function<std::int64_t()> now; // media time; 0 everywhere without it
        std::function<void(const std::string &claimId, const Outputs &outputs, std::int64_t atNs)> claimSwitching;
        std::function<void(const std::string &claimId, const Outputs &outputs)> claimGranted;
        std::function<void(const std::string &claimId, const Outputs &outputs, bool stillLive,
                           const Outputs &orphaned)>
            claimRevoked;
        std::function<void(const std::string &claimId, const Outputs &outputs, std::int64_t atNs)> onAir;
        std::function<void(const std::string &claimId, const Outputs &outputs, std::int64_t atNs)> offAir;
        std::function<void(const ctl::OutputId &zone)> unresolvedZone;
        std::function<void(const std::string &claimId, std::int64_t atNs, std::int64_t transitionNs)> claimEntered;
        std::function<void(const std::string &claimId, std::int64_t atNs, std::int64_t transitionNs)> claimExited;
    };

    // A picture switch issued to the video output.
    struct OutputSwitch
    {
        std::string content; // empty: idle
        std::string claimId; // empty for idle
        std::uint64_t seq = 0;
        std::int64_t atNs = 0;
        std::int64_t endNs = 0; // once its transition has run
        ctl::Transition transition; // its tag is seq
    };

    // A picture switch waiting behind the output's current one.
    struct QueuedSwitch
    {
        ctl::OutputId output;
        std::string claimId;
        std::string content; // empty: idle
        ctl::Transition transition; // audioAtNs: the requested time
    };

    // An on-air or off-air report waiting for the switches it names to be
    // shown.
    struct PendingAir
    {
        std::string claimId;
        Outputs outputs; // picture outputs
        // Output key to the sequence number still to be confirmed there
        // (kQueued while the switch is only queued).
        std::unordered_map<std::string, std::uint64_t> waiting;
        std::int64_t atNs = 0; // the latest confirmed switch time
        bool confirmed = false;
        bool untimed = false; // a confirmation carried no time
        Outputs extraOutputs; // buses reported with the pictures
        std::int64_t extraNs = 0; // their time; the report's when no picture was shown
        // Off air after a replacement: the switch that had put the claim on.
        std::uint64_t prevSeq = 0;
        // Off air of a revoked claim: how it leaves, for bringing it forward.
        ctl::Transition transition;
    };

    // A confirmation from the video output, waiting to be settled.
    struct Report
    {
        ctl::OutputId output;
        std::string content;
        std::int64_t atNs = 0;
        std::uint64_t tag = 0; // 0: the output did not say which switch
    };

    using SectionResolver = std::function<std::vector<std::string>(const std::string &canvasId)>;
    using TransitionResolver = std::function<transitions::TransitionSpec(const ctl::OutputId &output)>;
    using ClaimMap = std::unordered_map<std::string, ctl::Claim>;

    // Either output may be null: that side then does nothing.
    SwitchLedger(ctl::VideoOutput *video, ctl::AudioOutput *audio);
    ~SwitchLedger() override;

    SwitchLedger(const SwitchLedger &) = delete;
    SwitchLedger &operator=(const SwitchLedger &) = delete;

    void setHooks(Hooks hooks);
    // The sections of a canvas in order; none: the canvas is one picture.
    void setSectionResolver(SectionResolver resolver);
    // An output's default picture transition.
    void setTransitionResolver(TransitionResolver resolver);
    std::int64_t clockNowNs() const;

    // Holds the claims (outputs as submitted), lets the arbiter decide with
    // `removedIds` dropped, and carries the outcome out. A time of 0 or less
    // means as soon as possible.
    void applyBatch(const std::vector<ctl::Claim> &claims, const std::vector<std::string> &removedIds,
                    std::int64_t atNs);
    void apply(const ctl::Outcome &outcome, std::int64_t atNs);
    // What applyBatch would decide; changes nothing and calls no hook.
    ctl::Outcome preview(const std::vector<ctl::Claim> &claims, const std::vector<std::string> &removedIds,
                         std::int64_t atNs) const;
    // After canvases or their sections changed: every held claim's outputs
    // are expanded again and the outcome carried out.
    void refreshOutputs();

    // Canvases with sections become their zones; zones naming no section go
    // to `unresolved` and are left out.
    Outputs expandOutputs(const Outputs &outputs, Outputs *unresolved = nullptr) const;
    // Whether the output exists as an address of its own now: a canvas with
    // sections is addressed through its zones.
    bool addressable(const std::string &outputKey) const;
    // The distinct winners of the expanded outputs whose ids begin with the
    // prefix (every winner for an empty one).
    std::vector<std::string> winnersOn(const Outputs &outputs, const std::string &prefix) const;
    // The transition as it applies to one output at a time: layers cut their
    // pictures and animate, other outputs use a picture transition (theirs
    // by default) and no layer animation.
    ctl::Transition resolved(const ctl::Transition &transition, const ctl::OutputId &output,
                             std::int64_t atNs) const;

    // The first instant at or after atNs at which every picture output of the
    // list presents; atNs without a video output.
    std::int64_t nextPresentNs(const Outputs &outputs, std::int64_t atNs) const;
    // The longest frame period of the picture outputs; 0 when none has one.
    std::int64_t tickPeriodNs(const Outputs &outputs) const;
    std::int64_t contendAtNs(std::int64_t atNs) const;
    std::int64_t defaultStartNs() const;
    // When a switch queued behind `current` may be sent: the tick the current
    // one lands on.
    std::int64_t forwardDueNs(const OutputSwitch &current, const ctl::OutputId &output) const;
    // The earliest time a queued switch may be sent; none without a queue.
    std::optional<std::int64_t> nextForwardDueNs() const;
    // Sends the queued switches whose turn has come.
    void forwardDue(std::int64_t nowNs);
    // A claim released earlier than its departure was planned: the switches
    // it leaves with move from fromNs to toNs where the incoming content
    // allows, else the output goes to idle at toNs first.
    void bringForward(const std::string &claimId, std::int64_t fromNs, std::int64_t toNs);
    // The claim leaves an output that is being retired.
    bool leavesWithRetiredArea(const std::string &claimId) const;

    // Every held claim, outputs as submitted.
    const ClaimMap &claims() const { return m_claims; }
    // Output key to the claim whose content it shows as far as confirmed.
    const std::unordered_map<std::string, std::string> &holders() const { return m_holders; }
    const ctl::OutputArbiter &arbiter() const { return m_arbiter; }
    // Reports still waiting for confirmations, in the order made.
    const std::vector<PendingAir> &pendingOn() const { return m_pendingOn; }
    const std::vector<PendingAir> &pendingOff() const { return m_pendingOff; }

    // How long a switch takes to complete: the longest of its picture
    // transition and its layer animations.
    static std::int64_t transitionLengthNs(const ctl::Transition &transition);

    // ctl::VideoOutput::Listener
    void outputSwitched(const ctl::OutputId &output, const std::string &content, std::int64_t atNs) override;
    void outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                          std::uint64_t tag) override;
    void contentReleased(const ctl::OutputId &output, const std::string &content) override;

private:
    // A batch's reports by claim id, in the order they were first booked, so
    // that reports reach the show in a repeatable order.
    class AirMap
    {
    public:
        PendingAir &at(const std::string &claimId);
        PendingAir *find(const std::string &claimId);
        void erase(const std::string &claimId);
        std::vector<PendingAir> &records() { return m_records; }

    private:
        std::vector<PendingAir> m_records;
        std::unordered_map<std::string, std::size_t> m_index;
    };
    // Keys in the order first added, each once.
    class KeyList
    {
    public:
        bool insert(const std::string &key);
        bool contains(const std::string &key) const { return m_set.contains(key); }
        const std::vector<std::string> &keys() const { return m_keys; }

    private:
        std::vector<std::string> m_keys;
        std::set<std::string> m_set;
    };
    using Queue = std::vector<QueuedSwitch>;

    std::int64_t asapNs() const;
    static bool isPicture(const ctl::OutputId &output) { return output.kind != ctl::OutputId::Bus; }
    // Around every entry that switches: reports and confirmations raised
    // inside wait until the outermost one leaves.
    void enter() { ++m_depth; }
    void leave();

    // Records.
    static void addOutput(PendingAir &record, const ctl::OutputId &output);
    static void dropOutput(PendingAir &record, const std::string &key);
    static void confirm(PendingAir &record, const std::string &key, std::int64_t atNs);
    static bool waitsOn(const PendingAir &record, const std::string &key, std::uint64_t seq);
    static void book(AirMap &map, const std::string &claimId, const ctl::OutputId &output, const std::string &key,
                     std::uint64_t seq);

    // Batches and outcomes.
    void applyCanvas(const ctl::Outcome &outcome, std::int64_t atNs, AirMap &airOn, AirMap &airOff,
                     std::unordered_map<std::string, std::int64_t> &transitionNs);
    void applyAudio(const ctl::Outcome &outcome, std::int64_t atNs);
    ctl::Transition switchTransition(const ctl::ClaimTransition &entry, const ctl::OutputId &output,
                                     std::int64_t atNs) const;
    void forgetUnheld();

    // Switching and settling.
    void issueSwitch(const QueuedSwitch &next, AirMap &airOn, AirMap &airOff);
    void sendSwitch(QueuedSwitch next, AirMap *airOn, AirMap *airOff);
    std::uint64_t trackSwitch(const ctl::OutputId &output, const std::string &claimId, const std::string &content,
                              const ctl::Transition &transition, AirMap &airOn, AirMap &airOff,
                              const std::optional<OutputSwitch> &previous);
    void unbookQueued(const std::string &claimId, const std::string &key, AirMap *airOn);
    void settleSwitch(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                      std::uint64_t tag);
    void dropUnshown(const std::string &key, const OutputSwitch &unshown, const OutputSwitch &shown);
    void drainReports();
    void finishPending();
    void bookAirReports(const ctl::Outcome &outcome, std::int64_t atNs, AirMap &airOn, AirMap &airOff);
    void reportEntries(const ctl::Outcome &outcome, std::int64_t atNs,
                       const std::unordered_map<std::string, std::int64_t> &transitionNs);
    void enqueueReport(Report report);
    std::vector<PendingAir> takeReady(std::vector<PendingAir> &records, bool onAir);

    // Frame timing, bringing forward and retiring.
    void forgetOutput(const std::string &key);
    void forgetRetired(const std::string &key);
    bool moveDeparture(const std::string &key, const KeyList &released, const std::set<std::string> &known);
    void retireOutput(const std::string &key, const std::string &holderId, const std::set<std::string> &grantedIds,
                      const KeyList &released, std::int64_t atNs, AirMap &airOff);

    ctl::OutputArbiter m_arbiter;
    ctl::VideoOutput *m_video = nullptr;
    ctl::AudioOutput *m_audio = nullptr;
    Hooks m_hooks;
    std::unordered_map<std::string, ctl::ReactionPolicy::OnRevoke> m_policies;
    SectionResolver m_sectionResolver;
    TransitionResolver m_transitionResolver;
    ClaimMap m_claims;
    std::unordered_map<std::string, OutputSwitch> m_switches;
    // Ordered by key: forwarding walks them.
    std::map<std::string, Queue> m_queues;
    // Switches whose time had come but which were replaced before they were
    // confirmed, oldest first.
    std::unordered_map<std::string, std::vector<OutputSwitch>> m_departures;
    std::unordered_map<std::string, std::string> m_holders;
    // Outputs gone or idled for good while a departure still waits on them.
    std::set<std::string> m_retiring;
    std::vector<PendingAir> m_pendingOn;
    std::vector<PendingAir> m_pendingOff;
    // Buses reported on air per claim and not yet off air.
    std::unordered_map<std::string, Outputs> m_airedOutputs;
    // The batch's reports that need no confirmation; true marks on air.
    std::vector<std::pair<bool, PendingAir>> m_booked;
    std::uint64_t m_switchSeq = 0;
    int m_depth = 0;
    std::deque<Report> m_reports;
    bool m_draining = false;
    // Ordered: exits are reported in id order.
    std::set<std::string> m_present;
    std::set<std::string> m_entered;
};

} // namespace show
