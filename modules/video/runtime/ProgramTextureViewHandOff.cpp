// A view's graphics resources belong to its hosting window's render thread
// and device, but the view is released and destroyed on the GUI thread: they
// are handed to an escrow of the window and destroyed on its render thread,
// at its next frame synchronisation or at scene-graph invalidation.
#include "modules/video/runtime/ProgramTextureView.h"

#include <QMutexLocker>
#include <QQuickWindow>
#include <QRunnable>
#include <QtGui/private/qrhi_p.h>

#include <functional>

namespace {

const QString kEscrowName = QStringLiteral("__programTextureViewGraphicsEscrow");

class GraphicsEscrow
{
public:
    void append(std::function<void()> release)
    {
        QMutexLocker lock(&m_mutex);
        m_pendingReleases.append(std::move(release));
    }

    void drain()
    {
        QList<std::function<void()>> pending;
        {
            QMutexLocker lock(&m_mutex);
            pending.swap(m_pendingReleases);
        }
        for (const auto &release : pending)
            release();
    }

private:
    QMutex m_mutex;
    // Closures still here when the escrow goes are dropped unrun: what they
    // hold leaks rather than being destroyed on a thread that does not own it.
    QList<std::function<void()>> m_pendingReleases;
};

class GraphicsEscrowHolder : public QObject
{
public:
    explicit GraphicsEscrowHolder(QQuickWindow *window)
        : QObject(window), m_escrow(std::make_shared<GraphicsEscrow>())
    {
        setObjectName(kEscrowName);
    }
    std::shared_ptr<GraphicsEscrow> escrow() const { return m_escrow; }

private:
    std::shared_ptr<GraphicsEscrow> m_escrow;
};

class GraphicsDrainJob : public QRunnable
{
public:
    explicit GraphicsDrainJob(std::shared_ptr<GraphicsEscrow> escrow) : m_escrow(std::move(escrow))
    {
        setAutoDelete(true);
    }
    void run() override { m_escrow->drain(); }

private:
    std::shared_ptr<GraphicsEscrow> m_escrow;
};

std::shared_ptr<GraphicsEscrow> escrowOf(QQuickWindow *window)
{
    auto *holder = window->findChild<GraphicsEscrowHolder *>(kEscrowName, Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new GraphicsEscrowHolder(window);
        QObject::connect(
            window, &QQuickWindow::sceneGraphInvalidated, holder,
            [escrow = holder->escrow()] { escrow->drain(); }, Qt::DirectConnection);
    }
    return holder->escrow();
}

} // namespace

ProgramTextureView::TakenResources ProgramTextureView::takeGraphicsResources()
{
    QMutexLocker lock(&m_resourceMutex);
    TakenResources taken;
    taken.provider = m_provider.exchange(nullptr, std::memory_order_acq_rel);
    if (taken.provider)
        taken.provider->store(nullptr);
    taken.fallback = std::exchange(m_fallbackTexture, nullptr);
    m_fallbackStampNs = ~quint64(0);
    taken.imports.swap(m_imports);
    taken.retired.swap(m_retiredNative);
    return taken;
}

void ProgramTextureView::destroyTakenResources(TakenResources &&taken, QRhi *rhi)
{
    delete taken.provider;
    delete taken.fallback;
    // No frame in flight may still sample a native texture about to go.
    if (rhi && (!taken.imports.isEmpty() || !taken.retired.isEmpty()))
        rhi->finish();
    for (const ImportedSlot &slot : std::as_const(taken.imports)) {
        delete slot.texture;
        releaseNativeRetain(slot.native.object);
    }
    for (const RetiredNative &entry : std::as_const(taken.retired))
        releaseNativeRetain(entry.object);
    taken = TakenResources{};
}

void ProgramTextureView::handOffGraphicsResources()
{
    TakenResources taken = takeGraphicsResources();
    if (taken.isEmpty())
        return;
    QQuickWindow *hosting = window();
    if (hosting && hosting->isSceneGraphInitialized()) {
        std::shared_ptr<GraphicsEscrow> escrow = escrowOf(hosting);
        auto shared = std::make_shared<TakenResources>(std::move(taken));
        escrow->append([shared, hosting] { destroyTakenResources(std::move(*shared), rhiOf(hosting)); });
        hosting->scheduleRenderJob(new GraphicsDrainJob(escrow), QQuickWindow::AfterSynchronizingStage);
        return;
    }
    // Never used by a device frame: nothing to wait for.
    destroyTakenResources(std::move(taken), nullptr);
}
