// Cutting a 2048 x 2048 sprite sheet of 4 096 framed patterns (64 x 64 cells of 32 pixels),
// and reading it from a PNG file and cutting it, as a page load does for a changed picture.
// Target: the cut under 50 ms. Prints the median of the runs; exits 1 when the sheet does
// not come out as 4 096 patterns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

#include "platform/picture_file.h"
#include "screen/frame_detection.h"

namespace {

using brova::platform::TPicture;

TPicture Sheet() {
  constexpr int32_t kSide = 2048, kCell = 32, kFrame = 29;
  TPicture p;
  p.width = p.height = kSide;
  p.pixels.assign(size_t(kSide) * kSide, 0xFFFFFFFF);
  for (int32_t cy = 0; cy < kSide / kCell; ++cy)
    for (int32_t cx = 0; cx < kSide / kCell; ++cx)
      for (int32_t y = 0; y < kFrame; ++y)
        for (int32_t x = 0; x < kFrame; ++x) {
          bool border = x == 0 || y == 0 || x == kFrame - 1 || y == kFrame - 1;
          uint32_t inside = 0xFF000000 | uint32_t((x * 37 + y * 91 + cx * 13 + cy * 7) & 0xFFFFFF);
          p.pixels[size_t(cy * kCell + 1 + y) * kSide + size_t(cx * kCell + 1 + x)] =
              border ? 0xFF00FF00 : inside;
        }
  return p;
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Medians of the wall time and of this thread's processor time, which a busy machine
// disturbs less.
struct TTimes {
  double wall, cpu;
};
template <class F> TTimes Median(int runs, F&& f) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuMs();
    f();
    cpu.push_back(CpuMs() - cpuStart);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const TPicture sheet = Sheet();
  size_t count = 0;
  TTimes cut = Median(runs, [&] { count = brova::screen::CutPatterns(sheet).size(); });
  std::printf("cut a 2048 x 2048 sheet into %zu patterns: %.1f ms, %.1f ms of processor time "
              "(target: under 50 ms)\n",
              count, cut.wall, cut.cpu);

  std::string path =
      (std::filesystem::temp_directory_path() / "brova_pattern_cut_bench.png").string();
  std::string error;
  if (!brova::platform::SavePngFile(path, sheet, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  TTimes loaded = Median(runs, [&] {
    TPicture read;
    if (brova::platform::LoadPictureFile(path, read, error))
      count = std::min(count, brova::screen::CutPatterns(read).size());
  });
  std::filesystem::remove(path);
  std::printf("read the sheet from a PNG file and cut it: %.1f ms, %.1f ms of processor time\n",
              loaded.wall, loaded.cpu);
  return count == 4096 ? 0 : 1;
}
