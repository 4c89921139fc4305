#include "modules/outputs/models/DisplayOutput.h"

#include <QJsonObject>

namespace {

// Both keys present and both values positive, or nothing: half a pair or a
// zero would give a size or rate nothing can use.
std::optional<std::pair<int, int>> positivePair(const QJsonObject &object, QLatin1String first,
                                                QLatin1String second)
{
    if (!object.contains(first) || !object.contains(second))
        return std::nullopt;
    const int a = object.value(first).toInt(0);
    const int b = object.value(second).toInt(0);
    if (a <= 0 || b <= 0)
        return std::nullopt;
    return std::pair{a, b};
}

} // namespace

std::unique_ptr<PhysicalOutput> DisplayOutput::clone() const
{
    return std::make_unique<DisplayOutput>(*this);
}

void DisplayOutput::writeExtra(QJsonObject &json) const
{
    QJsonObject display;
    if (raster) {
        display.insert(QStringLiteral("rasterW"), raster->width());
        display.insert(QStringLiteral("rasterH"), raster->height());
    }
    if (rate) {
        display.insert(QStringLiteral("rateNum"), static_cast<int>(rate->num));
        display.insert(QStringLiteral("rateDen"), static_cast<int>(rate->den));
    }
    display.insert(QStringLiteral("posX"), pos.x());
    display.insert(QStringLiteral("posY"), pos.y());
    json.insert(QStringLiteral("display"), display);
}

void DisplayOutput::readExtra(const QJsonObject &json)
{
    const QJsonObject display = json.value(QLatin1String("display")).toObject();
    if (const auto size = positivePair(display, QLatin1String("rasterW"), QLatin1String("rasterH")))
        raster = QSize(size->first, size->second);
    if (const auto r = positivePair(display, QLatin1String("rateNum"), QLatin1String("rateDen")))
        rate = clk::Rational{r->first, r->second};
    pos = QPoint(display.value(QLatin1String("posX")).toInt(0), display.value(QLatin1String("posY")).toInt(0));
}

bool DisplayOutput::equalsExtra(const PhysicalOutput &other) const
{
    const auto &display = static_cast<const DisplayOutput &>(other);
    const bool sameRate = rate.has_value() == display.rate.has_value()
                          && (!rate || (rate->num == display.rate->num && rate->den == display.rate->den));
    return raster == display.raster && sameRate && pos == display.pos;
}
