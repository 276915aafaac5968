// The picture drawn in place of one that is missing or cannot be read, so that its pattern
// numbers still exist and the author sees where the picture should have been. It is kept as
// kernel/images/404.bmp and also drawn in memory when that file is gone.
#pragma once
#include "platform/picture_file.h"

namespace brova::screen {

inline constexpr const char* kSubstitutePicturePath = "kernel/images/404.bmp";

// A framed 32 x 32 pattern on a white sheet: a magenta and black checkerboard crossed by
// white diagonals. The same pixels every time.
platform::TPicture DrawSubstitutePicture();

} // namespace brova::screen
