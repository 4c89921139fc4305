#pragma once

#include <atomic>
#include <cstdint>

namespace rt {

// Planar float audio passed from exactly one producer thread to exactly one
// consumer thread without locks or waiting. The two counters only grow (they
// count frames, not slots), so full and empty never look alike and the
// number of unread frames is always writeCount - readCount.
//
// The field order is part of the contract: a mixer's source tap carries the
// same layout in front of its own fields, so one piece of mixer code reads
// both. The fields are therefore public; the members below are the
// producer's and the consumer's ordinary way in.
class alignas(64) SpscRing
{
public:
    // A ring of at least `frames` frames (rounded up to a power of two, and
    // at least 1), zero-filled. A negative channel count makes a ring of no
    // channels.
    SpscRing(std::int32_t channelCount, std::uint64_t frames);
    ~SpscRing();

    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    // Producer side.
    std::uint64_t freeSpace() const;
    // Copies min(frames, freeSpace()) frames from one pointer per channel
    // and publishes them; returns how many were taken.
    std::uint64_t write(const float *const *channelPointers, std::uint64_t frames);

    // Consumer side.
    std::uint64_t available() const;
    // Copies min(frames, available()) frames into one pointer per channel
    // and releases their slots; returns how many were read.
    std::uint64_t read(float *const *channelPointers, std::uint64_t frames);

    // Either side: unread frames as seen from here.
    std::uint64_t unread() const;

    std::int32_t channels;
    std::uint64_t capacity;
    std::uint64_t mask;
    float **buffers;
    alignas(64) std::atomic<std::uint64_t> writeCount{0};
    alignas(64) std::atomic<std::uint64_t> readCount{0};
};

} // namespace rt
