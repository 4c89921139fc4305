#pragma once

// The renderer's record of one overlay compose area, kept out of the
// renderer's header because the pass needs the private RHI headers.
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/OverlayComposePass.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"

struct CanvasRenderer::OverlayArea
{
    video::OverlayComposePass pass;    // backdrop video and picture into its own target
    video::RgbaPictureMaterial material; // samples the pass's target
    bool composed = false;               // a compose was recorded this frame
};
