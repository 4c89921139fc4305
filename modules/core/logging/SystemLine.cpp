#include "modules/core/logging/SystemLine.h"

QString formatSystemLine(const QString &version, const QString &osName, const QString &processorName)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // Joined rather than filled in with arg(), so a "%1" inside a value stays as it is.
    QString line = QStringLiteral("Halvorix ") + version + separator + osName;
    if (!processorName.isEmpty())
        line += separator + processorName;
    return line;
}
