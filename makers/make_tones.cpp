// Makes kernel/tones.wdt, the tone table of the player: 96 waveforms of 32 unsigned samples
// (128 is the zero line) and 16 envelopes of 32 steps (0 to 15). Every value comes from the
// recipes below, so the file is the same on every run:  make_tones OUT.wdt
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
using Wave = std::vector<double>; // 32 values, any scale; normalised when written

// Additive: amplitude of harmonic n (1-based) at index n - 1, with an optional phase per
// harmonic in turns.
Wave Harmonics(const std::vector<double>& amp, const std::vector<double>& phase = {}) {
  Wave w(32, 0.0);
  for (size_t h = 0; h < amp.size(); ++h)
    for (int i = 0; i < 32; ++i)
      w[static_cast<size_t>(i)] +=
          amp[h] * std::sin(2 * kPi * (static_cast<double>(h + 1) * i / 32 + (h < phase.size() ? phase[h] : 0)));
  return w;
}

Wave Pulse(int high) {
  Wave w(32);
  for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = i < high ? 1.0 : -1.0;
  return w;
}

Wave Triangle() {
  Wave w(32);
  for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = i < 16 ? -1.0 + i / 8.0 : 3.0 - i / 8.0;
  return w;
}

Wave Saw() {
  Wave w(32);
  for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = -1.0 + i / 16.0;
  return w;
}

// Harmonics falling as 1 / n^power up to `count`, every `stride`-th one kept.
Wave Series(int count, double power, int stride = 1) {
  std::vector<double> amp(static_cast<size_t>(count), 0.0);
  for (int n = 1; n <= count; n += stride) amp[static_cast<size_t>(n - 1)] = 1.0 / std::pow(n, power);
  return Harmonics(amp);
}

// Scaled so the largest swing is 100 around 128, the mean removed.
void Put(std::vector<unsigned char>& out, Wave w) {
  double mean = 0;
  for (double v : w) mean += v / 32;
  double peak = 1e-9;
  for (double& v : w) peak = std::max(peak, std::fabs(v -= mean));
  for (double v : w) out.push_back(static_cast<unsigned char>(std::lround(128 + v * 100 / peak)));
}

