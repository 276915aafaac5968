/*
 * Owns the player's single SDL window, its renderer and the canvas games draw on, all held in one
 * process-wide THost. OpenHostWindow creates the window at a whole-pixel scale or over the whole
 * display, plus a renderer with a software fallback, and sets up the overlay. HostCanvas makes or
 * resizes the canvas, and PresentHostWindow copies it into the window each frame. PumpHostEvents
 * passes SDL events to the handlers in HostWindowEvents and drops textures after a device reset.
 */
#include "platform/host_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/splash_window.h"
#include "platform/text_encoding.h"
#include "platform/window_overlay.h"
#include "platform/window_overlay_internal.h"

namespace brova::platform {
namespace {

struct THost {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<TCanvas> canvas;
  // Magnification from 1 to 8, applied to client sizes in windowed mode.
  int32_t scale = 1;
  bool fullScreen = false;
  int32_t clientWidth = 0, clientHeight = 0; // game pixels
  // Where the window stood before going full screen; UncoverDisplay puts it back there.
  int32_t windowedX = SDL_WINDOWPOS_CENTERED, windowedY = SDL_WINDOWPOS_CENTERED;
  TPresentation shown;      // the last presentation, for drawing the overlay again
  Uint64 shownAt = 0;       // its tick
};

THost& Host() {
  static THost host;
  return host;
}

template <class F, class... A>
void Notify(const F& f, A... args) {
  if (f) f(args...);
}

bool DisplayBounds(SDL_Window* window, SDL_Rect& bounds) {
  // A negative display index from SDL is treated as the first display.
  int display = window ? std::max(SDL_GetWindowDisplayIndex(window), 0) : 0;
  return SDL_GetDisplayBounds(display, &bounds) == 0;
}

// Full screen is a borderless window over the whole display, which needs no window manager
// (a full-screen request that none answers would leave the window as it was).
void CoverDisplay(THost& h) {
  SDL_Rect bounds;
  if (!DisplayBounds(h.window, bounds)) return;
  SDL_GetWindowPosition(h.window, &h.windowedX, &h.windowedY);
  SDL_SetWindowBordered(h.window, SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(h.window, SDL_TRUE);
  SDL_SetWindowSize(h.window, bounds.w, bounds.h);
  SDL_SetWindowPosition(h.window, bounds.x, bounds.y);
}

void UncoverDisplay(THost& h) {
  SDL_SetWindowAlwaysOnTop(h.window, SDL_FALSE);
  SDL_SetWindowBordered(h.window, SDL_TRUE);
  // The size is rebuilt from the client size, which SetHostWindowClientSize may change while the
  // window is full screen.
  SDL_SetWindowSize(h.window, h.clientWidth * h.scale, h.clientHeight * h.scale);
  SDL_SetWindowPosition(h.window, h.windowedX, h.windowedY);
}

} // namespace

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Video is not initialised unless the environment names an X or Wayland display.
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

THostWindowEvents& HostWindowEvents() {
  static THostWindowEvents events;
  return events;
}

int32_t FittingScale(int32_t clientWidth, int32_t clientHeight, int32_t scale) {
  SDL_Rect usable;
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayUsableBounds(0, &usable) != 0) return scale;
  while (scale > 1 && (clientWidth * scale > usable.w || clientHeight * scale > usable.h)) --scale;
  return scale;
}

bool OpenHostWindow(const std::string& caption, int32_t clientWidth, int32_t clientHeight,
                    int32_t scale, bool fullScreen) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  THost& h = Host();
  h.scale = std::clamp(scale, 1, 8);
  h.fullScreen = fullScreen;
  h.clientWidth = clientWidth;
  h.clientHeight = clientHeight;
  // Made where it is to be: an X server without a window manager may not move a window
  // that has just been shown.
  SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth * h.scale, clientHeight * h.scale};
  Uint32 flags = SDL_WINDOW_SHOWN;
  // In full screen the display bounds replace the centred placement, and the window starts
  // borderless and on top, as CoverDisplay would make it.
  if (fullScreen && DisplayBounds(nullptr, place)) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  h.window = SDL_CreateWindow(ToDisplayText(caption).c_str(), place.x, place.y, place.w, place.h, flags);
  if (!h.window) return false;
  h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!h.renderer) h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
  if (!h.renderer) return false;
  // Whole-pixel magnification: the picture stays sharp at any scale.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A canvas left from an earlier window belongs to another renderer, so it is dropped and
  // HostCanvas makes a new one.
  h.canvas.reset();
  InitOverlay(h.window, h.renderer);
  return true;
}

