/*
 * Drives the screen window. DrawAll clears a host canvas sized to the client width and
 * drawing-area height, draws the shared draw list with the installed pattern list, then presents
 * it using the background, status bar, full-screen state and offsets kept in the shared screen
 * state. The window event handlers update that same state and redraw through DrawAll. ShowActivity
 * draws onto the canvas outside the pass and presents at once. ObjectsAt hit-tests the list that
 * was last drawn, and SaveScreenshot reads the canvas back.
 */
#include "screen/screen_window.h"

#include "natives/object_natives.h"
#include "platform/host_window.h"
#include "platform/picture_file.h"
#include "resources/boot.h"
#include "runtime/frame_scheduler.h"
#include "runtime/globals.h"
#include "screen/draw_pass.h"
#include "screen/screen_state.h"
#include "screen/sprite_natives.h"
#include "tools/load_profiler.h"

namespace brova::screen {
namespace {

// Null until SetScreenPatterns installs a list; DrawAll hands it to DrawSpriteList as it stands.
const TPatternList* g_patterns = nullptr;

int32_t GlobalInt(const char* name) {
  const TValue* slot = GlobalSlot(name);
  return slot ? ValueToInt(*slot) : 0;
}

// Both sides go through ClampScreenSide, and the height is the drawing area's, not the whole
// client height; every caller treats a null canvas as nothing to do.
platform::TCanvas* Canvas(const TScreenState& s) {
  return platform::HostCanvas(ClampScreenSide(s.clientWidth), ClampScreenSide(s.DrawingAreaHeight()));
}

void Present(const TScreenState& s, bool ready) {
  platform::TPresentation how;
  how.background = BackgroundColor(s, ready);
  how.statusBar = s.statusBarVisible;
  how.statusBarHeight = kStatusBarHeight;
  how.fullScreen = s.fullScreen;
  how.offsetX = s.offsetX;
  how.offsetY = s.offsetY;
  platform::PresentHostWindow(how);
}

} // namespace

void SetScreenPatterns(const TPatternList* patterns) { g_patterns = patterns; }
const TPatternList* ScreenPatterns() { return g_patterns; }

void DrawAll() {
  TScreenState& s = Screen();
  platform::TCanvas* canvas = Canvas(s);
  if (!canvas) return;
  bool ready = BootState().systemReady;
  // In full screen the game area is centred on the host output. Once the system is ready its size
  // comes from $screenWidth and $screenHeight; before that it comes from the client width and
  // drawing-area height.
  if (s.fullScreen) {
    platform::GetHostOutputSize(s.displayWidth, s.displayHeight);
    int32_t gameWidth = ready ? GlobalInt("$screenWidth") : s.clientWidth;
    int32_t gameHeight = ready ? GlobalInt("$screenHeight") : s.DrawingAreaHeight();
    CentreOnDisplay(s, gameWidth, gameHeight);
    ++s.borderCounter;
  }
  {
    // The braces close each profile section before the next stage starts; the present section
    // lasts to the end of the function.
    TProfileSection clear(kTpDrawPass3);
    canvas->Clear(BackgroundColor(s, ready));
  }
  {
    TProfileSection sprites(kTpDrawPass1);
    DrawSpriteList(s.drawList, *canvas, g_patterns);
  }
  TProfileSection present(kTpDrawPass2);
  Present(s, ready);
}

void ClearDrawList() { Screen().drawList.Clear(); }

void ShowActivity(bool force) {
  TScreenState& s = Screen();
  uint32_t color = 0;
  TRect mark;
  if (!NextActivityStep(s, force, color, mark)) return;
  platform::TCanvas* canvas = Canvas(s);
  if (!canvas) return;
  // The mark is placed in the client area, whose lower part is the status bar.
  int32_t lift = s.statusBarVisible ? kStatusBarHeight : 0;
  // The mark is raised by kStatusBarHeight only while the status bar shows, so a mark at top 500
  // is filled at 500 - kStatusBarHeight.
  canvas->FillRect(mark.left, mark.top - lift, mark.right, mark.bottom - lift, color);
  Present(s, BootState().systemReady);
}

void OnWindowResized(int32_t clientWidth, int32_t clientHeight) {
  TScreenState& s = Screen();
  if (!BootState().systemReady) return;
  // The player's status bar lies below the drawing area inside the client area.
  TSize want = OnUserResize(s, clientWidth, clientHeight);
  // resizeGuard is true only while the host call that applies the wanted size runs.
  if (want != TSize{clientWidth, clientHeight}) {
    s.resizeGuard = true;
    platform::SetHostWindowClientSize(want.width, want.height);
    s.resizeGuard = false;
  }
  if (s.designMode) DrawAll();
}

void OnWindowMoved(int32_t x, int32_t y) {
  TScreenState& s = Screen();
  s.windowX = x;
  s.windowY = y;
  if (BootState().systemReady) PublishWindowPosition(s);
}

void OnWindowExposed() {
  const TValue* seamless = GlobalSlot("$_seamLessLoad");
  // On a ready system during a seamless load, a paint is ignored so the last picture stays.
  // Otherwise the scheduler's drawing is re-enabled before the pass.
  if (BootState().systemReady && seamless && IsTruthy(*seamless)) return;
  Scheduler().drawingDisabled = false;
  DrawAll();
}

void ToggleFullScreen() {
  TScreenState& s = Screen();
  // The flag flips first so the host, the $fullScreen global (1 or 0) and the following DrawAll
  // all see the new mode.
  s.fullScreen = !s.fullScreen;
  platform::SetHostFullScreen(s.fullScreen);
  SetGlobal("$fullScreen", IntValue(s.fullScreen ? 1 : 0));
  DrawAll();
}

std::vector<TfObject*> ObjectsAt(int32_t x, int32_t y) {
  // An owner counts as alive when its id still resolves to an object with a positive reference
  // count and the class recorded when the sprite was drawn.
  auto alive = [](const TOwner& owner) {
    TfObject* obj = brova::natives::ObjectFromId(owner.id);
    return obj && obj->refCount > 0 && obj->cls == owner.cls;
  };
  std::vector<TfObject*> objects;
  // The hit rectangle is the single pixel from (x, y) to (x + 1, y + 1); each owner returned is
  // resolved again by id.
  for (const TOwner& owner : HitTest(Screen().drawList, {x, y, x + 1, y + 1}, SpriteMetrics(), alive))
    objects.push_back(brova::natives::ObjectFromId(owner.id));
  return objects;
}

bool SaveScreenshot(const std::string& path, std::string& error) {
  TScreenState& s = Screen();
  platform::TCanvas* canvas = Canvas(s);
  if (!canvas) {
    error = "the drawing area cannot be made";
    return false;
  }
  platform::TPicture picture;
  picture.width = canvas->width();
  picture.height = canvas->height();
  if (!canvas->ReadPixels(picture.pixels)) {
    error = "the drawing area cannot be read";
    return false;
  }
  return platform::SavePngFile(path, picture, error);
}

} // namespace brova::screen
