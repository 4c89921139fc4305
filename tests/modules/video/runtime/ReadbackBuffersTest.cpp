#include "modules/video/runtime/ReadbackBuffers.h"

#include "engine/programimage/ProgramFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using programimage::ProgramFrame;
using video::detail::ReadbackBuffers;

ProgramFrame frameOf(ReadbackBuffers &buffers, QByteArray bytes)
{
    ProgramFrame frame;
    frame.byteCount = std::uint64_t(bytes.size());
    frame.pixels = buffers.lend(std::move(bytes));
    return frame;
}

TEST(ReadbackBuffers, ALentArrayComesBackOnlyWhenTheFrameHoldingItIsDropped)
{
    auto buffers = std::make_shared<ReadbackBuffers>();
    QByteArray bytes(4096, 'a');
    const char *address = bytes.constData();

    ProgramFrame frame = frameOf(*buffers, std::move(bytes));
    ASSERT_EQ(frame.pixels.get(), reinterpret_cast<const std::uint8_t *>(address));
    EXPECT_EQ(frame.pixels[4095], 'a');
    // Passed on to another holder, it is still lent.
    ProgramFrame held = std::move(frame);
    EXPECT_EQ(buffers->spareCount(), 0);
    EXPECT_TRUE(buffers->take().isNull());

    held = ProgramFrame();
    ASSERT_EQ(buffers->spareCount(), 1);
    QByteArray again = buffers->take();
    EXPECT_EQ(again.constData(), address);
    EXPECT_EQ(again.size(), 4096);
    EXPECT_EQ(buffers->spareCount(), 0);
}

// A frame whose borrowed pixels are replaced by a buffer of its own gives the
// array back once and frees its own buffer as its own (the address sanitizer
// pass catches a mismatched free).
TEST(ReadbackBuffers, ReplacingBorrowedPixelsGivesTheArrayBackAndOwnsTheNewBuffer)
{
    struct Case
    {
        const char *name;
        void (*replace)(ProgramFrame &);
    };
    const Case cases[] = {
        {"reset with new[]", [](ProgramFrame &frame) { frame.pixels.reset(new std::uint8_t[8]()); }},
        {"assigned from make_unique", [](ProgramFrame &frame) { frame.pixels = std::make_unique<std::uint8_t[]>(8); }},
        {"assigned another frame's own",
         [](ProgramFrame &frame) {
             ProgramFrame own;
             own.pixels.reset(new std::uint8_t[8]());
             frame = std::move(own);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto buffers = std::make_shared<ReadbackBuffers>();
        ProgramFrame frame = frameOf(*buffers, QByteArray(64, 'b'));
        ASSERT_TRUE(frame.pixels.get_deleter().borrowed());
        c.replace(frame);
        EXPECT_EQ(buffers->spareCount(), 1);
        EXPECT_FALSE(frame.pixels.get_deleter().borrowed());
        frame.pixels[7] = 1;
        frame = ProgramFrame();
        EXPECT_EQ(buffers->spareCount(), 1);
    }
}

TEST(ReadbackBuffers, KeepsOnlyArraysWorthUsingAgain)
{
    auto buffers = std::make_shared<ReadbackBuffers>();
    buffers->giveBack(QByteArray());
    EXPECT_EQ(buffers->spareCount(), 0);

    // Another copy still reads it: a readback must not write into it.
    QByteArray shared(64, 'c');
    const QByteArray reader = shared;
    buffers->giveBack(shared);
    EXPECT_EQ(buffers->spareCount(), 0);

    for (int i = 0; i < ReadbackBuffers::kSpares + 2; ++i)
        buffers->giveBack(QByteArray(64, 'd'));
    EXPECT_EQ(buffers->spareCount(), ReadbackBuffers::kSpares);
    EXPECT_EQ(reader, QByteArray(64, 'c'));
}

TEST(ReadbackBuffers, LentBytesAreNeverSharedWithAnotherCopy)
{
    auto buffers = std::make_shared<ReadbackBuffers>();
    const QByteArray original(16, 'e');
    ProgramFrame frame = frameOf(*buffers, original);
    std::memset(frame.pixels.get(), 'f', 16);
    EXPECT_EQ(original, QByteArray(16, 'e'));
    EXPECT_TRUE(frameOf(*buffers, QByteArray()).pixels == nullptr);
}

TEST(ReadbackBuffers, BuffersNotHeldBySharedPointerFreeWhatTheyLent)
{
    ReadbackBuffers buffers;
    {
        ProgramFrame frame = frameOf(buffers, QByteArray(32, 'g'));
        ASSERT_NE(frame.pixels, nullptr);
        EXPECT_EQ(frame.pixels[31], 'g');
    }
    EXPECT_EQ(buffers.spareCount(), 0);
}

// Several lanes' worth of readbacks and sinks at once: each array is filled
// with its holder's own mark and must still carry it when the holder lets go.
// An array lent twice, or taken while still lent, shows up as a foreign mark.
TEST(ReadbackBuffers, AnArrayIsNeverInTwoHandsAtOnce)
{
    auto buffers = std::make_shared<ReadbackBuffers>();
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr qsizetype kBytes = 256;
    std::vector<int> foreign(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<ProgramFrame> held;
            for (int round = 0; round < kRounds; ++round) {
                const char mark = char('A' + t * 8 + round % 8);
                QByteArray bytes = buffers->take();
                bytes.resize(kBytes);
                std::memset(bytes.data(), mark, std::size_t(kBytes));
                held.push_back(frameOf(*buffers, std::move(bytes)));
                std::this_thread::yield();
                // Hold up to three frames, like a sink's ring, then let the
                // oldest go after checking it.
                if (held.size() > 3) {
                    const ProgramFrame &oldest = held.front();
                    const char expected = char('A' + t * 8 + (round - 3) % 8);
                    for (qsizetype i = 0; i < kBytes; ++i) {
                        if (oldest.pixels[i] != std::uint8_t(expected)) {
                            ++foreign[std::size_t(t)];
                            break;
                        }
                    }
                    held.erase(held.begin());
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(foreign[std::size_t(t)], 0) << "thread " << t;
    EXPECT_LE(buffers->spareCount(), ReadbackBuffers::kSpares);
}

} // namespace
