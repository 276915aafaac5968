/*
 * Holds the natives that record sprites for the current frame, keep the camera offset, font and
 * polygon table, answer size queries, and forward window size and position requests. Each sprite
 * native reads numbered arguments and builds a TSprite through Placed, which subtracts the camera
 * offset and records the calling object as owner. It then adds the sprite to the shared screen
 * draw list, but only while the scheduler is inside a drawing frame. Size queries go through the
 * optional SpriteMetrics callbacks, and window changes through the optional WindowHost callbacks.
 */
#include "screen/sprite_natives.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>

#include "platform/message_sink.h"
#include "runtime/frame_scheduler.h"
#include "screen/screen_menu.h"
#include "screen/screen_state.h"

namespace brova::screen {

using brova::natives::Arg;

// Function-local statics: each accessor hands out one process-wide object, built on first use.
TSpriteState& SpriteState() {
  static TSpriteState state;
  return state;
}

TSpriteMetrics& SpriteMetrics() {
  static TSpriteMetrics metrics;
  return metrics;
}

TWindowHost& WindowHost() {
  static TWindowHost host;
  return host;
}

void ShowMessageOnce(std::string_view text) {
  // Shown texts are remembered for the life of the process; the transparent comparator lets a
  // string_view be looked up directly.
  static std::set<std::string, std::less<>> shown;
  if (shown.find(text) != shown.end()) return;
  shown.emplace(text);
  platform::ShowMessage(text);
}

// Adding 360 after the first remainder makes negative remainders positive: -90 % 360 is -90, plus
// 360 is 270, and 270 % 360 stays 270. 450 gives 90.
int32_t ReduceAngle(int64_t degrees) { return static_cast<int32_t>(((degrees % 360) + 360) % 360); }

namespace natives {
namespace {

int32_t IntArg(TValue* result, int32_t argc, int32_t i, int32_t fallback) {
  return argc >= i ? ValueToInt(Arg(result, i)) : fallback;
}

// The sprite with the calling object as its owner, at (x, y) less the camera offset.
TSprite Placed(TValue* result, TSpriteKind kind, int32_t x, int32_t y) {
  TSprite s;
  s.kind = kind;
  const TSpriteState& st = SpriteState();
  s.x = static_cast<int32_t>(int64_t(x) - st.adjustX);
  s.y = static_cast<int32_t>(int64_t(y) - st.adjustY);
  // Only a result that holds an object gets an owner; ObjectsAt later checks the id and class kept
  // here.
  if (TfObject* owner = ObjectOf(*result)) s.owner = {ObjectId(owner), owner->cls};
  return s;
}

bool Drawing() { return Scheduler().drawingFrame; }

void SpriteInit(TValue* result, int32_t, int32_t) { SetInt(*result, 1); }
void SpriteNothing(TValue*, int32_t, int32_t) {}

void SpriteSet(TValue* result, int32_t argc, int32_t) {
  if (argc < 4 || !Drawing()) return;
  // Arguments 2 and 3 are x and y and argument 4 is the pattern; argument 1 is not read. Only a
  // value of exactly 1 sets flip.
  TSprite s = Placed(result, TSpriteKind::Pattern, ValueToInt(Arg(result, 2)), ValueToInt(Arg(result, 3)));
  s.pattern = ValueToInt(Arg(result, 4));
  s.flip = IntArg(result, argc, 5, 0) == 1;
  s.z = IntArg(result, argc, 6, 0);
  Screen().drawList.Add(s);
}

void SpriteSetText(TValue* result, int32_t argc, int32_t) {
  if (!Drawing()) return;
  // Fewer than five arguments shows a one-time message, but three or four still draw with colour
  // 0xFFFFFF and size 12; fewer than three draw nothing.
  if (argc < 5) ShowMessageOnce("SetText..." + std::to_string(argc));
  if (argc < 3) return;
  TSprite s = Placed(result, TSpriteKind::Text, ValueToInt(Arg(result, 1)), ValueToInt(Arg(result, 2)));
  s.color = static_cast<uint32_t>(IntArg(result, argc, 4, 0xFFFFFF));
  // The text size is kept in the pattern field and clamped: 0 becomes 1, and 1000 becomes
  // kMaxTextSize.
  s.pattern = std::clamp(IntArg(result, argc, 5, 12), 1, kMaxTextSize);
  s.z = IntArg(result, argc, 6, 0);
  const TSpriteState& st = SpriteState();
  // Font name and style come from the last setFont call, not from this call's arguments.
  s.fontStyle = st.currentFontStyle;
  Screen().drawList.AddText(s, ValueToText(Arg(result, 3)), st.currentFontName);
}

void SpriteSetFont(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  TSpriteState& st = SpriteState();
  st.currentFontName = ValueToText(Arg(result, 1));
  // The style is rebuilt from zero on each call, so a flag that is left out is cleared.
  st.currentFontStyle = 0;
  if (argc >= 2 && IsTruthy(Arg(result, 2))) st.currentFontStyle |= kBold;
  if (argc >= 3 && IsTruthy(Arg(result, 3))) st.currentFontStyle |= kItalic;
  if (argc >= 4 && IsTruthy(Arg(result, 4))) st.currentFontStyle |= kUnderline;
}

void SpriteTextExtent(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  const TSpriteState& st = SpriteState();
  int32_t size = std::clamp(ValueToInt(Arg(result, 3)), 1, kMaxTextSize);
  std::pair<int32_t, int32_t> extent{0, 0};
  if (const auto& measure = SpriteMetrics().textSize)
    extent = measure(ValueToText(Arg(result, 2)), st.currentFontName, st.currentFontStyle, size);
  // A truthy first argument returns the height, otherwise the width; both are 0 when no text
  // measure is installed.
  SetInt(*result, IsTruthy(Arg(result, 1)) ? extent.second : extent.first);
}

// Shared by lines and rectangles. Both corners are shifted by the camera offset, the colour
// defaults to 0xFFFFFF and z defaults to 0.
void AddTwoCornerSprite(TValue* result, int32_t argc, TSpriteKind kind) {
  if (argc < 4 || !Drawing()) return;
  TSprite s = Placed(result, kind, ValueToInt(Arg(result, 1)), ValueToInt(Arg(result, 2)));
  const TSpriteState& st = SpriteState();
  s.x2 = static_cast<int32_t>(int64_t(ValueToInt(Arg(result, 3))) - st.adjustX);
  s.y2 = static_cast<int32_t>(int64_t(ValueToInt(Arg(result, 4))) - st.adjustY);
  s.color = static_cast<uint32_t>(IntArg(result, argc, 5, 0xFFFFFF));
  s.z = IntArg(result, argc, 6, 0);
  Screen().drawList.Add(s);
}

void SpriteDrawLine(TValue* result, int32_t argc, int32_t) { AddTwoCornerSprite(result, argc, TSpriteKind::Line); }
void SpriteFillRect(TValue* result, int32_t argc, int32_t) { AddTwoCornerSprite(result, argc, TSpriteKind::Rect); }

void SpriteSetPolygon(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  int32_t index = ValueToInt(Arg(result, 1));
  if (index < 0 || index >= kPolygonTableSize) return;
  // Entries are offsets from the polygon's position; an index outside 0 to kPolygonTableSize - 1
  // is ignored.
  SpriteState().polygonTable[index] = {ValueToInt(Arg(result, 2)), ValueToInt(Arg(result, 3))};
}

void SpriteFillPolygon(TValue* result, int32_t argc, int32_t) {
  if (argc < 3 || !Drawing()) return;
  // The count is capped at kMaxPolygonPoints and must be at least 1. The first count table entries
  // are used in order, so point i is the camera-adjusted (x, y) plus table[i].
  int32_t count = std::min(ValueToInt(Arg(result, 3)), TDrawList::kMaxPolygonPoints);
  if (count < 1) return;
  TSprite s = Placed(result, TSpriteKind::Polygon, ValueToInt(Arg(result, 1)), ValueToInt(Arg(result, 2)));
  s.color = static_cast<uint32_t>(IntArg(result, argc, 4, 0xFFFFFF));
  s.z = IntArg(result, argc, 5, 0);
  TPoint points[TDrawList::kMaxPolygonPoints];
  const TSpriteState& st = SpriteState();
  for (int32_t i = 0; i < count; ++i)
    points[i] = {static_cast<int32_t>(int64_t(s.x) + st.polygonTable[i].x),
                 static_cast<int32_t>(int64_t(s.y) + st.polygonTable[i].y)};
  Screen().drawList.AddPolygon(s, points, count);
}

// A scale factor as drawn: clamped, or false (nothing drawn) for infinities and NaN.
bool ClampScale(float& scale) {
  if (!std::isfinite(scale)) return false;
  scale = std::clamp(scale, -kMaxScale, kMaxScale);
  return true;
}

void SpriteDrawDx(TValue* result, int32_t argc, int32_t) {
  if (argc < 8 || !Drawing()) return;
  TSprite s = Placed(result, TSpriteKind::TransformedPattern, ValueToInt(Arg(result, 1)),
                     ValueToInt(Arg(result, 2)));
  s.pattern = ValueToInt(Arg(result, 3));
  s.flip = ValueToInt(Arg(result, 4)) == 1;
  s.z = ValueToInt(Arg(result, 5));
  // Here x2 holds the angle, not a second corner: -90 is stored as 270.
  s.x2 = ReduceAngle(ValueToInt(Arg(result, 6)));
  s.alpha = static_cast<uint8_t>(std::clamp(ValueToInt(Arg(result, 7)), 0, 255));
  s.scaleX = ValueToFloat(Arg(result, 8));
  // scaleY repeats scaleX when only eight arguments are given.
  s.scaleY = argc >= 9 ? ValueToFloat(Arg(result, 9)) : s.scaleX;
  // A non-finite scale drops the whole sprite; a finite one is clamped, so 100 becomes 64 and -100
  // becomes -64.
  if (!ClampScale(s.scaleX) || !ClampScale(s.scaleY)) return;
  Screen().drawList.Add(s);
}

void PatternSide(TValue* result, int32_t argc, bool height) {
  if (argc < 1) return;
  int32_t w = 0, h = 0;
  const auto& size = SpriteMetrics().patternSize;
  // Both sides are 0 when no pattern-size callback is installed or the callback reports failure.
  if (!size || !size(ValueToInt(Arg(result, 1)), w, h)) w = h = 0;
  SetInt(*result, height ? h : w);
}

void SpriteGetPWidth(TValue* result, int32_t argc, int32_t) { PatternSide(result, argc, false); }
void SpriteGetPHeight(TValue* result, int32_t argc, int32_t) { PatternSide(result, argc, true); }

void ObjectSetAdjust(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  SpriteState().adjustX = ValueToInt(Arg(result, 1));
  SpriteState().adjustY = ValueToInt(Arg(result, 2));
}

void WindowSetSize(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  TScreenState& s = Screen();
  // The host resize callback runs only when SetScreenSize reports a change, and it receives the
  // client size SetScreenSize left in the state.
  if (SetScreenSize(s, ValueToInt(Arg(result, 1)), ValueToInt(Arg(result, 2)), IsTruthy(Arg(result, 3))))
    if (const auto& resize = WindowHost().resize) resize(s.clientWidth, s.clientHeight);
}

void WindowSetPos(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TScreenState& s = Screen();
  int32_t x = ValueToInt(Arg(result, 1)), y = ValueToInt(Arg(result, 2));
  // An unchanged position does nothing; otherwise the state is updated before the optional host
  // move callback runs.
  if (x == s.windowX && y == s.windowY) return;
  s.windowX = x;
  s.windowY = y;
  if (const auto& move = WindowHost().move) move(x, y);
}

void WindowSetDrawMode(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  ChooseDrawMethod(Screen(), ValueToInt(Arg(result, 1)));
}

} // namespace

// The names bound to SpriteNothing accept the call and leave the result untouched.
const TNativeBinding kSpriteNatives[] = {
    {"native_init", SpriteInit},
    {"native_set", SpriteSet},
    {"native_setText", SpriteSetText},
    {"_n_setFont", SpriteSetFont},
    {"native_textExtent", SpriteTextExtent},
    {"native_drawLine", SpriteDrawLine},
    {"native_fillRect", SpriteFillRect},
    {"_n_fillPolygon", SpriteFillPolygon},
    {"_n_setPolygon", SpriteSetPolygon},
    {"native_free", SpriteNothing},
    {"native_getPWidth", SpriteGetPWidth},
    {"native_getPHeight", SpriteGetPHeight},
    {"_n_drawChip", SpriteNothing},
    {"_n_drawMapSprite", SpriteNothing},
    {"_n_drawDxSprite", SpriteDrawDx},
};
const size_t kSpriteNativeCount = std::size(kSpriteNatives);

const TNativeBinding kDrawingObjectNatives[] = {
    {"setAdjust", ObjectSetAdjust},
    {"pset", SpriteNothing},
    {"setMapPat", SpriteNothing},
};
const size_t kDrawingObjectNativeCount = std::size(kDrawingObjectNatives);

const TNativeBinding kWindowNatives[] = {
    {"_n_setSize", WindowSetSize},
    {"_n_setPos", WindowSetPos},
    {"_n_setDrawMode", WindowSetDrawMode},
};
const size_t kWindowNativeCount = std::size(kWindowNatives);

} // namespace natives
} // namespace brova::screen
