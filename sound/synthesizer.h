// The ten-channel wavetable synthesizer: each channel runs its command stream and sounds a
// 32-sample waveform (or a recorded instrument) shaped by a 32-step envelope; scripts may
// drive a channel directly with timed events; sound-effect slots are mixed in; every output
// sample is computed in integer arithmetic and clipped to 16 bits.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/pitch_tables.h"

namespace brova::sound {

using TBytes = std::vector<uint8_t>;
using TSharedBytes = std::shared_ptr<const TBytes>;

inline constexpr int kChannelCount = 10;
inline constexpr int kToneCount = 96;       // waveforms; tones 96 to 111 are instruments
inline constexpr int kInstrumentCount = 16;
inline constexpr int kNoiseTone = 95;
inline constexpr int kEnvelopeCount = 16;
inline constexpr int kEffectSlotCount = 10;
inline constexpr int kEventQueueSize = 64;  // a ring: 63 entries at most are held

// A recorded sound padded to 2^sizeBits unsigned 8-bit samples.
struct TInstrument {
  TBytes data;
  int32_t sizeBits = 0;
};

enum class TRunState : uint8_t { Stopped, Playing, Waiting };

struct TChannelEvent {
  int64_t time = 0; // output sample of the generation clock
  int32_t type = 0; // 1 the phase step, 2 the level
  int32_t value = 0;
};

struct TChannel {
  TSharedBytes stream; // shared, so a piece replaced under a playing channel stays readable
  size_t pos = 0;
  TRunState runState = TRunState::Stopped;
  bool external = false;
  int64_t nextTime = 0;
  uint32_t phase = 0;
  int32_t step = 0;
  const uint8_t* wave = nullptr;
  std::shared_ptr<const TInstrument> instrument; // keeps `wave` alive while it points into it
  int32_t waveBits = 5;
  bool sampleMode = false;
  int32_t tone = 0;
  int32_t envelope = 0;
  uint16_t envPos = 0;
  uint16_t envSpeed = 5;
  int32_t volume = 0; // the level itself in external mode, so a script's value is kept whole
  int64_t level = 0;  // envelope step * volume * gain (or the script's level), kept current
  uint16_t gain = 128;
  bool resting = false;
  bool tie = false;
  int32_t detune = 0;
  int32_t portaFrom = 0;
  int32_t portaTo = 0;
  int64_t portaLength = 0;
  int64_t portaToShare = 0;   // portaTo / portaLength and portaFrom / portaLength, divided
  int64_t portaFromShare = 0; // once per glide instead of once per sample
  int32_t lfoSpeed = 0;
  int32_t lfoDepth = 0;
  uint32_t lfoPhase = 0;
  bool lfoRestart = false;
  int64_t lfoDelay = 0;
  int64_t lfoWait = 0;
  std::array<TChannelEvent, kEventQueueSize> events{};
  uint32_t eventRead = 0;
  uint32_t eventWrite = 0;
};

struct TEffectSlot {
  TSharedBytes data;
  const uint8_t* bytes = nullptr; // data's samples, read without going through the pointer
  size_t index = 0;       // the current sample
  int64_t remaining = 0;  // 0: the slot is free
  int32_t volume = 0;
  int64_t loop = 0;       // the loop length; 0 plays once
};

struct TMixStretch;

class TSynthesizer {
public:
  TSynthesizer();
  TSynthesizer(const TSynthesizer&) = delete;
  TSynthesizer& operator=(const TSynthesizer&) = delete;

  void StartChannel(int c, TSharedBytes stream);
  void StopChannel(int c);
  void StopAllChannels();
  void ClearEffects();
  // False when the channel is out of range or its queue is full (the event is refused).
  bool QueueEvent(int c, int64_t time, int32_t type, int32_t value);
  void ResetForOutput();
  // Mixes `count` samples into `out`; `clock` is the generation clock of the first one.
  void Generate(int16_t* out, int32_t count, int64_t clock);
  int16_t GenerateSample(int64_t clock);
  // The end of a generation pass: the tick remainder is kept below 120.
  void EndPass() { tempoRemainder_ %= 120; }

