// Kick-to-delivery time of a readback lane against a plain memcpy of the same
// bytes (bench/readback-vs-memcpy). Needs a display with OpenGL.
#include "modules/video/runtime/PlanarPass.h"
#include "modules/video/runtime/ReadbackLane.h"
#include "modules/video/runtime/UyvyPass.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QtGui/private/qrhigles2_p.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using programimage::PixelFormat;

constexpr int kFrames = 300;
const QSize kSize(1920, 1080);

double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Records when each frame arrives on the lane's delivery thread.
struct Arrivals
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::int64_t lastStamp = -1;
    Clock::time_point at;

    void deliver(programimage::ProgramFrame frame)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        lastStamp = frame.stampNs;
        at = now;
        arrived.notify_all();
    }

    Clock::time_point waitFor(std::int64_t stamp)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return lastStamp == stamp; });
        return at;
    }
};

struct Samples
{
    std::vector<double> delivered; // kick to the frame in the sink's hands
    std::vector<double> frameEnd;  // kick to the end of the frame: the render thread's share, readback included
};

// One lane, one kick per offscreen frame; `record` records what goes before
// the kick (a conversion pass) and returns the texture to read.
Samples run(QRhi *rhi, PixelFormat format, const std::function<QRhiTexture *(QRhiCommandBuffer *)> &record,
            bool bottomRowFirst)
{
    Arrivals arrivals;
    video::detail::ReadbackLane lane([&arrivals](programimage::ProgramFrame frame) { arrivals.deliver(std::move(frame)); });
    Samples samples;
    for (int i = 0; i < kFrames; ++i) {
        QRhiCommandBuffer *cb = nullptr;
        rhi->beginOffscreenFrame(&cb);
        const Clock::time_point start = Clock::now();
        QRhiTexture *texture = record(cb);
        const bool kicked = lane.kick(rhi, cb, texture, kSize, format, i, bottomRowFirst);
        rhi->endOffscreenFrame();
        const Clock::time_point ended = Clock::now();
        if (!kicked) {
            std::fprintf(stderr, "kick refused at frame %d\n", i);
            continue;
        }
        const Clock::time_point arrived = arrivals.waitFor(i);
        samples.delivered.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
        samples.frameEnd.push_back(std::chrono::duration<double, std::milli>(ended - start).count());
    }
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::unique_ptr<QOffscreenSurface> surface(QRhiGles2InitParams::newFallbackSurface());
    QRhiGles2InitParams params;
    params.fallbackSurface = surface.get();
    std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::OpenGLES2, &params));
    if (!rhi) {
        std::fprintf(stderr, "no OpenGL through QRhi on this display\n");
        return 1;
    }

    // The source: a slot texture drawn once by a render pass.
    std::unique_ptr<QRhiTexture> slot(rhi->newTexture(QRhiTexture::RGBA8, kSize, 1, QRhiTexture::RenderTarget));
    slot->create();
    std::unique_ptr<QRhiTextureRenderTarget> target(rhi->newTextureRenderTarget({slot.get()}));
    std::unique_ptr<QRhiRenderPassDescriptor> pass(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(pass.get());
    target->create();
    QRhiCommandBuffer *cb = nullptr;
    rhi->beginOffscreenFrame(&cb);
    cb->beginPass(target.get(), QColor(40, 120, 200), {1.0f, 0});
    cb->endPass();
    rhi->endOffscreenFrame();

    video::detail::UyvyPass uyvy;
    video::detail::PlanarPass planar;
    if (!uyvy.build(rhi.get(), kSize) || !planar.build(rhi.get(), kSize, PixelFormat::Planar420A)) {
        std::fprintf(stderr, "conversion passes could not be built\n");
        return 1;
    }

    const Samples rgbaRun = run(rhi.get(), PixelFormat::Rgba, [&](QRhiCommandBuffer *) { return slot.get(); },
                                rhi->isYUpInFramebuffer());
    const double rgba = medianMs(rgbaRun.delivered);
    const double packed422 = medianMs(run(
        rhi.get(), PixelFormat::Uyvy,
        [&](QRhiCommandBuffer *frameCb) {
            uyvy.encode(frameCb, slot.get());
            return uyvy.target();
        },
        false).delivered);
    const double nv12 = medianMs(run(
        rhi.get(), PixelFormat::Planar420A,
        [&](QRhiCommandBuffer *frameCb) {
            planar.encode(frameCb, slot.get());
            return planar.packed();
        },
        false).delivered);

    const std::size_t bytes = std::size_t(kSize.width()) * kSize.height() * 4;
    std::vector<unsigned char> from(bytes, 0x5a);
    std::vector<unsigned char> to(bytes, 0);
    std::vector<double> copies;
    for (int i = 0; i < kFrames; ++i) {
        from[std::size_t(i)] = static_cast<unsigned char>(i);
        const Clock::time_point start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        copies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double memcpyMs = medianMs(copies);
    volatile unsigned char keep = to[std::size_t(kFrames) - 1];
    (void)keep;

    std::printf("RGBA 1080p kick to end of frame (readback on the render thread) p50 ms: %.3f\n",
                medianMs(rgbaRun.frameEnd));
    std::printf("RGBA 1080p kick to delivery p50 ms: %.3f\n", rgba);
    std::printf("UYVY 1080p pass, readback and delivery p50 ms: %.3f\n", packed422);
    std::printf("NV12 1080p pass, readback and delivery p50 ms: %.3f\n", nv12);
    std::printf("memcpy of %zu bytes p50 ms: %.3f\n", bytes, memcpyMs);
    std::printf("RGBA 1080p readback to delivery / memcpy of the same bytes: %.2f\n", rgba / memcpyMs);
    return 0;
}
