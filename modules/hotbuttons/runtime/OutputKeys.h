#pragma once

#include "engine/ctl/OutputId.h"

#include <QString>

#include <optional>

// The hot-button model keeps output keys as QString; the show's output ids
// are UTF-8 std::string. These are the only crossings between the two.
namespace hotbuttons {

inline ctl::OutputId outputIdFromKey(const QString &key)
{
    return ctl::OutputId::fromKey(key.toStdString());
}

// The canvas an output key belongs to; empty for a bus.
inline QString canvasIdOfKey(const QString &key)
{
    return QString::fromStdString(outputIdFromKey(key).canvasId());
}

// The canvas a whole-canvas key names (a key without a known prefix is one);
// nothing for a zone, layer or bus.
inline std::optional<QString> wholeCanvasOfKey(const QString &key)
{
    const ctl::OutputId output = outputIdFromKey(key);
    if (output.kind != ctl::OutputId::Canvas)
        return std::nullopt;
    return QString::fromStdString(output.id);
}

} // namespace hotbuttons
