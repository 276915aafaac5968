// Measures a wave file written by `brova --wav`: each stretch of sound (samples above a
// threshold, gaps under 10 ms joined) with its start, length, frequency and peak.
//   wav_measure FILE.wav
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::printf("cannot open %s\n", argv[1]);
    return 1;
  }
  unsigned char header[44];
  if (std::fread(header, 1, 44, f) != 44 || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVEfmt ", 8) != 0 || std::memcmp(header + 36, "data", 4) != 0) {
    std::printf("not a wave file\n");
    return 1;
  }
  auto u32 = [&](int at) { return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | header[at + 3] << 24; };
  std::printf("format: %u Hz, %u channel, %u bits\n", u32(24), header[22] | header[23] << 8,
              header[34] | header[35] << 8);
  std::vector<int16_t> x(static_cast<size_t>(u32(40)) / 2);
  if (std::fread(x.data(), 2, x.size(), f) != x.size()) {
    std::printf("the data is shorter than its header says\n");
    return 1;
  }
  std::fclose(f);
  std::printf("length: %.0f ms\n", x.size() / 44.1);
  const int threshold = 300, gap = 441;
  size_t i = 0;
  int n = 0;
  size_t previous = 0;
  while (i < x.size()) {
    while (i < x.size() && std::abs(x[i]) < threshold) ++i;
    if (i >= x.size()) break;
    size_t start = i, last = i;
    // Extends the sound until 441 samples (10 ms at 44.1 kHz) pass with none at or above the
    // threshold; `last` ends up on the final loud sample, so the quiet tail is not counted.
    while (i < x.size() && i - last < gap) {
      if (std::abs(x[i]) >= threshold) last = i;
      ++i;
    }
    int peak = 0, crossings = 0;
    long first = -1, lastCross = -1;
    // Starting at start + 1 keeps x[k - 1] inside the sound.
    for (size_t k = start + 1; k <= last; ++k) {
      peak = std::max(peak, std::abs(int{x[k]}));
      // The first rising zero crossing only marks the reference; each later one adds a whole
      // period.
      if (x[k - 1] < 0 && x[k] >= 0) {
        if (first < 0) first = static_cast<long>(k);
        else ++crossings;
        lastCross = static_cast<long>(k);
      }
    }
    // Periods per elapsed samples times the rate: 10 crossings over 100 samples give 10 * 44100 /
    // 100 = 4410 Hz. With fewer than two crossings the frequency is 0.
    double hz = lastCross > first ? crossings * 44100.0 / static_cast<double>(lastCross - first) : 0;
    std::printf("sound %d: at %zu", ++n, start);
    if (n > 1) std::printf(" (%.0f ms after sound %d)", (start - previous) / 44.1, n - 1);
    // The length counts from the first loud sample through the last one, both included.
    std::printf(", %.0f ms, %.2f Hz, peak %d\n", (last + 1 - start) / 44.1, hz, peak);
    previous = start;
  }
  return 0;
}
