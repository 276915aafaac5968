#include "sound/synthesizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sound/music_commands.h"
#include "sound/pitch_tables.h"

namespace brova::sound {
namespace {

constexpr size_t kToneTableSize = kToneCount * 32 + kEnvelopeCount * 32;

// Whether a channel takes part in the mix: script-driven ones always, the others while playing.
bool Mixed(const TChannel& ch) { return ch.external || ch.runState == TRunState::Playing; }

int64_t LevelOf(const TChannel& ch, const uint8_t* envelope) {
  if (ch.external) return ch.volume;
  if (ch.resting) return 0;
  return int64_t{envelope[ch.envPos >> 11]} * ch.volume * ch.gain;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t Read32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

TSynthesizer::TSynthesizer() : tables_(PitchTables()) {
  for (auto& w : waves_) {
    std::fill(w.begin(), w.begin() + 16, uint8_t{103});
    std::fill(w.begin() + 16, w.end(), uint8_t{153});
  }
  for (auto& e : envelopes_)
    for (int i = 0; i < 32; ++i) e[static_cast<size_t>(i)] = static_cast<uint8_t>((31 - i) / 2);
  for (auto& ch : channels_) ch.wave = waves_[0].data();
}

void TSynthesizer::StartChannel(int c, TSharedBytes stream) {
  if (c < 0 || c >= kChannelCount) return;
  TChannel& ch = channels_[static_cast<size_t>(c)];
  ch.stream = std::move(stream);
  ch.pos = 0;
  ch.runState = TRunState::Playing;
  ch.nextTime = ticks_;
}

void TSynthesizer::ApplyWaitRule() {
  for (const TChannel& ch : channels_)
    if (ch.runState == TRunState::Playing) return;
  for (TChannel& ch : channels_)
    if (ch.runState == TRunState::Waiting) {
      ch.runState = TRunState::Playing;
      ch.nextTime = ticks_ + 1;
    }
}

void TSynthesizer::StopChannel(int c) {
  if (c < 0 || c >= kChannelCount) return;
  TChannel& ch = channels_[static_cast<size_t>(c)];
  // Stopped first, so the rule sees this channel as no longer playing and releases the
  // channels waiting for it.
  ch.runState = TRunState::Stopped;
  ApplyWaitRule();
  ch.runState = TRunState::Stopped;
  ch.nextTime = ticks_ + 1;
}

void TSynthesizer::StopAllChannels() {
  for (int c = 0; c < kChannelCount; ++c) StopChannel(c);
  for (TEffectSlot& e : effects_)
    if (e.loop > 0) {
      e.loop = 0;
      e.remaining = 0;
    }
}

void TSynthesizer::ClearEffects() {
  for (TEffectSlot& e : effects_) e = TEffectSlot{};
}

bool TSynthesizer::QueueEvent(int c, int64_t time, int32_t type, int32_t value) {
  if (c < 0 || c >= kChannelCount) return false;
  TChannel& ch = channels_[static_cast<size_t>(c)];
  ch.external = true;
  UpdateLevel(ch);
  // A full ring would make the write position meet the read position and read as empty,
  // losing every queued event: the new one is refused instead.
  if ((ch.eventWrite + 1) % kEventQueueSize == ch.eventRead) return false;
  ch.events[ch.eventWrite] = TChannelEvent{time, type, value};
  ch.eventWrite = (ch.eventWrite + 1) % kEventQueueSize;
  return true;
}

void TSynthesizer::ResetForOutput() {
  for (TChannel& ch : channels_) {
    ch.eventRead = ch.eventWrite = 0;
    ch.external = false;
  }
  UpdateAllLevels();
}

void TSynthesizer::SetInstrument(int slot, std::shared_ptr<const TInstrument> instrument) {
  if (slot < 0 || slot >= kInstrumentCount) return;
  if (instrument && (instrument->sizeBits < 0 || instrument->sizeBits > 30 ||
                     instrument->data.size() != (size_t{1} << instrument->sizeBits)))
    return;
  instruments_[static_cast<size_t>(slot)] = std::move(instrument);
}

void TSynthesizer::StartEffect(int slot, TSharedBytes data, int32_t volume, bool loop) {
  if (slot < 0 || slot >= kEffectSlotCount || !data) return;
  TEffectSlot& e = effects_[static_cast<size_t>(slot)];
  int64_t length = static_cast<int64_t>(data->size());
  const uint8_t* bytes = data->data();
  e = TEffectSlot{std::move(data), bytes, 0, length, volume, loop ? length : 0};
}

bool TSynthesizer::LoadToneTable(const uint8_t* data, size_t size) {
  if (size != kToneTableSize) return false;
  for (int t = 0; t < kToneCount; ++t)
    std::memcpy(waves_[static_cast<size_t>(t)].data(), data + t * 32, 32);
  const uint8_t* env = data + kToneCount * 32;
  for (int e = 0; e < kEnvelopeCount; ++e)
    for (int i = 0; i < 32; ++i)
      envelopes_[static_cast<size_t>(e)][static_cast<size_t>(i)] =
          std::min<uint8_t>(env[e * 32 + i], 15);
  UpdateAllLevels();
  return true;
}

bool TSynthesizer::LoadToneTableFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[kToneTableSize + 1];
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  return LoadToneTable(bytes, n);
}

void TSynthesizer::SelectTone(TChannel& ch, int t) {
  ch.tone = t;
  if (t < kToneCount) {
    ch.wave = waves_[static_cast<size_t>(t)].data();
    ch.instrument.reset();
    ch.waveBits = 5;
    ch.sampleMode = false;
  } else if (const auto& inst = instruments_[static_cast<size_t>(t - kToneCount)]) {
    ch.instrument = inst;
    ch.wave = inst->data.data();
    ch.waveBits = inst->sizeBits;
    ch.sampleMode = true;
  }
}

void TSynthesizer::Note(TChannel& ch, int note, bool rest, int64_t length) {
  // A channel under script control keeps the sound the script gives it; its stream only
  // keeps time.
  if (!ch.external) {
    if (rest) {
      ch.resting = true;
    } else {
      const TPitchTables& p = tables_;
      int32_t s = p.step[static_cast<size_t>(note)];
      ch.resting = false;
      if (!ch.tie) {
        ch.envPos = 0;
        if (ch.sampleMode) ch.phase = 0;
        if (ch.lfoRestart) ch.lfoPhase = 0;
      }
      if (ch.tone < kToneCount) {
        ch.step = s + ch.detune * (s / 2048);
      } else if (ch.waveBits >= 2) {
        // Note 36 plays a recording at its own speed.
        int64_t perTurn = (int64_t{1} << 30 >> (ch.waveBits - 2)) / (p.step[36] / 65536);
        ch.step = static_cast<int32_t>(static_cast<uint32_t>(perTurn * (s / 65536)));
      }
      ch.portaLength = -1;
    }
    if (!ch.tie) ch.lfoWait = ch.lfoDelay;
    ch.tie = false;
  }
  ch.nextTime = ticks_ + 2 * length;
}

// Runs the command at the channel's position. False ends the channel's commands for this
// sample (it waits or stopped).
bool TSynthesizer::ExecuteCommand(int c, int& jumps) {
  TChannel& ch = channels_[static_cast<size_t>(c)];
  const TBytes& s = *ch.stream;
  // The end of the stream acts as its end byte, and so does an operand cut off by it.
  if (ch.pos >= s.size()) {
    StopChannel(c);
    return false;
  }
  size_t at = ch.pos;
  uint8_t cmd = s[at];
  const char* layout = CommandLayout(cmd);
  if (!layout) {
    ch.pos = at + 1;
    StopChannel(c);
    return false;
  }
  ptrdiff_t operandBytes = OperandBytes(s.data(), s.size(), at, layout);
  if (operandBytes < 0) {
    ch.pos = s.size();
    StopChannel(c);
    return false;
  }
  const uint8_t* op = s.data() + at + 1;
  ch.pos = at + 1 + static_cast<size_t>(operandBytes);

  if (cmd < kNoteCount) {
    Note(ch, cmd, false, Read16(op));
    return true;
  }
  switch (static_cast<TMusicCommand>(cmd)) {
    case TMusicCommand::Rest: Note(ch, 0, true, Read16(op)); break;
    case TMusicCommand::Volume: if (!ch.external) ch.volume = op[0]; break;
    case TMusicCommand::EnvelopeSpeed: ch.envSpeed = op[0]; break;
    case TMusicCommand::Tone: if (op[0] < kToneCount + kInstrumentCount) SelectTone(ch, op[0]); break;
    case TMusicCommand::Tempo: tempo_ = Read16(op); break;
    case TMusicCommand::Jump: {
      int64_t target = static_cast<int64_t>(at) + Read32(op);
      if (++jumps >= 2 || target < 0 || target >= static_cast<int64_t>(s.size())) {
        StopChannel(c);
        return false;
      }
      ch.pos = static_cast<size_t>(target);
      break;
    }
    case TMusicCommand::Tie: ch.tie = true; break;
    case TMusicCommand::Portamento: {
      // Notes above the pitch table are skipped with the command.
      if (op[0] >= kNoteCount || op[1] >= kNoteCount) break;
      const TPitchTables& p = tables_;
      int64_t from = p.step[op[0]], to = p.step[op[1]];
      int64_t length = Read16(op + 2);
      ch.resting = false;
      ch.portaFrom = static_cast<int32_t>(from + ch.detune * from / 2048);
      ch.portaTo = static_cast<int32_t>(to + ch.detune * to / 2048);
      if (!ch.tie) ch.envPos = 0;
      ch.tie = false;
      ch.nextTime = ticks_ + 2 * length;
      ch.portaLength = 2 * length;
      if (ch.portaLength > 0) {
        ch.portaToShare = ch.portaTo / ch.portaLength;
        ch.portaFromShare = ch.portaFrom / ch.portaLength;
      }
      break;
    }
    case TMusicCommand::Envelope: if (op[0] < kEnvelopeCount) ch.envelope = op[0]; break;
    case TMusicCommand::Wait:
      ch.runState = TRunState::Waiting;
      ch.nextTime = ticks_ + 1;
      ApplyWaitRule();
      return false;
    case TMusicCommand::Text: break;
    case TMusicCommand::Detune: ch.detune = static_cast<int8_t>(op[0]); break;
    case TMusicCommand::FileName: fileName_.assign(reinterpret_cast<const char*>(op)); break;
    case TMusicCommand::Nothing: break;
    case TMusicCommand::DefineWave:
      if (op[0] < kToneCount) std::memcpy(waves_[op[0]].data(), op + 1, 32);
      break;
    case TMusicCommand::DefineEnvelope:
      if (op[0] < kEnvelopeCount)
        for (size_t i = 0; i < 32; ++i) envelopes_[op[0]][i] = std::min<uint8_t>(op[1 + i], 15);
      UpdateAllLevels();
      break;
    case TMusicCommand::Vibrato:
      ch.lfoRestart = op[0] != 0;
      ch.lfoSpeed = static_cast<int8_t>(op[1]) * 65536;
      ch.lfoDepth = static_cast<int8_t>(op[2]);
      ch.lfoDelay = 0;
      break;
    case TMusicCommand::SampleMode: ch.sampleMode = op[0] == 1; break;
    case TMusicCommand::LoadInstrument: {
      std::string name(reinterpret_cast<const char*>(op));
      int t = op[name.size() + 1];
      if (t < kToneCount || t >= kToneCount + kInstrumentCount) break;
      fileName_ = name;
      auto inst = loadInstrument ? loadInstrument(name) : nullptr;
      if (!inst) break;
      for (TChannel& other : channels_)
        if (other.tone == t) SelectTone(other, 0);
      SetInstrument(t - kToneCount, std::move(inst));
      break;
    }
    case TMusicCommand::VibratoDelay: ch.lfoDelay = int64_t{op[0]} * kSampleRate; break;
    case TMusicCommand::Gain: ch.gain = op[0]; break;
    case TMusicCommand::End: StopChannel(c); return false;
  }
  return true;
}

void TSynthesizer::RunCommands(int c) {
  TChannel& ch = channels_[static_cast<size_t>(c)];
  int jumps = 0;
  // Only a playing channel runs its stream: a script-driven channel that was never started
  // or has stopped must not race through it.
  while (ch.runState == TRunState::Playing && ticks_ >= ch.nextTime)
    if (!ExecuteCommand(c, jumps)) break;
  UpdateLevel(ch);
}

void TSynthesizer::UpdateLevel(TChannel& ch) {
  ch.level = LevelOf(ch, envelopes_[static_cast<size_t>(ch.envelope)].data());
}

void TSynthesizer::UpdateAllLevels() {
  for (TChannel& ch : channels_) UpdateLevel(ch);
}

void TSynthesizer::ApplyDueEvents(TChannel& ch, int64_t clock) {
  while (ch.external && ch.eventRead != ch.eventWrite && ch.events[ch.eventRead].time <= clock) {
    const TChannelEvent& e = ch.events[ch.eventRead];
    if (e.type == 1) ch.step = e.value;
    else if (e.type == 2) ch.volume = e.value, ch.level = e.value;
    ch.eventRead = (ch.eventRead + 1) % kEventQueueSize;
  }
}

// Samples mixed together: no command and no event falls inside them, so the tempo, the
// tables and each channel's settings hold throughout; only what moves per sample (phase,
// glide, vibrato, envelope) moves.
struct TMixStretch {
  int64_t* mix;
  int32_t n;
  bool firstOdd;        // sample 0 is one of the every-second samples that move envelope and vibrato
  int32_t tempo;
  const int64_t* ticks; // the tick counter as each sample sees it
  const int8_t* sine;
  // The noise tone as sample j reads it: its 32 bytes before the stretch, then the byte each
  // sample writes over the oldest, so a channel can read it without replaying the writes.
  const uint8_t* noise;
  uint32_t noiseIndex;

