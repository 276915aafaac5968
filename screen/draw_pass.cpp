/*
 * Draws a draw list through a canvas. DrawSpriteList sorts the list, then runs a switch built from
 * BROVA_SPRITE_KINDS so that each kind calls the Draw function of the same name. It counts the
 * sprites whose function returns false and flushes the canvas once at the end.
 */
#include "screen/draw_pass.h"

#include "screen/pattern_list.h"

namespace brova::screen {
namespace {

struct TDrawContext {
  const TDrawList& list;
  platform::TCanvas& canvas;
  const TPatternList* patterns;
};

bool DrawPicture(const TDrawContext& c, const TSprite& s, bool transformed) {
  TPatternLook look;
  // Returns false, and the sprite is counted as skipped, when the number is negative, there is no
  // pattern list, the lookup fails or the pattern has no picture.
  if (s.pattern < 0 || !c.patterns || !c.patterns->LookUp(s.pattern, look) || !look.picture) return false;
  int32_t w = look.right - look.left, h = look.bottom - look.top;
  TPatternPlacement place = transformed ? PlaceTransformedPattern(s, w, h) : PlacePattern(s, w, h);
  platform::TPictureDraw draw;
  draw.srcLeft = look.left;
  draw.srcTop = look.top;
  draw.srcRight = look.right;
  draw.srcBottom = look.bottom;
  draw.cx = place.cx;
  draw.cy = place.cy;
  draw.drawWidth = place.drawWidth;
  draw.drawHeight = place.drawHeight;
  draw.angle = place.angle;
  // Only transformed patterns carry their own alpha; plain ones are drawn opaque.
  draw.alpha = transformed ? s.alpha : 255;
  draw.keyColor = look.keyColor;
  const platform::TPicture& p = *look.picture;
  return c.canvas.Picture({look.pictureId, p.width, p.height, p.pixels.data()}, draw);
}

bool DrawPattern(const TDrawContext& c, const TSprite& s) { return DrawPicture(c, s, false); }
bool DrawTransformedPattern(const TDrawContext& c, const TSprite& s) { return DrawPicture(c, s, true); }

bool DrawText(const TDrawContext& c, const TSprite& s) {
  return c.canvas.Text(c.list.Text(s), c.list.FontName(s), s.fontStyle, s.pattern, s.color, s.x, s.y);
}

bool DrawLine(const TDrawContext& c, const TSprite& s) {
  c.canvas.Line(s.x, s.y, s.x2, s.y2, s.color);
  return true;
}

bool DrawRect(const TDrawContext& c, const TSprite& s) {
  c.canvas.FillRect(s.x, s.y, s.x2, s.y2, s.color);
  return true;
}

bool DrawPolygon(const TDrawContext& c, const TSprite& s) {
  // The first point's x is passed as the start of the coordinate pairs, and the point count is
  // taken from pattern.
  c.canvas.Polygon(&c.list.Points(s)->x, s.pattern, s.color);
  return true;
}

} // namespace

size_t DrawSpriteList(TDrawList& list, platform::TCanvas& canvas, const TPatternList* patterns) {
  list.Sort();
  TDrawContext context{list, canvas, patterns};
  size_t skipped = 0;
  for (const TSprite& s : list.sprites()) {
    bool drawn = false;
    switch (s.kind) {
// Every kind in BROVA_SPRITE_KINDS needs a Draw function of its own name in this file, or the
// switch does not compile.
#define BROVA_DRAW_SPRITE_KIND(name)                                           \
  case TSpriteKind::name: drawn = Draw##name(context, s); break;
      BROVA_SPRITE_KINDS(BROVA_DRAW_SPRITE_KIND)
#undef BROVA_DRAW_SPRITE_KIND
    }
    if (!drawn) ++skipped;
  }
  canvas.Flush();
  return skipped;
}

} // namespace brova::screen
