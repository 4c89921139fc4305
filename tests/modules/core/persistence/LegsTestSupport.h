#pragma once

#include "modules/core/persistence/ImportIssue.h"

#include <QString>

#include <ostream>

// Readable failure messages for the values these tests compare.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const ImportIssue &issue, std::ostream *os)
{
    *os << '{' << issue.kind.toStdString() << ", " << issue.id.toStdString() << ", "
        << issue.field.toStdString() << ", " << issue.action.toStdString() << '}';
}
