/*
 * Fills, sorts and queries a frame's draw list. Text and polygon sprites keep their payload in
 * shared stores addressed by offsets in the sprite. Any add that the sprite limit refuses trims
 * its payload back off. Sort orders the sprites by depth through packed keys, and SpriteBounds,
 * RectsOverlap and HitTest find the owners whose sprites lie under an area.
 */
#include "screen/draw_list.h"

#include <algorithm>
#include <cstdlib>

namespace brova::screen {

bool TDrawList::Add(const TSprite& sprite) {
  if (sprites_.size() >= kMaxSprites) {
    ++dropped_;
    return false;
  }
  sprites_.push_back(sprite);
  return true;
}

bool TDrawList::AddText(TSprite sprite, std::string_view text, std::string_view fontName) {
  // The text and the font name count together against the limit, and a refused text still counts
  // as dropped.
  if (text_.size() + text.size() + fontName.size() > kMaxTextBytes) {
    ++dropped_;
    return false;
  }
  sprite.textStart = static_cast<uint32_t>(text_.size());
  sprite.textLength = static_cast<uint32_t>(text.size());
  text_.insert(text_.end(), text.begin(), text.end());
  sprite.fontStart = static_cast<uint32_t>(text_.size());
  sprite.fontLength = static_cast<uint32_t>(fontName.size());
  text_.insert(text_.end(), fontName.begin(), fontName.end());
  if (Add(sprite)) return true;
  // Add refused the sprite, and trimming to textStart removes both the text and the font name just
  // appended.
  text_.resize(sprite.textStart);
  return false;
}

bool TDrawList::AddPolygon(TSprite sprite, const TPoint* points, int32_t count) {
  // The clamped count is stored in pattern, and the first point's index in textStart, which Points
  // reads back.
  count = std::clamp(count, 0, kMaxPolygonPoints);
  sprite.pattern = count;
  sprite.textStart = static_cast<uint32_t>(points_.size());
  points_.insert(points_.end(), points, points + count);
  if (Add(sprite)) return true;
  points_.resize(sprite.textStart);
  return false;
}

void TDrawList::Clear() {
  sprites_.clear();
  text_.clear();
  points_.clear();
  dropped_ = 0;
}

void TDrawList::Sort() {
  // A comparison, not a difference of depths: the difference overflows for far-apart values.
  auto deeper = [](const TSprite& a, const TSprite& b) { return a.z > b.z; };
  // Most frames place their sprites in depth order already (often all at one depth).
  if (std::is_sorted(sprites_.begin(), sprites_.end(), deeper)) return;
  // Sorting 8-byte keys moves far less than sorting the records: the depth, flipped so that
  // larger comes first, above the place, which keeps equal depths in placing order.
  order_.clear();
  for (size_t i = 0; i < sprites_.size(); ++i)
    order_.push_back(uint64_t(~(uint32_t(sprites_[i].z) ^ 0x80000000u)) << 32 | i);
  std::sort(order_.begin(), order_.end());
  sortBuffer_.clear();
  // The low 32 bits of a key are the sprite's index.
  for (uint64_t key : order_) sortBuffer_.push_back(sprites_[uint32_t(key)]);
  sprites_.swap(sortBuffer_);
}

std::string_view TDrawList::Text(const TSprite& s) const {
  return {text_.data() + s.textStart, s.textLength};
}

std::string_view TDrawList::FontName(const TSprite& s) const {
  return {text_.data() + s.fontStart, s.fontLength};
}

const TPoint* TDrawList::Points(const TSprite& s) const { return points_.data() + s.textStart; }

namespace {

TRect Around(int32_t x, int32_t y, int64_t w, int64_t h) {
  // (x, y) is the centre: with w = 5 the box runs from x - 2 to x + 3, and sizes stay 64-bit until
  // clamped.
  int64_t left = x - w / 2, top = y - h / 2;
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp32(left), clamp32(top), clamp32(left + w), clamp32(top + h)};
}

int64_t Truncated(double v) {
  // NaN fails v == v and gives 0, and the clamp keeps the conversion to int64 defined for huge or
  // infinite values.
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

} // namespace

TRect SpriteBounds(const TDrawList& list, const TSprite& s, const TSpriteMetrics& metrics) {
  switch (s.kind) {
  case TSpriteKind::Pattern:
  case TSpriteKind::TransformedPattern: {
    int32_t w = 0, h = 0;
    // Without a pattern size, the box is the single pixel at (x, y).
    if (!metrics.patternSize || !metrics.patternSize(s.pattern, w, h)) return {s.x, s.y, s.x + 1, s.y + 1};
    if (s.kind == TSpriteKind::Pattern) return Around(s.x, s.y, w, h);
    return Around(s.x, s.y, Truncated(w * double(s.scaleX)), Truncated(h * double(s.scaleY)));
  }
  case TSpriteKind::Text: {
    auto [w, h] = metrics.textSize ? metrics.textSize(list.Text(s), list.FontName(s), s.fontStyle, s.pattern) : std::pair{0, 0};
    // Text grows right and down from (x, y); with no textSize function the box is empty.
    return {s.x, s.y, s.x + w, s.y + h};
  }
  case TSpriteKind::Line:
  case TSpriteKind::Rect:
    return {std::min(s.x, s.x2), std::min(s.y, s.y2), std::max(s.x, s.x2), std::max(s.y, s.y2)};
  case TSpriteKind::Polygon: // around its base point
    return {s.x - 10, s.y - 10, s.x + 10, s.y + 10};
  }
  return {};
}

bool RectsOverlap(const TRect& a, const TRect& b) {
  // Example: {0,0,10,10} and {8,0,12,10} have centres 5 apart, under the half widths' sum of 7, so
  // they overlap; {10,0,20,10} is 10 apart with a sum of 10, so touching boxes do not overlap.
  int64_t hwA = (int64_t(a.right) - a.left) / 2, hhA = (int64_t(a.bottom) - a.top) / 2;
  int64_t hwB = (int64_t(b.right) - b.left) / 2, hhB = (int64_t(b.bottom) - b.top) / 2;
  int64_t dx = std::llabs((a.left + hwA) - (b.left + hwB));
  int64_t dy = std::llabs((a.top + hhA) - (b.top + hhB));
  return dx < hwA + hwB && dy < hhA + hhB;
}

std::vector<TOwner> HitTest(const TDrawList& list, const TRect& area,
                            const TSpriteMetrics& metrics,
                            const std::function<bool(const TOwner&)>& alive) {
  std::vector<TOwner> owners;
  for (const TSprite& s : list.sprites()) {
    if (s.owner.id == 0 || !RectsOverlap(SpriteBounds(list, s, metrics), area)) continue;
    if (std::find(owners.begin(), owners.end(), s.owner) != owners.end()) continue;
    // alive is asked only after the cheaper tests, and an owner it rejects is asked again at its
    // next sprite.
    if (alive && !alive(s.owner)) continue;
    owners.push_back(s.owner);
  }
  return owners;
}

} // namespace brova::screen
