#include "modules/video/models/CommissioningPatterns.h"

#include <QCoreApplication>

namespace {

// Shows every cabinet numbered where the fold puts it.
constexpr QLatin1String kMappingCheck("mappingCheck");

} // namespace

QList<CommissioningPattern> commissioningPatterns()
{
    return {{QString(kMappingCheck), QCoreApplication::translate("CommissioningPatterns", "Mapping check")}};
}

bool isCommissioningPattern(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const CommissioningPattern &pattern : commissioningPatterns()) {
        if (pattern.id == id)
            return true;
    }
    return false;
}
