#include "modules/video/runtime/PlanarPass.h"
#include "modules/video/runtime/ReadbackLane.h"
#include "modules/video/runtime/UyvyPass.h"
#include "tests/modules/video/runtime/MessageCapture.h"
#include "tests/modules/video/runtime/OffscreenRhi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using programimage::PixelFormat;
using programimage::ProgramFrame;
using video::detail::PendingReadback;
using video::detail::ReadbackDelivery;
using video::detail::ReadbackLane;

// The sink of a lane: records each frame as it arrives. While the gate is
// closed, the delivery thread stays inside the sink after recording.
class Recorder
{
public:
    ReadbackDelivery::Deliver sink()
    {
        return [this](ProgramFrame frame) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_frames.push_back(std::move(frame));
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        };
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    // Waits (without a time limit) until `count` frames have arrived.
    void waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_frames.size() >= count; });
    }

    // Waits until a frame with `stamp` has arrived. One look under the lock:
    // reading the stamps and then waiting for one more could miss the frame
    // that arrives in between and wait for ever.
    void waitForStamp(std::int64_t stamp)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_frames.empty() && m_frames.back().stampNs == stamp; });
    }

    std::vector<std::int64_t> stamps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::int64_t> result;
        for (const ProgramFrame &frame : m_frames)
            result.push_back(frame.stampNs);
        return result;
    }

    ProgramFrame take(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_frames.at(index));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ProgramFrame> m_frames;
    bool m_open = true;
};

// Spins until the delivery thread has taken the waiting readback (or a stop
// discarded it); only ever waits on the other thread's progress.
void untilIdle(const ReadbackDelivery &delivery)
{
    while (delivery.busy())
        std::this_thread::yield();
}

QImage solid(QRgb colour)
{
    QImage picture(64, 32, QImage::Format_RGBA8888);
    picture.fill(QColor(colour));
    return picture;
}

class ReadbackLanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(gpu.rhi(), nullptr) << "no OpenGL through QRhi on this display";
        red = gpu.drawSlot(solid(qRgb(255, 0, 0)));
        blue = gpu.drawSlot(solid(qRgb(0, 0, 255)));
    }

    bool kick(ReadbackLane &lane, QRhiCommandBuffer *cb, QRhiTexture *texture, std::int64_t stamp)
    {
        return lane.kick(gpu.rhi(), cb, texture, QSize(64, 32), PixelFormat::Rgba, stamp);
    }

    static unsigned char firstByte(const ProgramFrame &frame, int channel) { return frame.pixels[channel]; }

    OffscreenRhi gpu;
    std::unique_ptr<QRhiTexture> red;
    std::unique_ptr<QRhiTexture> blue;
};

TEST_F(ReadbackLanes, AtMostThreeInFlightAndTheNewestIsDelivered)
{
    Recorder recorder;
    ReadbackLane lane(recorder.sink());
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(kick(lane, cb, red.get(), 1));
        EXPECT_TRUE(kick(lane, cb, red.get(), 2));
        EXPECT_TRUE(kick(lane, cb, red.get(), 3));
        EXPECT_FALSE(lane.canKick());
        EXPECT_FALSE(kick(lane, cb, red.get(), 4));
        EXPECT_FALSE(lane.kick(gpu.rhi(), cb, nullptr, QSize(64, 32), PixelFormat::Rgba, 5));
        EXPECT_FALSE(lane.kick(nullptr, cb, red.get(), QSize(64, 32), PixelFormat::Rgba, 5));
    });
    EXPECT_EQ(lane.kickCount(), 3);
    EXPECT_EQ(lane.skippedForDeliveryCount(), 0);

    // Whichever of the three the mailbox kept along the way, the newest
    // arrives last, and every one is either delivered or counted dropped.
    recorder.waitForStamp(3);
    const std::vector<std::int64_t> stamps = recorder.stamps();
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_EQ(std::int64_t(stamps.size()) + lane.droppedCount(), 3);
    const ProgramFrame frame = recorder.take(stamps.size() - 1);
    EXPECT_EQ(frame.byteCount, 64u * 32u * 4u);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 32);
    EXPECT_EQ(frame.format, PixelFormat::Rgba);
    EXPECT_EQ(firstByte(frame, 0), 255);
    EXPECT_TRUE(lane.canKick());
}

