/*
 * Two implementations of TAudioDevice. One only counts samples from the host clock. The other
 * feeds SDL's audio callback from a looping 16-bit mono buffer. OpenHostAudioDevice initialises
 * SDL audio, opens a 44100 Hz mono device whose callback gets the device object as its userdata,
 * and unpauses it. The callback thread and the main thread share played_, the count of samples
 * written so far.
 */
#include "platform/audio_device.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/host_clock.h"

namespace brova::platform {
namespace {

class TClockAudioDevice : public TAudioDevice {
public:
  TClockAudioDevice() : startMs_(TicksMs()) {}
  int64_t StartLoop(const int16_t*, int32_t) override { return Position(); }
  void StopLoop() override {}
  int64_t Position() override {
    // 44.1 samples a millisecond: after 1000 ms this gives 1000 * 441 / 10 = 44100. Multiplying
    // before dividing keeps the fraction.
    return static_cast<int64_t>((TicksMs() - startMs_) * 441 / 10);
  }

private:
  uint64_t startMs_;
};

// The callback only copies from the looping buffer and advances the play position; the
// loop's buffer and start are changed under the device's lock.
class TSdlAudioDevice : public TAudioDevice {
public:
  explicit TSdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  ~TSdlAudioDevice() override {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  int64_t StartLoop(const int16_t* buffer, int32_t length) override {
    SDL_LockAudioDevice(id_);
    buffer_ = buffer;
    length_ = length;
    // The loop starts at the next sample the callback will write, so the buffer's first sample
    // plays at the position that is returned.
    loopStart_ = played_.load();
    int64_t start = loopStart_;
    SDL_UnlockAudioDevice(id_);
    return start;
  }
  void StopLoop() override {
    SDL_LockAudioDevice(id_);
    buffer_ = nullptr;
    SDL_UnlockAudioDevice(id_);
  }
  int64_t Position() override { return played_.load(); }

  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* d = static_cast<TSdlAudioDevice*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    int count = bytes / 2;
    int64_t at = d->played_.load();
    if (!d->buffer_ || d->length_ <= 0) {
      std::memset(stream, 0, static_cast<size_t>(bytes));
    } else {
      // The index is the distance played since the loop began, taken modulo the loop length. With
      // loopStart_ 1000, length 300 and at 1650, this call starts at sample 50.
      int32_t index = static_cast<int32_t>((at - d->loopStart_) % d->length_);
      for (int i = 0; i < count; ++i) {
        out[i] = d->buffer_[index];
        if (++index == d->length_) index = 0;
      }
    }
    d->played_.store(at + count);
  }

  SDL_AudioDeviceID id_;
  const int16_t* buffer_ = nullptr;
  int32_t length_ = 0;
  int64_t loopStart_ = 0;
  std::atomic<int64_t> played_{0};
};

} // namespace

std::unique_ptr<TAudioDevice> OpenHostAudioDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "brova: no sound device (%s); the game plays silently\n", SDL_GetError());
    return nullptr;
  }
  // The device object is made before SDL opens the device, because its address is the callback's
  // userdata. With id 0, destroying it on a failure closes no device but still quits the audio
  // subsystem that was just started.
  auto device = std::make_unique<TSdlAudioDevice>(0);
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = TSdlAudioDevice::Callback;
  want.userdata = device.get();
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (id == 0) {
    std::fprintf(stderr, "brova: no sound device (%s); the game plays silently\n", SDL_GetError());
    return nullptr;
  }
  device->id_ = id;
  SDL_PauseAudioDevice(id, 0);
  return device;
}

std::unique_ptr<TAudioDevice> MakeClockAudioDevice() { return std::make_unique<TClockAudioDevice>(); }

} // namespace brova::platform
