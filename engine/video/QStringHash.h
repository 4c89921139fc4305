#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>

namespace engine {

// Lets a QString key a standard unordered container.
struct QStringHash
{
    std::size_t operator()(const QString &text) const noexcept { return qHash(text); }
};

} // namespace engine