  // A tone table of 3584 bytes (96 waveforms, then 16 envelopes of 32 bytes); any other
  // size is refused and the tables stay as they were.
  bool LoadToneTable(const uint8_t* data, size_t size);
  bool LoadToneTableFile(const std::string& path);

  void SetMasterVolume(int32_t v) { masterVolume_ = v; }
  int32_t masterVolume() const { return masterVolume_; }
  void SetInstrument(int slot, std::shared_ptr<const TInstrument> instrument);
  // Starts a sound effect in slot `slot` (1 to 9) at its first sample.
  void StartEffect(int slot, TSharedBytes data, int32_t volume, bool loop);
  // How the instrument-load command finds a recorded sound (none: the command is skipped).
  std::function<std::shared_ptr<const TInstrument>(const std::string& name)> loadInstrument;

  const TChannel& channel(int c) const { return channels_[static_cast<size_t>(c)]; }
  TEffectSlot& effect(int slot) { return effects_[static_cast<size_t>(slot)]; }
  int64_t ticks() const { return ticks_; }
  int32_t tempo() const { return tempo_; }
  const uint8_t* waveform(int t) const { return waves_[static_cast<size_t>(t)].data(); }
  const uint8_t* envelopeShape(int e) const { return envelopes_[static_cast<size_t>(e)].data(); }
  const std::string& fileNameRegister() const { return fileName_; }
  // The noise of tone 95 comes from this generator, never from the scripts' random numbers.
  void SeedNoise(uint32_t seed) { noiseState_ = seed ? seed : 1; }

private:
  // Samples mixed at most in one stretch: long enough that a channel's setup per stretch
  // hardly counts, short enough for the stack.
  static constexpr int32_t kStretch = 1024;
  void ApplyDueEvents(TChannel& ch, int64_t clock);
  void MixChannelStretch(TChannel& ch, const TMixStretch& s);
  int64_t TicksAfter(int64_t j) const;
  int64_t SamplesUntilDue(int64_t clock, int64_t limit) const;
  void MixStretch(int16_t* out, int32_t n);
  void MixEffects(int64_t* mix, int32_t n);
  int16_t Clip(int64_t mix) const;
  void RunCommands(int c);
  bool ExecuteCommand(int c, int& jumps);
  void Note(TChannel& ch, int note, bool rest, int64_t length);
  void SelectTone(TChannel& ch, int t);
  void ApplyWaitRule();
  void UpdateLevel(TChannel& ch);
  void UpdateAllLevels();
  uint32_t NextNoise() {
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    return noiseState_;
  }
  // 90 to 167, spread evenly by a multiply instead of a division.
  uint8_t NoiseByte() { return static_cast<uint8_t>(90 + (uint64_t{NextNoise()} * 78 >> 32)); }
  bool ReadsNoise(const TChannel& ch) const { return ch.wave == waves_[kNoiseTone].data(); }
  // The noise tone's 32 bytes from the oldest on, as the next sample finds them.
  void CopyNoiseTone(uint8_t* into) const {
    for (uint32_t i = 0; i < 32; ++i) into[i] = waves_[kNoiseTone][(noiseIndex_ + i) & 31];
  }

  const TPitchTables& tables_;
  std::array<TChannel, kChannelCount> channels_;
  std::array<std::array<uint8_t, 32>, kToneCount> waves_;
  std::array<std::array<uint8_t, 32>, kEnvelopeCount> envelopes_;
  std::array<std::shared_ptr<const TInstrument>, kInstrumentCount> instruments_;
  std::array<TEffectSlot, kEffectSlotCount> effects_;
  int64_t ticks_ = 0;
  int64_t tempoRemainder_ = 0;
  int32_t tempo_ = 120;
  int32_t masterVolume_ = 256;
  bool oddSample_ = false;
  uint32_t noiseIndex_ = 0;
  uint32_t noiseState_ = 0x2545F491u;
  std::string fileName_;
};

} // namespace brova::sound
