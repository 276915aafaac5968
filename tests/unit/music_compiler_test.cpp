#include "sound/music_compiler.h"

#include <gtest/gtest.h>

#include "sound/music_file.h"
#include "sound/synthesizer.h"

namespace brova::sound {
namespace {

TPiece Compile(const std::string& text) {
  TMusicCompileResult r = CompileMusic(text);
  EXPECT_EQ(r.error, "") << text;
  TPiece piece;
  EXPECT_EQ(ParsePiece(r.file.data(), r.file.size(), piece), TLoadStatus::Loaded);
  return piece;
}

// Plays channel `c` until it stops (at most `limit` samples): the samples it played.
std::vector<int16_t> Play(const TPiece& piece, int c, int limit = 3000000) {
  TSynthesizer s;
  s.LoadToneTableFile(BROVA_SOURCE_DIR "/kernel/tones.wdt");
  s.StartChannel(c, piece.streams[static_cast<size_t>(c)]);
  std::vector<int16_t> out;
  while (static_cast<int>(out.size()) < limit && s.channel(c).runState != TRunState::Stopped)
    out.push_back(s.GenerateSample(static_cast<int64_t>(out.size())));
  return out;
}

double Frequency(const std::vector<int16_t>& x, size_t from, size_t to) {
  int first = -1, last = -1, n = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      else ++n;
      last = static_cast<int>(i);
    }
  return n * 44100.0 / (last - first);
}

TEST(MusicCompiler, NotesSoundAtTheirPitchForTheirLength) {
  // A quarter at 120 beats a minute is half a second; o4 a is note 45.
  TPiece piece = Compile("A v100 @s0 o4 a4 r8 > a8. ; a comment\nB c");
  EXPECT_TRUE(piece.streams[1]);
  EXPECT_FALSE(piece.streams[2]);
  auto out = Play(piece, 0);
  EXPECT_NEAR(static_cast<double>(out.size()), 22050 + 11025 + 16537.5, 3);
  EXPECT_NEAR(Frequency(out, 0, 22050), 440.4, 0.1);
  EXPECT_NEAR(Frequency(out, 33075 + 100, out.size()), 880.8, 1);
  int restPeak = 0;
  for (size_t i = 22060; i < 33070; ++i) restPeak = std::max(restPeak, std::abs(int{out[i]}));
  EXPECT_EQ(restPeak, 0);
}

TEST(MusicCompiler, LengthsAddUpWithoutDriftAndLongNotesAreTied) {
  // 97 eighths at 97 beats a minute last 48.5 beats: exactly 30 s.
  EXPECT_EQ(Play(Compile("A v1 t97 l8 [c]97"), 0).size(), 44100u * 30 + 1);
  // A whole note at 20 beats a minute (12 s) is longer than one command holds: it is tied
  // and sounds without a new attack.
  auto slow = Play(Compile("A v100 @e6 @s1 t20 c1"), 0);
  EXPECT_EQ(slow.size(), 44100u * 12 + 1);
  int late = 0; // just after the third tie, where a new attack would be at full level
  for (size_t i = 262150; i < 262650; ++i) late = std::max(late, std::abs(int{slow[i]}));
  int early = 0;
  for (size_t i = 0; i < 500; ++i) early = std::max(early, std::abs(int{slow[i]}));
  EXPECT_LT(late, early);
  EXPECT_GT(late, 0);
}

TEST(MusicCompiler, ALoopPointKeepsTheChannelPlaying) {
  auto out = Play(Compile("A v100 @s0 c4 L d4 e4"), 0, 44100 * 5);
  EXPECT_EQ(out.size(), 44100u * 5);
  EXPECT_GT(std::abs(int{out[44100 * 5 - 100]}), 0);
}

TEST(MusicCompiler, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           Case{"A c\nX c", "line 2: a line starts with its channels (A to J)"},
           Case{"A c\n\nA c193", "line 3: a length: 193 is outside 1 to 192"},
           Case{"A c0", "line 1: a length: 0 is outside 1 to 192"},
           Case{"A [c", "line 1: '[' without ']'"},
           Case{"A c]", "line 1: ']' without '['"},
           Case{"A o9", "line 1: o: 9 is outside 1 to 8"},
           Case{"A o8 b>c", "line 1: the octave leaves 1 to 8"},
           Case{"A q", "line 1: unknown command 'q'"},
           Case{"A @x1", "line 1: unknown setting '@x'"},
           Case{"A [c L]", "line 1: a loop point inside a repeat"},
           Case{"A {c}4", "line 1: a glide {..} holds two notes"},
           Case{"A [[[[[[[[[[[[[[[[[c]]]]]]]]]]]]]]]]]", "line 1: repeats nest deeper than 16"},
           Case{"A [[[c]999]999]999", "line 1: the channel becomes longer than 1 MiB"},
       }) {
    TMusicCompileResult r = CompileMusic(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_TRUE(r.file.empty()) << c.text;
  }
}

TEST(MusicCompiler, GlideMovesBetweenItsNotes) {
  auto out = Play(Compile("A v100 @s0 {o4 a > a}1"), 0);
  EXPECT_NEAR(Frequency(out, 0, 4410), 460, 30);
  EXPECT_NEAR(Frequency(out, 84000, 88200), 860, 30);
}

} // namespace
} // namespace brova::sound
