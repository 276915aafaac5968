/*
 * Builds the substitute picture in memory as a 36 x 36 pixel array, the same every time.
 */
#include "screen/substitute_picture.h"

namespace brova::screen {

platform::TPicture DrawSubstitutePicture() {
  constexpr int32_t kInside = 32, kSide = kInside + 4;
  constexpr uint32_t kSheet = 0xFFFFFFFF, kFrame = 0xFF00FF00, kMagenta = 0xFFFF00FF,
                     kDark = 0xFF000000, kCross = 0xFFFFFFFF;
  platform::TPicture picture;
  picture.width = picture.height = kSide;
  picture.pixels.assign(size_t(kSide) * kSide, kSheet);
  // Row-major: pixel (x, y) sits at index y * 36 + x.
  auto at = [&](int32_t x, int32_t y) -> uint32_t& {
    return picture.pixels[size_t(y) * kSide + x];
  };
  // The frame's corner colour is the key, so it appears nowhere inside.
  for (int32_t i = 1; i <= kInside + 2; ++i) {
    at(i, 1) = at(i, kInside + 2) = kFrame;
    at(1, i) = at(kInside + 2, i) = kFrame;
  }
  for (int32_t y = 0; y < kInside; ++y)
    for (int32_t x = 0; x < kInside; ++x) {
      // Inside, offset by 2, pixels on either diagonal take kCross; the rest alternate in 4 x 4
      // blocks, with (0,0) kMagenta and (4,0) kDark.
      bool cross = x == y || x == kInside - 1 - y;
      at(x + 2, y + 2) = cross ? kCross : ((x / 4 + y / 4) % 2 ? kDark : kMagenta);
    }
  return picture;
}

} // namespace brova::screen
