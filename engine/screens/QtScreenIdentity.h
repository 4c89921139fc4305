#pragma once

#include <QSize>
#include <QString>

namespace engine::detail {

QString qtLabelBase(const QString &manufacturer, const QString &model, const QString &fallback);
QString displayLabelBase(const QString &displayName, const QString &manufacturer, const QString &model,
                         const QString &qtName, const QString &matchKey);
// The number of a GDI device name ("\\.\DISPLAY2" gives 2); 0 otherwise.
qint32 windowsDisplayNumber(const QString &name);
QString screenLabel(const QString &base, QSize size);

} // namespace engine::detail
