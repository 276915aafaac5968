// The draw list, its depth order and hit test, and the natives that place sprites.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "class_builder.h"
#include "native_frame.h"
#include "platform/message_sink.h"
#include "runtime/frame_scheduler.h"
#include "runtime/globals.h"
#include "runtime/heap_cell.h"
#include "screen/sprite_placement.h"
#include "screen/screen_state.h"
#include "screen/screen_window.h"
#include "screen/sprite_natives.h"

namespace brova::screen {
namespace {

using brova::testing::TNativeFrame;

// A 10 x 10 rectangle with its corner at (x, y) and depth z. The owner id is paired with 1. Tests
// use x to remember the order in which sprites were placed.
TSprite At(int32_t x, int32_t y, int32_t z, uint32_t owner = 0) {
  TSprite s;
  s.kind = TSpriteKind::Rect;
  s.x = x;
  s.y = y;
  s.x2 = x + 10;
  s.y2 = y + 10;
  s.z = z;
  s.owner = {owner, 1};
  return s;
}

TEST(DrawList, SortsLargestDepthFirstKeepingPlacingOrderAndNeverOverflows) {
  TDrawList list;
  // Far-apart depths: a subtraction of INT_MIN from INT_MAX would flip their order.
  const int32_t depths[] = {0, 10, INT_MAX, INT_MIN, 10, 0, -1};
  // Each sprite's x is its index in depths, so the sorted list shows whether equal depths kept the
  // order they were placed in.
  for (size_t i = 0; i < std::size(depths); ++i) list.Add(At(int32_t(i), 0, depths[i]));
  list.Sort();
  std::vector<std::pair<int32_t, int32_t>> order; // (z, placing index)
  for (const TSprite& s : list.sprites()) order.push_back({s.z, s.x});
  // Depths run from largest to smallest. Ties stay in placing order: depth 10 gives indices 1 then
  // 4, and depth 0 gives 0 then 5.
  std::vector<std::pair<int32_t, int32_t>> expected = {
      {INT_MAX, 2}, {10, 1}, {10, 4}, {0, 0}, {0, 5}, {-1, 6}, {INT_MIN, 3}};
  EXPECT_EQ(order, expected);
}

TEST(DrawList, AFrameHoldsABoundedNumberOfSpritesAndText) {
  TDrawList list;
  // Adds beyond kMaxSprites are refused and counted, not stored.
  for (size_t i = 0; i < TDrawList::kMaxSprites + 3; ++i) list.Add(At(0, 0, 0));
  EXPECT_EQ(list.size(), TDrawList::kMaxSprites);
  EXPECT_EQ(list.dropped(), 3u);
  list.Clear();
  EXPECT_TRUE(list.empty());

  // Each copy uses just over half the text budget, so a second one cannot fit. That refused add
  // also stores no sprite.
  std::string big(TDrawList::kMaxTextBytes / 2 + 1, 'x');
  TSprite text = At(0, 0, 0);
  text.kind = TSpriteKind::Text;
  EXPECT_TRUE(list.AddText(text, big, "Arial"));
  EXPECT_FALSE(list.AddText(text, big, "Arial"));
  EXPECT_EQ(list.size(), 1u);
  // Text and font name are read back from the list's own storage by way of the sprite.
  EXPECT_EQ(list.Text(list.sprites()[0]).size(), big.size());
  EXPECT_EQ(list.FontName(list.sprites()[0]), "Arial");
}

TEST(HitTest, CentreOverlapFindsEachLiveOwnerOnce) {
  TDrawList list;
  TSpriteMetrics metrics;
  // Only pattern 7 has a known size, 20 x 10. Any other pattern reports no size.
  metrics.patternSize = [](int32_t p, int32_t& w, int32_t& h) {
    if (p != 7) return false;
    w = 20;
    h = 10;
    return true;
  };
  TSprite pattern = At(100, 100, 0, 8);
  pattern.kind = TSpriteKind::Pattern;
  pattern.pattern = 7; // bounds (90, 95, 110, 105)
  list.Add(pattern);
  list.Add(At(95, 95, 5, 8));   // the same owner again: (95, 95, 105, 105)
  list.Add(At(300, 300, 0, 16)); // far away
  TSprite missing = pattern;
  missing.pattern = 99; // no such pattern: (100, 100, 101, 101)
  missing.owner = {24, 1};
  list.Add(missing);
  list.Add(At(0, 0, 0, 0)); // no owner

  struct Case {
    int32_t x, y;
    std::vector<uint32_t> owners;
  } cases[] = {
      {100, 100, {8}},  // inside both sprites of owner 8; owner 24's 1 x 1 has half size 0
      {91, 99, {8}},    // the pattern's left part only
      {89, 99, {}},     // left of it
      {305, 305, {16}},
      {5, 5, {}},       // the sprite without an owner
  };
  // Every owner counts as alive here, so only geometry decides the results.
  auto alive = [](const TOwner&) { return true; };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    // Each query is a 1 x 1 rectangle at the case's point. The owners come back with duplicates
    // removed, in the order checked.
    for (const TOwner& o : HitTest(list, {c.x, c.y, c.x + 1, c.y + 1}, metrics, alive)) got.push_back(o.id);
    EXPECT_EQ(got, c.owners) << c.x << "," << c.y;
  }
  // An owner freed since the frame placed its sprite is never handed out.
  auto onlySixteen = [](const TOwner& o) { return o.id == 16; };
  // Owner 8's sprites cover the point, but the liveness check rejects that owner, so the result is
  // empty.
  EXPECT_TRUE(HitTest(list, {100, 100, 101, 101}, metrics, onlySixteen).empty());
}

TEST(HitTest, FarApartRectanglesDoNotOverflow) {
  // The first rectangle is wider than int32 can hold as a difference (INT_MAX - INT_MIN). It must
  // still be found to overlap.
  EXPECT_TRUE(RectsOverlap({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 1, 1}));
  EXPECT_FALSE(RectsOverlap({-10, -10, -5, -5}, {INT_MAX - 1, 0, INT_MAX, 1}));
}

TEST(PatternPlacement, CentresTruncatedAndFlippedScaledKeepsItsWidth) {
  TSprite s;
  s.x = -3;
  s.y = 4;
  // A 5 x 3 pattern is centred on (-3, 4) with halves truncated: the corner is at -3 - 5/2 = -5
  // and 4 - 3/2 = 3.
  TPatternPlacement p = PlacePattern(s, 5, 3); // corner (-3 - 2, 4 - 1)
  EXPECT_FLOAT_EQ(p.cx - p.drawWidth / 2, -5);
  EXPECT_FLOAT_EQ(p.cy - p.drawHeight / 2, 3);

  s.scaleX = 1.5f;
  s.scaleY = 0.5f;
  // For transformed patterns, x2 carries the angle in degrees.
  s.x2 = 90;
  TPatternPlacement plain = PlaceTransformedPattern(s, 5, 5);
  s.flip = true;
  TPatternPlacement mirrored = PlaceTransformedPattern(s, 5, 5);
  EXPECT_FLOAT_EQ(plain.drawWidth, 8);  // 7.5 rounds to 8
  EXPECT_FLOAT_EQ(mirrored.drawWidth, -8); // not -7: the mirror loses no column
  // A height of 5 x 0.5 = 2.5 rounds to 3.
  EXPECT_FLOAT_EQ(plain.drawHeight, 3);
  EXPECT_NEAR(plain.angle, 64 * 2 * 3.14159265 / 256, 1e-5); // 90 degrees: 64 of 256
}

// ---- natives

class SpriteNatives : public ::testing::Test {
protected:
  // The draw list and sprite state are global. Natives place sprites only while drawingFrame is
  // set, so it is turned on for every test and off again in TearDown.
  void SetUp() override {
    Screen().drawList.Clear();
    SpriteState() = TSpriteState();
    Scheduler().drawingFrame = true;
  }
  void TearDown() override {
    Scheduler().drawingFrame = false;
    Screen().drawList.Clear();
    SpriteState() = TSpriteState();
  }
  // Looks the native up by name across the sprite, drawing-object and window tables. An unknown
  // name fails the test but still returns a value, from the first sprite native called with no
  // arguments.
  const TValue& Call(const char* name, std::initializer_list<TValue> args) {
    for (size_t i = 0; i < natives::kSpriteNativeCount; ++i)
      if (std::string(natives::kSpriteNatives[i].name) == name) return frame.Call(natives::kSpriteNatives[i].body, NullValue(), args);
    for (size_t i = 0; i < natives::kDrawingObjectNativeCount; ++i)
      if (std::string(natives::kDrawingObjectNatives[i].name) == name) return frame.Call(natives::kDrawingObjectNatives[i].body, NullValue(), args);
    for (size_t i = 0; i < natives::kWindowNativeCount; ++i)
      if (std::string(natives::kWindowNatives[i].name) == name) return frame.Call(natives::kWindowNatives[i].body, NullValue(), args);
    ADD_FAILURE() << name;
    return frame.Call(natives::kSpriteNatives[0].body, NullValue(), {});
  }
  const std::vector<TSprite>& Sprites() { return Screen().drawList.sprites(); }
  TNativeFrame frame;
};

TEST_F(SpriteNatives, PlaceOnlyInTheDrawingFrameWithEnoughArguments) {
  // Outside the drawing frame, even calls with all their arguments place nothing.
  Scheduler().drawingFrame = false;
  Call("native_set", {IntValue(0), IntValue(1), IntValue(2), IntValue(3)});
  Call("native_drawLine", {IntValue(0), IntValue(1), IntValue(2), IntValue(3)});
  EXPECT_TRUE(Sprites().empty());
  Scheduler().drawingFrame = true;
  // native_set with three arguments and _n_drawDxSprite with seven are both too short, so neither
  // places a sprite.
  Call("native_set", {IntValue(0), IntValue(1), IntValue(2)});
  Call("_n_drawDxSprite", {IntValue(1), IntValue(2), IntValue(3), IntValue(0), IntValue(0), IntValue(0), IntValue(255)});
  EXPECT_TRUE(Sprites().empty());
}

TEST_F(SpriteNatives, CameraOffsetMovesEveryKind) {
  // The camera offset is subtracted from x and y: (100, -50).
  Call("setAdjust", {IntValue(100), IntValue(-50)});
  // The sprite lands at 110 - 100 = 10 and 10 + 50 = 60, with pattern 3, flip taken from 1, and
  // depth 4.
  Call("native_set", {IntValue(0), IntValue(110), IntValue(10), IntValue(3), IntValue(1), IntValue(4)});
  Call("native_fillRect", {IntValue(100), IntValue(0), IntValue(120), IntValue(5)});
  Call("_n_setPolygon", {IntValue(1), IntValue(7), IntValue(8)});
  Call("_n_fillPolygon", {IntValue(100), IntValue(0), IntValue(2)});
  ASSERT_EQ(Sprites().size(), 3u);
  // The list is unsorted here, so sprites appear in the order they were placed.
  const TSprite& p = Sprites()[0];
  EXPECT_EQ(std::tuple(p.x, p.y, p.pattern, p.flip, p.z), std::tuple(10, 60, 3, true, 4));
  const TSprite& r = Sprites()[1];
  // White (0xFFFFFF) is the fill colour when none is passed.
  EXPECT_EQ(std::tuple(r.x, r.y, r.x2, r.y2, r.color), std::tuple(0, 50, 20, 55, 0xFFFFFFu));
  const TPoint* points = Screen().drawList.Points(Sprites()[2]);
  // The fill's first two arguments are added to each table point before the camera offset is
  // applied. Entry 0 is (0, 0) after reset, giving 0 + 100 - 100 = 0 and 0 + 0 + 50 = 50. Entry 1
  // gives (7, 58).
  EXPECT_EQ(std::tuple(points[0].x, points[0].y, points[1].x, points[1].y), std::tuple(0, 50, 7, 58));
}

TEST_F(SpriteNatives, TheMouseFindsOnlyOwnersThatAreStillAlive) {
  TRTTI* cls = brova::testing::MakeClass("Ship", {});
  TValue ship = brova::testing::Held(NewInstance(cls));
  TValue rock = brova::testing::Held(NewInstance(cls));
  auto place = [&](const TValue& owner, int32_t x) {
    // The owner is passed as the native's self, so each sprite records which object drew it.
    frame.Call(natives::kSpriteNatives[6].body, owner, {IntValue(x), IntValue(0), IntValue(x + 20), IntValue(20)});
  };
  // Confirms that index 6 really is native_fillRect, since the place lambda calls it by index.
  ASSERT_STREQ(natives::kSpriteNatives[6].name, "native_fillRect");
  place(ship, 0);
  place(rock, 10);
  place(ship, 15);
  // The point (12, 10) lies inside the ship's first rectangle (0..20) and the rock's (10..30), but
  // not the ship's second (15..35). The ship is listed once, before the rock.
  EXPECT_EQ(ObjectsAt(12, 10), (std::vector<TfObject*>{ObjectPtr(ship), ObjectPtr(rock)}));
  EXPECT_TRUE(ObjectsAt(100, 100).empty());
  Release(rock); // freed after it drew: its block may be anyone's next
  EXPECT_EQ(ObjectsAt(12, 10), (std::vector<TfObject*>{ObjectPtr(ship)}));
  Release(ship);
}

TEST_F(SpriteNatives, PolygonTableAndCountLimits) {
  Call("_n_setPolygon", {IntValue(100), IntValue(5), IntValue(5)});
  Call("_n_setPolygon", {IntValue(-1), IntValue(5), IntValue(5)});
  // Indexes 100 and -1 are both outside the table, so every entry stays (0, 0).
  for (const TPoint& p : SpriteState().polygonTable) EXPECT_EQ(std::pair(p.x, p.y), std::pair(0, 0));
  Call("_n_fillPolygon", {IntValue(0), IntValue(0), IntValue(150)});
  Call("_n_fillPolygon", {IntValue(0), IntValue(0), IntValue(0)});
  // The fills with 150 and 0 points leave a single sprite between them, and its pattern field is
  // 99.
  ASSERT_EQ(Sprites().size(), 1u);
  EXPECT_EQ(Sprites()[0].pattern, 99);
}

TEST_F(SpriteNatives, TransformedPatternValuesAreClampedOrSkipped) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t angle, alpha;
    float scaleX;
    bool withScaleY;
    float scaleY;
    bool placed;
    int32_t wantAngle, wantAlpha;
    float wantX, wantY;
  } cases[] = {
      {45, 128, 2.0f, false, 0, true, 45, 128, 2.0f, 2.0f}, // eight arguments: scaleX for both
      {-90, 300, 1.0f, true, 0.5f, true, 270, 255, 1.0f, 0.5f},
      {INT_MIN, -5, 1e30f, true, -1e30f, true, 232, 0, kMaxScale, -kMaxScale},
      {0, 255, inf, false, 0, false, 0, 0, 0, 0},
      {0, 255, 1.0f, true, nan, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Screen().drawList.Clear();
    if (c.withScaleY)
      Call("_n_drawDxSprite", {IntValue(5), IntValue(6), IntValue(1), IntValue(0), IntValue(0),
                               IntValue(c.angle), IntValue(c.alpha), FloatValue(c.scaleX), FloatValue(c.scaleY)});
    else
      Call("_n_drawDxSprite", {IntValue(5), IntValue(6), IntValue(1), IntValue(0), IntValue(0),
                               IntValue(c.angle), IntValue(c.alpha), FloatValue(c.scaleX)});
    ASSERT_EQ(Sprites().size(), c.placed ? 1u : 0u) << c.angle;
    if (!c.placed) continue;
    const TSprite& s = Sprites()[0];
    // x2 holds the normalized angle.
    EXPECT_EQ(s.x2, c.wantAngle);
    EXPECT_EQ(s.alpha, c.wantAlpha);
    EXPECT_FLOAT_EQ(s.scaleX, c.wantX);
    EXPECT_FLOAT_EQ(s.scaleY, c.wantY);
  }
}

