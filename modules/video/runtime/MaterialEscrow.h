#pragma once

#include <QList>
#include <QObject>
#include <QRunnable>

#include <memory>
#include <mutex>

class QSGMaterial;

namespace video {

// Materials handed over by renderers of one window, destroyed on that
// window's render thread: by a drain job, at scene-graph invalidation, or
// with the last owner.
struct MaterialEscrow
{
    std::mutex mutex;
    QList<std::shared_ptr<QSGMaterial>> materials;

    // Destroys what was handed over, on the calling thread, outside the lock.
    void drain();
};

// Keeps a window's escrow alive as long as the window: a child of it.
class MaterialEscrowHolder : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kObjectName = "__canvasRendererMaterialEscrow";

    explicit MaterialEscrowHolder(QObject *window);
    const std::shared_ptr<MaterialEscrow> &escrow() const { return m_escrow; }

private:
    std::shared_ptr<MaterialEscrow> m_escrow;
};

// A render job that drains an escrow.
class MaterialDrainJob : public QRunnable
{
public:
    explicit MaterialDrainJob(std::shared_ptr<MaterialEscrow> escrow) : m_escrow(std::move(escrow)) {}
    void run() override { m_escrow->drain(); }

private:
    std::shared_ptr<MaterialEscrow> m_escrow;
};

} // namespace video
