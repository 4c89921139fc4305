#pragma once

#include <QList>
#include <QString>

namespace notices {

// One component of the bundled licence notices.
struct Component
{
    QString name;
    QString text;
};

// Splits the notices text into its components, in order of first
// appearance. A component's section starts with a heading of three lines:
// 64 "=", the name, 64 "=". Text before the first heading is "Overview".
QList<Component> parse(const QString &text);

} // namespace notices
