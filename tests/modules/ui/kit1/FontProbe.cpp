#include "tests/modules/ui/kit1/FontProbe.h"

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QRawFont>

namespace {

QFont fontOf(const QString &family, int weight)
{
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

QVariantMap FontProbe::resolve(const QString &family, int weight) const
{
    const QFontInfo info(fontOf(family, weight));
    return {{QStringLiteral("family"), info.family()},
            {QStringLiteral("styleName"), info.styleName()},
            {QStringLiteral("weight"), info.weight()},
            {QStringLiteral("exactMatch"), info.exactMatch()}};
}

QVariantMap FontProbe::fileFont(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QRawFont raw(file.readAll(), 12);
    if (!raw.isValid())
        return {};
    return {{QStringLiteral("family"), raw.familyName()}, {QStringLiteral("styleName"), raw.styleName()}};
}

QVariantList FontProbe::missingGlyphs(const QString &family, int weight, const QVariantList &codePoints) const
{
    const QRawFont raw = QRawFont::fromFont(fontOf(family, weight));
    const bool ownFont = raw.isValid() && raw.familyName() == family;
    QVariantList missing;
    for (const QVariant &codePoint : codePoints) {
        if (!ownFont || !raw.supportsCharacter(codePoint.toUInt()))
            missing << codePoint;
    }
    return missing;
}
