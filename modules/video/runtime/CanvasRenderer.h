#pragma once

#include "modules/outputs/models/MappingQuad.h"
#include "modules/video/runtime/CanvasLayer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSize>
#include <QString>
#include <QtQuick/QQuickItem>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

namespace clk {
class ClockService;
class OutputCadence;
} // namespace clk

namespace render {
class OverlayPictures;
}

namespace videoengine {
class SourceFrameQueue;
}

// The Qt Quick item that draws one canvas. Other threads hand it input
// through setters that either stage a value under the staged mutex (taken
// up by the next tick) or run a short step on the renderer's own thread.
// It ticks only while visible and in a window: on its own precise timer, or
// driven by a compositor's heartbeat.
class CanvasRenderer : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int framesPresented READ framesPresented NOTIFY statsChanged)
    Q_PROPERTY(int framesLate READ framesLate NOTIFY statsChanged)
    Q_PROPERTY(int framesDroppedOverflow READ framesDroppedOverflow NOTIFY statsChanged)
    Q_PROPERTY(int framesHardwareUpload READ framesHardwareUpload NOTIFY statsChanged)
    Q_PROPERTY(int framesReadback READ framesReadback NOTIFY statsChanged)
    Q_PROPERTY(int framesZeroCopy READ framesZeroCopy NOTIFY statsChanged)
    Q_PROPERTY(int queueDepth READ queueDepth NOTIFY statsChanged)
    Q_PROPERTY(bool statsVisible READ statsVisible CONSTANT)
    Q_PROPERTY(QString overflowBySource READ overflowBySource NOTIFY statsChanged)
    Q_PROPERTY(QString cadenceRate READ cadenceRate NOTIFY statsChanged)
    Q_PROPERTY(QString cadenceRateSource READ cadenceRateSource NOTIFY statsChanged)
    Q_PROPERTY(QString lockState READ lockState NOTIFY statsChanged)
    Q_PROPERTY(int tickCount READ tickCount NOTIFY statsChanged)
    Q_PROPERTY(qint64 tickJitterNs READ tickJitterNs NOTIFY statsChanged)
    Q_PROPERTY(qint64 latencyOffsetNs READ latencyOffsetNs NOTIFY statsChanged)
    Q_PROPERTY(int transitionsStartedLate READ transitionsStartedLate NOTIFY statsChanged)
    Q_PROPERTY(qint64 lastTransitionSlipNs READ lastTransitionSlipNs NOTIFY statsChanged)
    Q_PROPERTY(int transitionsStalled READ transitionsStalled NOTIFY statsChanged)
    Q_PROPERTY(qint64 lastTransitionStallNs READ lastTransitionStallNs NOTIFY statsChanged)
    Q_PROPERTY(bool pixelExact READ pixelExact WRITE setPixelExact NOTIFY pixelExactChanged)
    Q_PROPERTY(int deviceTextureSizeMax READ deviceTextureSizeMax NOTIFY deviceTextureSizeMaxChanged)

