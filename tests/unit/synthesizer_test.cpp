/*
 * Tests the synthesizer, which reads byte streams of music commands on numbered channels and
 * advances them against a sample clock. It mixes waveforms, envelopes, recorded instruments, sound
 * effects and queued script events into 16-bit samples at 44100 per second. Streams are built byte
 * by byte with Stream, or compiled from music text in StartBusyPiece. Render and GenerateSample
 * drive the clock, and the tests read back samples, channel state and tables. The short tests pin
 * exact levels, timing and limits. The last two suites check that mixing a whole stretch equals
 * mixing sample by sample, and that whole pieces rendered in uneven passes keep fixed FNV-1a
 * hashes.
 */
#include "sound/synthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "sound/music_commands.h"
#include "sound/music_compiler.h"
#include "sound/music_file.h"
#include "sound/pitch_tables.h"

namespace brova::sound {
namespace {

using C = TMusicCommand;

// A command stream written command by command.
struct Stream {
  // Raw command bytes in the order they were written; share() copies them into the shared form
  // StartChannel takes.
  TBytes bytes;
  Stream& op(C c) { return raw({static_cast<uint8_t>(c)}); }
  Stream& op(C c, uint8_t v) { return raw({static_cast<uint8_t>(c), v}); }
  Stream& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // 16-bit operands are written low byte first, so w16(22050) gives 0x22 then 0x56.
  Stream& w16(int v) { return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  // A note is its number as one byte, followed by a 16-bit length.
  Stream& note(int n, int length) { return raw({static_cast<uint8_t>(n)}).w16(length); }
  Stream& rest(int length) { return op(C::Rest).w16(length); }
  Stream& tempo(int t) { return op(C::Tempo).w16(t); }
  // The 32-bit offset is written low byte first and counts from the jump's own command byte.
  // jump(0) loops on itself, and jump(-1) goes back to the byte just before it.
  Stream& jump(int32_t offset) {
    op(C::Jump);
    for (int i = 0; i < 4; ++i) raw({static_cast<uint8_t>(static_cast<uint32_t>(offset) >> (8 * i))});
    return *this;
  }
  // Full level: volume 255, the default gain 128, an envelope that holds 15.
  Stream& loud() { return op(C::Volume, 255).op(C::EnvelopeSpeed, 0); }
  // Each call copies the bytes, so a Stream can be changed afterwards without touching a stream
  // already started.
  TSharedBytes share() const { return std::make_shared<const TBytes>(bytes); }
};

std::vector<int16_t> Render(TSynthesizer& s, int count) {
  std::vector<int16_t> out(static_cast<size_t>(count));
  // The third argument is the clock of the first sample; each call here starts at 0.
  s.Generate(out.data(), count, 0);
  return out;
}

// Frequency from the rising zero crossings between the first and the last one.
double MeasureFrequency(const std::vector<int16_t>& x) {
  // first marks the first rising crossing, and each later one adds a full cycle ending at last.
  // For example, 440 cycles over 44000 samples give 440 × 44100 / 44000 = 441 Hz.
  int first = -1, last = -1, crossings = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      else ++crossings;
      last = static_cast<int>(i);
    }
  return crossings * 44100.0 / (last - first);
}

int Peak(const std::vector<int16_t>& x, size_t from, size_t to) {
  int peak = 0;
  // The magnitude is taken as an int, so a sample of -32768 counts as 32768. The window stops
  // early at the end of x.
  for (size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, std::abs(int{x[i]}));
  return peak;
}

TEST(Synthesizer, Note45Is440HzAndFullLevelHasTheSquaresAmplitude) {
  const int32_t step = PitchTables().step[45];
  // step is the per-sample phase increment out of 2^32, so step × 44100 / 2^32 is the note's
  // frequency in Hz.
  EXPECT_NEAR(step * 44100.0 / 4294967296.0, 440.40, 0.005);
  TSynthesizer s;
  s.StartChannel(0, Stream{}.loud().note(45, 30000).share());
  auto out = Render(s, 44100);
  EXPECT_NEAR(MeasureFrequency(out), 440.40, 0.05);
  // The default square (103 and 153 around 128) at envelope 15, volume 255, gain 128:
  // f = 489600, (w * f) / 2048 - f / 16 truncated.
  EXPECT_EQ(out[0], 0); // the first command runs after the first sample
  // With f = 15 × 255 × 128 = 489600, the low part of the square gives 24623 − 30600 = −5977. The
  // maximum at the next line is 36576 − 30600 = 5976.
  EXPECT_EQ(out[1], 103 * 489600 / 2048 - 489600 / 16);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 153 * 489600 / 2048 - 489600 / 16);
}

TEST(Synthesizer, EnvelopeStepsDownAtItsSpeedAndStopsAtItsEnd) {
  TSynthesizer s;
  // The default envelope falls 15, 15, 14, 14, ... 0, 0; speed 16 moves one step every 256
  // samples (16 per two samples, 2048 per step).
  s.StartChannel(0, Stream{}.op(C::Volume, 255).op(C::EnvelopeSpeed, 16).note(45, 30000).share());
  auto out = Render(s, 12000);
  // The peak magnitude at envelope e comes from the 103 side, which is the more negative one,
  // hence the minus sign; level(15) is 5977.
  auto level = [](int e) { return -(103 * (e * 255 * 128) / 2048 - e * 255 * 128 / 16); };
  for (int step : {0, 1, 2, 5, 20, 29})
    EXPECT_EQ(Peak(out, static_cast<size_t>(step * 256 + 10), static_cast<size_t>(step * 256 + 250)),
              level((31 - step) / 2))
        << "step " << step;
  EXPECT_EQ(Peak(out, 30 * 256 + 10, 12000), 0); // steps 30 and 31 are 0; the position holds
}

// How many samples a channel plays before it stops, and what stops it.
struct TimingCase {
  const char* what;
  Stream stream;
  int stopsAfter; // samples generated when the channel is first seen stopped
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.what; }

class SynthesizerTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(SynthesizerTiming, ChannelStopsOnTime) {
  const TimingCase& c = GetParam();
  TSynthesizer s;
  s.StartChannel(0, c.stream.share());
  int n = 0;
  // Counts the samples generated until the channel is first seen stopped, capped at 100000 so a
  // stream that never stops cannot hang the test.
  while (n < 100000 && s.channel(0).runState != TRunState::Stopped) {
    s.GenerateSample(n);
    ++n;
  }
  EXPECT_EQ(n, c.stopsAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SynthesizerTiming,
    testing::Values(
        TimingCase{"rest of 10 then end", Stream{}.rest(10).op(C::End), 21},
        TimingCase{"tempo 240: length 100 is 100 samples", Stream{}.tempo(240).note(45, 100).op(C::End), 101},
        TimingCase{"a jump to itself", Stream{}.jump(0), 1},
        TimingCase{"a loop without a note", Stream{}.op(C::Nothing).jump(-1), 1},
        TimingCase{"no end byte: the stream's end stops", Stream{}.note(45, 5), 11},
        TimingCase{"an operand cut off", Stream{}.note(45, 5).raw({45, 1}), 11},
        TimingCase{"a jump past the end", Stream{}.note(45, 5).jump(1000), 11},
        TimingCase{"a jump before the start", Stream{}.note(45, 5).jump(-10), 11},
        TimingCase{"an unterminated text", Stream{}.note(45, 5).op(C::Text).raw({'a', 'b'}), 11},
        TimingCase{"a byte that is no command", Stream{}.raw({97}).note(45, 5), 1},
        TimingCase{"portamento above the table is skipped", Stream{}.op(C::Portamento).raw({96, 45}).w16(5).note(45, 5).op(C::End), 11}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Synthesizer, WaitingChannelsMeetAndContinueTogether) {
  TSynthesizer s;
  // Channel 0 reaches Wait after 20 samples and channel 1 only after 100, so at sample 40 only
  // channel 0 is waiting.
  s.StartChannel(0, Stream{}.note(45, 10).op(C::Wait).note(45, 1000).share());
  s.StartChannel(1, Stream{}.note(45, 50).op(C::Wait).note(45, 1000).share());
  for (int i = 0; i < 40; ++i) s.GenerateSample(i);
  EXPECT_EQ(s.channel(0).runState, TRunState::Waiting);
  EXPECT_EQ(s.channel(1).runState, TRunState::Playing);
  for (int i = 40; i < 102; ++i) s.GenerateSample(i);
  // Once both have reached Wait they continue in the same sample, so their next command times
  // match.
  EXPECT_EQ(s.channel(0).runState, TRunState::Playing);
  EXPECT_EQ(s.channel(1).runState, TRunState::Playing);
  EXPECT_EQ(s.channel(0).nextTime, s.channel(1).nextTime);
}

TEST(Synthesizer, ToneTableLoadsClampsAndRefusesShortFiles) {
  TSynthesizer s;
  TBytes table(3584, 200);
  // A table one byte short of 3584 is refused and leaves the default waveforms and envelopes in
  // place.
  EXPECT_FALSE(s.LoadToneTable(table.data(), 3583));
  EXPECT_EQ(s.waveform(3)[0], 103); // defaults kept
  EXPECT_EQ(s.envelopeShape(2)[0], 15);
  ASSERT_TRUE(s.LoadToneTable(table.data(), table.size()));
  EXPECT_EQ(s.waveform(3)[0], 200);
  EXPECT_EQ(s.envelopeShape(2)[0], 15); // 200 is no envelope value

  auto r = Stream{}.op(C::DefineEnvelope, 4);
  for (int i = 0; i < 32; ++i) r.raw({20});
  s.StartChannel(0, r.share());
  s.GenerateSample(0);
  // DefineEnvelope stores the 32 levels that follow its slot number. 20 is above the top level and
  // is stored as 15.
  EXPECT_EQ(s.envelopeShape(4)[31], 15);
}

TEST(Synthesizer, Tone95IsNoiseEvenAfterATableIsLoaded) {
  TSynthesizer s;
  TBytes table(3584, 128);
  ASSERT_TRUE(s.LoadToneTable(table.data(), table.size()));
  // With every table byte at 128, a tone from the table would be silent, because 128 × f / 2048
  // equals f / 16. A peak above 1000 therefore shows that tone 95 ignores the table.
  s.StartChannel(0, Stream{}.loud().op(C::Tone, 95).note(45, 30000).share());
  auto out = Render(s, 2000);
  EXPECT_GT(Peak(out, 100, 2000), 1000);
  for (int i = 0; i < 32; ++i) {
    EXPECT_GE(s.waveform(95)[i], 90);
    EXPECT_LE(s.waveform(95)[i], 167);
  }
}

TEST(Synthesizer, RecordedSamplePlaysThroughOnceAtNote36AndHolds) {
  TSynthesizer s;
  auto inst = std::make_shared<TInstrument>();
  inst->sizeBits = 8;
  for (int i = 0; i < 256; ++i) inst->data.push_back(static_cast<uint8_t>(i));
  s.SetInstrument(0, inst);
  // Tone 96 plays the instrument in slot 0, and tone 97 plays the one in slot 1, as the next test
  // shows.
  s.StartChannel(0, Stream{}.loud().op(C::Tone, 96).note(36, 30000).share());
  auto out = Render(s, 600);
  // The ramp rises from start to end, so the output rises through it. After the ramp ends, the
  // output holds its last level instead of looping.
  for (int i = 3; i < 250; ++i) ASSERT_GT(out[i], out[i - 1]) << "sample " << i;
  for (int i = 300; i < 600; ++i) ASSERT_EQ(out[i], out[299]) << "sample " << i;
}

TEST(Synthesizer, OneSampleInstrumentReadsItsOnlySample) {
  TSynthesizer s;
  auto inst = std::make_shared<TInstrument>();
  inst->data = {200};
  s.SetInstrument(1, inst);
  s.StartChannel(0, Stream{}.loud().op(C::Tone, 97).note(50, 100).share());
  auto out = Render(s, 50);
  // A one-byte instrument reads sample 200 at every position: 200 × 489600 / 2048 − 30600 = 47812
  // − 30600 = 17212.
  EXPECT_EQ(out[10], 200 * 489600 / 2048 - 489600 / 16);
}

TEST(Synthesizer, EventQueueRefusesTheEntryThatWouldEmptyIt) {
  TSynthesizer s;
  // QueueEvent takes a channel, time, kind and value. 63 entries fit and the 64th is refused; a
  // channel number of 10 is refused too.
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(s.QueueEvent(0, 1000 + i, 2, i));
  EXPECT_FALSE(s.QueueEvent(0, 2000, 2, 99));
  EXPECT_FALSE(s.QueueEvent(10, 0, 2, 1));
  // Kind 2 sets the channel's volume. By clock 1062 every queued event has been applied, and the
  // last one, at time 1000 + 62, carries 62.
  s.GenerateSample(1062);
  EXPECT_EQ(s.channel(0).volume, 62);
}

TEST(Synthesizer, ExternalChannelsFollowEventsAndRunNoStreamUnlessPlaying) {
  TSynthesizer s;
  // Kind 1 sets the pitch step and kind 2 the level: here note 45 at the full level 489600,
  // silenced from sample 22050 on.
  s.QueueEvent(0, 0, 1, PitchTables().step[45]);
  s.QueueEvent(0, 0, 2, 489600);
  s.QueueEvent(0, 22050, 2, 0);
  auto out = Render(s, 44100);
  EXPECT_NEAR(MeasureFrequency(std::vector<int16_t>(out.begin(), out.begin() + 22050)), 440.40, 0.1);
  EXPECT_EQ(Peak(out, 22050, 44100), 0);

  // A stopped external channel given a stream does not run it.
  TSynthesizer t;
  t.QueueEvent(3, 0, 2, 1000);
  t.StartChannel(3, Stream{}.tempo(999).note(45, 10).share());
  t.StopChannel(3);
  Render(t, 100);
  // The stream's tempo command never ran, so the tempo stays at its default of 120.
  EXPECT_EQ(t.tempo(), 120);
}

TEST(Synthesizer, OverflowingLevelsClipInsteadOfWrapping) {
  TSynthesizer s;
  // Every channel playing at full level together sums past 16 bits, so the mix must saturate at
  // both ends.
  for (int c = 0; c < kChannelCount; ++c) s.StartChannel(c, Stream{}.loud().note(45, 30000).share());
  auto out = Render(s, 200);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);

  // A script level far past 16 bits, with vibrato at its widest, still clips.
  TSynthesizer t;
  // Events drive channel 0 with a pitch step and a level of 0x7FFFFFFF, far beyond any level a
  // stream sets.
  t.QueueEvent(0, 0, 1, 0x7FFFFFFF);
  t.QueueEvent(0, 0, 2, 0x7FFFFFFF);
  t.SetMasterVolume(255);
  auto loud = Render(t, 100);
  EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
}

TEST(Synthesizer, VibratoSwingsThePitchAroundTheNote) {
  TSynthesizer s;
  // The three bytes after Vibrato set the vibrato. Measured over 2205-sample (0.05 s) windows, the
  // frequency must swing below 435 and above 445 Hz while the whole render averages near 440.4.
  s.StartChannel(0, Stream{}.loud().op(C::Vibrato).raw({1, 40, 127}).note(45, 60000).share());
  auto out = Render(s, 88200);
  double lo = 1e9, hi = 0;
  for (size_t at = 0; at + 2205 <= out.size(); at += 2205) {
    double f = MeasureFrequency(std::vector<int16_t>(out.begin() + at, out.begin() + at + 2205));
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_LT(lo, 435);
  EXPECT_GT(hi, 445);
  EXPECT_NEAR(MeasureFrequency(out), 440.4, 2);
}

TEST(Synthesizer, PortamentoGlidesBetweenItsNotes) {
  TSynthesizer s;
  // Portamento takes a start note, an end note and a 16-bit length. 22050 units at tempo 120 fill
  // all 44100 samples, so the first and last 4410 samples measure near the two ends of the glide.
  s.StartChannel(0, Stream{}.loud().op(C::Portamento).raw({45, 57}).w16(22050).op(C::End).share());
  auto out = Render(s, 44100);
  auto part = [&](size_t from) { return std::vector<int16_t>(out.begin() + from, out.begin() + from + 4410); };
  EXPECT_NEAR(MeasureFrequency(part(0)), 462, 25);
  EXPECT_NEAR(MeasureFrequency(part(39690)), 860, 25);
}

} // namespace
} // namespace brova::sound

namespace brova::sound {
namespace {

// A piece that sounds every part of the mix: noise, glides, vibrato with and without a delay,
// ties, a sync, a second tempo, detune, gain, a redefined waveform and envelope, recorded
// instruments looping and played once, a one-sample instrument, one loaded by its command,
// script events, effects looping and played once, and master volume.
void StartBusyPiece(TSynthesizer& synth, int32_t masterVolume) {
  // CompileMusic turns the text into a file image with an empty error text, and ParsePiece loads
  // that image into per-channel streams.
  TMusicCompileResult music = CompileMusic(R"(
ABCDEFGH t150 L
A @24 @e4 @s6 v64 @v12,8,1 o5 l16 [c e g > c < g e]4 {c > c}4 r8 !
B @16 @e8 @s2 v26 o4 e1 &e2 r2
C @95 @e7 v48 l8 [o1 @s30 c o8 @s90 c o5 @s20 c]5 !
D @3 @d-20 v40 o3 l32 [c d e f g a b > c <]8
E @2 @e1 @s200 v50 o2 {c g}2 {g c}2
F t97 @7 v30 o6 l12 [a b]9 @v40,90 r4 a1
)");
  EXPECT_EQ(music.error, "");
  TPiece piece;
  EXPECT_EQ(ParsePiece(music.file.data(), music.file.size(), piece), TLoadStatus::Loaded);
  TBytes table(3584);
  // Fills the tone table with a non-flat pattern, so table tones are audible.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 37 % 256);
  synth.LoadToneTable(table.data(), table.size());
  for (int c = 0; c < kChannelCount; ++c)
    if (piece.streams[static_cast<size_t>(c)]) synth.StartChannel(c, piece.streams[static_cast<size_t>(c)]);

  auto ramp = std::make_shared<TInstrument>();
  ramp->sizeBits = 10;
  for (int i = 0; i < 1024; ++i) ramp->data.push_back(static_cast<uint8_t>(i * 7 % 256));
  synth.SetInstrument(0, ramp);
  auto one = std::make_shared<TInstrument>();
  one->data = {210};
  synth.SetInstrument(1, one);
  // LoadInstrument commands call this hook. It ignores the name it is given and returns a
  // 64-sample instrument.
  synth.loadInstrument = [](const std::string&) {
    auto loaded = std::make_shared<TInstrument>();
    loaded->sizeBits = 6;
    for (int i = 0; i < 64; ++i) loaded->data.push_back(static_cast<uint8_t>(128 + (i % 16) * 6));
    return std::shared_ptr<const TInstrument>(loaded);
  };
  Stream recorded;
  recorded.op(C::Volume, 90).op(C::Envelope, 3).op(C::EnvelopeSpeed, 9);
  // loop marks the byte after the volume and envelope setup, which is where the closing jump
  // returns.
  const int32_t loop = static_cast<int32_t>(recorded.bytes.size());
  recorded.op(C::Tone, 96).note(36, 3000).note(41, 2000).op(C::Tie).note(30, 1500)
      .op(C::SampleMode, 0).op(C::Vibrato).raw({1, 25, 60}).note(36, 4000)
      .op(C::Tone, 97).note(50, 800)
      .op(C::LoadInstrument).raw({'k', 0, 98}).op(C::Tone, 98).note(36, 2500)
      .op(C::DefineWave, 5).raw({0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                 9, 9, 9, 9, 9, 9, 9, 9, 240, 240, 240, 240, 240, 240, 240, 240})
      .op(C::DefineEnvelope, 6).raw({15, 3, 15, 3, 15, 3, 15, 3, 15, 3, 15, 3, 15, 3, 15, 3,
                                     9, 9, 9, 9, 9, 9, 9, 9, 30, 0, 30, 0, 30, 0, 30, 0})
      .op(C::Tone, 5).op(C::Envelope, 6).op(C::Gain, 200).op(C::VibratoDelay, 1)
      .op(C::Vibrato).raw({0, static_cast<uint8_t>(-30), 100}).note(52, 6000)
      .op(C::Portamento).raw({20, 70}).w16(9000);
  // The jump offset counts from the jump's own command byte, so loop minus the current size leads
  // back to loop and channel 7 never stops.
  recorded.jump(loop - static_cast<int32_t>(recorded.bytes.size()));
  synth.StartChannel(7, recorded.share());

  // Channels 9 and 8 get script events: pitch and level changes, silence, and an overlong level of
  // 0x7FFFFFFF that the mix must clip.
  synth.QueueEvent(9, 5000, 1, PitchTables().step[40]);
  synth.QueueEvent(9, 5001, 2, 300000);
  synth.QueueEvent(9, 70000, 2, 0);
  synth.QueueEvent(9, 90000, 2, 150000);
  synth.QueueEvent(9, 90000, 1, PitchTables().step[60]);
  synth.QueueEvent(8, 120000, 2, 0x7FFFFFFF);
  synth.QueueEvent(8, 120000, 1, PitchTables().step[33]);
  synth.QueueEvent(8, 121000, 2, 0);
  auto effect = std::make_shared<const TBytes>(TBytes(777, 200));
  TBytes sweep(5000);
  for (size_t i = 0; i < sweep.size(); ++i) sweep[i] = static_cast<uint8_t>(i * i % 251);
  // StartEffect takes a slot, the sample bytes, a volume and whether to loop. A negative volume
  // inverts the samples, as the next test checks.
  synth.StartEffect(1, effect, 30, true);
  synth.StartEffect(2, effect, -20, false);
  synth.StartEffect(9, std::make_shared<const TBytes>(std::move(sweep)), 45, true);
  synth.SetMasterVolume(masterVolume);
}

TEST(Synthesizer, EffectsAddTheirDistanceFrom128TimesTheirVolume) {
  TBytes ramp(256);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  auto effect = std::make_shared<const TBytes>(ramp);
  // Around the volumes whose products still fit 16 bits, and far past them.
  for (int32_t volume : {1, -1, 255, -255, 256, -256, 257, 40000, -70000}) {
    TSynthesizer s;
    s.StartEffect(1, effect, volume, true);
    s.StartEffect(2, effect, volume, false);
    auto out = Render(s, 600);
    for (size_t j = 0; j < out.size(); ++j) {
      // Each effect adds (byte − 128) × volume. Both play during the first 256 samples, then only
      // the looping one. For example, volume 257 with byte 0 gives −128 × 257 × 2 = −65792,
      // clipped to −32768.
      int64_t b = ramp[j % 256] - 128, mix = b * volume * (j < 256 ? 2 : 1);
      ASSERT_EQ(out[j], std::clamp<int64_t>(mix, -32768, 32767)) << "volume " << volume << ", sample " << j;
    }
  }
}

// Generate mixes stretches without commands channel by channel; that must give exactly
// what mixing sample by sample gives, whatever the channels do.
TEST(Synthesizer, StretchesMixExactlyAsSampleBySample) {
  TSynthesizer a, b;
  StartBusyPiece(a, 200);
  StartBusyPiece(b, 200);
  std::vector<int16_t> byStretch(44100 * 6), bySample(byStretch.size());
  for (size_t at = 0; at < byStretch.size(); at += 20000) {
    // Stretches are 20000 samples each, and the last is shorter: 264600 samples end with a stretch
    // of 4600.
    int32_t n = static_cast<int32_t>(std::min<size_t>(20000, byStretch.size() - at));
    a.Generate(byStretch.data() + at, n, static_cast<int64_t>(at));
    // EndPass closes each pass on both synthesizers, so their state after every pass can match.
    a.EndPass();
    for (int32_t i = 0; i < n; ++i) bySample[at + static_cast<size_t>(i)] = b.GenerateSample(static_cast<int64_t>(at) + i);
    b.EndPass();
  }
  ASSERT_GT(Peak(bySample, 0, bySample.size()), 1000);
  for (size_t i = 0; i < bySample.size(); ++i) ASSERT_EQ(byStretch[i], bySample[i]) << "sample " << i;
  EXPECT_EQ(a.ticks(), b.ticks());
  EXPECT_EQ(a.channel(7).runState, TRunState::Playing); // the instruments' loop still runs
}

// What is heard must not change when the mix is reshaped for speed: each piece is rendered
// in passes of uneven sizes, as the output schedule asks for them, and its samples hashed.
struct RenderedCase {
  const char* what;
  std::function<void(TSynthesizer&)> start;
  int seconds;
  uint64_t hash; // FNV-1a of the samples, little-endian
};

void PrintTo(const RenderedCase& c, std::ostream* os) { *os << c.what; }

void StartPieceFile(TSynthesizer& s, const std::string& path) {
  ASSERT_TRUE(s.LoadToneTableFile(BROVA_SOURCE_DIR "/kernel/tones.wdt"));
  TPiece piece;
  ASSERT_EQ(ReadPieceFile(path, piece), TLoadStatus::Loaded) << path;
  for (int c = 0; c < kChannelCount; ++c)
    if (piece.streams[static_cast<size_t>(c)]) s.StartChannel(c, piece.streams[static_cast<size_t>(c)]);
}

class SynthesizerRendering : public testing::TestWithParam<RenderedCase> {};

TEST_P(SynthesizerRendering, PieceSoundsAsItAlwaysHas) {
  const RenderedCase& c = GetParam();
  auto synth = std::make_unique<TSynthesizer>();
  c.start(*synth);
  // Starts from the FNV-1a offset basis. Each sample is hashed low byte then high byte, each one
  // XORed in and then multiplied by the 64-bit FNV prime.
  uint64_t hash = 14695981039346656037ull;
  std::vector<int16_t> out(20000);
  // Pass sizes cycle through these six, down to a single sample, and the last pass is cut short to
  // end at the piece's length.
  const int32_t passes[] = {20000, 3, 4410, 777, 1, 12000};
  int64_t clock = 0, total = int64_t{44100} * c.seconds, peak = 0;
  for (size_t i = 0; clock < total; ++i) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(passes[i % 6], total - clock));
    synth->Generate(out.data(), n, clock);
    synth->EndPass();
    for (int32_t j = 0; j < n; ++j) {
      auto v = static_cast<uint16_t>(out[static_cast<size_t>(j)]);
      peak = std::max<int64_t>(peak, std::abs(int{out[static_cast<size_t>(j)]}));
      for (uint16_t byte : {static_cast<uint16_t>(v & 0xFF), static_cast<uint16_t>(v >> 8)})
        hash = (hash ^ byte) * 1099511628211ull;
    }
    clock += n;
  }
  // The peak check makes sure the hash covers real sound and not a silent render.
  EXPECT_GT(peak, 1000) << c.what;
  EXPECT_EQ(hash, c.hash) << c.what << ": 0x" << std::hex << hash;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SynthesizerRendering,
    testing::Values(
        RenderedCase{"busy piece, master volume 200", [](TSynthesizer& s) { StartBusyPiece(s, 200); }, 12, 0x7bd43b7d718e5333ull},
        RenderedCase{"busy piece, full volume", [](TSynthesizer& s) { StartBusyPiece(s, 256); }, 12, 0xeea4820572ff9ff2ull},
        RenderedCase{"bundled theme", [](TSynthesizer& s) { StartPieceFile(s, BROVA_SOURCE_DIR "/Usr/music/theme.svo"); }, 40, 0xd3b38ecbf90fa1a4ull},
        RenderedCase{"bundled jingle", [](TSynthesizer& s) { StartPieceFile(s, BROVA_SOURCE_DIR "/Usr/music/jingle.svo"); }, 8, 0xb2ee5ce533c1e010ull},
        RenderedCase{"pitch and level probe", [](TSynthesizer& s) { StartPieceFile(s, BROVA_FIXTURES_DIR "/player/music/probe.svo"); }, 10, 0xd1e2a4adcaede914ull}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace brova::sound
