/*
 * Turns a pattern sprite into a centre, a signed drawn size and a rotation in radians.
 */
#include "screen/sprite_placement.h"

#include <cmath>
#include <numbers>

namespace brova::screen {
namespace {

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
float Rounded(double v) { return static_cast<float>(std::trunc(v + (v < 0 ? -0.5 : 0.5))); }

} // namespace

TPatternPlacement PlacePattern(const TSprite& s, int32_t w, int32_t h) {
  // With w = 5 at x = 10, the left edge is 10 - 2 = 8 and the centre is 8 + 2.5 = 10.5.
  float left = float(int64_t(s.x) - w / 2), top = float(int64_t(s.y) - h / 2);
  float width = s.flip ? -float(w) : float(w);
  return {left + w / 2.0f, top + h / 2.0f, width, float(h), 0};
}

TPatternPlacement PlaceTransformedPattern(const TSprite& s, int32_t w, int32_t h) {
  float width = Rounded(double(w) * s.scaleX), height = Rounded(double(h) * s.scaleY);
  if (s.flip) width = -width;
  // The angle truncates to 256ths of a turn first: 90 degrees gives 64, which is pi/2 radians, and
  // 1 degree gives 0.
  int32_t turn256 = s.x2 * 256 / 360;
  float angle = static_cast<float>(turn256 * 2 * std::numbers::pi / 256);
  return {float(s.x), float(s.y), width, height, angle};
}

} // namespace brova::screen
