#pragma once

// What a physical output is. The numbers are a wire format: they are stored,
// written into an output's JSON form and compared as plain numbers by the
// user interface.
enum class OutputKind : int {
    Display = 0,
    Surface = 1,
    NdiSender = 2,
    AudioDevice = 3,
};
