#pragma once

namespace programimage {

// How a canvas picture is fitted to an output whose size differs. The numbers
// are stored with every leg.
enum class OutputFit : int {
    Native = 0,
    Fit = 1,
    Fill = 2,
};

} // namespace programimage
