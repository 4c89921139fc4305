#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// Asks the font system what it draws for a family, for the font tests.
class FontProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The font matched for the family at that weight: "family", "styleName",
    // "weight" and "exactMatch".
    Q_INVOKABLE QVariantMap resolve(const QString &family, int weight) const;

    // The family and style of a font file (a resource path), without
    // registering it; empty when the file is missing or no font.
    Q_INVOKABLE QVariantMap fileFont(const QString &path) const;

    // The code points the family's own font has no glyph for: all of them
    // when the family resolves to another font.
    Q_INVOKABLE QVariantList missingGlyphs(const QString &family, int weight, const QVariantList &codePoints) const;
};
