// The sprites of one drawing frame: small plain records in storage kept from frame to frame,
// the texts and polygon points beside them, sorted by depth (largest first) and drawn once.
// A frame holds at most kMaxSprites sprites and kMaxTextBytes of text; more are dropped, so a
// runaway script cannot grow the list without bound.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/sprite_kinds.h"

namespace brova::screen {

struct TRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  int32_t x = 0, y = 0;
};

enum TFontStyle : uint8_t { kBold = 1, kItalic = 2, kUnderline = 4 };

// The object that placed a sprite, as its identity and class: never a pointer, so a
// collection or a page stop that frees the object leaves nothing dangling (OwnerAlive checks
// the pair before anyone uses it).
struct TOwner {
  uint32_t id = 0; // 0: no owner
  uint32_t cls = 0;
  bool operator==(const TOwner&) const = default;
};

struct TSprite {
  TSpriteKind kind = TSpriteKind::Pattern;
  bool flip = false;
  uint8_t fontStyle = 0;
  uint8_t alpha = 255;
  int32_t x = 0, y = 0, z = 0;
  TOwner owner;
  // Pattern kinds: the global pattern number; Text: the size in points; Polygon: the count.
  int32_t pattern = 0;
  // Line and Rect: the second corner. TransformedPattern: angle in degrees 0..359 in x2.
  int32_t x2 = 0, y2 = 0;
  uint32_t color = 0; // 0x00BBGGRR
  float scaleX = 1, scaleY = 1;
  // Text: the text and the font name in the frame's text store; Polygon: the first point.
  uint32_t textStart = 0, textLength = 0, fontStart = 0, fontLength = 0;
};

class TDrawList {
public:
  static constexpr size_t kMaxSprites = 1 << 18;
  static constexpr size_t kMaxTextBytes = 16u << 20;
  static constexpr int32_t kMaxPolygonPoints = 99;

  // Appends a sprite; false (nothing added) when the frame is full.
  bool Add(const TSprite& sprite);
  bool AddText(TSprite sprite, std::string_view text, std::string_view fontName);
  bool AddPolygon(TSprite sprite, const TPoint* points, int32_t count);

  // Frees every sprite; the storage stays for the next frame.
  void Clear();
  // Largest depth first; sprites of equal depth keep the order they were placed in.
  void Sort();

  size_t size() const { return sprites_.size(); }
  bool empty() const { return sprites_.empty(); }
  const std::vector<TSprite>& sprites() const { return sprites_; }
  std::string_view Text(const TSprite& s) const;
  std::string_view FontName(const TSprite& s) const;
  const TPoint* Points(const TSprite& s) const;
  // Sprites refused because the frame was full, since the last Clear.
  size_t dropped() const { return dropped_; }

private:
  std::vector<TSprite> sprites_;
  std::vector<TSprite> sortBuffer_;
  std::vector<uint64_t> order_;
  std::vector<char> text_;
  std::vector<TPoint> points_;
  size_t dropped_ = 0;
};

// What sizes need to know: a pattern's size (false when there is no such pattern) and a
// text's extent in a font at a size.
struct TSpriteMetrics {
  std::function<bool(int32_t pattern, int32_t& w, int32_t& h)> patternSize;
  std::function<std::pair<int32_t, int32_t>(std::string_view text, std::string_view fontName,
                                            uint8_t fontStyle, int32_t size)>
      textSize;
};

// The rectangle the hit test uses for a sprite.
TRect SpriteBounds(const TDrawList& list, const TSprite& s, const TSpriteMetrics& metrics);

// Whether two rectangles overlap by the centre test (half sizes truncated toward zero), in
// 64-bit arithmetic so far-apart coordinates cannot overflow.
bool RectsOverlap(const TRect& a, const TRect& b);

// The owners of the sprites that overlap `area`, in list order without repeats, skipping
// owners that `alive` rejects (freed or reused since the sprite was placed).
std::vector<TOwner> HitTest(const TDrawList& list, const TRect& area,
                            const TSpriteMetrics& metrics,
                            const std::function<bool(const TOwner&)>& alive);

} // namespace brova::screen
