#include "modules/video/runtime/GpuHeadroom.h"

#include "engine/gpu/NativeAdapters.h"
#include "modules/video/runtime/GpuLoad.h"

#include <cmath>

namespace video {

GpuHeadroom::GpuHeadroom(QObject *parent, HeadroomThresholds thresholds)
    : QObject(parent)
    , m_thresholds(thresholds)
{
    qRegisterMetaType<video::HeadroomLevel>();
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &GpuHeadroom::sampleNow);
    m_timer.start();
}

GpuHeadroom::Inputs GpuHeadroom::liveInputs()
{
    Inputs inputs;
    inputs.nowNs = GpuLoad::nowNs();
    inputs.load = GpuLoad::meter().snapshot(inputs.nowNs);
    if (const std::optional<gpu::VideoMemory> memory = gpu::videoMemory())
        inputs.memory = {memory->budgetBytes, memory->usedBytes, true};
    return inputs;
}

void GpuHeadroom::setInputsForTest(std::function<Inputs()> inputs)
{
    m_replacementInputs = std::move(inputs);
}

void GpuHeadroom::sampleNow()
{
    m_inputs = m_replacementInputs ? m_replacementInputs() : liveInputs();
    const VideoMemory &memory = m_inputs.memory;
    const double memoryFraction =
        memory.known && memory.budgetBytes > 0 ? double(memory.usedBytes) / double(memory.budgetBytes) : 0.0;

    const HeadroomLevel before = m_state.level;
    m_state = detail::grade(m_state, {m_inputs.load.busy, memoryFraction, memory.known, m_inputs.nowNs}, m_thresholds);
    m_reason = reasonFor(m_inputs, memoryFraction, m_thresholds);
    if (m_state.level != before)
        emit levelChanged(m_state.level, m_reason);
}

QString GpuHeadroom::reasonFor(const Inputs &inputs, double memoryFraction, const HeadroomThresholds &thresholds)
{
    const VideoMemory &memory = inputs.memory;
    if (memory.known && memory.budgetBytes > 0 && memoryFraction >= thresholds.memoryTight) {
        return QStringLiteral("video memory %1 of %2 GB")
            .arg(QString::number(double(memory.usedBytes) / 1e9, 'f', 1),
                 QString::number(double(memory.budgetBytes) / 1e9, 'f', 1));
    }
    QString reason = QStringLiteral("GPU %1% busy").arg(std::lround(inputs.load.busy * 100.0));
    if (!inputs.load.rows.empty()) {
        const GpuLoadMeter::Row &top = inputs.load.rows.front();
        // One arg() call, so a "%1" in a window's name is taken as text.
        reason += QStringLiteral(" (%1 %2 ms × %3)")
                      .arg(QString::fromStdString(top.name), QString::number(top.meanMs, 'f', 1),
                           QString::number(std::lround(top.frames)));
    }
    return reason;
}

} // namespace video
