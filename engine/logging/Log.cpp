#include "engine/logging/Log.h"

#include "engine/rt/RtGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace logging {
namespace {

struct SinkRecord
{
    SinkCallback callback;
    void *userData;
};

constexpr int kSlotCount = 8;
constexpr int kBufferSize = 1024;

const SinkRecord kDefaultSink{&stderrSink, nullptr};

// A logging thread may still be calling through the record it loaded while a
// new sink is installed. Installs rotate over eight slots, so a record is not
// overwritten until eight further installs have happened.
SinkRecord g_slots[kSlotCount];
int g_nextSlot = 0;
std::mutex g_installMutex;
std::atomic<const SinkRecord *> g_current{&kDefaultSink};

} // namespace

void setLogSink(SinkCallback callback, void *userData)
{
    if (!callback) {
        g_current.store(&kDefaultSink, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> lock(g_installMutex);
    SinkRecord &slot = g_slots[g_nextSlot];
    g_nextSlot = (g_nextSlot + 1) % kSlotCount;
    slot.callback = callback;
    slot.userData = userData;
    g_current.store(&slot, std::memory_order_release);
}

void logf(Level level, const char *tag, const char *format, ...)
{
    rt::assertNotInRtSection("logging::logf");

    char buffer[kBufferSize] = {};
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (result < 0)
        return;

    int length = std::min(result, kBufferSize - 1);
    while (length > 0 && buffer[length - 1] == '\n')
        buffer[--length] = '\0';

    const SinkRecord *sink = g_current.load(std::memory_order_acquire);
    sink->callback(sink->userData, level, tag, buffer);
}

void stderrSink(void *userData, Level level, const char *tag, const char *text)
{
    (void)userData;
    (void)level;
    std::fprintf(stderr, "%s: %s\n", tag, text);
}

} // namespace logging
