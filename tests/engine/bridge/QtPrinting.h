#pragma once

#include <QList>
#include <QString>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QList<QString> &texts, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *os << (i ? ",\n " : "") << '"' << texts[i].toStdString() << '"';
    *os << ']';
}
