#pragma once

#include "modules/outputs/models/PhysicalOutput.h"

// An NDI sender on the network: it carries picture and sound, and its sound
// is pulled by the sender's leg from a virtual audio endpoint.
class NdiSenderOutput final : public PhysicalOutput
{
public:
    NdiSenderOutput() = default;

    OutputKind kind() const override { return OutputKind::NdiSender; }
    int ports() const override { return 2; }
    std::unique_ptr<PhysicalOutput> clone() const override;
    void writeExtra(QJsonObject &json) const override;
    void readExtra(const QJsonObject &json) override;
    bool equalsExtra(const PhysicalOutput &other) const override;

    // The rate the sender publishes at.
    clk::Rational rate{60, 1};
};
