// The sound calibration dialog's model: while it shows, the output plays a buzz that is
// loudest where the reported play position plus the slider's offset points, and the game
// does not run; OK switches the buzz off and keeps the offset.
#pragma once
#include <cstdint>

#include "sound/music_player.h"

namespace brova::sound {

inline constexpr int32_t kCalibrationWidth = 700;
inline constexpr int32_t kCalibrationSliderMax = 10000;
inline constexpr int32_t kCalibrationSliderStart = 2000;
// Its caption and text; the message table may translate them.
inline constexpr const char* kCalibrationCaption = "サウンド調整";
inline constexpr const char* kCalibrationText =
    "スライダーを動かして，音が最も大きくなる場所にあわせてください";

class TCalibrationDialog {
public:
  explicit TCalibrationDialog(TMusicPlayer& music) : music_(music) {}
  // Opens the output and starts the buzz at the slider's offset.
  void Show();
  // The slider moved (clamped to its range).
  void Move(int32_t offset);
  // OK: the buzz stops, the offset stays, the dialog closes.
  void Confirm();
  // One idle pass while the dialog shows: a short sleep, then a service of the output.
  void Refresh();
  bool visible() const { return visible_; }
  int32_t offset() const { return offset_; }

private:
  TMusicPlayer& music_;
  bool visible_ = false;
  int32_t offset_ = kCalibrationSliderStart;
};

} // namespace brova::sound
