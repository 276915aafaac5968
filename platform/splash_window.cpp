#include "platform/splash_window.h"

#include <SDL.h>

#include "platform/font_library_internal.h"
#include "platform/host_window.h"

namespace brova::platform {
namespace {

struct TSplash {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  int32_t barWidth = -1;
};

TSplash& SplashState() {
  static TSplash splash;
  return splash;
}

void DrawLabel(SDL_Renderer* renderer, const char* text, int32_t size, SDL_Color color, int x, int y) {
  TTF_Font* font = OpenFamily("Arial", 1, size);
  if (!font) return;
  SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text, color);
  if (!surface) return;
  if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
    SDL_Rect dst{x, y, surface->w, surface->h};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_DestroyTexture(texture);
  }
  SDL_FreeSurface(surface);
}

// Our own picture: a dusk gradient with a row of small squares, the name and the label.
void DrawPicture(SDL_Renderer* renderer) {
  for (int y = 0; y < kSplashHeight; ++y) {
    SDL_SetRenderDrawColor(renderer, Uint8(20 + y / 3), Uint8(30 + y / 4), Uint8(70 + y), 255);
    SDL_RenderDrawLine(renderer, 0, y, kSplashWidth - 1, y);
  }
  for (int k = 0; k < 8; ++k) {
    SDL_SetRenderDrawColor(renderer, Uint8(120 + k * 16), Uint8(200 - k * 12), Uint8(90 + k * 20), 255);
    SDL_Rect square{24 + k * 36, 18 + (k % 2) * 6, 14, 14};
    SDL_RenderFillRect(renderer, &square);
  }
  DrawLabel(renderer, "Brova", 28, {250, 250, 250, 255}, 24, 42);
  DrawLabel(renderer, "Now Loading.....", 11, {220, 230, 240, 255}, 26, 88);
}

} // namespace

void ShowSplashWindow() {
  TSplash& s = SplashState();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (!s.window) {
    s.window = SDL_CreateWindow("Brova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kSplashWidth,
                                kSplashHeight, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    if (!s.window) return;
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  }
  // Centred over the screen window (which covers the display in full screen).
  if (int32_t x, y, w, h; GetHostWindowFrame(x, y, w, h))
    SDL_SetWindowPosition(s.window, x + (w - kSplashWidth) / 2, y + (h - kSplashHeight) / 2);
  SDL_ShowWindow(s.window);
  SDL_RaiseWindow(s.window);
  s.barWidth = -1;
  UpdateSplashWindow(0);
}

void UpdateSplashWindow(int32_t barWidth) {
  TSplash& s = SplashState();
  if (!s.renderer || barWidth == s.barWidth) return;
  s.barWidth = barWidth;
  DrawPicture(s.renderer);
  SDL_SetRenderDrawColor(s.renderer, 0xA3, 0xE0, 0xD0, 255);
  SDL_Rect bar{0, kSplashHeight - 4, barWidth, 4};
  if (barWidth > 0) SDL_RenderFillRect(s.renderer, &bar);
  SDL_RenderPresent(s.renderer);
}

void HideSplashWindow() {
  SDL_Window* w = SplashState().window;
  if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) return;
  // Raising the splash gave it the keyboard; the game's window takes it back, or the game
  // would start as an inactive window (paused, its keys unread). A user who went to another
  // program meanwhile keeps it.
  bool hadFocus = SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS;
  SDL_HideWindow(w);
  if (hadFocus) FocusHostWindow();
}

void CloseSplashWindow() {
  auto& s = SplashState();
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s.renderer = nullptr;
  s.window = nullptr;
}

bool SplashWindowVisible() {
  SDL_Window* w = SplashState().window;
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
}

} // namespace brova::platform
