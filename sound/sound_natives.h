// What scripts reach of the music: BGM plays a piece, MediaPlayer starts, stops, mutes and
// drives channels directly. (The global _n_refresh services the output through the frame
// services.)
#pragma once
#include "natives/native_binding.h"
#include "sound/calibration_dialog.h"
#include "sound/music_player.h"

namespace brova {

// The player's one music player.
sound::TMusicPlayer& MusicPlayer();
// Its calibration dialog.
sound::TCalibrationDialog& CalibrationDialog();

struct TSoundSwitches {
  bool soundEnabled = true;
  int32_t bgmKind = 0; // 0 nothing, 1 the synthesizer, 2 a MIDI file
  bool bgmLoop = false;
};
TSoundSwitches& SoundSwitches();

// The menu's Sound item: switches all sound on or off; switching off stops what plays, as
// MediaPlayer's stop does.
void ToggleSound();

namespace natives {
extern const TNativeBinding kBgmNatives[];
extern const size_t kBgmNativeCount;
extern const TNativeBinding kMediaPlayerNatives[];
extern const size_t kMediaPlayerNativeCount;
} // namespace natives

} // namespace brova
