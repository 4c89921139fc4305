// Frame time of a 1920 × 1080 window drawing one YUV material that is given
// a new 1080p yuv420p frame every frame through uploadVideoFrame
// (bench/yuv-upload). Needs a display with OpenGL.
#include "engine/codec/VideoFrameRef.h"
#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QFile>
#include <QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGGeometryNode>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 20;
constexpr int kFrames = 300;
constexpr int kPool = 4;
constexpr double kPeriodMs = 1000.0 / 60.0;

// Distinct decoded pictures, so that every frame is a new upload.
std::vector<codec::VideoFrameRef> makePool()
{
    std::vector<codec::VideoFrameRef> pool(kPool);
    for (int i = 0; i < kPool; ++i) {
        AVFrame *f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = 1920;
        f->height = 1080;
        f->color_range = AVCOL_RANGE_MPEG;
        av_frame_get_buffer(f, 0);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? 1080 : 540;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < f->linesize[p]; ++x)
                    f->data[p][y * f->linesize[p] + x] = static_cast<std::uint8_t>(16 + (x + y + i * 37 + p * 50) % 200);
        }
        pool[std::size_t(i)].frame = f;
    }
    return pool;
}

class UploadItem : public QQuickItem
{
public:
    std::vector<double> packMs; // uploadVideoFrame alone: the CPU side

    explicit UploadItem(QQuickItem *parent)
        : QQuickItem(parent)
        , m_pool(makePool())
    {
        setFlag(ItemHasContents, true);
    }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
    {
        auto *node = static_cast<QSGGeometryNode *>(old);
        if (!node) {
            node = new QSGGeometryNode;
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
            QSGGeometry::updateTexturedRectGeometry(geometry, QRectF(0, 0, width(), height()), QRectF(0, 0, 1, 1));
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(new video::YuvVideoMaterial);
            node->setFlag(QSGNode::OwnsMaterial);
        }
        auto *material = static_cast<video::YuvVideoMaterial *>(node->material());
        const Clock::time_point start = Clock::now();
        video::uploadVideoFrame(m_pool[std::size_t(m_next++ % kPool)], material);
        packMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }

private:
    std::vector<codec::VideoFrameRef> m_pool;
    int m_next = 0;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

} // namespace

int main(int argc, char **argv)
{
    // Everything on this thread: one frame is update, sync, render, swap.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1920, 1080);
    auto *item = new UploadItem(window.contentItem());
    item->setSize(QSizeF(1920, 1080));
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; }, Qt::DirectConnection);
    window.show();

    std::vector<double> times;
    for (int i = 0; i < kWarmUp + kFrames; ++i) {
        swapped = false;
        const Clock::time_point start = Clock::now();
        item->update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (i >= kWarmUp)
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        std::fprintf(stderr, "warning: not drawn through OpenGL\n");
    const double p50 = percentile(times, 0.5);
    std::printf("1080p upload+YUV frame time p50 ms: %.2f\n", p50);
    std::printf("1080p upload+YUV frame time p95 ms: %.2f\n", percentile(times, 0.95));
    std::printf("uploadVideoFrame alone (CPU packing) p50 ms: %.2f\n", percentile(item->packMs, 0.5));
    std::printf("load average: %s\n", loadAverage().constData());
    std::printf("1080p upload+YUV frame time / 60 fps period: %.2f\n", p50 / kPeriodMs);
    return 0;
}
