/*
 * Holds the single screen model and keeps its sizes in step with the script globals $screenWidth,
 * $screenHeight, $windowX, $windowY and $fullScreen. Sides asked for by scripts are clamped to
 * 1..4096. Heights are compared and published as the drawing area: the client height less the
 * status bar when it is shown. Pause and resume run frame-manager snippets only when the paused
 * state changes.
 */
#include "screen/screen_state.h"

#include <algorithm>

#include "compiler/snippet_evaluation.h"
#include "runtime/globals.h"

namespace brova::screen {
namespace {

int32_t GlobalInt(const char* name) {
  const TValue* slot = GlobalSlot(name);
  // A missing global reads as 0, which ClampScreenSide then raises to 1 where it gives a side.
  return slot ? ValueToInt(*slot) : 0;
}

} // namespace

TScreenState& Screen() {
  static TScreenState state;
  return state;
}

int32_t ClampScreenSide(int32_t side) { return std::clamp(side, kMinScreenSide, kMaxScreenSide); }

uint32_t BackgroundColor(const TScreenState& s, bool systemReady) {
  if (s.pageLoading || !systemReady) return kWhite;
  return static_cast<uint32_t>(GlobalInt("$bgcolor")) & 0xFFFFFF;
}

void CentreOnDisplay(TScreenState& s, int32_t gameWidth, int32_t gameHeight) {
  // The difference is taken in 64 bits. For example, a display 1920 wide and a game 560 wide give
  // an offset of 680; a game 2000 wide gives -40.
  s.offsetX = static_cast<int32_t>((int64_t(s.displayWidth) - gameWidth) / 2);
  s.offsetY = static_cast<int32_t>((int64_t(s.displayHeight) - gameHeight) / 2);
}

void PublishScreenSize(const TScreenState& s) {
  SetGlobal("$screenWidth", IntValue(s.clientWidth));
  SetGlobal("$screenHeight", IntValue(s.DrawingAreaHeight()));
}

void LayOutScreen(TScreenState& s) {
  // In full screen the window is the display's size and says nothing of the game's.
  if (s.fullScreen) PublishScreenSize(s);
  else OnUserResize(s, s.clientWidth, s.clientHeight);
}

TSize OnUserResize(TScreenState& s, int32_t clientWidth, int32_t clientHeight) {
  // While resizeGuard is set or in full screen, the user's size is ignored and the current size is
  // returned, so the window keeps it.
  if (s.resizeGuard || s.fullScreen) return {s.clientWidth, s.clientHeight};
  if (s.userResizable) {
    s.clientWidth = clientWidth;
    s.clientHeight = clientHeight;
    PublishScreenSize(s);
  } else {
    // When the window is not resizable, it is sent back to the globals' size, clamped.
    s.clientWidth = ClampScreenSide(GlobalInt("$screenWidth"));
    s.SetDrawingAreaHeight(ClampScreenSide(GlobalInt("$screenHeight")));
  }
  return {s.clientWidth, s.clientHeight};
}

bool SetScreenSize(TScreenState& s, int32_t width, int32_t height, bool resizable) {
  s.userResizable = resizable;
  width = ClampScreenSide(width);
  height = ClampScreenSide(height);
  bool changed = false;
  if (s.clientWidth != width) {
    s.clientWidth = width;
    changed = true;
  }
  // The drawing-area height is compared, not the client height, so the status bar's rows never
  // count as a change.
  if (s.DrawingAreaHeight() != height) {
    s.SetDrawingAreaHeight(height);
    changed = true;
  }
  if (changed) PublishScreenSize(s);
  return changed;
}

bool NextActivityStep(TScreenState& s, bool force, uint32_t& color, TRect& rect) {
  if (!force && !s.activityOn) return false;
  s.activityOn = true;
  // Past 1000 the counter keeps only its low three bits, which keeps its parity: 1001 becomes 1
  // and stays odd. The colour alternates with parity, and the indicator is 16 by 8 pixels, 8
  // pixels in from the bottom-right corner.
  if (++s.indicatorCount > 1000) s.indicatorCount &= 7;
  color = (s.indicatorCount & 1) ? 0x11FF11 : 0x001100;
  int32_t right = s.clientWidth, bottom = s.clientHeight;
  rect = {right - 24, bottom - 16, right - 8, bottom - 8};
  return true;
}

void PublishWindowPosition(const TScreenState& s) {
  SetGlobal("$windowX", IntValue(s.windowX));
  SetGlobal("$windowY", IntValue(s.windowY));
}

void PublishFirstPaint(const TScreenState& s) {
  PublishWindowPosition(s);
  SetGlobal("$fullScreen", IntValue(s.fullScreen ? 1 : 0));
}

bool PauseNotify(TScreenState& s) {
  // Nothing runs in design mode or while a pause is already pending, so the doPause snippet is
  // evaluated once per pause.
  if (s.designMode || s.paused) return false;
  s.paused = true;
  EvalSnippet("if($frameManager) $frameManager.doPause();");
  return true;
}

bool ResumeNotify(TScreenState& s) {
  if (s.designMode || !s.paused) return false;
  s.paused = false;
  EvalSnippet("if($frameManager) $frameManager.doPauseEnd();");
  return true;
}

} // namespace brova::screen
