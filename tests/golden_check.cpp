// Runs a command that writes a picture, then compares the picture with a golden one within a
// small tolerance. On a mismatch it keeps the actual picture, writes a difference picture
// beside it and names both.
//
//   golden_check [--share PERCENT] GOLDEN ACTUAL -- COMMAND ARGS...
//
// PERCENT is the share of pixels that may differ (0.5 by default; a real window's renderer
// samples the edges of turned and scaled pictures a little differently).
// With BROVA_UPDATE_GOLDEN=1 in the environment, a mismatching or missing golden is replaced.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/picture_file.h"

extern char** environ;

namespace {

// A pixel differs when a channel is off by more than this; anti-aliased edges drawn by
// another renderer stay below it.
constexpr int kChannelTolerance = 40;

int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Difference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

} // namespace

int main(int argc, char** argv) {
  using namespace brova::platform;
  double allowedShare = 0.005;
  if (argc > 2 && std::string(argv[1]) == "--share") {
    allowedShare = std::atof(argv[2]) / 100;
    argv += 2;
    argc -= 2;
  }
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: golden_check [--share PERCENT] GOLDEN ACTUAL -- COMMAND ARGS...\n");
    return 2;
  }
  std::string golden = argv[1], actual = argv[2];
  std::remove(actual.c_str());
  int status = Run(std::vector<std::string>(argv + 4, argv + argc));
  if (status != 0) {
    std::fprintf(stderr, "the command ended with status %d\n", status);
    return 1;
  }
  TPicture got, want;
  std::string error;
  if (!LoadPictureFile(actual, got, error)) {
    std::fprintf(stderr, "no picture %s: %s\n", actual.c_str(), error.c_str());
    return 1;
  }
  bool update = std::getenv("BROVA_UPDATE_GOLDEN") && std::string(std::getenv("BROVA_UPDATE_GOLDEN")) == "1";
  if (!LoadPictureFile(golden, want, error)) {
    if (update && SavePngFile(golden, got, error)) return 0;
    std::fprintf(stderr, "no golden %s: %s (actual picture: %s)\n", golden.c_str(), error.c_str(), actual.c_str());
    return 1;
  }
  if (got.width != want.width || got.height != want.height) {
    std::fprintf(stderr, "%s is %dx%d, the golden %s is %dx%d\n", actual.c_str(), got.width, got.height,
                 golden.c_str(), want.width, want.height);
    return 1;
  }
  TPicture diff = got;
  size_t bad = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    bool off = Difference(got.pixels[i], want.pixels[i]) > kChannelTolerance;
    bad += off;
    diff.pixels[i] = off ? 0xFFFF0000u : 0xFF000000u | ((got.pixels[i] >> 2) & 0x3F3F3F);
  }
  double share = double(bad) / double(got.pixels.size());
  std::printf("%zu of %zu pixels differ (%.3f%%)\n", bad, got.pixels.size(), share * 100);
  if (share <= allowedShare) return 0;
  if (update) return SavePngFile(golden, got, error) ? 0 : 1;
  std::string diffPath = actual + ".diff.png";
  SavePngFile(diffPath, diff, error);
  std::fprintf(stderr, "mismatch: actual %s, difference %s (differing pixels in red)\n", actual.c_str(),
               diffPath.c_str());
  return 1;
}
