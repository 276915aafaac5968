/*
 * Holds the process-wide music player, calibration dialog and sound switches as function-local
 * statics, each created on first use. It also binds the script natives to them. BgmPlay resolves a
 * file and, for .svo, loads and starts it on the player; for MIDI it only records the kind. The
 * MediaPlayer natives forward their arguments to the player, its output or its synthesizer. Each
 * reads an argument only when argc reaches that argument's position.
 */
#include "sound/sound_natives.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tools/path_functions.h"

namespace brova {

sound::TMusicPlayer& MusicPlayer() {
  static sound::TMusicPlayer player;
  return player;
}

sound::TCalibrationDialog& CalibrationDialog() {
  // The dialog is built with the player, so the first call also creates the player if needed.
  static sound::TCalibrationDialog dialog(MusicPlayer());
  return dialog;
}

TSoundSwitches& SoundSwitches() {
  static TSoundSwitches switches;
  return switches;
}

namespace {

// MediaPlayer's stop: the piece and every looping effect.
void StopBackgroundMusic() {
  MusicPlayer().StopPiece();
  SoundSwitches().bgmKind = 0;
}

} // namespace

void ToggleSound() {
  TSoundSwitches& sw = SoundSwitches();
  sw.soundEnabled = !sw.soundEnabled;
  // Only switching off acts; switching on starts nothing by itself.
  if (!sw.soundEnabled) StopBackgroundMusic();
}

namespace natives {
namespace {

int32_t IntArg(TValue* result, int32_t i) { return ValueToInt(Arg(result, i)); }

// The extension keeps its dot and is lowercased, so ".SVO" matches ".svo".
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

void BgmPlay(TValue* result, int32_t argc, int32_t) {
  TSoundSwitches& sw = SoundSwitches();
  if (argc < 1 || !sw.soundEnabled) return;
  // The loop flag is stored before the path is checked, so it is kept even when the file is
  // missing.
  if (argc >= 2) sw.bgmLoop = IsTruthy(Arg(result, 2));
  std::string path = ResolveExistingPath(ValueToText(Arg(result, 1)));
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path return false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::string ext = LowerExtension(path);
  if (ext == ".svo") {
    // A piece that does not load leaves the held one, which starts again.
    MusicPlayer().LoadPiece(path);
    MusicPlayer().StartPiece();
    sw.bgmKind = 1;
  } else if (ext == ".mid" || ext == ".midi") {
    // A MIDI file only sets the kind; nothing here plays it.
    sw.bgmKind = 2;
  }
}

void MediaStart(TValue*, int32_t, int32_t) {
  // This opens the output but starts no channel.
  MusicPlayer().SetOutput(true);
  SoundSwitches().bgmKind = 1;
}

void MediaStop(TValue*, int32_t, int32_t) { StopBackgroundMusic(); }

void MediaSetEnable(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  MusicPlayer().SetOutput(IsTruthy(Arg(result, 1)));
}

void MediaSetVolume(TValue* result, int32_t argc, int32_t) {
  if (argc >= 1) MusicPlayer().SetVolume(IntArg(result, 1));
}

void MediaSetDelay(TValue* result, int32_t argc, int32_t) {
  if (argc >= 1) MusicPlayer().SetDelay(IntArg(result, 1));
}

void MediaCalibration(TValue* result, int32_t argc, int32_t) {
  if (argc >= 2) MusicPlayer().output().SetCalibration(IntArg(result, 1), IntArg(result, 2));
}

void MediaSetBSize(TValue* result, int32_t argc, int32_t) {
  if (argc >= 1) MusicPlayer().output().SetAheadLimit(IntArg(result, 1));
}

void MediaSound(TValue* result, int32_t argc, int32_t) {
  if (argc < 4) return;
  // The script's order is channel, type, value, time; QueueEvent takes channel, time, type, value.
  MusicPlayer().synth().QueueEvent(IntArg(result, 1), IntArg(result, 4), IntArg(result, 2),
                                   IntArg(result, 3));
}

void MediaGetPlayPos(TValue* result, int32_t argc, int32_t) {
  int32_t kind = argc >= 1 ? IntArg(result, 1) : 0;
  // The 64-bit position is narrowed to 32 bits; kind 0 is used when no argument is given.
  SetInt(*result, static_cast<int32_t>(MusicPlayer().output().PlayPosition(kind)));
}

} // namespace

const TNativeBinding kBgmNatives[] = {{"_n_play", BgmPlay}};
const size_t kBgmNativeCount = std::size(kBgmNatives);

const TNativeBinding kMediaPlayerNatives[] = {
    {"_n_start", MediaStart},         {"_n_stop", MediaStop},
    {"_n_setEnable", MediaSetEnable}, {"_n_setVolume", MediaSetVolume},
    {"_n_setDelay", MediaSetDelay},   {"_n_calibration", MediaCalibration},
    {"_n_setBSize", MediaSetBSize},   {"_n_sound", MediaSound},
    {"_n_getPlayPos", MediaGetPlayPos}};
const size_t kMediaPlayerNativeCount = std::size(kMediaPlayerNatives);

} // namespace natives
} // namespace brova
