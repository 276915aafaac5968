// The kinds of sprite a drawing frame records, written once: the draw list makes them, the
// drawing pass dispatches on them (one Draw<Kind> function each) and the bounds follow them.
#pragma once
#include <cstdint>

namespace brova::screen {

#define BROVA_SPRITE_KINDS(X)                                                  \
  X(Pattern)            /* a pattern centred on (x, y) */                      \
  X(TransformedPattern) /* a pattern scaled, rotated and blended */            \
  X(Text)               /* text whose top-left corner is (x, y) */             \
  X(Line)               /* (x, y) to (x2, y2), the end point excluded */       \
  X(Rect)               /* filled, right and bottom edges excluded */          \
  X(Polygon)            /* filled, through points of the frame's point store */

enum class TSpriteKind : uint8_t {
#define BROVA_SPRITE_KIND_ENUM(name) name,
  BROVA_SPRITE_KINDS(BROVA_SPRITE_KIND_ENUM)
#undef BROVA_SPRITE_KIND_ENUM
};

} // namespace brova::screen
