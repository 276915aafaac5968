// Cutting a sprite sheet into patterns: the artist draws each picture inside a one-pixel
// rectangular frame on a uniform background, and the frames are found by scanning.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/picture_file.h"

namespace brova::screen {

// One pattern of a picture; right and bottom exclusive.
struct TPatElem {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t keyColor = 0; // the frame's top-left corner: transparent when the pattern is drawn
  bool operator==(const TPatElem&) const = default;
};

// Colours whose channels differ by at most this much in sum count as the same.
inline constexpr int32_t kSameColourDistance = 32;

// The patterns of a picture in the order their frames' corners are met, row by row. A frame
// that cannot be closed, or one with an empty inside, makes the whole picture one pattern,
// and so does a picture without any frame: every picture holds at least one pattern.
// `betweenRows` is called before a row when 100 ms have passed since it was last called
// (the sound keeps playing through a long cut).
std::vector<TPatElem> CutPatterns(const platform::TPicture& picture,
                                  const std::function<void()>& betweenRows = {});

} // namespace brova::screen
