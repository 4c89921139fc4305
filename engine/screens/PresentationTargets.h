#pragma once

#include <set>
#include <string>
#include <vector>

namespace engine::detail {

enum PresentationKind {
    Hidden = 0,
    Floating = 1,
    FullScreen = 2,
};

// One canvas as the screen assignment sees it, in configuration order.
struct CanvasPresentationInput
{
    std::string canvasId;
    bool wanted = false;
    // The canvas's screens in the order of its legs.
    std::vector<std::string> screenIds;
};

struct PresentationTarget
{
    std::string canvasId;
    int kind = Hidden;
    // Set for FullScreen only.
    std::string screenId;

    friend bool operator==(const PresentationTarget &, const PresentationTarget &) = default;
};

// Which canvas gets which screen. A screen goes to the canvas that lists it
// earliest among its own available screens, on a tie to the canvas earlier
// in the list. A wanted canvas left without a screen floats; an unwanted
// one is hidden. Targets come canvas by canvas, in input order.
std::vector<PresentationTarget> presentationTargets(const std::vector<CanvasPresentationInput> &inputs,
                                                    const std::set<std::string> &available);

} // namespace engine::detail
