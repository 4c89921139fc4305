#pragma once

#include <QObject>

// The composition root's start-up steps, in the order they run. The values
// are part of the contract with the splash (the counter and the progress
// fraction are derived from them), so they must not be renumbered.
namespace StartupStepNs {
Q_NAMESPACE

enum class StartupStep {
    Config = 0,
    Library,
    Engine,
    Audio,
    Video,
    HotButtons,
    Sequences,
    Controllers,
};
Q_ENUM_NS(StartupStep)

} // namespace StartupStepNs
