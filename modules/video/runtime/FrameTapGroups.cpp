#include "modules/video/runtime/FrameTapGroups.h"

#include "modules/video/runtime/VideoGpuLogging.h"

#include <QtGui/private/qrhi_p.h>

#include <algorithm>

namespace video::detail {

using programimage::PixelFormat;

FrameTapGroups::FrameTapGroups(Deliver deliver) : m_deliver(std::move(deliver)) {}

FrameTapGroups::~FrameTapGroups()
{
    m_due.clear();
    m_retiredKicks.clear();
    m_groups.clear();
    m_entries.clear();
}

bool FrameTapGroups::acceptable(const std::shared_ptr<programimage::ProgramFrameSink> &sink,
                                const programimage::FrameTapRequest &request)
{
    if (!sink)
        return false;
    const bool canvasSized = request.width == 0 && request.height == 0;
    bool sizeOk = false;
    switch (request.format) {
    case PixelFormat::Rgba:
        sizeOk = canvasSized || (request.width >= 1 && request.height >= 1);
        break;
    case PixelFormat::Uyvy:
        sizeOk = canvasSized;
        break;
    case PixelFormat::Planar420A:
    case PixelFormat::Planar420B:
        sizeOk = canvasSized || (request.width >= 2 && request.height >= 2 && request.width % 2 == 0 &&
                                 request.height % 2 == 0);
        break;
    }
    return sizeOk && sink->acceptsFormat(request.format);
}

std::int64_t FrameTapGroups::periodFor(std::int32_t fps)
{
    return fps >= 1 ? static_cast<std::int64_t>(1'000'000'000U / static_cast<std::uint32_t>(fps)) : 0;
}

std::int64_t FrameTapGroups::staggeredDueNs(std::int64_t nowNs, std::int64_t periodNs, int index, int count)
{
    if (periodNs == 0)
        return 0;
    const auto n = static_cast<std::uint64_t>(count < 1 ? 1 : count);
    const std::uint64_t offset = static_cast<std::uint64_t>(periodNs) * static_cast<std::uint64_t>(index) / n;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(nowNs) + offset);
}

bool FrameTapGroups::isDue(std::int64_t periodNs, std::int64_t nextDueNs, std::int64_t nowNs)
{
    if (periodNs < 1)
        return true;
    const std::int64_t ahead = nextDueNs - nowNs;
    return !(ahead > 0 && ahead <= 2 * periodNs);
}

std::int64_t FrameTapGroups::advancedDueNs(std::int64_t periodNs, std::int64_t nextDueNs, std::int64_t nowNs)
{
    if (periodNs < 1)
        return nextDueNs;
    const std::int64_t late = nowNs - nextDueNs;
    if (late >= -2 * periodNs && late <= 2 * periodNs)
        return nextDueNs + periodNs;
    const std::int64_t phase = ((late % periodNs) + periodNs) % periodNs;
    return nowNs + periodNs - phase;
}

bool FrameTapGroups::add(std::shared_ptr<programimage::ProgramFrameSink> sink, programimage::FrameTapRequest request)
{
    if (!acceptable(sink, request)) {
        qCWarning(lcAvCompositor) << "frame tap refused: sink, format or size" << request.width << "x"
                                  << request.height;
        return false;
    }
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry &entry) { return entry.sink == sink; });
    m_entries.push_back(Entry{std::move(sink), request});
    ++m_generation;
    return true;
}

void FrameTapGroups::remove(const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    std::lock_guard lock(m_mutex);
    if (std::erase_if(m_entries, [&](const Entry &entry) { return entry.sink == sink; }) > 0)
        ++m_generation;
}

void FrameTapGroups::sync(QRhi *rhi, const QSize &canvasSize, bool keepWarm, std::int64_t nowNs)
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        if (m_generation == m_syncedGeneration && canvasSize == m_syncedCanvasSize && keepWarm == m_syncedKeepWarm)
            return;
        entries = m_entries;
        m_syncedGeneration = m_generation;
        m_syncedCanvasSize = canvasSize;
        m_syncedKeepWarm = keepWarm;
    }
    rebuild(rhi, entries, canvasSize, keepWarm, nowNs);
}

