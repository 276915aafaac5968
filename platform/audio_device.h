// The audio device: plays one looping buffer of 16-bit mono samples at 44100 per second and
// tells how far it has played. Everything else about sound runs on the main thread.
#pragma once
#include <cstdint>
#include <memory>

namespace brova::platform {

class TAudioDevice {
public:
  virtual ~TAudioDevice() = default;
  // Starts playing `buffer` (which must outlive the loop) as a loop from its first sample.
  // Returns the device position at which that first sample plays, or -1 when it cannot.
  virtual int64_t StartLoop(const int16_t* buffer, int32_t length) = 0;
  // Silence from now on.
  virtual void StopLoop() = 0;
  // Samples played since the device was made, silence included.
  virtual int64_t Position() = 0;
};

// The host's sound card, opened once; null (after a note on stderr) when there is none.
std::unique_ptr<TAudioDevice> OpenHostAudioDevice();

// A device that plays on the clock of host_clock.h, 44.1 samples per millisecond: headless
// runs advance it with the virtual clock, so their sound is the same every time.
std::unique_ptr<TAudioDevice> MakeClockAudioDevice();

} // namespace brova::platform
