// Where a pattern sprite's picture lands on the drawing area.
#pragma once
#include <cstdint>

#include "screen/draw_list.h"

namespace brova::screen {

// The centre, drawn size and turn of a pattern sprite.
struct TPatternPlacement {
  float cx = 0, cy = 0;
  float drawWidth = 0, drawHeight = 0; // a negative width mirrors
  float angle = 0;                     // radians, clockwise
};
// A plain pattern w x h centred on (x, y): top-left corner at (x - w/2, y - h/2), halves
// truncated toward zero.
TPatternPlacement PlacePattern(const TSprite& s, int32_t w, int32_t h);
// A scaled and rotated one: size round(w * scaleX) by round(h * scaleY) (mirrored when
// flipped, without losing the pixel a truncated negative width would), turned by the angle
// in 256ths of a turn.
TPatternPlacement PlaceTransformedPattern(const TSprite& s, int32_t w, int32_t h);

} // namespace brova::screen
