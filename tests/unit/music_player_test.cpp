#include "sound/music_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sound/calibration_dialog.h"
#include "sound/music_commands.h"
#include "sound/music_file.h"
#include "sound/sound_natives.h"

namespace brova::sound {
namespace {

struct FakeDevice : platform::TAudioDevice {
  int64_t position = 0;
  bool broken = false;
  int64_t StartLoop(const int16_t*, int32_t) override { return broken ? -1 : position; }
  void StopLoop() override {}
  int64_t Position() override { return position; }
};

// Samples of the buffer in [from, to) that a pass wrote (no channel plays, so a written
// sample is 0 where the opening left 128).
int Written(const TSoundOutput& out, int from, int to) {
  int n = 0;
  for (int i = from; i < to; ++i) n += out.buffer()[i] == 0;
  return n;
}

class MusicPlayerTest : public testing::Test {
protected:
  void SetUp() override {
    player.output().SetDevice(&device);
    dir = std::filesystem::path(testing::TempDir()) / "music_player_test";
    std::filesystem::create_directories(dir);
  }
  std::string WriteFile(const std::string& name, const TBytes& bytes) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A piece whose channel 0 plays note 45 for `length` units at full level, then ends.
  static TBytes Piece(int length = 30000, int32_t version = kMusicFileVersion) {
    std::array<TBytes, kChannelCount> streams;
    streams[0] = {static_cast<uint8_t>(TMusicCommand::Volume), 255,
                  static_cast<uint8_t>(TMusicCommand::EnvelopeSpeed), 0, 45,
                  static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 255};
    return WritePiece(streams, version);
  }

