// The host layer's drawing: one canvas in memory, read back pixel by pixel.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/canvas.h"
#include "platform/font_library.h"

namespace brova::platform {
namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kBlack = 0;

// 0x00BBGGRR as the canvas reads it back (0xAARRGGBB).
uint32_t Argb(uint32_t bgr) {
  return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

class Canvas : public ::testing::Test {
protected:
  void SetUp() override {
    canvas = TCanvas::CreateSoftware(32, 24);
    ASSERT_TRUE(canvas);
    canvas->Clear(kBlack);
  }
  uint32_t At(int x, int y) {
    if (pixels.empty()) canvas->ReadPixels(pixels);
    return pixels[size_t(y) * canvas->width() + x];
  }
  int Count(uint32_t bgr) {
    canvas->ReadPixels(pixels);
    int n = 0;
    for (uint32_t p : pixels) n += p == Argb(bgr);
    return n;
  }
  std::unique_ptr<TCanvas> canvas;
  std::vector<uint32_t> pixels;
};

TEST_F(Canvas, LinesAndRectanglesLeaveOutTheirEndEdges) {
  canvas->Line(2, 3, 6, 3, kRed);          // 2..5
  canvas->FillRect(10, 10, 4, 12, kGreen); // corners in either order: x 4..9, y 10..11
  EXPECT_EQ(Count(kRed), 4);
  EXPECT_EQ(At(5, 3), Argb(kRed));
  EXPECT_EQ(At(6, 3), Argb(kBlack));
  EXPECT_EQ(Count(kGreen), 12);
  EXPECT_EQ(At(9, 11), Argb(kGreen));
  EXPECT_EQ(At(10, 11), Argb(kBlack));
  pixels.clear();
  canvas->Clear(kBlack);
  canvas->Line(0, 0, 8, 4, kBlue); // a diagonal: one pixel per column
  EXPECT_EQ(Count(kBlue), 8);
}

TEST_F(Canvas, FarOffCoordinatesCostNothingAndCrashNothing) {
  canvas->Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kRed);
  canvas->Line(INT_MIN, 5, INT_MAX, 5, kGreen);
  canvas->FillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kBlue);
  const int32_t polygon[] = {INT_MIN, INT_MIN, INT_MAX, 0, 0, INT_MAX};
  canvas->Polygon(polygon, 3, kRed);
  EXPECT_GT(Count(kRed) + Count(kBlue), 0);
}

TEST_F(Canvas, PolygonsAreFilledAndOutlined) {
  const int32_t triangle[] = {2, 2, 12, 2, 2, 12};
  canvas->Polygon(triangle, 3, kGreen);
  EXPECT_EQ(At(3, 3), Argb(kGreen));
  EXPECT_EQ(At(2, 11), Argb(kGreen)); // the outline
  EXPECT_EQ(At(11, 11), Argb(kBlack));
  EXPECT_GT(Count(kGreen), 50);
}

TEST_F(Canvas, PicturesDropTheirKeyColourMirrorAndBlend) {
  // A 4 x 2 picture: a key-coloured column, then red, yellow, blue.
  const uint32_t key = 0xFF00FF00, red = 0xFFFF0000, yellow = 0xFFFFFF00, blue = 0xFF0000FF;
  const uint32_t data[] = {key, red, yellow, blue, key, red, yellow, blue};
  TPictureRef picture{1, 4, 2, data};
  TPictureDraw draw;
  draw.srcLeft = 0;
  draw.srcTop = 0;
  draw.srcRight = 4;
  draw.srcBottom = 2;
  draw.cx = 4; // columns 2..5, rows 0..1
  draw.cy = 1;
  draw.drawWidth = 4;
  draw.drawHeight = 2;
  draw.keyColor = key & 0xFFFFFF;
  ASSERT_TRUE(canvas->Picture(picture, draw));
  draw.cy = 5; // mirrored: rows 4..5
  draw.drawWidth = -4;
  ASSERT_TRUE(canvas->Picture(picture, draw));
  draw.cy = 9; // half blended over black: rows 8..9
  draw.drawWidth = 4;
  draw.alpha = 128;
  ASSERT_TRUE(canvas->Picture(picture, draw));
  canvas->ReadPixels(pixels);
  EXPECT_EQ(At(2, 0), Argb(kBlack)); // the key colour is left out
  EXPECT_EQ(At(3, 0), red);
  EXPECT_EQ(At(5, 1), blue);
  EXPECT_EQ(At(2, 4), blue);
  EXPECT_EQ(At(5, 4), Argb(kBlack));
  uint32_t half = At(3, 8);
  EXPECT_NEAR(int((half >> 16) & 0xFF), 128, 3);
  EXPECT_EQ(half & 0xFFFF, 0u);
}

TEST_F(Canvas, EveryPixelOfASpanBlendsAlikeWhateverItsLength) {
  // Pictures are blended several pixels at a time: spans of 1 to 9 pixels, one a row, must
  // each cover exactly their own pixels, blend them all the same, and keep a clear one clear.
  const uint32_t colour = 0xFF20A0E0, clearAt = 5;
  std::vector<uint32_t> data(9, colour);
  data[clearAt] = 0xFF00FF00; // the key colour
  TPictureRef picture{7, 9, 1, data.data()};
  const uint32_t grey = 0x606060;
  canvas->Clear(grey);
  for (int32_t w = 1; w <= 9; ++w) {
    TPictureDraw draw;
    draw.srcRight = w;
    draw.srcBottom = 1;
    draw.cx = 3 + w / 2.0f; // columns 3 .. 3 + w - 1
    draw.cy = w + 0.5f;     // row w
    draw.drawWidth = float(w);
    draw.drawHeight = 1;
    draw.alpha = 200;
    draw.keyColor = 0x00FF00;
    ASSERT_TRUE(canvas->Picture(picture, draw));
  }
  auto mix = [](uint32_t src, uint32_t dst, int shift) {
    return (((src >> shift) & 0xFF) * 200 + ((dst >> shift) & 0xFF) * 55) / 255.0;
  };
  const uint32_t blended = At(3, 1);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(((blended >> shift) & 0xFF), mix(colour, Argb(grey), shift), 1.0);
  for (int32_t w = 1; w <= 9; ++w) {
    EXPECT_EQ(At(2, w), Argb(grey)) << w;
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(At(3 + x, w), uint32_t(x) == clearAt ? Argb(grey) : blended) << w << " " << x;
    EXPECT_EQ(At(3 + w, w), Argb(grey)) << w;
  }
}

TEST_F(Canvas, TextIsDrawnInItsColourWithFallbackGlyphs) {
  int32_t w = 0, h = 0;
  ASSERT_TRUE(MeasureText("Hello", "", 0, 12, w, h));
  EXPECT_GT(w, 10);
  EXPECT_GT(h, 10);
  int32_t bigW = 0, bigH = 0;
  MeasureText("Hello", "Arial", kFontBold, 24, bigW, bigH);
  EXPECT_GT(bigW, w);
  ASSERT_TRUE(canvas->Text("Hi", "Arial", 0, 12, kRed, 1, 1));
  EXPECT_GT(Count(kRed), 5);
  // "テスト" as Shift-JIS bytes, in a face without Japanese glyphs: the fallback draws it.
  canvas->Clear(kBlack);
  ASSERT_TRUE(canvas->Text("\x83\x65\x83\x58\x83\x67", "Arial", 0, 12, kGreen, 1, 1));
  EXPECT_GT(Count(kGreen), 5);
  EXPECT_EQ(FontFamilyFor("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"), "IPAGothic"); // ＭＳ ゴシック
}

} // namespace
} // namespace brova::platform