  bool Odd(int32_t j) const { return firstOdd != ((j & 1) != 0); }
  // The byte at index k of the noise tone as sample j reads it: the last one written there.
  uint8_t NoiseAt(int32_t j, uint64_t k) const {
    return noise[31 + j - static_cast<int32_t>((noiseIndex + static_cast<uint32_t>(j) - 1 - k) & 31)];
  }
};

namespace {

// A glide's step as a sample sees it: toShare * (length - r) + fromShare * r with r the
// ticks left, rearranged into one product by the tick counter. The step is kept modulo
// 2^32, so the sums may wrap in 64 bits without changing it.
struct TGlide {
  uint64_t base, slope;
  explicit TGlide(const TChannel& ch)
      : base(static_cast<uint64_t>(ch.portaToShare) * static_cast<uint64_t>(ch.portaLength - ch.nextTime) +
             static_cast<uint64_t>(ch.portaFromShare) * static_cast<uint64_t>(ch.nextTime)),
        slope(static_cast<uint64_t>(ch.portaToShare) - static_cast<uint64_t>(ch.portaFromShare)) {}
  int32_t StepAt(int64_t ticks) const {
    return static_cast<int32_t>(static_cast<uint32_t>(base + slope * static_cast<uint64_t>(ticks)));
  }
};

// How a sounding loop reads the waveform: byte by byte; the noise tone as the stretch
// rewrites it; or, for a 32-byte waveform over enough samples, each byte's share of the
// mix worked out once for the block.
enum class TWaveRead : uint8_t { Bytes, Noise, Shares };
constexpr int32_t kSharesWorthIt = 64; // samples; below that the 32 products cost more

// A sounding channel over samples [from, to) at the constant level f. Each kind of channel
// gets its own loop, so the loop carries no test for what the channel does not use.
template <bool kSampleMode, bool kSwing, bool kGlide, TWaveRead kRead>
void MixSounding(TChannel& ch, const TMixStretch& s, int64_t f, int32_t from, int32_t to) {
  uint32_t phase = ch.phase;
  int32_t step = ch.step;
  uint32_t lfoPhase = ch.lfoPhase;
  const int32_t lfoSpeed = ch.lfoSpeed, lfoDepth = ch.lfoDepth;
  const TGlide glide(ch);
  int64_t* const mix = s.mix;
  const uint8_t* wave = ch.wave;
  // A 64-bit shift, so a one-sample instrument (waveBits 0) reads its only sample.
  const uint32_t shift = static_cast<uint32_t>(32 - ch.waveBits);
  // Both terms are positive, so the shifts divide as truncating divisions would.
  const uint64_t level = static_cast<uint64_t>(f);
  const int64_t centre = f >> 4;
  int64_t shares[32];
  if constexpr (kRead == TWaveRead::Shares)
    for (size_t i = 0; i < 32; ++i) shares[i] = static_cast<int64_t>(wave[i] * level >> 11) - centre;
  int64_t swingScale = int64_t{step / 512} * lfoDepth;
  auto swingAt = [&] { return static_cast<uint32_t>(int64_t{s.sine[lfoPhase >> 21]} * swingScale / 256); };
  // Without a glide the swing changes only with the vibrato phase, every second sample.
  uint32_t swing = kSwing && !kGlide ? swingAt() : 0;
  bool odd = s.Odd(from);
  for (int32_t j = from; j < to; ++j, odd = !odd) {
    if constexpr (kRead == TWaveRead::Shares) {
      mix[j] += shares[phase >> 27];
    } else {
      uint64_t k = uint64_t{phase} >> shift;
      uint64_t w = kRead == TWaveRead::Noise ? s.NoiseAt(j, k) : wave[k];
      mix[j] += static_cast<int64_t>(w * level >> 11) - centre;
    }
    if constexpr (kSampleMode) {
      // A recording plays through once and then holds at its end.
      int64_t p = static_cast<int32_t>(phase);
      if (!(p >= -2 * int64_t{step} && p < 0)) phase += static_cast<uint32_t>(step);
    } else {
      phase += static_cast<uint32_t>(step);
    }
    if constexpr (kSwing && kGlide) {
      swingScale = int64_t{step / 512} * lfoDepth;
      phase += swingAt();
      if (odd) lfoPhase += static_cast<uint32_t>(lfoSpeed);
    } else if constexpr (kSwing) {
      phase += swing;
      if (odd) {
        lfoPhase += static_cast<uint32_t>(lfoSpeed);
        swing = swingAt();
      }
    }
    if constexpr (kGlide) step = glide.StepAt(s.ticks[j]);
  }
  ch.phase = phase;
  ch.step = step;
  ch.lfoPhase = lfoPhase;
}

using TMixSounding = void (*)(TChannel&, const TMixStretch&, int64_t, int32_t, int32_t);

template <size_t... kKinds>
constexpr std::array<TMixSounding, sizeof...(kKinds)> MixSoundingKinds(std::index_sequence<kKinds...>) {
  return {&MixSounding<(kKinds & 1) != 0, (kKinds & 2) != 0, (kKinds & 4) != 0, static_cast<TWaveRead>(kKinds >> 3)>...};
}

constexpr auto kMixSounding = MixSoundingKinds(std::make_index_sequence<24>{});

void MixSoundingKind(TChannel& ch, const TMixStretch& s, int64_t f, int32_t from, int32_t to,
                     bool swing, bool glide, bool noise) {
  TWaveRead read = noise ? TWaveRead::Noise
                   : ch.waveBits == 5 && to - from >= kSharesWorthIt ? TWaveRead::Shares
                                                                       : TWaveRead::Bytes;
  size_t kind = (ch.sampleMode ? 1u : 0u) | (swing ? 2u : 0u) | (glide ? 4u : 0u) |
                static_cast<size_t>(read) << 3;
  kMixSounding[kind](ch, s, f, from, to);
}

// Samples before the vibrato's delay runs out sound without the swing: the delay counts
// down by the tempo on each sounding sample.
void MixSoundingBlock(TChannel& ch, const TMixStretch& s, int64_t f, int32_t from, int32_t to,
                      bool glide, bool noise) {
  if (ch.lfoSpeed != 0 && ch.lfoWait > 0) {
    int64_t waiting = s.tempo > 0 ? (ch.lfoWait + s.tempo - 1) / s.tempo : int64_t{to} - from;
    int32_t until = static_cast<int32_t>(std::min<int64_t>(to, from + waiting));
    MixSoundingKind(ch, s, f, from, until, false, glide, noise);
    ch.lfoWait -= int64_t{s.tempo} * (until - from);
    from = until;
  }
  if (from < to) MixSoundingKind(ch, s, f, from, to, ch.lfoSpeed != 0, glide, noise);
}

} // namespace

// One channel through a stretch, in blocks over which its level holds: a block ends with
// the sample whose envelope advance reaches the next step.
void TSynthesizer::MixChannelStretch(TChannel& ch, const TMixStretch& s) {
  const bool glide = ch.portaLength > 0;
  const bool noise = ReadsNoise(ch);
  const int32_t speed = ch.envSpeed;
  for (int32_t j = 0; j < s.n;) {
    int32_t end = s.n;
    // The last step is never left, and no advance that reaches a step before it is refused.
    if (speed > 0 && (ch.envPos >> 11) < 31) {
      int32_t advances = ((((ch.envPos >> 11) + 1) << 11) - ch.envPos + speed - 1) / speed;
      int32_t last = s.Odd(j) ? j + 2 * (advances - 1) : j + 2 * advances - 1;
      end = std::min(end, last + 1);
    }
    if (ch.level > 0) MixSoundingBlock(ch, s, ch.level, j, end, glide, noise);
    else if (glide) ch.step = TGlide(ch).StepAt(s.ticks[end - 1]); // a silent channel only glides
    if (speed > 0) {
      int32_t odd = s.Odd(j) ? (end - j + 1) / 2 : (end - j) / 2;
      // An advance happens while it keeps the position below 65536.
      int32_t advances = std::min(odd, (65535 - ch.envPos) / speed);
      uint16_t before = ch.envPos;
      ch.envPos = static_cast<uint16_t>(ch.envPos + advances * speed);
      if ((ch.envPos >> 11) != (before >> 11)) UpdateLevel(ch);
    }
    j = end;
  }
}

// The tick counter after `j` more samples at the current tempo.
int64_t TSynthesizer::TicksAfter(int64_t j) const {
  return ticks_ + (tempoRemainder_ + j * tempo_) / 120 - tempoRemainder_ / 120;
}

int64_t TSynthesizer::SamplesUntilDue(int64_t clock, int64_t limit) const {
  int64_t n = limit;
  for (const TChannel& ch : channels_) {
    if (!ch.stream && ch.runState != TRunState::Stopped) return 0;
    if (ch.stream && ch.runState == TRunState::Playing) {
      int64_t d = ch.nextTime - ticks_;
      if (d <= 0) return 0;
      // The first j with TicksAfter(j) >= nextTime.
      if (tempo_ > 0) {
        int64_t need = 120 * (d + tempoRemainder_ / 120) - tempoRemainder_;
        n = std::min(n, (need + tempo_ - 1) / tempo_);
      }
    }
    if (ch.external && ch.eventRead != ch.eventWrite)
      n = std::min(n, std::max<int64_t>(0, ch.events[ch.eventRead].time - clock));
  }
  return n;
}

// Samples in which no command and no event is due: each channel is mixed through all of
// them in turn, which keeps its state in registers, with the same results as mixing sample
// by sample.
void TSynthesizer::MixStretch(int16_t* out, int32_t n) {
  int64_t mix[kStretch];
  std::fill_n(mix, n, 0);
  // Only a glide reads the tick counter inside a stretch.
  int64_t ticks[kStretch];
  bool glides = false;
  for (const TChannel& ch : channels_) glides |= ch.portaLength > 0;
  if (glides) {
    // TicksAfter(j) step by step: the remainder grows by the tempo, each 120 a tick.
    const int64_t whole = tempo_ / 120, part = tempo_ % 120;
    int64_t t = ticks_, r = tempoRemainder_ % 120;
    for (int32_t j = 0; j < n; ++j) {
      ticks[j] = t;
      t += whole;
      r += part;
      if (r >= 120) r -= 120, ++t;
    }
  }
  uint8_t noise[32 + kStretch];
  CopyNoiseTone(noise);
  // The generator moves on every sample; its bytes are needed only where a channel reads the
  // noise tone, and for the last 32, which stay in it.
  bool noiseHeard = false;
  for (const TChannel& ch : channels_)
    noiseHeard |= ReadsNoise(ch) && Mixed(ch);
  const int32_t unheard = noiseHeard ? 0 : std::max(0, n - 32);
  for (int32_t j = 0; j < unheard; ++j) NextNoise();
  for (int32_t j = unheard; j < n; ++j) noise[32 + j] = NoiseByte();
  const TMixStretch s{mix, n, !oddSample_, tempo_, ticks, tables_.sine.data(), noise, noiseIndex_};
  for (TChannel& ch : channels_)
    if (Mixed(ch)) MixChannelStretch(ch, s);
  MixEffects(mix, n);
  ticks_ = TicksAfter(n);
  tempoRemainder_ += int64_t{n} * tempo_;
  if (n & 1) oddSample_ = !oddSample_;
  // Of the bytes written over the noise tone only the last 32 stay.
  for (int32_t j = std::max(0, n - 32); j < n; ++j)
    waves_[kNoiseTone][(noiseIndex_ + static_cast<uint32_t>(j)) & 31] = noise[32 + j];
  noiseIndex_ = (noiseIndex_ + static_cast<uint32_t>(n)) & 31;
  for (int32_t j = 0; j < n; ++j) out[j] = Clip(mix[j]);
}

inline int16_t TSynthesizer::Clip(int64_t mix) const {
  if (masterVolume_ < 256) mix = masterVolume_ * mix / 256;
  return static_cast<int16_t>(std::clamp<int64_t>(mix, -32768, 32767));
}

// The effect slots through `n` samples, each in runs that end where it stops or loops, so
// each run is a plain sum. With a volume from -255 to 256 each product fits 16 bits and the
// sum of all slots 32, which lets the loop work on many samples at once.
void TSynthesizer::MixEffects(int64_t* mix, int32_t n) {
  int32_t narrow[kStretch];
  bool anyNarrow = false;
  for (TEffectSlot& e : effects_) {
    const bool isNarrow = e.volume >= -255 && e.volume <= 256;
    if (isNarrow && e.remaining > 0 && !anyNarrow) {
      std::fill_n(narrow, n, 0);
      anyNarrow = true;
    }
    for (int32_t j = 0; j < n && e.remaining > 0;) {
      int32_t run = static_cast<int32_t>(std::min<int64_t>(n - j, e.remaining));
      const uint8_t* bytes = e.bytes + e.index;
      if (isNarrow) {
        const auto volume = static_cast<int16_t>(e.volume);
        for (int32_t i = 0; i < run; ++i)
          narrow[j + i] += static_cast<int16_t>(static_cast<int16_t>(bytes[i] - 128) * volume);
      } else {
        for (int32_t i = 0; i < run; ++i) mix[j + i] += (int64_t{bytes[i]} - 128) * e.volume;
      }
      j += run;
      e.index += static_cast<size_t>(run);
      e.remaining -= run;
      if (e.remaining == 0 && e.loop > 0) {
        e.remaining = e.loop;
        e.index -= static_cast<size_t>(e.loop);
      }
    }
  }
  if (anyNarrow)
    for (int32_t j = 0; j < n; ++j) mix[j] += narrow[j];
}

int16_t TSynthesizer::GenerateSample(int64_t clock) {
  oddSample_ = !oddSample_;
  int64_t mix = 0;
  uint8_t noise[32];
  for (int c = 0; c < kChannelCount; ++c) {
    TChannel& ch = channels_[static_cast<size_t>(c)];
    if (!ch.stream) {
      if (ch.runState != TRunState::Stopped) StopChannel(c);
    }
    if (!Mixed(ch)) continue;
    ApplyDueEvents(ch, clock);
    // Read now: an earlier channel's commands may have changed the tempo or the noise tone.
    if (ReadsNoise(ch)) CopyNoiseTone(noise);
    MixChannelStretch(ch, TMixStretch{&mix, 1, oddSample_, tempo_, &ticks_, tables_.sine.data(), noise, noiseIndex_});
    if (ch.stream && ch.runState == TRunState::Playing && ticks_ >= ch.nextTime) RunCommands(c);
  }
  ticks_ += (tempoRemainder_ + tempo_) / 120 - tempoRemainder_ / 120;
  tempoRemainder_ += tempo_;
  MixEffects(&mix, 1);
  waves_[kNoiseTone][noiseIndex_] = NoiseByte();
  noiseIndex_ = (noiseIndex_ + 1) & 31;
  return Clip(mix);
}

void TSynthesizer::Generate(int16_t* out, int32_t count, int64_t clock) {
  int32_t done = 0;
  while (done < count) {
    int64_t n = SamplesUntilDue(clock + done, std::min(count - done, kStretch));
    if (n == 0) {
      out[done] = GenerateSample(clock + done);
      ++done;
    } else {
      MixStretch(out + done, static_cast<int32_t>(n));
      done += static_cast<int32_t>(n);
    }
  }
}

} // namespace brova::sound
