/*
 * Drives the calibration dialog through the music player. Show and Move set the calibration width
 * and the clamped offset on the output. Confirm sets the width to 0 and keeps the offset. Refresh
 * sleeps 16 ms and then services the player.
 */
#include "sound/calibration_dialog.h"

#include <algorithm>

#include "platform/host_clock.h"

namespace brova::sound {

void TCalibrationDialog::Show() {
  visible_ = true;
  music_.SetOutput(true);
  music_.output().SetCalibration(kCalibrationWidth, offset_);
}

void TCalibrationDialog::Move(int32_t offset) {
  offset_ = std::clamp(offset, 0, kCalibrationSliderMax);
  music_.output().SetCalibration(kCalibrationWidth, offset_);
}

void TCalibrationDialog::Confirm() {
  music_.output().SetCalibration(0, offset_);
  visible_ = false;
}

void TCalibrationDialog::Refresh() {
  platform::SleepMs(16);
  music_.Service();
}

} // namespace brova::sound
