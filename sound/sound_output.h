// The sound output: one looping buffer played by the audio device, filled a bounded
// distance ahead of the play position on every service, and the calibration pattern that
// finds how late the device really is. It can also record everything the device played.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/audio_device.h"
#include "sound/synthesizer.h"

namespace brova::sound {

inline constexpr int32_t kMaxBufferLength = 65536;

class TSoundOutput {
public:
  explicit TSoundOutput(TSynthesizer& synth) : synth_(synth) {}
  // The device (not owned); none means every open fails.
  void SetDevice(platform::TAudioDevice* device) { device_ = device; }

  void Open();
  void Close();
  // One generation pass: writes the samples due since the last pass, at most `aheadLimit`
  // ahead of the play position and never behind it.
  void Service();
  // Play position in samples since opening (0 while closed).
  int64_t ReadPosition();

  // 256 to 59999 samples, taken at the next opening; other values are ignored.
  void SetConfiguredLength(int32_t n) {
    if (n >= 256 && n <= 59999) configuredLength_ = n;
  }
  void SetAheadLimit(int32_t n) { aheadLimit_ = n; }
  // A width above 0 plays the calibration buzz at the offset; 0 stops it (keeping the offset).
  void SetCalibration(int32_t width, int32_t offset);
  // 0 the audible position, 1 and 2 the last pass's window, 3 the lag; others 0.
  int64_t PlayPosition(int32_t kind);

  // Keeps every sample the device plays from now on (silence while closed), up to `limit`
  // samples; what comes after is not kept, and recordingFull() tells so.
  void StartRecording(int64_t limit);
  bool recordingFull() const { return recordingFull_; }
  const std::vector<int16_t>& recording() {
    CatchUpRecording();
    return recording_;
  }

  bool opened() const { return opened_; }
  bool deviceError() const { return deviceError_; }
  int32_t bufferLength() const { return bufferLength_; }
  int32_t configuredLength() const { return configuredLength_; }
  int64_t genEnd() const { return genEnd_; }
  const int16_t* buffer() const { return buffer_.data(); }

private:
  void WriteCalibration();
  void CatchUpRecording();

  TSynthesizer& synth_;
  platform::TAudioDevice* device_ = nullptr;
  std::array<int16_t, kMaxBufferLength> buffer_{};
  bool opened_ = false;
  bool deviceError_ = false;
  int32_t bufferLength_ = 22050;
  int32_t configuredLength_ = 22050;
  int64_t loopStart_ = 0; // device position of the buffer's first sample
  int64_t position_ = 0;
  int64_t genStart_ = 0;
  int64_t genEnd_ = 0;
  int32_t aheadLimit_ = 20000;
  bool firstPass_ = true;
  int64_t lag_ = 0;
  int32_t calibrationWidth_ = 0;
  int32_t calibrationOffset_ = 2000;
  bool recordingOn_ = false;
  bool recordingFull_ = false;
  int64_t recordingLimit_ = 0;
  int64_t recordedUpTo_ = 0; // device position
  std::vector<int16_t> recording_;
};

} // namespace brova::sound
