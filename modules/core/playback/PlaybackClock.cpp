#include "modules/core/playback/PlaybackClock.h"

#include "modules/core/playback/SourceTimingStatus.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace engine {

namespace {

constexpr double kNsPerSecond = 1e9;

bool takesPart(const SourceTiming &t)
{
    return t.state == SourceTiming::Playing || t.state == SourceTiming::Paused;
}

// The time a source has left over all its passes; none when it cannot be told.
std::optional<qint64> remainingNs(const PlaybackClock::Entry &entry, const SourceTiming &t)
{
    if (t.passCount < 0 || t.lengthNs < 1 || t.kind == SourceTiming::Kind::LiveStream)
        return std::nullopt;
    const qint64 passesAfter = std::max<qint64>(qint64(t.passCount) - t.iteration - 1, 0);
    return entry.offsetNs + std::max<qint64>(t.lengthNs - t.positionNs, 0) + t.lengthNs * passesAfter;
}

} // namespace

PlaybackClock::PlaybackClock(QObject *parent)
    : QObject(parent)
{
}

QMetaObject::Connection PlaybackClock::connectStatus(SourceTimingStatus *status)
{
    if (!status)
        return {};
    return connect(status, &SourceTimingStatus::timingChanged, this, &PlaybackClock::recompute);
}

void PlaybackClock::setEntries(const QList<Entry> &entries)
{
    clear();
    m_entries = entries;
    for (const Entry &entry : std::as_const(m_entries))
        m_entryConnections.append(connectStatus(entry.status));
    recompute();
}

void PlaybackClock::clear()
{
    for (const QMetaObject::Connection &c : std::as_const(m_entryConnections))
        disconnect(c);
    for (const QMetaObject::Connection &c : std::as_const(m_watchConnections))
        disconnect(c);
    m_entryConnections.clear();
    m_watchConnections.clear();
    m_entries.clear();
    m_endingAnnounced = false;
    m_endAnnounced = false;
    m_source.clear();
    recompute();
}

void PlaybackClock::replaceEntry(const SourceTimingStatus *status, const Entry &entry)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].status != status)
            continue;
        disconnect(m_entryConnections[i]);
        m_entries[i] = entry;
        m_entryConnections[i] = connectStatus(entry.status);
        break;
    }
    recompute();
}

void PlaybackClock::watch(SourceTimingStatus *status)
{
    m_watchConnections.append(connectStatus(status));
}

void PlaybackClock::recompute()
{
    bool anyPlaying = false;
    bool anyPaused = false;
    qint64 largestPositionNs = 0;
    bool anyPosition = false;
    const Entry *designated = nullptr;
    const Entry *longest = nullptr;
    qint64 longestRemainingNs = 0;
    const Entry *fallback = nullptr;

    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.status)
            continue;
        const SourceTiming &t = entry.status->timing();
        anyPlaying = anyPlaying || t.state == SourceTiming::Playing;
        anyPaused = anyPaused || t.state == SourceTiming::Paused;
        if (!takesPart(t))
            continue;
        if (!anyPosition || t.positionNs > largestPositionNs)
            largestPositionNs = t.positionNs;
        anyPosition = true;
        if (entry.role == Role::LiveStream)
            continue;
        if (entry.role == Role::Designated && t.lengthNs >= 1) {
            designated = &entry;
            continue;
        }
        if (const std::optional<qint64> left = remainingNs(entry, t)) {
            if (!longest || *left > longestRemainingNs) {
                longest = &entry;
                longestRemainingNs = *left;
            }
        } else if (t.kind != SourceTiming::Kind::LiveStream && t.lengthNs > 0
                   && (!fallback || t.lengthNs > fallback->status->timing().lengthNs)) {
            fallback = &entry;
        }
    }

    const Entry *chosen = designated ? designated : longest ? longest : fallback;
    const Mode oldMode = m_mode;
    const double oldPosition = m_position;
    const double oldPassLength = m_passLength;
    const int oldIteration = m_iteration;
    const int oldPassCount = m_passCount;
    const bool oldPlaying = m_isPlaying;
    const bool oldPaused = m_isPaused;
    const QString oldSource = m_source;

    if (chosen) {
        const SourceTiming &t = chosen->status->timing();
        m_mode = Mode::Countdown;
        m_source = chosen->status->sourceId();
        m_passLength = double(t.lengthNs) / kNsPerSecond;
        m_position = std::clamp(double(t.positionNs) / kNsPerSecond, 0.0, m_passLength);
        m_iteration = t.iteration;
        m_passCount = t.passCount < 0 ? -1 : t.passCount <= 1 ? 0 : t.passCount;
    } else {
        const bool elapsed = anyPlaying || anyPaused;
        m_mode = elapsed ? Mode::ElapsedOnly : Mode::Idle;
        m_source.clear();
        m_passLength = 0;
        m_position = elapsed ? double(largestPositionNs) / kNsPerSecond : 0;
        m_iteration = 0;
        m_passCount = 0;
    }
    m_isPlaying = anyPlaying;
    m_isPaused = !anyPlaying && anyPaused;

    if (m_mode != oldMode || m_position != oldPosition || m_passLength != oldPassLength
        || m_iteration != oldIteration || m_passCount != oldPassCount || m_isPlaying != oldPlaying
        || m_isPaused != oldPaused || m_source != oldSource)
        emit changed();
    if (chosen && m_source == oldSource && m_iteration > oldIteration)
        emit passWrapped();
    checkEnding();
    checkEnd();
}

