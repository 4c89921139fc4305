#include "engine/audioengine/EngineEvent.h"

#include <algorithm>
#include <cstring>

namespace audioengine {

void EngineEvent::setText(std::string_view from)
{
    const std::size_t length = std::min(from.size(), kTextBytes - 1);
    if (length > 0)
        std::memcpy(text, from.data(), length);
    text[length] = '\0';
}

std::string_view EngineEvent::textView() const
{
    return std::string_view(text, strnlen(text, kTextBytes));
}

} // namespace audioengine
