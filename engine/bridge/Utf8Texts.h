#pragma once

#include <QList>
#include <QString>

#include <string>
#include <vector>

namespace engine {

// The engine speaks UTF-8; same order and length.
std::vector<std::string> toUtf8List(const QList<QString> &texts);

} // namespace engine