TEST_F(SpriteNatives, ShortTextCallsWarnOncePerDistinctTextAndSizesAreClamped) {
  std::vector<std::string> seen;
  // Headless mode sends warnings to the observer. Stderr is captured so the test's output stays
  // quiet.
  platform::SetMessageMode(platform::MessageMode::Headless);
  platform::SetMessageObserver([&](std::string_view t) { seen.emplace_back(t); });
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    Call("native_setText", {IntValue(1), IntValue(2), IntValue(3)});
    Call("native_setText", {IntValue(1), IntValue(2), IntValue(3), IntValue(0xFF)});
  }
  Call("native_setText", {IntValue(1), IntValue(2), IntValue(3), IntValue(0xFF), IntValue(100000)});
  ::testing::internal::GetCapturedStderr();
  platform::SetMessageObserver({});
  // Three frames of each short form produce only one warning per distinct text.
  EXPECT_EQ(seen, (std::vector<std::string>{"SetText...3", "SetText...4"}));
  // Short calls still place their text: six of them plus the full call make seven.
  ASSERT_EQ(Sprites().size(), 7u);
  // With too few arguments the colour defaults to white and the size, held in pattern, to 12. The
  // third argument, 3, becomes the text.
  EXPECT_EQ(std::tuple(Sprites()[0].color, Sprites()[0].pattern), std::tuple(0xFFFFFFu, 12));
  EXPECT_EQ(Screen().drawList.Text(Sprites()[0]), "3");
  // A size of 100000 is clamped to kMaxTextSize.
  EXPECT_EQ(Sprites()[6].pattern, kMaxTextSize);
}