public:
    // Shared with the root node, which calls into the renderer only while
    // `alive` holds, under `mutex`.
    struct FrameGuard
    {
        std::mutex mutex;
        bool alive = true;
    };

    // How the renderer tells the switchboard what it shows.
    struct ReportObserver
    {
        std::function<void(const QString &key, const QString &content, qint64 atNs)> switched;
        std::function<void(const QString &content)> released;
    };

    // What other threads hand the renderer, applied by the next tick.
    struct StagedState
    {
        QList<video::CanvasLayer> layers;
        std::shared_ptr<render::OverlayPictures> overlayPictures;
        QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
        QHash<QString, qint32> overflowBaselines; // each queue's drops when it was staged
        QSize canvasSize{-1, -1};
        QList<MappingQuad> surfaceMapping;
        QSize rasterSize{-1, -1};
    };

    static constexpr qint64 kDefaultTickPeriodNs = 16'666'666;
    static constexpr int kDefaultTimerIntervalMs = 16;

    explicit CanvasRenderer(QQuickItem *parent = nullptr);
    ~CanvasRenderer() override;

    // Staged setters (any thread).
    void setLayers(const QList<video::CanvasLayer> &layers);
    void setOverlayPictures(std::shared_ptr<render::OverlayPictures> pictures);
    void setSourceQueue(const QString &source, std::shared_ptr<videoengine::SourceFrameQueue> queue);
    void setCanvasSize(const QSize &size);
    // Run on the renderer's thread (the caller waits when on another one).
    void setClockService(const clk::ClockService *clock);
    void setCadence(clk::OutputCadence *cadence);
    void setSurfaceMapping(const QList<MappingQuad> &quads, const QSize &rasterSize);
    void setPixelExact(bool on);
    void setExternallyDriven(bool driven);

    QList<MappingQuad> surfaceMapping() const;
    QSize rasterSize() const;
    // What the next tick will take up (read by tests and the canvas runtime).
    QList<video::CanvasLayer> stagedLayers() const;
    std::shared_ptr<videoengine::SourceFrameQueue> sourceQueue(const QString &source) const;

    qint64 tickPeriodNs() const { return m_tickPeriodNs; }
    int timerIntervalMs() const { return m_timerIntervalMs; }
    bool externallyDriven() const { return m_externallyDriven; }
    bool tickTimerActive() const;
    // The tick time a tick would take now; with a cadence this records a
    // cadence tick.
    qint64 currentDeadlineNs();

    int framesPresented() const { return m_framesPresented.load(std::memory_order_relaxed); }
    int framesLate() const { return m_framesLate.load(std::memory_order_relaxed); }
    int framesDroppedOverflow() const;
    int framesHardwareUpload() const { return m_framesHardwareUpload.load(std::memory_order_relaxed); }
    int framesReadback() const { return m_framesReadback.load(std::memory_order_relaxed); }
    int framesZeroCopy() const { return m_framesZeroCopy.load(std::memory_order_relaxed); }
    int queueDepth() const { return m_queueDepth.load(std::memory_order_relaxed); }
    bool statsVisible() const { return m_statsVisible; }
    QString overflowBySource() const;
    QString cadenceRate() const;
    QString cadenceRateSource() const;
    QString lockState() const;
    int tickCount() const;
    qint64 tickJitterNs() const;
    qint64 latencyOffsetNs() const;
    int transitionsStartedLate() const { return m_transitionsStartedLate.load(std::memory_order_relaxed); }
    qint64 lastTransitionSlipNs() const { return m_lastTransitionSlipNs.load(std::memory_order_relaxed); }
    int transitionsStalled() const { return m_transitionsStalled.load(std::memory_order_relaxed); }
    qint64 lastTransitionStallNs() const { return m_lastTransitionStallNs.load(std::memory_order_relaxed); }
    bool pixelExact() const { return m_pixelExact; }
    int deviceTextureSizeMax() const { return m_deviceTextureSizeMax; }

    void retireFrameGuard();
    std::shared_ptr<FrameGuard> frameGuard() const { return m_frameGuard; }

signals:
    void statsChanged();
    void pixelExactChanged();
    void deviceTextureSizeMaxChanged();

public slots:
    void updateTicking();
    void rebindSceneGraphInvalidated(QQuickWindow *window);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void releaseResources() override;

private slots:
    void onTick();
    void onSceneGraphInvalidated();

private:
    void applyOnRendererThread(const std::function<void()> &step);
    void applyCadence(clk::OutputCadence *cadence);
    qint64 computeTickTime();
    void flushStagedQueues();

    mutable std::mutex m_stagedMutex;
    StagedState m_staged;

    mutable std::mutex m_clockMutex;
    const clk::ClockService *m_clock = nullptr;
    std::atomic<clk::OutputCadence *> m_cadence{nullptr};
    QElapsedTimer m_steadyClock;

    bool m_ticked = false;
    std::atomic<int> m_ticksRequested{1};
    int m_ticksRendered = 0;

    std::atomic<int> m_framesPresented{0};
    std::atomic<int> m_framesLate{0};
    std::atomic<int> m_framesHardwareUpload{0};
    std::atomic<int> m_framesReadback{0};
    std::atomic<int> m_framesZeroCopy{0};
    std::atomic<int> m_queueDepth{0};
    std::atomic<int> m_transitionsStartedLate{0};
    std::atomic<qint64> m_lastTransitionSlipNs{0};
    std::atomic<int> m_transitionsStalled{0};
    std::atomic<qint64> m_lastTransitionStallNs{0};

    std::shared_ptr<FrameGuard> m_frameGuard;
    QTimer *m_tickTimer = nullptr;
    bool m_externallyDriven = false;
    int m_timerIntervalMs = kDefaultTimerIntervalMs;
    qint64 m_tickPeriodNs = kDefaultTickPeriodNs;
    bool m_statsVisible = false;
    bool m_pixelExact = false;
    int m_deviceTextureSizeMax = 0;

    QMetaObject::Connection m_visibleConnection;
    QMetaObject::Connection m_windowTickingConnection;
    QMetaObject::Connection m_windowRebindConnection;
    QMetaObject::Connection m_invalidatedConnection;
};
