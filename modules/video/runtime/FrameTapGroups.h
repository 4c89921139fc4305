#pragma once

#include "engine/programimage/FrameTapRequest.h"
#include "engine/programimage/ProgramFanoutSink.h"
#include "modules/video/runtime/PlanarPass.h"
#include "modules/video/runtime/ReadbackLane.h"
#include "modules/video/runtime/UyvyPass.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QRhi;

namespace video::detail {

// A tap group's pixel format and picture size.
struct FrameTapKey
{
    programimage::PixelFormat format = programimage::PixelFormat::Rgba;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FrameTapKey &other) const
    {
        return format == other.format && width == other.width && height == other.height;
    }
};

// One sink inside a group.
struct FrameTapMember
{
    std::shared_ptr<programimage::ProgramFrameSink> sink;
    std::int32_t fps = 0;
    bool followsCanvas = false;
    bool operator==(const FrameTapMember &other) const
    {
        return sink == other.sink && fps == other.fps && followsCanvas == other.followsCanvas;
    }
};

// One group: its sinks, conversion passes and readback lane.
struct FrameTapGroup
{
    FrameTapGroup() = default;
    FrameTapGroup(const FrameTapGroup &) = delete;
    FrameTapGroup &operator=(const FrameTapGroup &) = delete;

    FrameTapKey key;
    programimage::ProgramFanoutSink fanout;
    std::vector<FrameTapMember> members;
    std::int64_t periodNs = 0;
    std::int64_t nextDueNs = 0;
    std::int32_t fps = 0;
    bool keepWarm = false;
    // Read by the delivery thread.
    std::atomic<bool> followsCanvas{false};
    UyvyPass uyvy;
    PlanarPass planar;
    bool refused = false;
    std::int64_t refusedEpoch = 0;
    std::unique_ptr<ReadbackLane> lane;
};

// The frame taps of one compositor gathered into groups of one pixel format
// and size, so that every group is converted and read back once a frame
// however many sinks it feeds. Taps are added and removed on the scene's
// thread; the groups follow on the render thread at the next frame.
class FrameTapGroups
{
public:
    using Key = FrameTapKey;
    using Member = FrameTapMember;
    using Group = FrameTapGroup;

    struct Entry
    {
        std::shared_ptr<programimage::ProgramFrameSink> sink;
        programimage::FrameTapRequest request;
    };

    using Deliver = std::function<void(Group &, programimage::ProgramFrame)>;

    explicit FrameTapGroups(Deliver deliver);
    ~FrameTapGroups();
    FrameTapGroups(const FrameTapGroups &) = delete;
    FrameTapGroups &operator=(const FrameTapGroups &) = delete;

    static bool acceptable(const std::shared_ptr<programimage::ProgramFrameSink> &sink,
                           const programimage::FrameTapRequest &request);

    // The gate rules, shared with the surface taps.
    static std::int64_t periodFor(std::int32_t fps);
    // Where the gate of the group at `index` of `count` starts: spread over
    // the period by position.
    static std::int64_t staggeredDueNs(std::int64_t nowNs, std::int64_t periodNs, int index, int count);
    // Due unless the gate lies ahead by no more than two periods.
    static bool isDue(std::int64_t periodNs, std::int64_t nextDueNs, std::int64_t nowNs);
    // The gate after a kick: one period on, or the first grid point after
    // now when it was more than two periods off.
    static std::int64_t advancedDueNs(std::int64_t periodNs, std::int64_t nextDueNs, std::int64_t nowNs);

    bool add(std::shared_ptr<programimage::ProgramFrameSink> sink, programimage::FrameTapRequest request);
    void remove(const std::shared_ptr<programimage::ProgramFrameSink> &sink);

    // Render thread.
    void sync(QRhi *rhi, const QSize &canvasSize, bool keepWarm, std::int64_t nowNs);
    const std::vector<Group *> &dueGroups(std::int64_t nowNs);

    // Any thread.
    std::int64_t kickCount(programimage::PixelFormat format, const QSize &size) const;
    std::int64_t droppedCount() const;
    std::int64_t skippedForDeliveryCount() const;
    int entryCount() const;
    std::int64_t generation() const;
    // Diagnostics: the keys of the live groups and their gates, in stagger order.
    struct GroupView
    {
        Key key;
        std::int64_t periodNs = 0;
        std::int64_t nextDueNs = 0;
        std::int32_t fps = 0;
        bool keepWarm = false;
        int sinks = 0;
    };
    std::vector<GroupView> groupsForTest() const;

    void releasePasses();
    void invalidateInFlight();
    void retireAll();
    void stopAll();

private:
    struct Desired
    {
        Key key;
        std::vector<Member> members;
        bool keepWarm = false;
    };

    void rebuild(QRhi *rhi, const std::vector<Entry> &entries, const QSize &canvasSize, bool keepWarm,
                 std::int64_t nowNs);
    Group &createLocked(const Key &key);
    Group *findLocked(const Key &key);
    void retireLocked(Group &group);
    static bool applyMembers(Group &group, const std::vector<Member> &members, bool keepWarm);
    static void resettle(Group &group);
    void restageGate(Group &group, std::int64_t nowNs);

    Deliver m_deliver;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::int64_t m_generation = 0;
    std::vector<std::unique_ptr<Group>> m_groups;
    struct RetiredKicks
    {
        Key key;
        std::int64_t kicks = 0;
    };
    std::vector<RetiredKicks> m_retiredKicks;
    std::int64_t m_retiredDropped = 0;
    std::int64_t m_retiredSkipped = 0;
    std::int64_t m_syncedGeneration = 0;
    QSize m_syncedCanvasSize{-1, -1};
    bool m_syncedKeepWarm = false;
    std::vector<Group *> m_due;
};

} // namespace video::detail
