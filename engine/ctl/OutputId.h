#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ctl {

// The address of one show output: a whole canvas, an audio bus, one section
// (zone) of a canvas or one overlay lane (layer) of a canvas. Ids are UTF-8.
// Wherever the show keys something by output it uses `toKey()`.
struct OutputId
{
    enum Kind : std::int32_t {
        Canvas = 0,
        Bus = 1,
        Zone = 2,  // id: canvas id, '#', section
        Layer = 3, // id: canvas id, '#', lane
    };

    Kind kind = Canvas;
    std::string id;

    // "canvas:", "bus:", "zone:" or "layer:" followed by the id; a kind
    // outside the enumeration is written as a canvas.
    std::string toKey() const;
    // The inverse of toKey. The prefixes are case-sensitive; a key with none
    // of them is a canvas named by the whole key.
    static OutputId fromKey(const std::string &key);

    static OutputId zone(const std::string &canvasId, const std::string &section);
    static OutputId layer(const std::string &canvasId, const std::string &laneId);

    // The canvas the output belongs to: a canvas's own id, everything before
    // the last '#' of a zone or layer (the whole id without one), nothing for
    // a bus.
    std::string canvasId() const;

    bool operator==(const OutputId &) const = default;
};

} // namespace ctl

template <>
struct std::hash<ctl::OutputId>
{
    std::size_t operator()(const ctl::OutputId &output) const noexcept
    {
        return std::hash<std::string>()(output.id) * 31u + static_cast<std::size_t>(output.kind);
    }
};
