#pragma once

// A canvas manager over the real canvas configuration on temporary stores,
// with a video engine double that records which canvases it runs and hands
// every canvas's idle content a real fan-out sink.
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasManager.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/config/VideoStoreFixture.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include <QCoreApplication>
#include <QHash>
#include <QRgb>

#include <cmath>
#include <memory>

namespace managertest {

// Pushes one small picture of the colour, due at nowNs. Feeders push one due
// now per turn: the source queue holds only a few pictures and drops its
// oldest, so pictures pushed ahead of time would keep every held one in the
// future while the feeder keeps feeding.
inline void pushColourDueNow(videoengine::FanoutSink &sink, QRgb colour, qint64 nowNs)
{
    const Yuv yuv = yuvOf(qRed(colour), qGreen(colour), qBlue(colour));
    codec::VideoFrameRef frame = canvastest::solidFrame(64, 64, int(std::lround(yuv.y)), int(std::lround(yuv.cb)),
                                                        int(std::lround(yuv.cr)));
    frame.presentationNs = nowNs;
    sink.push(std::move(frame), nowNs);
}

class RecordingEngine final : public engine::VideoEngine
{
public:
    explicit RecordingEngine(const clk::ClockService *clock = nullptr) : engine::VideoEngine(clock) {}
    void setCanvasContentSink(ContentSink attach, ContentRelease release) override
    {
        m_attach = std::move(attach);
        m_release = std::move(release);
    }
    void addCanvas(const engine::CanvasConfig &config) override
    {
        calls << QStringLiteral("add %1").arg(config.id);
        auto sink = std::make_shared<videoengine::FanoutSink>();
        sinks.insert(config.id, sink);
        if (m_attach)
            m_attach(config.id, idleContentSourceId(config.id), videoengine::SourceFit::Stretch, sink, 0.0);
    }
    void removeCanvas(const QString &canvasId) override
    {
        calls << QStringLiteral("remove %1").arg(canvasId);
        sinks.remove(canvasId);
        if (m_release)
            m_release(canvasId, idleContentSourceId(canvasId));
    }
    void setCanvasResolution(const QString &canvasId, QSize size) override
    {
        calls << QStringLiteral("resolution %1 %2x%3").arg(canvasId).arg(size.width()).arg(size.height());
    }
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    QHash<QString, std::shared_ptr<videoengine::FanoutSink>> sinks;

private:
    ContentSink m_attach;
    ContentRelease m_release;
};

class ManagerFixture : public video_test::VideoStoreFixture
{
protected:
    void SetUp() override
    {
        VideoStoreFixture::SetUp();
        config.loadAll();
    }
    void TearDown() override
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VideoStoreFixture::TearDown();
    }

    // The full manager, its first presentation pass run.
    CanvasManager &start(engine::CanvasMonitor *monitor = nullptr)
    {
        manager = std::make_unique<CanvasManager>(&canvases, &engine, monitor, &registry);
        QCoreApplication::processEvents();
        return *manager;
    }

    CanvasData *addCanvas(const QString &name, bool shown = false, bool enabled = true)
    {
        CanvasData *canvas = canvases.addCanvas(name);
        canvas->setShow(shown);
        canvas->setEnabled(enabled);
        return canvas;
    }

    void addDisplay(const QString &id, const QString &address, const QString &group = QStringLiteral("house"),
                    qint64 latencyNs = 0)
    {
        DisplayOutput display = video_test::plainOutput<DisplayOutput>(id, true);
        display.address = address;
        display.syncGroupId = group;
        display.latencyOffsetNs = latencyNs;
        ASSERT_TRUE(registry.upsert(display));
    }

    RecordingEngine engine;
    std::unique_ptr<CanvasManager> manager;
};

} // namespace managertest
