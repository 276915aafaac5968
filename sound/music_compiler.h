// The music notation: text in the manner of MML that compiles to a music file. Each line
// starts with the channels it writes to (letters A to J, channels 0 to 9); docs/music.md
// describes the notation for authors.
#pragma once
#include <string>
#include <string_view>

#include "sound/synthesizer.h"

namespace brova::sound {

struct TMusicCompileResult {
  TBytes file;       // the music file; empty on an error
  std::string error; // "line L: what", empty when it compiled
};

TMusicCompileResult CompileMusic(std::string_view text);

} // namespace brova::sound
