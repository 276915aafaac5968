// The natives that place sprites (classes.scr.Sprite), the camera offset and the other
// drawing-related globals of classes.lang.Object, and the Window class's natives.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "natives/native_binding.h"
#include "screen/draw_list.h"

namespace brova::screen {

inline constexpr int32_t kPolygonTableSize = 100;
// Text sizes beyond this are clamped: a size of 100000 would ask for a glyph atlas of
// gigabytes.
inline constexpr int32_t kMaxTextSize = 400;
// Scale factors beyond this are clamped; infinities and NaN draw nothing.
inline constexpr float kMaxScale = 64.0f;

struct TSpriteState {
  int32_t adjustX = 0, adjustY = 0; // the camera offset of setAdjust
  std::string currentFontName;
  uint8_t currentFontStyle = 0;
  TPoint polygonTable[kPolygonTableSize] = {};
};
TSpriteState& SpriteState();

// What sizes come from: the pattern list and the fonts, installed by the program's wiring
// (none in unit tests that do not need them).
TSpriteMetrics& SpriteMetrics();

// What the Window natives ask of the host window; each may be empty (headless).
struct TWindowHost {
  std::function<void(int32_t clientWidth, int32_t clientHeight)> resize;
  std::function<void(int32_t x, int32_t y)> move;
};
TWindowHost& WindowHost();

// A message the sprite natives would show on every frame ("SetText...3"): shown the first
// time only.
void ShowMessageOnce(std::string_view text);

// The angle in degrees reduced to 0..359 for any 32-bit input.
int32_t ReduceAngle(int64_t degrees);

namespace natives {
using brova::natives::TNativeBinding;

// classes.scr.Sprite.
extern const TNativeBinding kSpriteNatives[];
extern const size_t kSpriteNativeCount;
// classes.lang.Object: setAdjust, pset, setMapPat.
extern const TNativeBinding kDrawingObjectNatives[];
extern const size_t kDrawingObjectNativeCount;
// Window: _n_setSize, _n_setPos, _n_setDrawMode.
extern const TNativeBinding kWindowNatives[];
extern const size_t kWindowNativeCount;
} // namespace natives

} // namespace brova::screen