TEST_F(ReadbackLanes, ASlowSinkGetsTheNewestAndRefusesKicksWhileAFrameWaits)
{
    Recorder recorder;
    recorder.close();
    ReadbackLane lane(recorder.sink());
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(kick(lane, cb, red.get(), 1)); });
    recorder.waitFor(1); // the delivery thread now sits in the sink

    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(kick(lane, cb, red.get(), 2));
        EXPECT_TRUE(kick(lane, cb, blue.get(), 3));
    });
    EXPECT_EQ(lane.droppedCount(), 1);
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_FALSE(lane.canKick());
        EXPECT_FALSE(kick(lane, cb, red.get(), 4));
    });
    EXPECT_EQ(lane.skippedForDeliveryCount(), 1);
    EXPECT_EQ(lane.kickCount(), 3);

    recorder.open();
    recorder.waitFor(2);
    EXPECT_EQ(recorder.stamps(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(firstByte(recorder.take(1), 2), 255); // blue: the newer readback
}

TEST_F(ReadbackLanes, InvalidatedReadbacksDeliverNothing)
{
    Recorder recorder;
    ReadbackLane lane(recorder.sink());
    // The slot of the first kick is free again at once and is used by the
    // fourth while the first is still outstanding.
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(kick(lane, cb, red.get(), 1));
        EXPECT_TRUE(kick(lane, cb, red.get(), 2));
        EXPECT_TRUE(kick(lane, cb, red.get(), 3));
        lane.invalidateInFlight();
        EXPECT_TRUE(lane.canKick());
        EXPECT_TRUE(kick(lane, cb, blue.get(), 4));
    });
    recorder.waitFor(1);
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(kick(lane, cb, blue.get(), 5)); });
    recorder.waitFor(2);
    lane.stop();

    EXPECT_EQ(recorder.stamps(), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(firstByte(recorder.take(0), 2), 255); // the blue texture's bytes, not the red
    EXPECT_EQ(lane.droppedCount(), 0);
}

TEST_F(ReadbackLanes, RetiredAndStoppedLanesDeliverNothing)
{
    Recorder recorder;
    ReadbackLane lane(recorder.sink());
    lane.retire();
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(kick(lane, cb, red.get(), 1)); });
    EXPECT_EQ(lane.kickCount(), 1);
    EXPECT_TRUE(lane.canKick()); // nothing was offered
    lane.stop();
    gpu.frame([&](QRhiCommandBuffer *cb) { kick(lane, cb, red.get(), 2); });
    EXPECT_TRUE(recorder.stamps().empty());
}

TEST_F(ReadbackLanes, ALaneWhoseThreadCannotStartRefusesEveryKick)
{
    MessageCapture capture;
    Recorder recorder;
    ReadbackLane lane(recorder.sink(), [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_EQ(capture.on(QStringLiteral("hvx.av.compositor")).size(), 1);
    EXPECT_EQ(capture.on(QStringLiteral("hvx.av.compositor"))[0].type, QtWarningMsg);
    EXPECT_FALSE(lane.canKick());
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_FALSE(kick(lane, cb, red.get(), 1)); });
    EXPECT_EQ(lane.kickCount(), 0);
    lane.stop();
    EXPECT_TRUE(recorder.stamps().empty());
}

// Frames borrow the readback's own arrays, which the lane reads into again:
// frames a sink still holds keep their picture however many readbacks
// follow, and an array comes back into use only after its frame is dropped.
TEST_F(ReadbackLanes, HeldFramesKeepTheirPictureWhileLaterReadbacksArrive)
{
    Recorder recorder;
    ReadbackLane lane(recorder.sink());
    const std::vector<QRhiTexture *> order = {red.get(), blue.get(), red.get(), blue.get(), red.get(), blue.get(),
                                              red.get()};
    for (std::size_t i = 0; i < order.size(); ++i) {
        gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(kick(lane, cb, order[i], std::int64_t(i))); });
        recorder.waitForStamp(std::int64_t(i));
    }
    std::vector<ProgramFrame> held;
    for (std::size_t i = 0; i < order.size(); ++i)
        held.push_back(recorder.take(i));
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        const bool isRed = order[i] == red.get();
        EXPECT_EQ(firstByte(held[i], 0), isRed ? 255 : 0);
        EXPECT_EQ(firstByte(held[i], 2), isRed ? 0 : 255);
        EXPECT_EQ(held[i].pixels[64 * 32 * 4 - 2], isRed ? 0 : 255);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(held[i].pixels.get(), held[j].pixels.get()) << j;
    }

    // Dropped, their arrays are read into again, with the new picture.
    std::vector<const std::uint8_t *> dropped;
    for (const ProgramFrame &frame : held)
        dropped.push_back(frame.pixels.get());
    held.clear();
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(kick(lane, cb, blue.get(), 100)); });
    recorder.waitForStamp(100);
    const ProgramFrame reread = recorder.take(order.size());
    EXPECT_NE(std::find(dropped.begin(), dropped.end(), reread.pixels.get()), dropped.end());
    EXPECT_EQ(firstByte(reread, 2), 255);
    EXPECT_EQ(firstByte(reread, 0), 0);
}