  FakeDevice device;
  TMusicPlayer player;
  std::filesystem::path dir;
};

TEST_F(MusicPlayerTest, ScheduleWritesAheadOfThePlayPositionAndNeverBehindIt) {
  TSoundOutput& out = player.output();
  player.SetOutput(true);
  ASSERT_TRUE(out.opened());
  player.Service(); // the first pass starts a little before the ahead limit
  EXPECT_EQ(out.PlayPosition(1), 19998);
  EXPECT_EQ(out.PlayPosition(2), 19999);
  device.position = 1000;
  player.Service();
  EXPECT_EQ(out.PlayPosition(1), 19999);
  EXPECT_EQ(out.PlayPosition(2), 21000);
  EXPECT_EQ(Written(out, 19998, 21000), 21000 - 19998);

  // A lowered limit puts the window's end before its start: nothing is written, least of
  // all the samples about to play.
  out.SetAheadLimit(100);
  device.position = 2000;
  player.Service();
  EXPECT_EQ(Written(out, 0, 19998) + Written(out, 21000, 22050), 0);

  // After a stall the window starts at the play position and never laps the buffer.
  out.SetAheadLimit(20000);
  device.position = 30000;
  player.Service();
  EXPECT_EQ(out.PlayPosition(1), 30000);
  EXPECT_EQ(out.PlayPosition(2), 50000);
  EXPECT_EQ(out.PlayPosition(0), 32000);
  EXPECT_EQ(out.PlayPosition(7), 0);
}

TEST_F(MusicPlayerTest, SettingsAcceptOnlyTheirRanges) {
  TSoundOutput& out = player.output();
  for (int32_t n : {100, 60000}) out.SetConfiguredLength(n);
  EXPECT_EQ(out.configuredLength(), 22050);
  out.SetConfiguredLength(256);
  EXPECT_EQ(out.bufferLength(), 22050); // at the next opening
  player.SetOutput(true);
  EXPECT_EQ(out.bufferLength(), 256);
  player.SetOutput(false);
  out.SetConfiguredLength(59999);
  player.SetOutput(true);
  EXPECT_EQ(out.bufferLength(), 59999);

  player.SetDelay(44100 - 10);
  EXPECT_EQ(player.delay(), 1000);
  player.SetDelay(44100 - 11);
  EXPECT_EQ(player.delay(), 44089);

  out.SetCalibration(0, 5000); // the offset moves only with a width
  EXPECT_EQ(out.PlayPosition(0), 2000);
}

TEST_F(MusicPlayerTest, CalibrationBuzzPeaksAtTheOffsetPosition) {
  TSoundOutput& out = player.output();
  player.SetOutput(true);
  out.SetCalibration(700, 3000);
  player.Service();
  EXPECT_EQ(out.buffer()[3000], 20000);
  EXPECT_EQ(out.buffer()[3010], (700 - 10) * 20000 / 700);
  EXPECT_EQ(out.buffer()[3050], 0); // the buzz's off half
  EXPECT_EQ(out.buffer()[3700], 0);
  EXPECT_EQ(out.buffer()[2310], (700 - 690) * 20000 / 700);
}

TEST_F(MusicPlayerTest, CalibrationDialogBuzzesAtTheSliderAndOkKeepsItsOffset) {
  TSoundOutput& out = player.output();
  TCalibrationDialog dialog(player);
  dialog.Show(); // opens the closed output
  ASSERT_TRUE(out.opened());
  dialog.Refresh();
  EXPECT_EQ(out.buffer()[kCalibrationSliderStart], 20000);
  dialog.Move(15000); // beyond the slider: its end
  EXPECT_EQ(dialog.offset(), kCalibrationSliderMax);
  dialog.Refresh();
  EXPECT_EQ(out.buffer()[kCalibrationSliderMax], 20000);
  dialog.Confirm();
  EXPECT_FALSE(dialog.visible());
  EXPECT_EQ(out.PlayPosition(0), kCalibrationSliderMax);
  // No buzz is left in the loop, not even where the next passes have not written yet.
  dialog.Refresh();
  EXPECT_EQ(*std::max_element(out.buffer(), out.buffer() + out.bufferLength()), 128);
}

TEST_F(MusicPlayerTest, BadFilesLeaveThePlayingPieceAlone) {
  std::string good = WriteFile("good.svo", Piece());
  ASSERT_EQ(player.LoadPiece(good), TLoadStatus::Loaded);
  player.StartPiece();
  const TSharedBytes playing = player.piece().streams[0];

  TBytes nineChannels = Piece();
  nineChannels[4] = 9;
  TBytes truncated = Piece();
  truncated.resize(truncated.size() - 3);
  TBytes tooLong = Piece();
  tooLong[5] = 0xFF;
  struct Case {
    const char* name;
    TBytes bytes;
  };
  for (const Case& c : {Case{"nine.svo", nineChannels}, Case{"short.svo", truncated},
                        Case{"long.svo", tooLong}, Case{"empty.svo", {}}}) {
    EXPECT_EQ(player.LoadPiece(WriteFile(c.name, c.bytes)), TLoadStatus::BadFormat) << c.name;
    EXPECT_EQ(player.piece().streams[0], playing) << c.name;
    EXPECT_EQ(player.synth().channel(0).runState, TRunState::Playing) << c.name;
  }
  EXPECT_EQ(player.LoadPiece((dir / "missing.svo").string()), TLoadStatus::CannotOpen);
  EXPECT_EQ(player.synth().channel(0).runState, TRunState::Playing);
}

TEST_F(MusicPlayerTest, ANewerVersionLoadsAndPlays) {
  player.SetOutput(true);
  player.Service();
  ASSERT_EQ(player.LoadPiece(WriteFile("new.svo", Piece(30000, 1300))), TLoadStatus::NewerVersion);
  player.StartPiece();
  device.position = 30000;
  player.Service();
  int peak = 0;
  for (int i = 20000; i < 22000; ++i) peak = std::max(peak, std::abs(int{player.output().buffer()[i]}));
  EXPECT_GT(peak, 5000);
}

TEST_F(MusicPlayerTest, ReplacingAPieceStopsItsChannels) {
  player.SetOutput(true);
  ASSERT_EQ(player.LoadPiece(WriteFile("a.svo", Piece())), TLoadStatus::Loaded);
  player.StartPiece();
  player.Service();
  ASSERT_EQ(player.LoadPiece(WriteFile("b.svo", Piece(100))), TLoadStatus::Loaded);
  EXPECT_EQ(player.synth().channel(0).runState, TRunState::Stopped);
  device.position = 5000;
  player.Service(); // the stopped channel keeps its own hold on the old stream
}

TEST_F(MusicPlayerTest, SwitchingSoundOffStopsTheMusicAndOnAgainPlaysNothingByItself) {
  TMusicPlayer& music = MusicPlayer(); // the one the menu's Sound item switches
  music.output().SetDevice(&device);
  ASSERT_EQ(music.LoadPiece(WriteFile("menu.svo", Piece())), TLoadStatus::Loaded);
  music.StartPiece();
  SoundSwitches().bgmKind = 1;
  ToggleSound();
  EXPECT_FALSE(SoundSwitches().soundEnabled);
  EXPECT_EQ(SoundSwitches().bgmKind, 0);
  EXPECT_EQ(music.synth().channel(0).runState, TRunState::Stopped);
  ToggleSound();
  EXPECT_TRUE(SoundSwitches().soundEnabled);
  EXPECT_EQ(music.synth().channel(0).runState, TRunState::Stopped);
  music.SetOutput(false);
  music.output().SetDevice(nullptr);
  SoundSwitches() = TSoundSwitches{};
}

TEST_F(MusicPlayerTest, NoDeviceMeansSilenceAndNoWork) {
  device.broken = true;
  EXPECT_EQ(player.SetOutput(true), 4);
  player.StartPiece();
  player.Service();
  EXPECT_FALSE(player.output().opened());
}

TEST_F(MusicPlayerTest, RecordingHoldsWhatTheDevicePlayedAndSilenceWhileClosed) {
  TSoundOutput& out = player.output();
  out.StartRecording(20700);
  device.position = 100; // closed: silence
  player.SetOutput(true);
  player.Service();
  device.position = 1100;
  player.Service(); // writes buffer samples 19999 to 20999
  device.position = 20700;
  const std::vector<int16_t>& rec = out.recording();
  ASSERT_EQ(rec.size(), 20700u);
  EXPECT_EQ(rec[50], 0);
  EXPECT_EQ(rec[100], 128);       // the opening's fill
  EXPECT_EQ(rec[100 + 20500], 0); // generated: nothing plays
  EXPECT_FALSE(out.recordingFull());
  // At its limit the recording keeps what it holds and says it is full.
  device.position = 30000;
  EXPECT_EQ(out.recording().size(), 20700u);
  EXPECT_TRUE(out.recordingFull());
}

} // namespace
} // namespace brova::sound
