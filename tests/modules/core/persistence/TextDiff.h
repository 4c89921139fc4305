#pragma once

#include <QString>

// The differences between two texts line by line, for a failure message:
// "-" lines only the expected text has, "+" lines only the actual one has,
// each block introduced by "@@ expected line N, actual line M" and framed by
// up to two unchanged lines. Empty when the texts are equal.
QString lineDiff(const QString &expected, const QString &actual);