TEST_F(SpriteNatives, PatternSizesWithoutSuchPatternAreZero) {
  // With no size callback installed, the width is 0.
  EXPECT_EQ(ValueToInt(Call("native_getPWidth", {IntValue(12345)})), 0);
  SpriteMetrics().patternSize = [](int32_t p, int32_t& w, int32_t& h) {
    w = 16;
    h = 24;
    return p == 1;
  };
  EXPECT_EQ(ValueToInt(Call("native_getPHeight", {IntValue(1)})), 24);
  // The callback fills w and h even for pattern 2, but it returns false, so the native still
  // reports 0.
  EXPECT_EQ(ValueToInt(Call("native_getPWidth", {IntValue(2)})), 0);
  SpriteMetrics().patternSize = nullptr;
}

TEST_F(SpriteNatives, WindowSizeIsClampedAndDrawModeKeepsUnknownValues) {
  // The screen is global. The fields this test changes are copied back one by one at the end.
  TScreenState saved = Screen();
  std::vector<std::pair<int32_t, int32_t>> resized;
  WindowHost().resize = [&](int32_t w, int32_t h) { resized.push_back({w, h}); };
  struct Case {
    int32_t width, height;
    int32_t wantWidth, wantAreaHeight;
  } cases[] = {{640, 480, 640, 480}, {0, -5, 1, 1}, {INT_MAX, 1000000000, kMaxScreenSide, kMaxScreenSide}};
  for (const Case& c : cases) {
    Call("_n_setSize", {IntValue(c.width), IntValue(c.height), IntValue(0)});
    EXPECT_EQ(Screen().clientWidth, c.wantWidth);
    EXPECT_EQ(Screen().DrawingAreaHeight(), c.wantAreaHeight);
    EXPECT_EQ(Screen().clientHeight, c.wantAreaHeight + kStatusBarHeight);
  }
  // The size is unchanged, so no fourth resize is recorded, but the third argument still turns on
  // user resizing.
  Call("_n_setSize", {IntValue(kMaxScreenSide), IntValue(kMaxScreenSide), IntValue(1)}); // no change
  EXPECT_EQ(resized.size(), 3u);
  EXPECT_TRUE(Screen().userResizable);
  Call("_n_setDrawMode", {IntValue(3)});
  // Mode 3 selects C. Mode 4 is unknown and leaves C in place.
  Call("_n_setDrawMode", {IntValue(4)});
  EXPECT_EQ(Screen().drawMethod, TDrawMethod::C);
  WindowHost().resize = nullptr;
  Screen().clientWidth = saved.clientWidth;
  Screen().clientHeight = saved.clientHeight;
  Screen().userResizable = saved.userResizable;
  Screen().drawMethod = saved.drawMethod;
}

