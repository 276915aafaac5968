/*
 * Holds one piece and drives the synthesizer and output with it. LoadPiece swaps in a new piece
 * only when the file parsed; a newer version counts as parsed. StartPiece opens the output and
 * starts each channel that has commands. TimerTick services the output once per 50 ms, but only
 * after StartPiece has switched the timer on.
 */
#include "sound/music_player.h"

namespace brova::sound {

TLoadStatus TMusicPlayer::LoadPiece(const std::string& path) {
  TPiece next;
  TLoadStatus status = ReadPieceFile(path, next);
  if (status == TLoadStatus::CannotOpen || status == TLoadStatus::BadFormat) return status;
  // Playing channels stop only when a new piece actually replaces the old one.
  synth_.StopAllChannels();
  piece_ = std::move(next);
  return status;
}

void TMusicPlayer::StartPiece() {
  timerOn_ = true;
  SetOutput(true);
  // On a device error the timer stays on, but no channel starts.
  if (output_.deviceError()) return;
  for (int c = 0; c < kChannelCount; ++c)
    if (piece_.streams[static_cast<size_t>(c)]) synth_.StartChannel(c, piece_.streams[static_cast<size_t>(c)]);
}

void TMusicPlayer::StopPiece() {
  if (!output_.deviceError()) synth_.StopAllChannels();
}

int32_t TMusicPlayer::SetOutput(bool on) {
  if (on) output_.Open();
  else output_.Close();
  return output_.deviceError() ? 4 : 0;
}

void TMusicPlayer::Service() {
  if (!output_.deviceError()) output_.Service();
}

void TMusicPlayer::SetVolume(int32_t v) {
  if (!output_.deviceError()) synth_.SetMasterVolume(v);
}

void TMusicPlayer::SetDelay(int32_t d) {
  // The upper bound is 44089 samples.
  if (d >= 0 && d <= kBufferSize - 11) delay_ = d;
}

void TMusicPlayer::TimerTick(uint64_t nowMs) {
  if (!timerOn_) {
    lastTimerMs_ = nowMs;
    return;
  }
  // Ticks missed while the thread was busy come as one, like a timer's messages.
  uint64_t elapsed = nowMs - lastTimerMs_;
  if (elapsed < kIntervalMs) return;
  // For example, last 0 and now 130 give elapsed 130, so one Service call runs and last becomes
  // 100.
  lastTimerMs_ = nowMs - elapsed % kIntervalMs;
  Service();
}

} // namespace brova::sound