void PlaybackClock::checkEnding()
{
    if (m_endingAnnounced || m_entries.isEmpty())
        return;
    qint64 latestNs = 0;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.status || entry.role == Role::LiveStream || !entry.countsTowardEnd)
            continue;
        const SourceTiming &t = entry.status->timing();
        if (t.state == SourceTiming::Ended)
            continue;
        if (t.endNs < 1)
            return;
        latestNs = std::max(latestNs, t.endNs);
    }
    if (latestNs < 1)
        return;
    m_endingAnnounced = true;
    emit endingAt(latestNs);
}

void PlaybackClock::checkEnd()
{
    if (m_endAnnounced || m_entries.isEmpty())
        return;
    bool anyCounting = false;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.status || entry.role == Role::LiveStream || !entry.countsTowardEnd)
            continue;
        anyCounting = true;
        if (entry.status->timing().state != SourceTiming::Ended)
            return;
    }
    if (!anyCounting)
        return;
    m_endAnnounced = true;
    emit ended();
}

double PlaybackClock::remaining() const
{
    if (m_mode != Mode::Countdown)
        return 0;
    return std::max(m_passLength - m_position, 0.0);
}

int PlaybackClock::wholeSecondsRemaining() const
{
    if (m_mode != Mode::Countdown)
        return -1;
    return int(std::ceil(remaining()));
}

QVariantMap PlaybackClock::display() const
{
    return {
        {QStringLiteral("mode"), int(m_mode)},
        {QStringLiteral("position"), m_position},
        {QStringLiteral("passLength"), m_passLength},
        {QStringLiteral("iteration"), m_iteration},
        {QStringLiteral("passCount"), m_passCount},
        {QStringLiteral("playing"), m_isPlaying},
        {QStringLiteral("paused"), m_isPaused},
        {QStringLiteral("source"), m_source},
    };
}

void PlaybackClock::showDisplay(const QVariantMap &map)
{
    if (map == display())
        return;
    m_mode = Mode(map.value(QStringLiteral("mode")).toInt());
    m_position = map.value(QStringLiteral("position")).toDouble();
    m_passLength = map.value(QStringLiteral("passLength")).toDouble();
    m_iteration = map.value(QStringLiteral("iteration")).toInt();
    m_passCount = map.value(QStringLiteral("passCount")).toInt();
    m_isPlaying = map.value(QStringLiteral("playing")).toBool();
    m_isPaused = map.value(QStringLiteral("paused")).toBool();
    m_source = map.value(QStringLiteral("source")).toString();
    emit changed();
}

} // namespace engine
