// The player's window on this host: the drawing area (a canvas of the game's size) shown at
// a whole scale above the status bar, or centred on the display in full screen with margins
// in the background colour. Headless runs never open one; their canvas is a surface in memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/canvas.h"

namespace brova::platform {

// True when a window can be shown: a display is named in the environment and the video
// system starts.
bool HasDisplay();

// What the window tells its owner; each may be empty.
struct THostWindowEvents {
  std::function<void(int32_t clientWidth, int32_t clientHeight)> resized; // by the user
  std::function<void(int32_t x, int32_t y)> moved;
  std::function<void()> exposed;
  std::function<void()> toggleFullScreen; // Alt+Enter
};
THostWindowEvents& HostWindowEvents();

// The largest magnification up to `scale` at which a client area of clientWidth x
// clientHeight game pixels fits the display's usable area (1 at least; `scale` when the
// display cannot be asked).
int32_t FittingScale(int32_t clientWidth, int32_t clientHeight, int32_t scale);
// Opens the window with a client area of clientWidth x clientHeight game pixels magnified by
// `scale`, or filling the display. False when it cannot be made.
bool OpenHostWindow(const std::string& caption, int32_t clientWidth, int32_t clientHeight,
                    int32_t scale, bool fullScreen);
void CloseHostWindow();
bool HostWindowOpen();
// Raises the window and gives it the keyboard.
void FocusHostWindow();
void SetHostWindowCaption(const std::string& caption);
void SetHostWindowClientSize(int32_t clientWidth, int32_t clientHeight);
void SetHostWindowPosition(int32_t x, int32_t y);
void GetHostWindowPosition(int32_t& x, int32_t& y);
// The window's place and outer size on the desktop; false when none is open.
bool GetHostWindowFrame(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
void SetHostFullScreen(bool on);
// The size the window shows its picture in (the whole display in full screen); the first
// display's size when no window is open.
void GetHostOutputSize(int32_t& width, int32_t& height);

// Handles the pending window events; false once the user closed the window.
bool PumpHostEvents();

// The canvas of the drawing area at this size: the window's when it is open, else one in
// memory. Null when it cannot be made at that size.
TCanvas* HostCanvas(int32_t width, int32_t height);
// Frees the canvas (and its textures) at exit.
void ReleaseHostCanvas();

struct TPresentation {
  uint32_t background = 0;  // 0x00BBGGRR of the margins in full screen
  bool statusBar = true;    // the 19-pixel bar below the drawing area
  int32_t statusBarHeight = 19;
  bool fullScreen = false;
  int32_t offsetX = 0, offsetY = 0; // the picture's corner on the display in full screen
};
// Shows the canvas in the window (nothing headless).
void PresentHostWindow(const TPresentation& how);

} // namespace brova::platform