void FrameTapGroups::rebuild(QRhi *rhi, const std::vector<Entry> &entries, const QSize &canvasSize, bool keepWarm,
                             std::int64_t nowNs)
{
    const bool canvasUsable = canvasSize.width() >= 1 && canvasSize.height() >= 1;
    std::vector<Desired> desired;
    auto desiredFor = [&desired](const Key &key) -> Desired & {
        for (Desired &d : desired) {
            if (d.key == key)
                return d;
        }
        desired.push_back(Desired{key, {}, false});
        return desired.back();
    };
    for (const Entry &entry : entries) {
        const programimage::FrameTapRequest &r = entry.request;
        if (r.width != 0) {
            if (r.width < 1 || r.height < 1)
                continue;
            desiredFor(Key{r.format, r.width, r.height}).members.push_back(Member{entry.sink, r.fps, false});
        } else {
            if (r.height != 0 || !canvasUsable)
                continue;
            desiredFor(Key{r.format, canvasSize.width(), canvasSize.height()})
                .members.push_back(Member{entry.sink, r.fps, true});
        }
    }
    if (keepWarm && canvasUsable)
        desiredFor(Key{PixelFormat::Rgba, canvasSize.width(), canvasSize.height()}).keepWarm = true;

    std::vector<std::unique_ptr<Group>> retired;
    {
        std::lock_guard lock(m_mutex);
        if (canvasUsable) {
            for (auto &group : m_groups) {
                if (!group->followsCanvas.load(std::memory_order_relaxed))
                    continue;
                const Key target{group->key.format, canvasSize.width(), canvasSize.height()};
                if (group->key == target || findLocked(target))
                    continue;
                group->key = target;
                group->uyvy.release();
                group->planar.release();
                group->refused = false;
            }
        }
        bool membershipChanged = false;
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            const bool wanted = std::any_of(desired.begin(), desired.end(),
                                            [&](const Desired &d) { return d.key == (*it)->key; });
            if (wanted) {
                ++it;
                continue;
            }
            retireLocked(**it);
            retired.push_back(std::move(*it));
            it = m_groups.erase(it);
            membershipChanged = true;
        }
        std::vector<Group *> changed;
        for (const Desired &d : desired) {
            Group *group = findLocked(d.key);
            if (!group) {
                group = &createLocked(d.key);
                membershipChanged = true;
            }
            if (applyMembers(*group, d.members, d.keepWarm))
                changed.push_back(group);
        }
        if (membershipChanged) {
            for (auto &group : m_groups)
                restageGate(*group, nowNs);
        } else {
            for (Group *group : changed)
                restageGate(*group, nowNs);
        }
    }
    if (!retired.empty() && rhi)
        rhi->finish();
    retired.clear();
}

FrameTapGroups::Group &FrameTapGroups::createLocked(const Key &key)
{
    auto group = std::make_unique<Group>();
    group->key = key;
    Group *raw = group.get();
    group->lane = std::make_unique<ReadbackLane>([this, raw](programimage::ProgramFrame frame) {
        if (m_deliver)
            m_deliver(*raw, std::move(frame));
    });
    m_groups.push_back(std::move(group));
    return *raw;
}

FrameTapGroups::Group *FrameTapGroups::findLocked(const Key &key)
{
    for (auto &group : m_groups) {
        if (group->key == key)
            return group.get();
    }
    return nullptr;
}

void FrameTapGroups::retireLocked(Group &group)
{
    if (!group.lane)
        return;
    group.lane->retire();
    const auto known = std::find_if(m_retiredKicks.begin(), m_retiredKicks.end(),
                                    [&](const RetiredKicks &r) { return r.key == group.key; });
    if (known != m_retiredKicks.end())
        known->kicks += group.lane->kickCount();
    else
        m_retiredKicks.push_back(RetiredKicks{group.key, group.lane->kickCount()});
    m_retiredDropped += group.lane->droppedCount();
    m_retiredSkipped += group.lane->skippedForDeliveryCount();
}

