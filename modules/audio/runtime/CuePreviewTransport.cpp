#include "modules/audio/runtime/CuePreviewTransport.h"

CuePreviewTransport::~CuePreviewTransport() = default;
