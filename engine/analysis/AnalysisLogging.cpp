#include "engine/analysis/AnalysisLogging.h"

Q_LOGGING_CATEGORY(lcAnalysis, "hvx.av.analysis", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAnalysisWaveform, "hvx.av.analysis.waveform", QtInfoMsg)
