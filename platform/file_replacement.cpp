/*
 * Replaces a file in one step. The content is written to a hidden temporary name beside the
 * target, the stream is checked after closing, and the temporary is renamed over the target only
 * when that check succeeds; on any failure the temporary is removed.
 */
#include "platform/file_replacement.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace brova::platform {

bool ReplaceFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  const std::string temporary = TemporaryNameBeside(path);
  bool written = false;
  try {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      write(out);
      out.close();
      // Checked after close, so a failure to write out the last buffered bytes also counts as
      // failing.
      written = static_cast<bool>(out);
    }
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFile(path, [bytes](std::ostream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

std::string TemporaryNameBeside(const std::string& path) {
  // The process id and the counter keep names apart: "dir/a.sav" becomes "dir/.a.sav.<pid>-1.tmp",
  // and the next call in the same process gets "-2".
  static unsigned counter = 0;
  size_t slash = path.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + "." +
         std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

} // namespace brova::platform
