// The facade's playhead and timing queries and its live sources.
#include "engine/bridge/AudioBridge.h"

#include "engine/audioengine/Decibels.h"
#include "engine/bridge/Utf8Texts.h"
#include "engine/timeline/SectionPolicy.h"

#include <algorithm>

namespace engine {

namespace {

constexpr int kLiveChannels = 2;

bool isLoopSection(const std::vector<timeline::Section> &sections, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < sections.size() &&
           sections[static_cast<std::size_t>(index)].kind == timeline::Section::kLoop;
}

std::int64_t lengthOf(const timeline::Section &section)
{
    return section.endNs - section.startNs;
}

} // namespace

std::uint32_t AudioBridge::handleFor(const QString &id) const
{
    assertOwnThread();
    return handleOrZero(id);
}

std::vector<timeline::CuePoint> AudioBridge::recordedCues(const QString &id) const
{
    return m_cues.value(id);
}

std::int32_t AudioBridge::wholeClipLoopCount(const QString &id) const
{
    const auto playback = m_playbacks.constFind(id);
    return playback == m_playbacks.cend() ? 1 : playback->loopCount;
}

std::int32_t AudioBridge::recordedTempo(const QString &id) const
{
    return m_tempos.value(id, 100);
}

std::int64_t AudioBridge::sourcePositionNs(const QString &id) const
{
    assertOwnThread();
    return m_engine->playhead(handleOrZero(id)).positionNs;
}

std::int64_t AudioBridge::sourceDurationNs(const QString &id) const
{
    assertOwnThread();
    return m_engine->playhead(handleOrZero(id)).durationNs;
}

std::int32_t AudioBridge::sourceSectionIndex(const QString &id) const
{
    assertOwnThread();
    return m_engine->playhead(handleOrZero(id)).section;
}

std::int32_t AudioBridge::sourceLoopIteration(const QString &id) const
{
    assertOwnThread();
    const audioengine::SourcePlayhead playhead = m_engine->playhead(handleOrZero(id));
    return playhead.valid ? static_cast<std::int32_t>(playhead.loopIteration) : 0;
}

std::optional<std::int64_t> AudioBridge::sourceRemainingNs(const QString &id, bool exitLoop) const
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return std::nullopt;
    const audioengine::SourcePlayhead playhead = m_engine->playhead(handle);
    const std::int64_t durationNs = m_engine->durationNs(handle);
    if (durationNs <= 0)
        return std::nullopt;

    timeline::SectionPolicy policy;
    policy.setCues(recordedCues(id), durationNs);
    const std::vector<timeline::Section> &sections = policy.sections();

    const ctl::SourceState state = sourceState(id);
    const bool fromPlayhead = (state == ctl::SourceState::Playing || state == ctl::SourceState::Paused) &&
                              playhead.valid && playhead.positionNs >= 0;
    const std::int64_t startNs = fromPlayhead ? playhead.positionNs : policy.startPositionNs();
    const std::int32_t current = fromPlayhead ? playhead.section : policy.sectionIndexForPosition(startNs);

    std::int64_t remainingNs = std::max<std::int64_t>(0, policy.endPositionNs() - startNs);
    const bool wholeClip = m_wholeClipLoops.contains(id);
    const std::int32_t count = wholeClip ? wholeClipLoopCount(id) : 1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        // Without a current section the sections still to come are those
        // that start after the start point.
        const bool ahead = current >= 0 ? index >= current : sections[i].startNs >= startNs;
        if (!ahead || sections[i].kind != timeline::Section::kLoop)
            continue;
        const bool isCurrent = index == current;
        if (exitLoop && isCurrent)
            continue;
        // A cue loop repeats until the operator lets it go: no end in sight.
        if (!wholeClip)
            return std::nullopt;
        std::int64_t passes = count - 1;
        if (isCurrent && fromPlayhead)
            passes -= static_cast<std::int64_t>(playhead.loopIteration);
        remainingNs += lengthOf(sections[i]) * std::max<std::int64_t>(0, passes);
    }
    const std::int32_t tempo = recordedTempo(id);
    return remainingNs * 100 / (tempo < 2 ? 1 : tempo);
}

