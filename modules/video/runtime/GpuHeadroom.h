#pragma once

#include "engine/gpu/GpuTypes.h"
#include "modules/video/runtime/GpuLoadMeter.h"
#include "modules/video/runtime/HeadroomGrade.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace video {

// Grades the GPU's load and video memory every 500 ms into Ok, Tight or
// Critical, with hold times before going up and calm periods before going
// down, plus a short reason text. Lives on the GUI thread; no lock.
class GpuHeadroom : public QObject
{
    Q_OBJECT

public:
    struct VideoMemory
    {
        std::uint64_t budgetBytes = 0;
        std::uint64_t usedBytes = 0;
        bool known = false;
    };

    struct Inputs
    {
        LoadSnapshot load;
        VideoMemory memory;
        std::int64_t nowNs = 0; // steady clock of the sample
    };

    explicit GpuHeadroom(QObject *parent = nullptr, HeadroomThresholds thresholds = {});

    // One grading step; the timer calls it every 500 ms.
    void sampleNow();

    HeadroomLevel level() const { return m_state.level; }
    QString reason() const { return m_reason; }
    LoadSnapshot load() const { return m_inputs.load; }
    VideoMemory memory() const { return m_inputs.memory; }

    // The meter's snapshot and the platform's memory figures, now.
    static Inputs liveInputs();

    // Diagnostics: sampleNow takes its inputs from here instead.
    void setInputsForTest(std::function<Inputs()> inputs);

signals:
    void levelChanged(video::HeadroomLevel level, const QString &reason);

private:
    static QString reasonFor(const Inputs &inputs, double memoryFraction, const HeadroomThresholds &thresholds);

    HeadroomThresholds m_thresholds;
    detail::HeadroomState m_state;
    Inputs m_inputs;
    QString m_reason;
    std::function<Inputs()> m_replacementInputs;
    QTimer m_timer;
};

} // namespace video
