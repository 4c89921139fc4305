#include "modules/core/logging/EntryCountText.h"

QString entryCountText(int n)
{
    if (n == 1)
        return QStringLiteral("1 entry");
    return QStringLiteral("%L1 entries").arg(n);
}
