// The drawing pass: the background, the sprites of the frame sorted by depth and drawn on a
// canvas, each by the function its kind names. A sprite that cannot be drawn is skipped; the
// pass itself never fails, so one bad sprite cannot switch drawing off.
#pragma once
#include <cstdint>

#include "platform/canvas.h"
#include "screen/draw_list.h"
#include "screen/sprite_placement.h"

namespace brova::screen {

class TPatternList;

// Draws the list (sorted first) on the canvas. Returns the number of sprites skipped.
size_t DrawSpriteList(TDrawList& list, platform::TCanvas& canvas, const TPatternList* patterns);

} // namespace brova::screen