bool FrameTapGroups::applyMembers(Group &group, const std::vector<Member> &members, bool keepWarm)
{
    if (keepWarm == group.keepWarm && members == group.members)
        return false;
    for (const Member &current : group.members) {
        const bool kept = std::any_of(members.begin(), members.end(),
                                      [&](const Member &m) { return m.sink == current.sink; });
        if (!kept)
            group.fanout.removeSink(current.sink);
    }
    for (const Member &member : members)
        group.fanout.addSink(member.sink);
    group.members = members;
    group.keepWarm = keepWarm;
    group.refused = false;
    resettle(group);
    return true;
}

void FrameTapGroups::resettle(Group &group)
{
    bool follows = group.keepWarm;
    std::int32_t fps = 0;
    bool uncapped = group.keepWarm || group.members.empty();
    for (const Member &member : group.members) {
        follows = follows || member.followsCanvas;
        if (member.fps <= 0)
            uncapped = true;
        fps = std::max(fps, member.fps);
    }
    group.fps = uncapped ? 0 : fps;
    group.followsCanvas.store(follows, std::memory_order_relaxed);
}

void FrameTapGroups::restageGate(Group &group, std::int64_t nowNs)
{
    const auto position = std::find_if(m_groups.begin(), m_groups.end(),
                                       [&](const std::unique_ptr<Group> &g) { return g.get() == &group; });
    const int index = static_cast<int>(position - m_groups.begin());
    group.periodNs = periodFor(group.fps);
    group.nextDueNs = staggeredDueNs(nowNs, group.periodNs, index, static_cast<int>(m_groups.size()));
}

const std::vector<FrameTapGroups::Group *> &FrameTapGroups::dueGroups(std::int64_t nowNs)
{
    m_due.clear();
    for (auto &group : m_groups) {
        if (!group->lane)
            continue;
        const bool wanted =
            group->keepWarm || (group->fanout.writableFrames() >= 1 && group->fanout.consuming());
        if (wanted && isDue(group->periodNs, group->nextDueNs, nowNs))
            m_due.push_back(group.get());
    }
    return m_due;
}

std::int64_t FrameTapGroups::kickCount(PixelFormat format, const QSize &size) const
{
    const Key key{format, size.width(), size.height()};
    std::lock_guard lock(m_mutex);
    std::int64_t kicks = 0;
    for (const auto &group : m_groups) {
        if (group->key == key && group->lane)
            kicks += group->lane->kickCount();
    }
    for (const RetiredKicks &r : m_retiredKicks) {
        if (r.key == key)
            kicks += r.kicks;
    }
    return kicks;
}

std::int64_t FrameTapGroups::droppedCount() const
{
    std::lock_guard lock(m_mutex);
    std::int64_t dropped = m_retiredDropped;
    for (const auto &group : m_groups)
        dropped += group->lane ? group->lane->droppedCount() : 0;
    return dropped;
}

std::int64_t FrameTapGroups::skippedForDeliveryCount() const
{
    std::lock_guard lock(m_mutex);
    std::int64_t skipped = m_retiredSkipped;
    for (const auto &group : m_groups)
        skipped += group->lane ? group->lane->skippedForDeliveryCount() : 0;
    return skipped;
}

int FrameTapGroups::entryCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

std::int64_t FrameTapGroups::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

std::vector<FrameTapGroups::GroupView> FrameTapGroups::groupsForTest() const
{
    std::lock_guard lock(m_mutex);
    std::vector<GroupView> views;
    for (const auto &group : m_groups)
        views.push_back(GroupView{group->key, group->periodNs, group->nextDueNs, group->fps, group->keepWarm,
                                  static_cast<int>(group->fanout.sinkCount())});
    return views;
}

void FrameTapGroups::releasePasses()
{
    std::lock_guard lock(m_mutex);
    for (auto &group : m_groups) {
        group->uyvy.release();
        group->planar.release();
    }
}

void FrameTapGroups::invalidateInFlight()
{
    std::lock_guard lock(m_mutex);
    for (auto &group : m_groups) {
        if (group->lane)
            group->lane->invalidateInFlight();
        group->refused = false;
    }
}

void FrameTapGroups::retireAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &group : m_groups) {
        if (group->lane)
            group->lane->retire();
    }
}

void FrameTapGroups::stopAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &group : m_groups) {
        if (group->lane)
            group->lane->stop();
    }
}

} // namespace video::detail