TEST(ScreenState, FullScreenOffsetsAndUserResizeRules) {
  TScreenState s;
  s.displayWidth = 800;
  s.displayHeight = 600;
  CentreOnDisplay(s, 560, 381);
  // (800 - 560) / 2 = 120, and (600 - 381) / 2 = 109.5, truncated to 109.
  EXPECT_EQ(std::pair(s.offsetX, s.offsetY), std::pair(120, 109));
  CentreOnDisplay(s, 1001, 700); // larger than the display: negative, truncated toward zero
  EXPECT_EQ(std::pair(s.offsetX, s.offsetY), std::pair(-100, -50));

  s.userResizable = true;
  EXPECT_EQ(OnUserResize(s, 700, 519), (TSize{700, 519}));
  // With the status bar shown, a 519-high client leaves 519 - 19 = 500 for drawing.
  EXPECT_EQ(s.DrawingAreaHeight(), 500);
  s.resizeGuard = true; // the window's own resize: ignored
  EXPECT_EQ(OnUserResize(s, 10, 10), (TSize{700, 519}));
  s.statusBarVisible = false;
  s.SetDrawingAreaHeight(381);
  // Without the status bar, the client height is the drawing area alone.
  EXPECT_EQ(s.clientHeight, 381);
}

TEST(ScreenState, LayoutGivesTheGameItsDrawingAreaInFullScreenToo) {
  // Started in full screen the window has the display's size, which is not the game's; the
  // globals were left unset and the picture was centred as if it were 0 x 0.
  THeapCell width, height;
  // Only the two screen-size globals resolve, each to its own cell. Any other name resolves to
  // null.
  SetGlobalResolver([&](std::string_view name) -> TValue* {
    return name == "$screenWidth" ? &width.value() : name == "$screenHeight" ? &height.value() : nullptr;
  });
  for (bool fullScreen : {false, true}) {
    TScreenState s;
    s.fullScreen = fullScreen;
    // Both are zeroed before each layout, so the checks below can only pass if LayOutScreen writes
    // them in both modes.
    width.value() = IntValue(0);
    height.value() = IntValue(0);
    LayOutScreen(s);
    EXPECT_EQ(ValueToInt(width.value()), 560) << fullScreen;
    EXPECT_EQ(ValueToInt(height.value()), 381) << fullScreen;
  }
  SetGlobalResolver({});
}

TEST(ScreenState, ActivityIndicatorBlinksInTheCornerOnlyOnceForced) {
  TScreenState s;
  uint32_t color = 0;
  TRect rect;
  // When not forced and not already running, no step is taken.
  EXPECT_FALSE(NextActivityStep(s, false, color, rect));
  ASSERT_TRUE(NextActivityStep(s, true, color, rect));
  EXPECT_EQ(color, 0x11FF11u);
  // The rectangle lies below the 381-high drawing area, inside the status bar's rows (381 to 400).
  EXPECT_EQ(rect, (TRect{536, 384, 552, 392}));
  // Once started, a step runs without being forced, now in the dim colour.
  ASSERT_TRUE(NextActivityStep(s, false, color, rect));
  EXPECT_EQ(color, 0x001100u);
  s.indicatorCount = 1000;
  NextActivityStep(s, false, color, rect);
  // The count wraps modulo 8: 1001 & 7 = 1.
  EXPECT_EQ(s.indicatorCount, 1001 & 7);
}

} // namespace
} // namespace brova::screen
