#include "engine/screens/QtScreenIdentity.h"

#include <limits>

namespace engine::detail {

namespace {

const QString &devicePrefix()
{
    static const QString prefix = QStringLiteral("\\\\.\\DISPLAY");
    return prefix;
}

} // namespace

QString qtLabelBase(const QString &manufacturer, const QString &model, const QString &fallback)
{
    const QString maker = manufacturer.trimmed();
    const QString product = model.trimmed();
    QString base = maker;
    if (!product.isEmpty())
        base = maker.isEmpty() ? product : maker + QLatin1Char(' ') + product;
    return base.isEmpty() ? fallback : base;
}

qint32 windowsDisplayNumber(const QString &name)
{
    if (!name.startsWith(devicePrefix()))
        return 0;
    bool ok = false;
    const qlonglong number = name.mid(devicePrefix().size()).toLongLong(&ok, 10);
    if (!ok || number > std::numeric_limits<qint32>::max() || number < std::numeric_limits<qint32>::min())
        return 0;
    return number < 0 ? 0 : static_cast<qint32>(number);
}

QString displayLabelBase(const QString &displayName, const QString &manufacturer, const QString &model,
                         const QString &qtName, const QString &matchKey)
{
    const qint32 number = windowsDisplayNumber(matchKey);
    QString base = displayName.trimmed();
    if (base.isEmpty())
        base = qtLabelBase(manufacturer, model, QString());
    if (base.isEmpty() && !qtName.startsWith(devicePrefix()))
        base = qtName.trimmed();
    if (base.isEmpty())
        return number > 0 ? QStringLiteral("Display %1").arg(number) : QString();
    return number > 0 ? QStringLiteral("%1. %2").arg(number).arg(base) : base;
}

QString screenLabel(const QString &base, QSize size)
{
    QString text = base.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown Display");
    return QStringLiteral("%1 (%2x%3)").arg(text).arg(size.width()).arg(size.height());
}

} // namespace engine::detail
