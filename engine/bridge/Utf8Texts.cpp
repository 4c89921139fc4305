#include "engine/bridge/Utf8Texts.h"

namespace engine {

std::vector<std::string> toUtf8List(const QList<QString> &texts)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString &text : texts)
        out.push_back(text.toStdString());
    return out;
}

} // namespace engine
