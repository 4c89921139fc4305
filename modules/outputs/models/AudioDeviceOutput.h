#pragma once

#include "modules/outputs/models/PhysicalOutput.h"

#include <cstdint>

// A stereo channel pair of an audio device. Its address is the device id,
// "#" and the 1-based pair number.
class AudioDeviceOutput final : public PhysicalOutput
{
public:
    AudioDeviceOutput() = default;

    OutputKind kind() const override { return OutputKind::AudioDevice; }
    int ports() const override { return 1; }
    std::unique_ptr<PhysicalOutput> clone() const override;
    void writeExtra(QJsonObject &json) const override;
    void readExtra(const QJsonObject &json) override;
    bool equalsExtra(const PhysicalOutput &other) const override;

    // The audio backend the address's device id belongs to; 0 when none is
    // recorded.
    std::int32_t backend = 0;
};
