// The music player: owns the synthesizer and the output, loads pieces from music files and
// starts, stops and mutes them, and keeps its own 50 ms timer that services the output once
// a piece has been started.
#pragma once
#include <cstdint>
#include <string>

#include "sound/music_file.h"
#include "sound/sound_output.h"
#include "sound/synthesizer.h"

namespace brova::sound {

class TMusicPlayer {
public:
  TMusicPlayer() : output_(synth_) {}
  TMusicPlayer(const TMusicPlayer&) = delete;
  TMusicPlayer& operator=(const TMusicPlayer&) = delete;

  // A file that cannot be read whole leaves the held piece as it was.
  TLoadStatus LoadPiece(const std::string& path);
  void StartPiece();
  void StopPiece();
  // 4 when the device is in error, else 0.
  int32_t SetOutput(bool on);
  void Service();
  void SetVolume(int32_t v);
  // 0 up to the buffer size - 11; other values are ignored.
  void SetDelay(int32_t d);
  int32_t delay() const { return delay_; }
  // The timer: services the output every `interval` ms of the player's clock once a piece
  // has been started.
  void TimerTick(uint64_t nowMs);

  TSynthesizer& synth() { return synth_; }
  TSoundOutput& output() { return output_; }
  const TPiece& piece() const { return piece_; }

private:
  TSynthesizer synth_;
  TSoundOutput output_;
  TPiece piece_;
  int32_t delay_ = 1000;
  bool timerOn_ = false;
  uint64_t lastTimerMs_ = 0;
  static constexpr uint64_t kIntervalMs = 50;
  static constexpr int32_t kBufferSize = 44100;
};

} // namespace brova::sound
