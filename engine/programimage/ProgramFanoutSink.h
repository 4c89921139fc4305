#pragma once

#include "engine/programimage/ProgramFrameSink.h"
#include "engine/sink/FanoutSinkBase.h"

#include <memory>

namespace programimage {

// Hands every program picture of one compositor to each attached sink. Each
// sink owns its bytes, so every sink but the last gets a copy; one sink gets
// the readback buffer itself.
class ProgramFanoutSink final : public ProgramFrameSink, public sink::FanoutSinkBase<ProgramFrameSink, ProgramFrame>
{
public:
    ProgramFanoutSink() = default;
    ~ProgramFanoutSink() override;

    void push(ProgramFrame frame, std::int64_t stampNs) override;
    void flush() override;
    std::int32_t writableFrames() const override;
    // True when any attached sink is read; false with none.
    bool consuming() const override;
    // True when no attached sink refuses the format (so true with none).
    bool acceptsFormat(PixelFormat format) const override;

    // False for a null sink or one already attached.
    bool addSink(std::shared_ptr<ProgramFrameSink> sink);
};

} // namespace programimage
