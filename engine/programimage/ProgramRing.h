#pragma once

#include "engine/programimage/ProgramFrameSink.h"
#include "engine/sink/StampedRing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace programimage {

// The newest 1 to 16 composed pictures of one production, stamps strictly
// increasing, from which each output leg takes the picture due at its
// display time. Pictures are shared, constant and never copied: a leg keeps
// its selection alive while it sends, without holding the ring's lock.
class ProgramRing final : public ProgramFrameSink
{
public:
    using Ring = sink::StampedRing<std::shared_ptr<const ProgramFrame>>;
    using Selection = Ring::Selection;

    static constexpr std::int32_t kMaxDepth = 16;
    static constexpr std::int64_t kNoStamp = Ring::kNoStamp;

    explicit ProgramRing(std::int32_t depth);

    void setDepth(std::int32_t depth);
    std::int32_t depth() const;
    std::size_t size() const;
    // kNoStamp when empty.
    std::int64_t newestStampNs() const;

    // Keeps the frame under its own stamp; a stamp not newer than the newest
    // is dropped.
    void push(ProgramFrame frame, std::int64_t stampNs) override;
    void flush() override;
    // The depth: the ring overwrites, it never refuses for lack of room.
    std::int32_t writableFrames() const override;
    bool consuming() const override;
    void setConsuming(bool consuming);
    // RGBA always; UYVY once allowed; nothing else.
    bool acceptsFormat(PixelFormat format) const override;
    void setAcceptsUyvy(bool accepts);

    // The newest picture stamped at or before `displayNs`; `lastStampNs` is
    // the stamp the caller showed last (kNoStamp when none yet).
    Selection selectFor(std::int64_t displayNs, std::int64_t lastStampNs) const;

private:
    static std::int32_t clampDepth(std::int32_t depth);

    mutable std::mutex m_mutex;
    bool m_acceptsUyvy = false;
    bool m_consuming = true;
    Ring m_ring;
};

} // namespace programimage
