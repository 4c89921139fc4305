#pragma once

#include <QString>

// "1 entry", otherwise the count in the locale's digit grouping and
// "entries": "0 entries", "1,234 entries".
QString entryCountText(int n);