// A lane that has the graphics layer read rows top first leaves every other
// readback as it was: one recorded right after its kick in the same frame
// and one in a later frame both keep the graphics API's own row order.
TEST_F(ReadbackLanes, TopRowFirstReadingStaysWithTheLanesOwnReadback)
{
    const QImage picture = barsPicture(320, 180);
    const auto slot = gpu.drawSlot(picture);
    const QByteArray apiOrder = gpu.readBack(slot.get());
    const bool yUp = gpu.rhi()->isYUpInFramebuffer();

    Recorder recorder;
    ReadbackLane lane(recorder.sink());
    QRhiReadbackResult sameFrame;
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(lane.kick(gpu.rhi(), cb, slot.get(), picture.size(), PixelFormat::Rgba, 1, yUp));
        QRhiResourceUpdateBatch *batch = gpu.rhi()->nextResourceUpdateBatch();
        batch->readBackTexture(QRhiReadbackDescription(slot.get()), &sameFrame);
        cb->resourceUpdate(batch);
    });
    recorder.waitFor(1);
    EXPECT_EQ(QImage(recorder.take(0).pixels.get(), 320, 180, QImage::Format_RGBA8888), picture);
    EXPECT_TRUE(sameFrame.data == apiOrder);
    EXPECT_TRUE(gpu.readBack(slot.get()) == apiOrder);
}

TEST_F(ReadbackLanes, TheTopBandComesFirstInEveryFormat)
{
    const QImage picture = barsPicture(1280, 720);
    const auto slot = gpu.drawSlot(picture);
    video::detail::UyvyPass uyvy;
    video::detail::PlanarPass planar;
    ASSERT_TRUE(uyvy.build(gpu.rhi(), picture.size()));
    ASSERT_TRUE(planar.build(gpu.rhi(), picture.size(), PixelFormat::Planar420A));

    Recorder rgbaSink, uyvySink, planarSink;
    ReadbackLane rgbaLane(rgbaSink.sink()), uyvyLane(uyvySink.sink()), planarLane(planarSink.sink());
    const bool yUp = gpu.rhi()->isYUpInFramebuffer();
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_TRUE(rgbaLane.kick(gpu.rhi(), cb, slot.get(), picture.size(), PixelFormat::Rgba, 10, yUp));
        EXPECT_TRUE(uyvy.encode(cb, slot.get()));
        EXPECT_TRUE(uyvyLane.kick(gpu.rhi(), cb, uyvy.target(), picture.size(), PixelFormat::Uyvy, 10));
        EXPECT_TRUE(planar.encode(cb, slot.get()));
        EXPECT_TRUE(planarLane.kick(gpu.rhi(), cb, planar.packed(), picture.size(), PixelFormat::Planar420A, 10));
    });
    rgbaSink.waitFor(1);
    uyvySink.waitFor(1);
    planarSink.waitFor(1);

    const ProgramFrame rgba = rgbaSink.take(0);
    ASSERT_EQ(rgba.byteCount, 1280u * 720u * 4u);
    EXPECT_EQ(QImage(rgba.pixels.get(), 1280, 720, QImage::Format_RGBA8888), picture);

    // Red in UYVY: U 102, Y 63, V 240; the ramp below differs.
    const ProgramFrame packed422 = uyvySink.take(0);
    ASSERT_EQ(packed422.byteCount, 1280u * 720u * 2u);
    EXPECT_EQ(packed422.format, PixelFormat::Uyvy);
    const unsigned char *first = packed422.pixels.get();
    EXPECT_NEAR(first[0], 102, 1);
    EXPECT_NEAR(first[1], 63, 1);
    EXPECT_NEAR(first[2], 240, 1);
    const unsigned char *last = packed422.pixels.get() + 719 * 2560;
    EXPECT_GT(std::abs(int(last[3]) - 63), 1);

    const ProgramFrame nv12 = planarSink.take(0);
    ASSERT_EQ(nv12.byteCount, 1382400u);
    EXPECT_EQ(nv12.format, PixelFormat::Planar420A);
    for (int x : {0, 640, 1279})
        EXPECT_NEAR(nv12.pixels[x], 63, 1) << x;
    EXPECT_NEAR(nv12.pixels[1280 * 720], 102, 1); // Cb of the first chroma row
    EXPECT_NEAR(nv12.pixels[1280 * 720 + 1], 240, 1);
}

