/*
 * Reads a music notation file whole, compiles it and writes the resulting bytes to the output
 * path, refusing when the output names the notation file itself. It returns the process exit
 * status.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/entry_points.h"
#include "platform/file_replacement.h"
#include "sound/music_compiler.h"

namespace brova {

int RunCompileMusic(const TCommandLine& options) {
  std::ifstream in(options.musicSource, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "brova: cannot read %s\n", options.musicSource.c_str());
    return 2;
  }
  // A slip of the fingers must not put the music file over the author's notation.
  std::error_code error;
  // When the output does not exist yet, equivalent sets error and returns false, so a new output
  // file passes this check.
  if (std::filesystem::equivalent(options.musicSource, options.musicOutput, error)) {
    std::fprintf(stderr, "brova: %s is the notation file itself; it is left as it is\n",
                 options.musicOutput.c_str());
    return kExitUsage;
  }
  std::stringstream text;
  text << in.rdbuf();
  sound::TMusicCompileResult result = sound::CompileMusic(text.str());
  if (!result.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", options.musicSource.c_str(), result.error.c_str());
    return kExitNotBuilt;
  }
  // The compiled bytes are viewed as characters without a copy, for ReplaceFile.
  std::string_view bytes(reinterpret_cast<const char*>(result.file.data()), result.file.size());
  if (!platform::ReplaceFile(options.musicOutput, bytes)) {
    std::fprintf(stderr, "brova: cannot write %s\n", options.musicOutput.c_str());
    return 2;
  }
  return 0;
}

} // namespace brova
