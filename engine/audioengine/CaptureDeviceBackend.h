#pragma once

#include "engine/audioengine/DeviceBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace audioengine {

// A device for tests: it records exactly what the render function writes,
// block by block. Blocks are pulled by the test (pumpBlock, pump, advance) or,
// with `ownThread`, by a thread of its own at the device's (skewed) rate while
// running. It can run fast or slow against its nominal rate, skip blocks,
// pull blocks of uneven sizes and disappear. Inject it through the engine's
// backend factory; keep recording() to read what it got after the engine has
// destroyed it.
class CaptureDeviceBackend final : public DeviceBackend
{
public:
    struct Options
    {
        // The device clock runs this many parts per million fast (+) or slow
        // (-): advance() consumes that many more (fewer) frames.
        double skewPpm = 0.0;
        // Frames of each block the device pulls, used in turn; empty: the
        // stream's bufferFrames.
        std::vector<int> blockFrames;
        // Numbers of the blocks (from 0, in device order) the device skips:
        // time passes, nothing is rendered, the skip counts as an xrun.
        std::vector<std::int64_t> droppedBlocks;
        // The device disappears once it has consumed this many frames
        // (rendered or skipped); -1 never.
        std::int64_t loseAfterFrames = -1;
        // Pull blocks from a thread of its own, paced by the steady clock.
        bool ownThread = false;
    };

    struct Block
    {
        std::int64_t number = 0;
        std::int64_t firstFrame = 0; // device frame position where the block starts
        int frames = 0;
        bool dropped = false;
    };

    // What the device received; shared with the test, thread-safe.
    class Recording
    {
    public:
        DeviceStreamConfig config() const;
        // Interleaved, in order, only what was rendered (skipped blocks add
        // nothing).
        std::vector<float> samples() const;
        std::vector<Block> blocks() const;
        std::int64_t framesRendered() const;
        int opens() const;

    private:
        friend class CaptureDeviceBackend;
        mutable std::mutex m_mutex;
        DeviceStreamConfig m_config;
        std::vector<float> m_samples;
        std::vector<Block> m_blocks;
        std::int64_t m_framesRendered = 0;
        int m_opens = 0;
    };

    CaptureDeviceBackend();
    explicit CaptureDeviceBackend(Options options);
    ~CaptureDeviceBackend() override;

    bool open(const DeviceStreamConfig &config, RenderFunction render) override;
    void close() override;
    bool start() override;
    void stop() override;

    bool isRunning() const override;
    std::string lastError() const override;
    std::int64_t xrunCount() const override;
    bool deviceLost() const override;

    // The device pulls its next block (size from the options' pattern).
    // Returns the frames it consumed: 0 when not running or lost.
    int pumpBlock();
    // The device pulls one block of exactly `frames` frames.
    int pump(int frames);
    // `elapsedNs` of time pass: the device pulls every whole block that its
    // skewed clock has reached; the remainder carries to the next call.
    // Returns the frames consumed.
    std::int64_t advance(std::int64_t elapsedNs);
    // The device disappears now.
    void loseDevice();

    std::int64_t framesConsumed() const { return m_framesConsumed.load(std::memory_order_acquire); }
    std::shared_ptr<Recording> recording() const { return m_recording; }

private:
    int pumpLocked(int frames);
    int nextBlockFramesLocked() const;
    void threadLoop();

    const Options m_options;
    std::shared_ptr<Recording> m_recording = std::make_shared<Recording>();

    std::mutex m_pumpMutex; // held while a block is pulled; stop() waits on it
    DeviceStreamConfig m_config;
    RenderFunction m_render;
    std::vector<float> m_buffer;
    std::string m_lastError;
    bool m_open = false;
    std::int64_t m_blockNumber = 0;
    std::int64_t m_elapsedNs = 0;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_lost{false};
    std::atomic<std::int64_t> m_xruns{0};
    std::atomic<std::int64_t> m_framesConsumed{0};

    std::atomic<bool> m_threadStop{false};
    std::thread m_thread;
};

} // namespace audioengine