// The delivery's checks, straight through its mailbox.
TEST(ReadbackDelivery, DeliversOnlyBytesThatFitSizeAndFormat)
{
    struct Case
    {
        PixelFormat format;
        QSize size;
        qsizetype bytes;
        bool delivered;
    };
    const Case cases[] = {
        {PixelFormat::Rgba, {4, 2}, 32, true},
        {PixelFormat::Rgba, {4, 2}, 31, false},
        {PixelFormat::Rgba, {0, 2}, 0, false},
        {PixelFormat::Uyvy, {4, 2}, 16, true},
        {PixelFormat::Uyvy, {3, 2}, 12, false},
        {PixelFormat::Planar420A, {1280, 720}, 1382400, true},
        {PixelFormat::Planar420A, {1280, 720}, 1382401, false},
        {PixelFormat::Planar420B, {1278, 720}, 1382400, true},
        {PixelFormat::Planar420A, {1280, 721}, 1384320, false},
        {PixelFormat::Planar420B, {2, 2}, 24, true},
        {PixelFormat(9), {4, 2}, 32, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " " + std::to_string(c.size.width()) + "x"
                     + std::to_string(c.size.height()) + " " + std::to_string(c.bytes));
        Recorder recorder;
        ReadbackDelivery delivery(recorder.sink());
        delivery.offer(PendingReadback{QByteArray(c.bytes, '\x5a'), 1, c.size, c.format});
        untilIdle(delivery);
        // A marker behind it shows whether the first was delivered.
        delivery.offer(PendingReadback{QByteArray(4, '\0'), 2, QSize(1, 1), PixelFormat::Rgba});
        recorder.waitForStamp(2);
        const std::vector<std::int64_t> expected =
            c.delivered ? std::vector<std::int64_t>{1, 2} : std::vector<std::int64_t>{2};
        EXPECT_EQ(recorder.stamps(), expected);
        if (c.delivered) {
            const ProgramFrame frame = recorder.take(0);
            EXPECT_EQ(frame.byteCount, std::uint64_t(c.bytes));
            EXPECT_EQ(frame.format, c.format);
            EXPECT_EQ(frame.pixels[c.bytes - 1], 0x5a);
        }
    }
}

// Rows are swapped in place; odd and even row counts, and rows longer than
// the swap's stack buffer. An array the caller still holds stays as it was.
TEST(ReadbackDelivery, PutsTheTopRowFirstForBottomFirstRgba)
{
    const QSize sizes[] = {{2, 3}, {2, 4}, {1, 1}, {1100, 3}, {2500, 2}};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const int row = size.width() * 4;
        QByteArray rows(row * size.height(), '\0');
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < row; ++x)
                rows[y * row + x] = char(10 * (y + 1) + x % 7);
        const QByteArray asRead = rows;

        Recorder recorder;
        ReadbackDelivery delivery(recorder.sink());
        delivery.offer(PendingReadback{rows, 1, size, PixelFormat::Rgba, true});
        recorder.waitFor(1);
        const ProgramFrame frame = recorder.take(0);
        for (int y = 0; y < size.height(); ++y) {
            const int from = size.height() - 1 - y;
            ASSERT_EQ(std::memcmp(frame.pixels.get() + std::size_t(y) * row, asRead.constData() + from * row,
                                  std::size_t(row)),
                      0)
                << "row " << y;
        }
        EXPECT_EQ(rows, asRead);
    }
}

TEST(ReadbackDelivery, StopDiscardsTheWaitingFrameAndEndsTheThread)
{
    Recorder recorder;
    recorder.close();
    ReadbackDelivery delivery(recorder.sink());
    delivery.offer(PendingReadback{QByteArray(4, '\0'), 1, QSize(1, 1), PixelFormat::Rgba});
    recorder.waitFor(1);
    delivery.offer(PendingReadback{QByteArray(4, '\0'), 2, QSize(1, 1), PixelFormat::Rgba});
    EXPECT_TRUE(delivery.busy());

    std::thread stopper([&delivery] { delivery.stop(); });
    untilIdle(delivery); // stop has discarded the waiting frame
    recorder.open();
    stopper.join();

    EXPECT_EQ(recorder.stamps(), std::vector<std::int64_t>{1});
    delivery.offer(PendingReadback{QByteArray(4, '\0'), 3, QSize(1, 1), PixelFormat::Rgba});
    EXPECT_FALSE(delivery.busy());
    delivery.stop();
}

} // namespace
