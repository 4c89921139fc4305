#pragma once

#include <QLoggingCategory>

// The track analyser; info and above by default.
Q_DECLARE_LOGGING_CATEGORY(lcAnalysis)
// The waveform cache; info and above by default.
Q_DECLARE_LOGGING_CATEGORY(lcAnalysisWaveform)
