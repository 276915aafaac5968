// The boot's splash: a borderless window above the screen window with our own picture, the
// label "Now Loading....." and a progress bar along its bottom. Only with a display.
#pragma once
#include <cstdint>

namespace brova::platform {

inline constexpr int32_t kSplashWidth = 320;
inline constexpr int32_t kSplashHeight = 120;

// Opens (or raises) the splash centred over the screen window, or over the display in full
// screen. Nothing happens without a video system.
void ShowSplashWindow();
// Redraws it with a progress bar `barWidth` pixels wide.
void UpdateSplashWindow(int32_t barWidth);
void HideSplashWindow();
void CloseSplashWindow();
bool SplashWindowVisible();

} // namespace brova::platform
