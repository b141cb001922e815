// The pictures of the map canvas's on-map buttons (view mode, flag, camera),
// drawn by the program: 30 x 30 images on black, each with a mask that is
// black where the button is opaque and white elsewhere.
#pragma once

#include "foundation/ui/raster_image.h"
#include "platform/types.h"

constexpr int kMapButtonSize = 30;

// Adds the pictures to the program's bitmap resources (once).
void RegisterMapButtonArt();
// The picture of one of the button ids; false for any other id.
bool DrawMapButtonArt(UINT id, RasterImage& out);
