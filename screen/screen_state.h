// The screen window's model: its sizes, flags and the rules that tie them to the script
// globals. No display is needed: the host window (platform/) follows what this decides.
#pragma once
#include <cstdint>

#include "screen/draw_list.h"

namespace brova::screen {

inline constexpr int32_t kDefaultClientWidth = 560;
inline constexpr int32_t kDefaultClientHeight = 400;
inline constexpr int32_t kStatusBarHeight = 19;
// The largest drawing area a script may ask for: larger sizes are clamped, so a typo cannot
// make the player allocate gigabytes of surface.
inline constexpr int32_t kMaxScreenSide = 4096;
inline constexpr int32_t kMinScreenSide = 1;
inline constexpr uint32_t kWhite = 0xFFFFFF;

enum class TDrawMethod : uint8_t { A = 1, B = 2, C = 3 };

struct TScreenState {
  int32_t clientWidth = kDefaultClientWidth;
  int32_t clientHeight = kDefaultClientHeight;
  bool statusBarVisible = true;
  bool userResizable = true;
  bool resizeGuard = false;
  bool fullScreen = false;
  int32_t scale = 1; // whole magnification of the window (--scale)
  int32_t windowX = 0, windowY = 0;
  TDrawMethod drawMethod = TDrawMethod::A;

  bool designMode = true;   // a page is open for design, or none is running yet
  bool pageLoading = false; // from the first paint until the first page is loaded, and per load
  bool paused = false;      // a pause notification is pending its end
  bool activityOn = false;
  int32_t indicatorCount = 0;
  int32_t borderCounter = 0;

  // Full screen: the display's size and where the picture's top-left corner lies on it.
  int32_t displayWidth = 0, displayHeight = 0;
  int32_t offsetX = 0, offsetY = 0;

  TDrawList drawList;

  int32_t DrawingAreaHeight() const {
    return clientHeight - (statusBarVisible ? kStatusBarHeight : 0);
  }
  void SetDrawingAreaHeight(int32_t h) {
    clientHeight = h + (statusBarVisible ? kStatusBarHeight : 0);
  }
};

TScreenState& Screen();

// A side asked for by a script, clamped to what a surface may have.
int32_t ClampScreenSide(int32_t side);

// The background of a drawing pass: white while a page loads or the system is not ready,
// else $bgcolor.
uint32_t BackgroundColor(const TScreenState& s, bool systemReady);

// Full screen: centres a picture of the game's size ($screenWidth x $screenHeight) on the
// display; offsets truncate toward zero and are negative when the picture is larger.
void CentreOnDisplay(TScreenState& s, int32_t gameWidth, int32_t gameHeight);

// The window was resized to a client size by the user: with userResizable the globals follow
// the window; otherwise the window should go back to the size the globals give. Returns the
// client size the window should have.
struct TSize {
  int32_t width = 0, height = 0;
  bool operator==(const TSize&) const = default;
};
TSize OnUserResize(TScreenState& s, int32_t clientWidth, int32_t clientHeight);

// $screenWidth and $screenHeight := the drawing area's size.
void PublishScreenSize(const TScreenState& s);
// Once the system is ready: the globals get the drawing area's size, in full screen too
// (where the user cannot resize, so the resize rules do not apply).
void LayOutScreen(TScreenState& s);

// `Window._n_setSize`: the client width and drawing-area height (clamped); returns whether
// the window must change.
bool SetScreenSize(TScreenState& s, int32_t width, int32_t height, bool resizable);

// The activity indicator's next step: its colour (0x00BBGGRR) and rectangle in the client
// area; false when it is not to be shown.
bool NextActivityStep(TScreenState& s, bool force, uint32_t& color, TRect& rect);

// The first paint's globals ($windowX, $windowY, $fullScreen) and each later window move's.
void PublishWindowPosition(const TScreenState& s);
void PublishFirstPaint(const TScreenState& s);

// Pause and resume notifications from the frame scheduler: the frame manager's doPause and
// doPauseEnd, run once per change (never in design mode). True when something changed, so
// the caller redraws.
bool PauseNotify(TScreenState& s);
bool ResumeNotify(TScreenState& s);

} // namespace brova::screen
