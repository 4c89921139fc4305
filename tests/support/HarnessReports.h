#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace testsupport {

// The lines a test harness process wrote to standard error as reports
// ("harness: " and the report), without that prefix, in order.
inline QStringList harnessReports(const QString &err)
{
    const QLatin1String prefix("harness: ");
    QStringList lines;
    for (const QString &line : err.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines << line.mid(prefix.size());
    }
    return lines;
}

} // namespace testsupport
