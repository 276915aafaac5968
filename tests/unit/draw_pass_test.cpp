// The drawing pass through a real pattern list onto a canvas in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "runtime/frame_scheduler.h"
#include "screen/draw_pass.h"
#include "screen/pattern_list.h"
#include "screen/screen_state.h"

namespace brova::screen {
namespace {

// The sheet of the drawing fixture: ball, arrow, crossed square, star, each 16 x 16.
const std::string kSheet = std::string(BROVA_FIXTURES_DIR) + "/player/images/shapes.bmp";

// Each test gets a 64 x 48 software canvas cleared to 0 and a pattern list cut from the four-shape
// sheet, so any pixel that is not 0 after a pass was painted by that pass.
class DrawPass : public ::testing::Test {
protected:
  void SetUp() override {
    canvas = platform::TCanvas::CreateSoftware(64, 48);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(patterns.AddPicture(kSheet), 0);
    ASSERT_EQ(patterns.Count(), 4);
    canvas->Clear(0);
  }
  // Reads the whole canvas back on every call and keeps only the low 24 bits, so the top byte
  // never affects a comparison; a colour set as 0x0000FF reads back here as 0xFF0000.
  uint32_t At(int x, int y) {
    canvas->ReadPixels(pixels);
    return pixels[size_t(y) * canvas->width() + x] & 0xFFFFFF;
  }
  TSprite Pattern(int32_t number, int32_t x, int32_t y, int32_t z) {
    TSprite s;
    s.kind = TSpriteKind::Pattern;
    s.pattern = number;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
  }
  std::unique_ptr<platform::TCanvas> canvas;
  TPatternList patterns;
  TDrawList list;
  std::vector<uint32_t> pixels;
};

TEST_F(DrawPass, SmallerDepthEndsInFrontAndTheKeyColourIsLeftOut) {
  TSprite rect;
  rect.kind = TSpriteKind::Rect;
  rect.x = 0;
  rect.y = 0;
  rect.x2 = 64;
  rect.y2 = 48;
  rect.color = 0x0000FF; // red
  rect.z = 10;
  list.Add(Pattern(2, 20, 20, 0)); // the crossed square, placed first but drawn over
  list.Add(rect);
  EXPECT_EQ(DrawSpriteList(list, *canvas, &patterns), 0u);
  EXPECT_EQ(At(13, 12), 0xFF0000u) << "the square's transparent border shows the red below";
  EXPECT_NE(At(20, 16), 0xFF0000u);
  // After the pass the depth-10 rectangle is first in the list: larger depth sorts first and is
  // painted first, which leaves depth 0 on top.
  EXPECT_EQ(list.sprites()[0].z, 10) << "the list stays sorted";
}

TEST_F(DrawPass, ASpriteThatCannotBeDrawnIsSkippedAndDrawingGoesOn) {
  list.Add(Pattern(-1, 10, 10, 0));
  list.Add(Pattern(4, 10, 10, 0)); // beyond the last pattern
  TSprite text;
  text.kind = TSpriteKind::Text;
  text.pattern = 12;
  list.AddText(text, "", "no such font at all");
  list.Add(Pattern(0, 32, 24, 0));
  // The flag is cleared first, so the check below shows that sprites which fail to draw do not
  // disable drawing.
  Scheduler().drawingDisabled = false;
  EXPECT_EQ(DrawSpriteList(list, *canvas, &patterns), 2u);
  EXPECT_FALSE(Scheduler().drawingDisabled);
  EXPECT_NE(At(32, 24), 0u) << "the ball after the failures is drawn";
  EXPECT_EQ(DrawSpriteList(list, *canvas, nullptr), 3u) << "no pattern list: patterns are skipped";
}

TEST_F(DrawPass, FlippedScaledPatternsKeepTheirFullWidth) {
  TSprite s = Pattern(1, 32, 24, 0); // the arrow, pointing right
  s.kind = TSpriteKind::TransformedPattern;
  s.scaleX = s.scaleY = 1.5f;      // 24 x 24
  s.flip = true;
  list.Add(s);
  DrawSpriteList(list, *canvas, &patterns);
  // left and right start beyond the canvas, so the first painted column replaces both.
  int left = 64, right = -1;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 48; ++y)
      if (At(x, y) != 0) left = std::min(left, x), right = std::max(right, x);
  // 16 x 1.5 gives 24 columns, and flipping must not trim any of them.
  EXPECT_EQ(right - left + 1, 24);
  auto column = [&](int x) {
    int n = 0;
    for (int y = 0; y < 48; ++y) n += At(x, y) != 0;
    return n;
  };
  EXPECT_LT(column(left), column(right)) << "mirrored: the point on the left, the shaft's end on the right";
}

} // namespace
} // namespace brova::screen
