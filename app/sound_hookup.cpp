/*
 * Keeps the process's single audio device in a function-local static and hands it to the music
 * player's output. A headless run gets a device driven by the clock, and any other run gets the
 * host's device. When --wav is given, recording starts at install time, TickSound drives the
 * player's timer from the host clock, and FinishSound writes what was recorded.
 */
#include "app/sound_hookup.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/audio_device.h"
#include "platform/host_clock.h"
#include "sound/sound_natives.h"
#include "sound/wave_file_writer.h"

namespace brova {
namespace {

std::unique_ptr<platform::TAudioDevice>& Device() {
  static std::unique_ptr<platform::TAudioDevice> device;
  return device;
}

// Made absolute at the start: the boot and every page change the current folder.
std::string& WavPath() {
  static std::string path;
  return path;
}

} // namespace

void InstallSound(const TCommandLine& options, const std::string& programFolder, bool headless) {
  // Assigning replaces any earlier device; the player keeps only the raw pointer.
  Device() = headless ? platform::MakeClockAudioDevice() : platform::OpenHostAudioDevice();
  sound::TMusicPlayer& music = MusicPlayer();
  music.output().SetDevice(Device().get());
  if (!options.wav.empty()) {
    std::error_code ec;
    // On an error the path comes back empty, and FinishSound then writes nothing.
    WavPath() = std::filesystem::absolute(options.wav, ec).string();
    music.output().StartRecording(sound::kWaveFileMaxSamples);
  }
  music.synth().LoadToneTableFile(programFolder + "/kernel/tones.wdt");
}

void TickSound() { MusicPlayer().TimerTick(platform::TicksMs()); }

bool FinishSound(const TCommandLine& options) {
  // An empty path means no --wav, so there is nothing to write and the result is true.
  if (WavPath().empty()) return true;
  // A full recording only adds a warning; the file is still written with the samples it holds.
  if (MusicPlayer().output().recordingFull())
    std::fprintf(stderr, "brova: %s holds the first %lld samples of the sound, as many as a wave file can\n",
                 options.wav.c_str(), static_cast<long long>(sound::kWaveFileMaxSamples));
  if (sound::WriteWaveFile(WavPath(), MusicPlayer().output().recording())) return true;
  std::fprintf(stderr, "brova: cannot write %s\n", options.wav.c_str());
  return false;
}

} // namespace brova
