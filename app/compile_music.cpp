#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/entry_points.h"
#include "sound/music_compiler.h"

namespace brova {

int RunCompileMusic(const TCommandLine& options) {
  std::ifstream in(options.musicSource, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "brova: cannot read %s\n", options.musicSource.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  sound::TMusicCompileResult result = sound::CompileMusic(text.str());
  if (!result.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", options.musicSource.c_str(), result.error.c_str());
    return 1;
  }
  std::string temp = options.musicOutput + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              static_cast<std::streamsize>(result.file.size()));
    if (!out.flush()) {
      std::remove(temp.c_str());
      std::fprintf(stderr, "brova: cannot write %s\n", options.musicOutput.c_str());
      return 2;
    }
  }
  if (std::rename(temp.c_str(), options.musicOutput.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "brova: cannot write %s\n", options.musicOutput.c_str());
    return 2;
  }
  return 0;
}

} // namespace brova
