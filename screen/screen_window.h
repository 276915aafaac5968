// The screen window's operations: the drawing pass with its presentation, the draw list's
// emptying, the activity indicator, the window's events (resize, paint, move, Alt+Enter) and
// the screenshot of the drawing area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

namespace brova::screen {

class TPatternList;

// The pattern list sprites draw from (installed by the program's wiring; none draws nothing).
void SetScreenPatterns(const TPatternList* patterns);
const TPatternList* ScreenPatterns();

// The pass: background (white while loading or not ready, else $bgcolor), the sorted list,
// the picture shown. Never raises: a sprite that cannot be drawn is skipped.
void DrawAll();
void ClearDrawList();
// Shown while a page loads: a blinking mark in the corner, then the picture shown.
void ShowActivity(bool force);

// Window events.
void OnWindowResized(int32_t clientWidth, int32_t clientHeight);
void OnWindowMoved(int32_t x, int32_t y);
// A paint: redraws (and lets drawing run again after a failure) unless a seamless load asks
// the picture to stay.
void OnWindowExposed();
void ToggleFullScreen();

// For the mouse: the objects whose sprites of the last drawn frame lie under the point, in
// the list's order, each once. An owner that was freed (or whose block another object took
// over) since it drew is left out, so a page stop or a collection cannot hand out a dead one.
std::vector<TfObject*> ObjectsAt(int32_t x, int32_t y);

// Writes the drawing area, as the last pass left it, to a PNG file. False with a reason.
bool SaveScreenshot(const std::string& path, std::string& error);

} // namespace brova::screen
