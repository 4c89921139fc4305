#include "modules/outputs/models/NdiSenderOutput.h"

#include <QJsonObject>

std::unique_ptr<PhysicalOutput> NdiSenderOutput::clone() const
{
    return std::make_unique<NdiSenderOutput>(*this);
}

void NdiSenderOutput::writeExtra(QJsonObject &json) const
{
    json.insert(QStringLiteral("ndi"), QJsonObject{{QStringLiteral("rateNum"), static_cast<int>(rate.num)},
                                                   {QStringLiteral("rateDen"), static_cast<int>(rate.den)}});
}

void NdiSenderOutput::readExtra(const QJsonObject &json)
{
    const QJsonObject ndi = json.value(QLatin1String("ndi")).toObject();
    const int num = ndi.value(QLatin1String("rateNum")).toInt(60);
    const int den = ndi.value(QLatin1String("rateDen")).toInt(1);
    // A rate that is not positive in both parts would divide by zero later.
    if (num > 0 && den > 0)
        rate = clk::Rational{num, den};
}

bool NdiSenderOutput::equalsExtra(const PhysicalOutput &other) const
{
    const auto &ndi = static_cast<const NdiSenderOutput &>(other);
    return rate.num == ndi.rate.num && rate.den == ndi.rate.den;
}
