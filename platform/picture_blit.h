// Pictures drawn straight into 32-bit pixel memory: the software canvas's path for textured
// quads. SDL's software renderer rasterises a small turned quad in about 20 microseconds; a
// frame of ten thousand sprites needs a tenth of that.
#pragma once
#include <cstdint>

#include "platform/canvas.h"

namespace brova::platform {

struct TPixels {
  uint32_t* pixels = nullptr; // 0xAARRGGBB
  int32_t width = 0, height = 0;
  int32_t pitch = 0; // pixels per row
};

// Draws the source rectangle of `picture` (its pixels already keyed: alpha 0 where the key
// colour was) as `draw` places it: nearest-pixel sampling at pixel centres, blended by the
// pixel's alpha times draw.alpha, clipped to the target.
void BlitPicture(const TPixels& target, const uint32_t* picture, int32_t pictureWidth,
                 int32_t pictureHeight, const TPictureDraw& draw);

} // namespace brova::platform