std::int64_t AudioBridge::sourcePlayedSinceNs(const QString &id, std::int64_t sinceNs,
                                              std::uint32_t sinceIteration) const
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return 0;
    const audioengine::SourcePlayhead playhead = m_engine->playhead(handle);
    const std::int64_t durationNs = m_engine->durationNs(handle);
    if (durationNs <= 0 || !playhead.valid || playhead.positionNs < 0)
        return 0;

    std::int64_t playedNs = playhead.positionNs;
    const auto iteration = static_cast<std::uint32_t>(playhead.loopIteration);
    if (playhead.inLoopSection && iteration > sinceIteration) {
        timeline::SectionPolicy policy;
        policy.setCues(recordedCues(id), durationNs);
        const std::vector<timeline::Section> &sections = policy.sections();
        if (playhead.section >= 0 && static_cast<std::size_t>(playhead.section) < sections.size())
            playedNs += lengthOf(sections[static_cast<std::size_t>(playhead.section)]) *
                        static_cast<std::int64_t>(iteration - sinceIteration);
    }
    return std::max<std::int64_t>(0, playedNs - sinceNs);
}

std::optional<PassSpan> AudioBridge::sourcePassSpan(const QString &id) const
{
    assertOwnThread();
    const std::uint32_t handle = handleOrZero(id);
    if (handle == audioengine::kInvalidSource)
        return std::nullopt;
    const std::int64_t durationNs = m_engine->durationNs(handle);
    if (durationNs <= 0)
        return std::nullopt;
    const std::vector<timeline::CuePoint> cues = recordedCues(id);
    if (cues.empty())
        return PassSpan{0, durationNs, 1};

    timeline::SectionPolicy policy;
    policy.setCues(cues, durationNs);
    const std::int32_t section = m_engine->playhead(handle).section;
    if (!isLoopSection(policy.sections(), section))
        return PassSpan{policy.startPositionNs(), policy.endPositionNs(), 1};
    const timeline::Section &loop = policy.sections()[static_cast<std::size_t>(section)];
    return PassSpan{loop.startNs, loop.endNs, m_wholeClipLoops.contains(id) ? wholeClipLoopCount(id) : -1};
}

bool AudioBridge::registerExternalSource(const QString &id, const QList<QString> &busIds, double gainDb,
                                         std::int32_t ringMs)
{
    assertOwnThread();
    // The engine sets the rate the producer must write at (its devices'),
    // and the producer converts to it.
    audioengine::Engine::ExternalSource source =
        m_engine->registerExternalSource(id.toStdString(), toUtf8List(busIds), kLiveChannels,
                                         static_cast<float>(audioengine::dbToLinear(gainDb)), std::max(ringMs, 0));
    if (!source.ring) {
        m_externalSources.remove(id);
        return false;
    }
    m_externalSources.insert(id, std::move(source));
    return true;
}

bool AudioBridge::unregisterExternalSource(const QString &id)
{
    assertOwnThread();
    // The engine may hold the source even when this side lost its record.
    m_engine->unregisterExternalSource(id.toStdString());
    return m_externalSources.remove(id) > 0;
}

QList<rt::SpscRing *> AudioBridge::externalSourceRings(const QString &id) const
{
    assertOwnThread();
    const auto source = m_externalSources.constFind(id);
    if (source == m_externalSources.cend())
        return {};
    return QList<rt::SpscRing *>(source->rings.begin(), source->rings.end());
}

std::int32_t AudioBridge::externalSourceSampleRate(const QString &id) const
{
    assertOwnThread();
    const auto source = m_externalSources.constFind(id);
    return source == m_externalSources.cend() ? 0 : source->sampleRate;
}

} // namespace engine