void CloseHostWindow() {
  THost& h = Host();
  // The canvas and the overlay go first, because their textures belong to the renderer destroyed
  // next.
  h.canvas.reset();
  ShutdownOverlay();
  if (h.renderer) SDL_DestroyRenderer(h.renderer);
  if (h.window) SDL_DestroyWindow(h.window);
  h.renderer = nullptr;
  h.window = nullptr;
  CloseSplashWindow();
  // Closing the display ends the threads the graphics driver started for it; left running,
  // they race the process's exit (and a leak check's stop of every thread).
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool HostWindowOpen() { return Host().window != nullptr; }

void FocusHostWindow() {
  if (!Host().window) return;
  SDL_RaiseWindow(Host().window);
  // A desktop's window manager answers the raise; without one the keyboard is set directly.
  SDL_SetWindowInputFocus(Host().window);
}

void SetHostWindowCaption(const std::string& caption) {
  if (Host().window) SDL_SetWindowTitle(Host().window, ToDisplayText(caption).c_str());
}

void SetHostWindowClientSize(int32_t clientWidth, int32_t clientHeight) {
  THost& h = Host();
  h.clientWidth = clientWidth;
  h.clientHeight = clientHeight;
  if (h.window && !h.fullScreen) SDL_SetWindowSize(h.window, clientWidth * h.scale, clientHeight * h.scale);
}

void SetHostWindowPosition(int32_t x, int32_t y) {
  if (Host().window) SDL_SetWindowPosition(Host().window, x, y);
}

void GetHostWindowPosition(int32_t& x, int32_t& y) {
  x = y = 0;
  if (Host().window) SDL_GetWindowPosition(Host().window, &x, &y);
}

bool GetHostWindowFrame(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  SDL_Window* w = Host().window;
  if (!w) return false;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &width, &height);
  return true;
}

void SetHostFullScreen(bool on) {
  THost& h = Host();
  // Nothing happens when the mode is unchanged; with no window, only the flag changes.
  if (h.fullScreen == on) return;
  h.fullScreen = on;
  if (!h.window) return;
  if (on) CoverDisplay(h);
  else UncoverDisplay(h);
}

void GetHostOutputSize(int32_t& width, int32_t& height) {
  width = height = 0;
  THost& h = Host();
  // The renderer's output size when there is a window, otherwise the first display's desktop mode,
  // and 0 x 0 when neither is known.
  if (h.renderer && SDL_GetRendererOutputSize(h.renderer, &width, &height) == 0) return;
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    width = mode.w;
    height = mode.h;
  }
}

bool PumpHostEvents() {
  THost& h = Host();
  THostWindowEvents& events = HostWindowEvents();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (OverlayTakesEvent(e)) continue;
    switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The textures are gone with the device: make them again at the next draw.
      if (h.canvas) h.canvas->DropTextures();
      if (e.type == SDL_RENDER_DEVICE_RESET) {
        // After a device reset the canvas itself is discarded too, and HostCanvas makes a new one
        // at the next frame.
        h.canvas.reset();
        ResetOverlayTextures();
      }
      Notify(events.exposed);
      break;
    case SDL_KEYDOWN:
      // Alt+Enter toggles full screen; key repeats are ignored, so holding the keys toggles only
      // once.
      if (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat)
        Notify(events.toggleFullScreen);
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE: return false;
      case SDL_WINDOWEVENT_EXPOSED: Notify(events.exposed); break;
      case SDL_WINDOWEVENT_MOVED: Notify(events.moved, e.window.data1, e.window.data2); break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Window pixels are divided by the scale to give game pixels, so 1280x960 at scale 2 is
        // reported as 640x480. No resize is reported in full screen.
        if (!h.fullScreen) Notify(events.resized, e.window.data1 / h.scale, e.window.data2 / h.scale);
        break;
      }
      break;
    }
  }
  return true;
}

