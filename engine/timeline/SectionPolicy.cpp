#include "engine/timeline/SectionPolicy.h"

#include <algorithm>

namespace timeline {

namespace {

struct LoopPair
{
    std::int64_t startNs;
    std::int64_t endNs;
};

// Loop marks pair innermost first; only pairs inside the playable range
// count. Playback walks the sections forwards and takes each one's start to
// be the previous one's end, so the pairs it keeps must not overlap: in start
// order, a pair that begins before the end of the last kept one is dropped
// (an outer loop keeps its inner marks from making playback jump backwards
// past a boundary). A pair whose end is not after its start would loop on the
// spot forever and is dropped as well.
std::vector<LoopPair> collectLoopPairs(const std::vector<CuePoint> &cues, std::int64_t start,
                                       std::int64_t end)
{
    std::vector<LoopPair> pairs;
    std::vector<std::int64_t> open;
    for (const CuePoint &cue : cues) {
        if (cue.kind == CuePoint::kLoopStart) {
            open.push_back(cue.positionNs);
        } else if (cue.kind == CuePoint::kLoopEnd && !open.empty()) {
            const std::int64_t loopStart = open.back();
            open.pop_back();
            if (loopStart >= start && cue.positionNs <= end && cue.positionNs > loopStart)
                pairs.push_back({loopStart, cue.positionNs});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const LoopPair &a, const LoopPair &b) { return a.startNs < b.startNs; });

    std::vector<LoopPair> kept;
    for (const LoopPair &pair : pairs) {
        if (kept.empty() || pair.startNs >= kept.back().endNs)
            kept.push_back(pair);
    }
    return kept;
}

} // namespace

void SectionPolicy::setCues(const std::vector<CuePoint> &cues, std::int64_t durationNs)
{
    m_cues = cues;
    m_durationNs = durationNs;
    m_sections.clear();
    m_current = 0;
    m_loopCount = 0;
    clearLoopState();
    if (durationNs <= 0)
        return;

    std::int64_t cueIn = 0;
    std::int64_t cueOut = durationNs;
    for (const CuePoint &cue : cues) {
        if (cue.kind == CuePoint::kCueIn)
            cueIn = cue.positionNs;
        else if (cue.kind == CuePoint::kCueOut)
            cueOut = cue.positionNs;
    }
    const std::int64_t start = std::clamp<std::int64_t>(cueIn, 0, durationNs);
    const std::int64_t end = std::clamp<std::int64_t>(cueOut, start, durationNs);

    // An empty or inverted cue range would leave nothing to play; the whole
    // file is the more useful answer.
    if (start >= end) {
        m_sections.push_back({0, durationNs, Section::kFinal});
        armSection(0);
        return;
    }

    const std::vector<LoopPair> pairs = collectLoopPairs(cues, start, end);
    if (pairs.empty()) {
        m_sections.push_back({start, end, Section::kFinal});
        armSection(0);
        return;
    }

    std::int64_t p = start;
    for (const LoopPair &pair : pairs) {
        if (pair.startNs > p)
            m_sections.push_back({p, pair.startNs, Section::kPlain});
        m_sections.push_back({pair.startNs, pair.endNs, Section::kLoop});
        p = pair.endNs;
    }
    // A loop that reaches the cue-out plays once and finishes rather than
    // repeating, since there is nothing after it to continue to.
    if (p < end)
        m_sections.push_back({p, end, Section::kFinal});
    else
        m_sections.back().kind = Section::kFinal;
    armSection(0);
}

void SectionPolicy::armSection(std::int32_t i)
{
    if (i < 0 || i >= sectionCount())
        return;
    m_current = i;
    m_loopCount = 0;
    const Section &section = m_sections[static_cast<std::size_t>(i)];
    if (section.kind == Section::kLoop) {
        m_loopActive = true;
        m_loopStartNs = section.startNs;
        m_loopEndNs = section.endNs;
    } else {
        clearLoopState();
    }
}

void SectionPolicy::reset()
{
    m_current = 0;
    m_loopCount = 0;
    clearLoopState();
    armSection(0);
}

void SectionPolicy::clearLoopState()
{
    m_loopActive = false;
    m_loopStartNs = 0;
    m_loopEndNs = 0;
}

std::int32_t SectionPolicy::sectionIndexForPosition(std::int64_t pos) const
{
    for (std::int32_t i = 0; i < sectionCount(); ++i) {
        const Section &section = m_sections[static_cast<std::size_t>(i)];
        if (section.startNs <= pos && pos < section.endNs)
            return i;
    }
    return -1;
}

void SectionPolicy::setCurrentSectionForPosition(std::int64_t pos)
{
    if (m_sections.empty()) {
        m_current = 0;
        clearLoopState();
        return;
    }
    std::int32_t index = sectionIndexForPosition(pos);
    if (index < 0)
        index = pos >= m_sections.front().startNs ? sectionCount() - 1 : 0;
    armSection(index);
}

std::int64_t SectionPolicy::startPositionNs() const
{
    return m_sections.empty() ? 0 : m_sections.front().startNs;
}

std::int64_t SectionPolicy::endPositionNs() const
{
    return m_sections.empty() ? 0 : m_sections.back().endNs;
}

std::int64_t SectionPolicy::nextBoundaryNs() const
{
    return currentInRange() ? m_sections[static_cast<std::size_t>(m_current)].endNs : -1;
}

SectionDecision SectionPolicy::advanceTo(std::int64_t pos)
{
    SectionDecision decision{SectionDecision::kNone, -1, m_current};
    if (!currentInRange())
        return decision;
    const Section section = m_sections[static_cast<std::size_t>(m_current)];
    if (pos < section.endNs)
        return decision;

    const bool limitReached = m_loopLimit > 0 && m_loopCount + 1 >= m_loopLimit;
    if (section.kind == Section::kLoop && !limitReached) {
        ++m_loopCount;
        return {SectionDecision::kLoopBack, section.startNs, m_current};
    }
    if (m_current + 1 < sectionCount()) {
        armSection(m_current + 1);
        return {SectionDecision::kNextSection, -1, m_current};
    }
    m_current = sectionCount();
    clearLoopState();
    return {SectionDecision::kFinished, -1, m_current};
}

SectionDecision SectionPolicy::continueToNextSection()
{
    if (m_current + 1 >= sectionCount())
        return {SectionDecision::kNone, -1, m_current};
    armSection(m_current + 1);
    return {SectionDecision::kNextSection, m_sections[static_cast<std::size_t>(m_current)].startNs,
            m_current};
}

std::int32_t SectionPolicy::sectionCount() const
{
    return static_cast<std::int32_t>(m_sections.size());
}

bool SectionPolicy::currentInRange() const
{
    return m_current >= 0 && m_current < sectionCount();
}

} // namespace timeline
