#include "engine/programimage/ProgramFanoutSink.h"

namespace programimage {

ProgramFanoutSink::~ProgramFanoutSink()
{
    releaseSinks();
}

void ProgramFanoutSink::push(ProgramFrame frame, std::int64_t stampNs)
{
    if (!frame.pixels)
        return;
    deliver(std::move(frame), stampNs, [](const ProgramFrame &picture) { return picture.copy(); });
}

void ProgramFanoutSink::flush()
{
    forEachSinkLocked([](ProgramFrameSink &sink) { sink.flush(); });
}

std::int32_t ProgramFanoutSink::writableFrames() const
{
    return writableOfSinks();
}

bool ProgramFanoutSink::consuming() const
{
    bool any = false;
    forEachSinkLocked([&any](ProgramFrameSink &sink) { any = any || sink.consuming(); });
    return any;
}

bool ProgramFanoutSink::acceptsFormat(PixelFormat format) const
{
    bool all = true;
    forEachSinkLocked([&all, format](ProgramFrameSink &sink) { all = all && sink.acceptsFormat(format); });
    return all;
}

bool ProgramFanoutSink::addSink(std::shared_ptr<ProgramFrameSink> sink)
{
    return appendSink(std::move(sink), [](ProgramFrameSink &) {});
}

} // namespace programimage
