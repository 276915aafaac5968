// Sound benchmarks, as multiples of real time (see bench/README.md):
//   mix    the synthesizer with 10 channels playing (vibrato on some, glides on others) and
//          9 looping effects, one minute of output per run
//   wav    `brova --headless --wav` rendering three minutes of the bundled theme
//   sound_bench [--root DIR] [--brova PATH] [--reps N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/music_commands.h"
#include "sound/synthesizer.h"

namespace {

using namespace brova::sound;
using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the middle element, which is the upper middle for an even count. The
// vector must not be empty, and reps of at least 1 ensures that.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds channel c's music stream: volume, envelope speed and a tone, then a loop body closed by a
// jump back to the loop's start. One channel in three gets vibrato, one in three a glide, and the
// rest eight notes.
TSharedBytes ChannelStream(int c) {
  auto op = [](TMusicCommand m) { return static_cast<uint8_t>(m); };
  TBytes s{op(TMusicCommand::Volume), 40, op(TMusicCommand::EnvelopeSpeed), 1,
           op(TMusicCommand::Tone), static_cast<uint8_t>(c * 7)};
  // Vibrato is added before the loop point, so it is set once and not repeated on each pass.
  if (c % 3 == 0) s.insert(s.end(), {op(TMusicCommand::Vibrato), 1, 12, 20});
  size_t loop = s.size();
  if (c % 3 == 1) {
    s.insert(s.end(), {op(TMusicCommand::Portamento), static_cast<uint8_t>(30 + c), static_cast<uint8_t>(50 + c), 0x10, 0x27});
  } else {
    for (int n = 0; n < 8; ++n) s.insert(s.end(), {static_cast<uint8_t>(24 + c * 4 + n), 0x88, 0x13});
  }
  // The offset is taken before the Jump byte is pushed, so it counts from the jump itself. Eight
  // notes of 3 bytes give -24, and the 5-byte portamento gives -5.
  int32_t back = static_cast<int32_t>(loop) - static_cast<int32_t>(s.size());
  s.push_back(op(TMusicCommand::Jump));
  // The offset is written as four little-endian bytes of its two's-complement value.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(static_cast<uint32_t>(back) >> (8 * i)));
  return std::make_shared<const TBytes>(std::move(s));
}

double MixRun() {
  TSynthesizer synth;
  for (int c = 0; c < kChannelCount; ++c) synth.StartChannel(c, ChannelStream(c));
  auto effect = std::make_shared<TBytes>(5000);
  // A sawtooth from 103 to 152 that repeats every 50 bytes, shared by all nine effect slots.
  for (size_t i = 0; i < effect->size(); ++i) (*effect)[i] = static_cast<uint8_t>(128 + (i % 50) - 25);
  for (int slot = 1; slot <= 9; ++slot) synth.StartEffect(slot, effect, 20, true);
  // One minute at 44100 samples per second is 2,646,000 samples, produced in 133 passes of 20000.
  const int32_t total = 44100 * 60, pass = 20000;
  std::vector<int16_t> out(pass);
  int64_t sum = 0;
  // Processor time: the machine is shared, and the mix runs on one thread.
  std::clock_t start = std::clock();
  for (int32_t done = 0; done < total; done += pass) {
    synth.Generate(out.data(), pass, done);
    synth.EndPass();
    // Reads one sample per pass, at an index that moves with the pass number, so the generated
    // output is used.
    sum += out[static_cast<size_t>(done / pass) % pass];
  }
  double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  if (sum == 42) std::puts(""); // keeps the output alive
  // Sixty seconds of sound divided by the processor seconds gives a multiple of real time.
  return 60.0 / seconds;
}

double WavRun(const std::string& brova, const std::string& root) {
  std::string wav = "/tmp/sound_bench_" + std::to_string(getpid()) + ".wav";
  // Three minutes of frames after the two-second splash.
  std::string frames = std::to_string((180000 + 16) / 17);
  // The wall time covers the whole child process, including its start and the writing of the file.
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Dummy drivers let the child run without a display or a sound card.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string page = root + "/bench/pages/music.cmml";
    execl(brova.c_str(), brova.c_str(), "--headless", "--frames", frames.c_str(), "--home",
          root.c_str(), "--wav", wav.c_str(), page.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; exit code 127 makes the parent report the run as failed.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::remove(wav.c_str());
  // Any abnormal end or nonzero exit returns -1, which main reports as FAILED.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds;
}

} // namespace

int main(int argc, char** argv) {
  std::string root = ".", brova;
  int reps = 5;
  // Options are read as name-value pairs. Unknown names are skipped together with their value, and
  // a trailing lone argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--root")) root = argv[i + 1];
    else if (!std::strcmp(argv[i], "--brova")) brova = argv[i + 1];
    else if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
  }
  // Without --brova, the release build under the root is used.
  if (brova.empty()) brova = root + "/build-release/brova";
  std::vector<double> mix, wav;
  for (int r = 0; r < reps; ++r) {
    mix.push_back(MixRun());
    wav.push_back(WavRun(brova, root));
  }
  std::printf("| sound workload | result | target |\n|---|---|---|\n");
  std::printf("| mix: 10 channels, 9 effects | %.0fx real time | 1000x |\n", Median(mix));
  double w = Median(wav);
  // A negative median prints FAILED and makes the exit code 1.
  if (w < 0) std::printf("| wav: 3 minutes of the theme | FAILED | 1 s |\n");
  else std::printf("| wav: 3 minutes of the theme, whole headless run | %.2f s | 1 s |\n", w);
  return w < 0 ? 1 : 0;
}
