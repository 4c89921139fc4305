// Per-field time of the adaptive field passes against FFmpeg's yadif on the
// CPU (bench/deinterlace-vs-yadif). Needs a display with OpenGL and the
// ffmpeg program.
#include "engine/codec/VideoFrameRef.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGui/private/qrhigles2_p.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 50;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A 1080i picture: a textured background and a bar that moves 24 pixels a
// frame, drawn line by line so that the two fields differ where it moves.
codec::VideoFrameRef makeFrame(int index)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kWidth;
    f->height = kHeight;
    f->color_range = AVCOL_RANGE_MPEG;
    av_frame_get_buffer(f, 1);
    const int bar = (index * 48) % (kWidth - 300);
    for (int y = 0; y < kHeight; ++y) {
        const int shift = y % 2 ? 24 : 0; // the second field is later
        for (int x = 0; x < kWidth; ++x) {
            const bool inBar = x >= bar + shift && x < bar + shift + 240;
            f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(inBar ? 235 : 30 + (x / 8 + y * 3) % 180);
        }
    }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = static_cast<std::uint8_t>(96 + (x + y + p * 20) % 64);
    codec::VideoFrameRef ref;
    ref.frame = f;
    return ref;
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one ffmpeg run over the raw frames with the given filter;
// negative when ffmpeg cannot run.
double ffmpegCpu(const QString &raw, const QString &filter)
{
    const double before = childCpuSeconds();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-threads", "1", "-filter_threads", "1", "-f", "rawvideo",
                  "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r", "25", "-i", raw, "-vf", filter, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return -1.0;
    return childCpuSeconds() - before;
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

    std::vector<codec::VideoFrameRef> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(makeFrame(i));

    // Ours: upload, ingest and both fields, each field finished on the GPU
    // before the clock stops.
    video::YuvVideoMaterial layer;
    video::FieldDeinterlacer &fields = layer.fields();
    double oursMs = 0.0;
    int fieldCount = 0;
    for (int i = 0; i < kFrames; ++i) {
        for (int field = 0; field < 2; ++field) {
            const Clock::time_point start = Clock::now();
            if (field == 0 && !fields.upload(frames[std::size_t(i)])) {
                std::fprintf(stderr, "upload failed\n");
                return 1;
            }
            fields.showField(field, codec::FieldScan::Mode::Adaptive);
            QRhiCommandBuffer *cb = nullptr;
            if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess)
                return 1;
            const bool ok = fields.render(rhi.get(), cb, layer);
            rhi->endOffscreenFrame();
            rhi->finish();
            if (!ok) {
                std::fprintf(stderr, "field pass failed\n");
                return 1;
            }
            // The first frame builds the pass; it is not timed.
            if (i > 0) {
                oursMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ++fieldCount;
            }
        }
    }
    const double oursPerField = oursMs / fieldCount;

    // yadif on one CPU thread, sending one picture per field, minus a pass
    // through the null filter.
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("fields.yuv"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (const codec::VideoFrameRef &frame : frames) {
        const AVFrame *f = frame.frame;
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int bytes = p == 0 ? kWidth : kWidth / 2;
            for (int y = 0; y < rows; ++y)
                file.write(reinterpret_cast<const char *>(f->data[p] + y * f->linesize[p]), bytes);
        }
    }
    file.close();
    const double yadif = ffmpegCpu(raw, QStringLiteral("yadif=mode=send_field"));
    const double null = ffmpegCpu(raw, QStringLiteral("null"));
    if (yadif < 0.0 || null < 0.0) {
        std::fprintf(stderr, "ffmpeg could not run\n");
        return 1;
    }
    const double yadifPerField = std::max(0.0, yadif - null) * 1000.0 / (2.0 * kFrames);

    std::printf("ours per field ms (upload, ingest, adaptive field, finished): %.2f\n", oursPerField);
    std::printf("yadif send_field per field ms (CPU, one thread, minus null): %.2f\n", yadifPerField);
    std::printf("our fields per second: %.1f\n", 1000.0 / oursPerField);
    std::printf("deinterlace per-field time ours/yadif: %.2f\n", oursPerField / yadifPerField);
    return 0;
}
