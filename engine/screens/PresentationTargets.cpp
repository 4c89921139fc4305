#include "engine/screens/PresentationTargets.h"

#include <algorithm>
#include <cstddef>

namespace engine::detail {

namespace {

struct Claim
{
    std::size_t inputIndex = 0;
    std::string screenId;
    int rank = 0;
};

} // namespace

std::vector<PresentationTarget> presentationTargets(const std::vector<CanvasPresentationInput> &inputs,
                                                    const std::set<std::string> &available)
{
    std::vector<Claim> claims;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].wanted)
            continue;
        int rank = 0;
        for (const std::string &screen : inputs[i].screenIds) {
            if (available.count(screen) == 0)
                continue;
            claims.push_back(Claim{i, screen, rank});
            ++rank;
        }
    }
    std::stable_sort(claims.begin(), claims.end(), [](const Claim &a, const Claim &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.inputIndex < b.inputIndex;
    });

    std::set<std::string> taken;
    std::vector<std::vector<std::string>> assigned(inputs.size());
    for (const Claim &claim : claims) {
        if (!taken.insert(claim.screenId).second)
            continue;
        assigned[claim.inputIndex].push_back(claim.screenId);
    }

    std::vector<PresentationTarget> targets;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const CanvasPresentationInput &input = inputs[i];
        if (!input.wanted) {
            targets.push_back(PresentationTarget{input.canvasId, Hidden, {}});
        } else if (assigned[i].empty()) {
            targets.push_back(PresentationTarget{input.canvasId, Floating, {}});
        } else {
            for (const std::string &screen : assigned[i])
                targets.push_back(PresentationTarget{input.canvasId, FullScreen, screen});
        }
    }
    return targets;
}

} // namespace engine::detail
