#include "sound/sound_output.h"

#include <algorithm>
#include <cstdlib>

namespace brova::sound {

void TSoundOutput::StartRecording(int64_t limit) {
  recordingOn_ = true;
  recordingFull_ = false;
  recordingLimit_ = limit;
  recording_.clear();
  recordedUpTo_ = device_ ? device_->Position() : 0;
}

// What the device played since the last look: the buffer's samples while the loop runs,
// silence while it does not. Runs before anything writes into the buffer, and the schedule
// never writes behind the play position, so the samples are still there.
void TSoundOutput::CatchUpRecording() {
  if (!recordingOn_ || !device_) return;
  int64_t now = device_->Position();
  if (now - recordedUpTo_ > recordingLimit_ - static_cast<int64_t>(recording_.size())) {
    now = recordedUpTo_ + recordingLimit_ - static_cast<int64_t>(recording_.size());
    recordingFull_ = true;
  }
  for (; recordedUpTo_ < now; ++recordedUpTo_)
    recording_.push_back(opened_ ? buffer_[static_cast<size_t>((recordedUpTo_ - loopStart_) % bufferLength_)] : 0);
}

void TSoundOutput::Open() {
  if (opened_) return;
  CatchUpRecording();
  bufferLength_ = configuredLength_;
  std::fill(buffer_.begin(), buffer_.end(), int16_t{128});
  int64_t start = device_ ? device_->StartLoop(buffer_.data(), bufferLength_) : -1;
  if (start < 0) {
    deviceError_ = true;
    return;
  }
  deviceError_ = false;
  opened_ = true;
  loopStart_ = start;
  synth_.ResetForOutput();
  genEnd_ = 0;
  firstPass_ = true;
}

void TSoundOutput::Close() {
  if (!opened_) return;
  CatchUpRecording();
  device_->StopLoop();
  std::fill(buffer_.begin(), buffer_.end(), int16_t{128});
  opened_ = false;
}

void TSoundOutput::SetCalibration(int32_t width, int32_t offset) {
  // The buzz fills the whole loop: once off, it must not go on sounding from the parts of
  // the buffer that the next passes have not reached yet.
  if (calibrationWidth_ > 0 && width <= 0) {
    CatchUpRecording();
    std::fill(buffer_.begin(), buffer_.end(), int16_t{128});
  }
  calibrationWidth_ = width;
  if (width > 0) calibrationOffset_ = offset;
}

int64_t TSoundOutput::ReadPosition() {
  if (!opened_) return 0;
  CatchUpRecording();
  return device_->Position() - loopStart_;
}

int64_t TSoundOutput::PlayPosition(int32_t kind) {
  switch (kind) {
    case 0: return opened_ ? ReadPosition() + calibrationOffset_ : 0;
    case 1: return genStart_;
    case 2: return genEnd_;
    case 3: return lag_;
    default: return 0;
  }
}

void TSoundOutput::Service() {
  if (!opened_) return;
  position_ = ReadPosition();
  if (calibrationWidth_ > 0) {
    WriteCalibration();
    return;
  }
  if (firstPass_) {
    genStart_ = position_ + aheadLimit_ - 2;
    genEnd_ = position_ + aheadLimit_ - 1;
    firstPass_ = false;
  } else {
    genStart_ = genEnd_;
    genEnd_ = position_ + bufferLength_ - 1;
  }
  if (genEnd_ - position_ > aheadLimit_) genEnd_ = position_ + aheadLimit_;
  // After a stall the device has played past the last window: what it passed is gone, so
  // the window starts at the play position. A lowered limit can put the end before the
  // start: nothing is due. Either way no sample behind the play position is rewritten, and
  // a window never laps the buffer.
  genStart_ = std::max(genStart_, position_);
  genEnd_ = std::min(genEnd_, position_ + bufferLength_ - 1);
  if (genEnd_ < genStart_) genEnd_ = genStart_;

  int64_t clock = position_;
  int32_t index = static_cast<int32_t>(genStart_ % bufferLength_);
  int64_t remaining = genEnd_ - genStart_;
  while (remaining > 0) {
    int32_t run = static_cast<int32_t>(std::min<int64_t>(remaining, bufferLength_ - index));
    synth_.Generate(buffer_.data() + index, run, clock);
    clock += run;
    remaining -= run;
    index = (index + run) % bufferLength_;
  }
  synth_.EndPass();
  lag_ = (ReadPosition() + calibrationOffset_) - genStart_;
}

void TSoundOutput::WriteCalibration() {
  const int32_t len = bufferLength_;
  int64_t a = (position_ % len + calibrationOffset_ + len) % len;
  for (int32_t i = 0; i < len; ++i) {
    int64_t d = i - a;
    if (d < -len / 2) d += len;
    else if (d >= len / 2) d -= len;
    int16_t v = 0;
    if (i % 100 < 50 && std::llabs(d) < calibrationWidth_)
      v = static_cast<int16_t>((calibrationWidth_ - std::llabs(d)) * 20000 / calibrationWidth_);
    buffer_[static_cast<size_t>(i)] = v;
  }
}

} // namespace brova::sound