TCanvas* HostCanvas(int32_t width, int32_t height) {
  THost& h = Host();
  // A canvas of the same size is reused. Otherwise the canvas is resized, and only if that fails
  // is a new one made: for the window's renderer, or in memory when there is none.
  if (h.canvas && h.canvas->width() == width && h.canvas->height() == height) return h.canvas.get();
  if (h.canvas && h.canvas->Resize(width, height)) return h.canvas.get();
  h.canvas = h.renderer ? TCanvas::CreateForRenderer(h.renderer, width, height)
                        : TCanvas::CreateSoftware(width, height);
  return h.canvas.get();
}

void ReleaseHostCanvas() { Host().canvas.reset(); }

void PresentHostWindow(const TPresentation& how) {
  THost& h = Host();
  if (!h.renderer || !h.canvas) return;
  h.canvas->Flush();
  SDL_SetRenderTarget(h.renderer, nullptr);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(h.renderer, &outW, &outH);
  SDL_Color bg{static_cast<Uint8>(how.background & 0xFF), static_cast<Uint8>((how.background >> 8) & 0xFF),
               static_cast<Uint8>((how.background >> 16) & 0xFF), 255};
  SDL_Rect dst{0, 0, h.canvas->width() * h.scale, h.canvas->height() * h.scale};
  if (how.fullScreen) {
    SDL_SetRenderDrawColor(h.renderer, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(h.renderer);
    // Full screen draws the canvas unscaled at the given offset over a background fill; windowed
    // mode draws it scaled from the top-left corner.
    dst = {how.offsetX, how.offsetY, h.canvas->width(), h.canvas->height()};
  } else {
    // The status bar: the player draws it, and nothing writes into its panels.
    SDL_SetRenderDrawColor(h.renderer, 0xF0, 0xF0, 0xF0, 255);
    SDL_RenderClear(h.renderer);
    if (how.statusBar) {
      SDL_SetRenderDrawColor(h.renderer, 0xA0, 0xA0, 0xA0, 255);
      for (int panel = 0; panel < 3; ++panel) {
        // Three panel separators, each one scaled pixel wide, at 50, 100 and 150 game pixels,
        // starting two pixels below the game area.
        SDL_Rect edge{(panel + 1) * 50 * h.scale, dst.h + 2 * h.scale, h.scale, (how.statusBarHeight - 4) * h.scale};
        SDL_RenderFillRect(h.renderer, &edge);
      }
    }
  }
  SDL_RenderCopy(h.renderer, static_cast<SDL_Texture*>(h.canvas->target()), nullptr, &dst);
  if (OverlayNeedsDrawing()) DrawOverlay(); // nothing of it shows most of the time
  SDL_RenderPresent(h.renderer);
  // The presentation and its time are kept so KeepOverlayDrawn can repeat this frame.
  h.shown = how;
  h.shownAt = SDL_GetTicks64();
}

void KeepOverlayDrawn() {
  THost& h = Host();
  // Shows the last frame again only while the overlay needs drawing, and no more often than every
  // 16 ms.
  if (h.renderer && h.canvas && OverlayNeedsDrawing() && SDL_GetTicks64() - h.shownAt >= 16)
    PresentHostWindow(h.shown);
}

} // namespace brova::platform