std::vector<Wave> Waveforms() {
  std::vector<Wave> t;
  // 0-7: the plain shapes.
  t.push_back(Harmonics({1}));
  t.push_back(Triangle());
  t.push_back(Saw());
  t.push_back(Pulse(16));
  t.push_back(Pulse(8));
  t.push_back(Pulse(4));
  t.push_back(Pulse(12));
  t.push_back(Pulse(2));
  // 8-15: organs (drawbar mixes of 1, 2, 3, 4, 6 and 8 times the note).
  t.push_back(Harmonics({1, 1, 0.6, 0.5}));
  t.push_back(Harmonics({1, 0.5, 0, 0.5, 0, 0, 0, 0.5}));
  t.push_back(Harmonics({1, 0.8, 0.8, 0, 0, 0.3}));
  t.push_back(Harmonics({1, 0, 0.7, 0, 0.4, 0, 0.2}));
  t.push_back(Harmonics({0.6, 1, 0.3, 0.6}));
  t.push_back(Harmonics({1, 0.3, 0.6, 0.2, 0.4, 0.1, 0.3, 0.1}));
  t.push_back(Harmonics({1, 0.7, 0.5, 0.35, 0.25}));
  t.push_back(Harmonics({1, 0, 0, 0.8, 0, 0, 0, 0.6}));
  // 16-23: strings (saw-like series, darker to brighter).
  for (double power : {1.8, 1.6, 1.4, 1.2, 1.0, 0.9})
    t.push_back(Series(12, power));
  t.push_back(Harmonics({1, 0.5, 0.33, 0.25, 0.2, 0.17}, {0, 0.25, 0.5, 0.75, 0, 0.25}));
  t.push_back(Harmonics({1, 0.6, 0.4, 0.3, 0.2, 0.15, 0.1}, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
  // 24-31: brass (strong harmonics up to the sixth).
  t.push_back(Harmonics({1, 0.9, 0.8, 0.6, 0.45, 0.3, 0.15}));
  t.push_back(Harmonics({0.8, 1, 0.9, 0.7, 0.5, 0.3}));
  t.push_back(Harmonics({1, 0.8, 0.6, 0.4, 0.2}));
  t.push_back(Harmonics({1, 1, 1, 0.8, 0.6, 0.4, 0.3, 0.2}));
  t.push_back(Harmonics({1, 0.7, 0.9, 0.5, 0.6, 0.3}));
  t.push_back(Harmonics({1, 0.5, 0.7, 0.3, 0.4}));
  t.push_back(Harmonics({1, 0.9, 0.7, 0.5, 0.3, 0.2, 0.1, 0.05}, {0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5}));
  t.push_back(Harmonics({0.6, 0.9, 1, 0.8, 0.5, 0.3}));
  // 32-39: reeds (odd harmonics first).
  for (double power : {1.0, 0.8, 1.3})
    t.push_back(Series(11, power, 2));
  t.push_back(Harmonics({1, 0.1, 0.75, 0.1, 0.5, 0.05, 0.3}));
  t.push_back(Harmonics({1, 0.2, 0.6, 0.2, 0.6, 0.1, 0.4, 0.05, 0.2}));
  t.push_back(Harmonics({1, 0, 0.9, 0, 0.3, 0, 0.5}));
  t.push_back(Harmonics({0.7, 0.3, 1, 0.2, 0.5, 0.1, 0.2}));
  t.push_back(Harmonics({1, 0.4, 0.8, 0.3, 0.6, 0.2, 0.4, 0.1}));
  // 40-47: flutes and soft tones (mostly the fundamental).
  t.push_back(Harmonics({1, 0.15, 0.05}));
  t.push_back(Harmonics({1, 0.3, 0.1}));
  t.push_back(Harmonics({1, 0.1, 0.2}));
  t.push_back(Harmonics({1, 0.4}));
  t.push_back(Harmonics({1, 0, 0.15}));
  t.push_back(Harmonics({1, 0.2, 0.15, 0.1}));
  t.push_back(Harmonics({1, 0.05, 0.05, 0.05}));
  t.push_back(Harmonics({1, 0.5, 0.25}));
  // 48-55: basses.
  t.push_back(Harmonics({1, 0.5}));
  t.push_back(Harmonics({1, 0.7, 0.3}));
  t.push_back(Series(6, 1.0));
  t.push_back(Series(7, 1.0, 2));
  t.push_back(Harmonics({1, 0.9, 0.5, 0.3, 0.1}));
  t.push_back(Harmonics({1, 0.25, 0.4}));
  t.push_back(Pulse(10));
  t.push_back(Harmonics({1, 1.2, 0.4}));
  // 56-63: percussive and metallic shapes.
  t.push_back(Harmonics({1, 0, 0, 0, 0.7, 0, 0.5, 0, 0, 0, 0.4}));
  t.push_back(Harmonics({0.5, 0, 1, 0, 0, 0, 0.8, 0, 0, 0.6}));
  t.push_back(Harmonics({1, 0, 0, 0.6, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.4}));
  t.push_back(Harmonics({0.3, 1, 0, 0, 0.6, 0, 0, 0.4, 0, 0, 0, 0, 0.5}));
  t.push_back(Harmonics({1, 0.8, 0, 0, 0, 0, 0.7, 0, 0, 0, 0, 0, 0, 0, 0.6}));
  {
    Wave w(32); // a click: one sharp edge
    for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = i < 3 ? 1.0 : i < 6 ? -0.8 : 0.0;
    t.push_back(w);
  }
  {
    Wave w(32); // a folded sine: hollow and buzzy
    for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = std::sin(2 * kPi * i / 32 + 2.5 * std::sin(2 * kPi * i / 32));
    t.push_back(w);
  }
  {
    Wave w(32); // a stepped saw, as an old sound chip would make it
    for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = (i / 4) / 3.5 - 1.0;
    t.push_back(w);
  }
  // 64-79: pulses of every duty from 1/32 to 16/32.
  for (int high = 1; high <= 16; ++high) t.push_back(Pulse(high));
  // 80-94: sine mixes with one overtone, the second to the sixteenth.
  for (int n = 2; n <= 16; ++n) {
    std::vector<double> amp(static_cast<size_t>(n), 0.0);
    amp[0] = 1;
    amp[static_cast<size_t>(n - 1)] = 0.5;
    t.push_back(Harmonics(amp));
  }
  // 95: the noise tone, rewritten while the player mixes; a fixed scramble until then.
  Wave noise(32);
  unsigned state = 12345;
  for (double& v : noise) {
    state = state * 1103515245u + 12345u;
    v = ((state >> 16) % 201) / 100.0 - 1.0;
  }
  t.push_back(noise);
  return t;
}

using Envelope = std::vector<int>;

Envelope Shape(double (*f)(int)) {
  Envelope e;
  for (int i = 0; i < 32; ++i) e.push_back(std::clamp(static_cast<int>(std::lround(f(i))), 0, 15));
  return e;
}

std::vector<Envelope> Envelopes() {
  return {
      Shape([](int) { return 15.0; }),                                        // 0 organ: holds
      Shape([](int i) { return 15 * std::exp(-i / 10.0); }),                  // 1 piano
      Shape([](int i) { return 15 * std::exp(-i / 3.5); }),                   // 2 pluck
      Shape([](int i) { return std::min(15.0, i * 15 / 16.0); }),             // 3 swell
      Shape([](int i) {                                                       // 4 ADSR
        if (i < 3) return 5.0 * (i + 1);
        if (i < 8) return 15 - (i - 2) * 1.0;
        if (i < 24) return 10.0;
        return 10 - (i - 23) * 10 / 8.0;
      }),
      Shape([](int i) { return 15 - i * 15 / 31.0; }),                        // 5 linear decay
      Shape([](int i) { return 15 - i * 7 / 31.0; }),                         // 6 slow decay
      Shape([](int i) { return 15 * std::exp(-i / 1.5); }),                   // 7 drum hit
      Shape([](int i) {                                                       // 8 soft ADSR
        if (i < 6) return 2.5 * (i + 1);
        if (i < 26) return 12.0;
        return 12 - (i - 25) * 2.0;
      }),
      Shape([](int i) { return 15 * std::sin(kPi * (i + 0.5) / 32); }),       // 9 swell and fade
      Shape([](int i) { return i % 2 ? 11.0 : 15.0; }),                       // 10 flutter
      Shape([](int i) { return (31 - i) / 2.0 - 0.25; }),                     // 11 the default fall
      Shape([](int i) { return 15 * std::exp(-i / 7.0); }),                   // 12 medium decay
      Shape([](int i) { return i < 24 ? 15.0 : 0.0; }),                       // 13 hold, then cut
      Shape([](int i) { return i * 15 / 31.0; }),                             // 14 reversed
      Shape([](int) { return 11.0; }),                                        // 15 quiet organ
  };
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_tones OUT.wdt\n", stderr);
    return 64;
  }
  std::vector<unsigned char> out;
  for (const Wave& w : Waveforms()) Put(out, w);
  for (const Envelope& e : Envelopes())
    for (int v : e) out.push_back(static_cast<unsigned char>(v));
  if (out.size() != 3584) {
    std::fprintf(stderr, "make_tones: %zu bytes instead of 3584\n", out.size());
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_tones: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
