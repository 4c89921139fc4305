#pragma once

#include <QString>

namespace engine {
struct EngineFault;
}

// Writes one engine fault as one line on "svl.core.error": a warning when the
// engine worked around it, critical otherwise. `origin` names the engine:
// "audio" or "video".
void logEngineFault(const QString &origin, const engine::EngineFault &fault);

// The line's text, without the level.
QString engineFaultText(const QString &origin, const engine::EngineFault &fault);
