#pragma once

#include "engine/programimage/OutputFit.h"
#include "modules/video/runtime/CanvasCompositor.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QQuickItem>
#include <QRectF>
#include <QSGNode>
#include <QSGTexture>
#include <QSGTextureProvider>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class QRhi;
class QSGSimpleTextureNode;

namespace clk {
class ClockService;
}

// Shows the composed picture of one canvas compositor inside another
// window: once per frame that window renders, the published slot due at the
// window's display time, placed by the fit mode. A native slot texture is
// shown without a copy where the graphics API allows it; otherwise the CPU
// copy of the newest program frame is uploaded when its stamp changes. Its
// graphics resources die on the hosting window's render thread.
class ProgramTextureView : public QQuickItem
{
    Q_OBJECT

public:
    struct FrameGuard
    {
        std::mutex mutex;
        bool alive = true;
    };

    struct ImportedSlot
    {
        QSGTexture *texture = nullptr;
        CanvasCompositor::NativeTexture native;
    };

    // A native texture still retained after its import was dropped, until
    // the frames that may sample it have passed.
    struct RetiredNative
    {
        quint64 object = 0;
        quint64 retiredAtFrame = 0;
    };

    class Provider : public QSGTextureProvider
    {
    public:
        QSGTexture *texture() const override { return m_texture.load(std::memory_order_acquire); }
        void store(QSGTexture *texture) { m_texture.store(texture, std::memory_order_release); }

    private:
        std::atomic<QSGTexture *> m_texture{nullptr};
    };

    // What a view hands over for destruction on the render thread. Plain
    // pointers: resources whose destruction never runs are leaked, never
    // destroyed on a thread that does not own them.
    struct TakenResources
    {
        Provider *provider = nullptr;
        QSGTexture *fallback = nullptr;
        QHash<int, ImportedSlot> imports;
        QList<RetiredNative> retired;
        bool isEmpty() const { return !provider && !fallback && imports.isEmpty() && retired.isEmpty(); }
    };

    struct Placement
    {
        QRectF target;
        QRectF source;
        QSize textureSize{-1, -1};
    };

    struct Stats
    {
        quint64 ticks = 0;
        quint64 repeats = 0;
        quint64 drops = 0;
    };

    explicit ProgramTextureView(CanvasCompositor *compositor, QQuickItem *parent = nullptr);
    ~ProgramTextureView() override;

    // The owner's settings (GUI thread); the render thread reads them at
    // the next frame.
    void setFitMode(programimage::OutputFit fit);
    void setContentSize(const QSize &size);
    void setClockService(const clk::ClockService *clock);
    void setPresentationOffsetNs(qint64 offsetNs);
    void setProviderOnly(bool providerOnly);
    programimage::OutputFit fitMode() const;
    QSize contentSize() const;

    bool isTextureProvider() const override { return true; }
    QSGTextureProvider *textureProvider() const override;

    Stats stats() const;
    // The display time for selection; INT64_MAX without a clock.
    qint64 selectionTime() const;

    // Where a picture of `content` lands in an item of `itemW` × `itemH`
    // at pixel ratio `ratio`; nothing when a size is degenerate. An unset
    // content size (width below 1 or height 0 or less) is the item's size.
    static std::optional<Placement> fitPlacement(programimage::OutputFit fit, QSizeF content, double itemW,
                                                 double itemH, double ratio);

    // Diagnostics.
    std::optional<Placement> lastPlacementForTest() const;
    static int outstandingNativeRetainsForTest();
    void retireStandInNativeTextureForTest();
    void releaseRetiredNative(quint64 frames);

    TakenResources takeGraphicsResources();
    static void destroyTakenResources(TakenResources &&taken, QRhi *rhi);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void releaseResources() override;

private:
    class PresenterNode;
    friend class PresenterNode;

    void presentFrame(PresenterNode *node);
    QSGTexture *tryImportNativeTexture(const CanvasCompositor::NativeTexture &native, int slot, const QSize &size);
    void releaseImports();
    void releaseRetiredNativeLocked(quint64 frames);
    void showCpuFrame(PresenterNode *node, QSGTexture::Filtering filtering);
    bool showTexture(PresenterNode *node, QSGTexture *texture, QSGTexture::Filtering filtering);
    QSGSimpleTextureNode *ensureTextureNode(PresenterNode *node);
    bool applyFitPlacement(QSGSimpleTextureNode *textureNode);
    void retireFrameGuard();
    void handOffGraphicsResources();
    static void releaseNativeRetain(quint64 object);
    static QRhi *rhiOf(QQuickWindow *window);
    void onWindowChanged(QQuickWindow *window);

    QQuickWindow *m_window = nullptr;
    double m_itemWidth = -1;
    double m_itemHeight = -1;
    double m_devicePixelRatio = 1.0;
    std::shared_ptr<FrameGuard> m_guard = std::make_shared<FrameGuard>();
    QMetaObject::Connection m_windowChangedConnection;
    QMetaObject::Connection m_invalidatedConnection;
    QHash<int, ImportedSlot> m_imports;
    QList<RetiredNative> m_retiredNative;
    // Advanced on the render thread; read by the diagnostics hook.
    std::atomic<quint64> m_frameCounter{0};
    bool m_nativeShown = false;
    QMutex m_resourceMutex;
    CanvasCompositor *m_compositor = nullptr;
    // Written by the owner on the GUI thread, read by the render thread
    // every frame: atomics, the content size packed into one value.
    std::atomic<const clk::ClockService *> m_clockService{nullptr};
    std::atomic<qint64> m_presentationOffsetNs{0};
    std::atomic<int> m_fitMode{0};
    std::atomic<quint64> m_contentSize{0};
    qint64 m_lastStampNs = std::numeric_limits<qint64>::min();
    std::atomic<quint64> m_ticks{0};
    std::atomic<quint64> m_repeats{0};
    std::atomic<quint64> m_drops{0};
    mutable std::mutex m_placementMutex;
    std::optional<Placement> m_lastPlacement;
    std::atomic<bool> m_providerOnly{false};
    mutable std::atomic<Provider *> m_provider{nullptr};
    QSGTexture *m_fallbackTexture = nullptr;
    quint64 m_fallbackStampNs = ~quint64(0);
};
