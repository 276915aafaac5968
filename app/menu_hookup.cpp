/*
 * Connects the screen's menu actions and the frame scheduler's hooks to the sound switches, the
 * calibration dialog, the about window and the browser. ServiceMenus then drains the overlay's
 * actions on each pass. WireMenus must run first, since it stores the authors flag and the actions
 * that ServiceMenus relies on when it runs commands and rebuilds the bar.
 */
#include "app/menu_hookup.h"

#include "app/about_window.h"
#include "platform/web_browser.h"
#include "platform/window_overlay.h"
#include "runtime/frame_scheduler.h"
#include "screen/screen_menu.h"
#include "sound/sound_natives.h"
#include "tools/translate.h"

namespace brova {
namespace {

// Kept from WireMenus so that each rebuild of the bar in ServiceMenus shows the same authors'
// items.
bool g_authors = false;

// Copies the dialog's visibility and offset into an overlay slider view. It is called after Show
// and after Confirm so that the overlay matches the dialog's state.
void UpdateCalibrationView() {
  sound::TCalibrationDialog& dialog = CalibrationDialog();
  platform::TOverlaySliderDialog view;
  view.visible = dialog.visible();
  view.title = Translate(sound::kCalibrationCaption);
  view.text = Translate(sound::kCalibrationText);
  view.button = "OK";
  view.maximum = sound::kCalibrationSliderMax;
  view.value = dialog.offset();
  platform::SetOverlaySliderDialog(view);
}

} // namespace

void WireMenus(bool authors, std::function<void()> exit) {
  g_authors = authors;
  screen::TMenuActions& actions = screen::MenuActions();
  actions.exit = std::move(exit);
  actions.soundEnabled = [] { return SoundSwitches().soundEnabled; };
  actions.toggleSound = ToggleSound;
  actions.showCalibration = [] {
    CalibrationDialog().Show();
    UpdateCalibrationView();
  };
  actions.showAbout = [] { platform::ShowOverlayInfoWindow(AboutWindowContents()); };
  actions.open = [](const std::string& target) { platform::OpenInBrowser(target); };
  // While the dialog shows, the scheduler runs no frame: it lets the dialog refresh instead.
  FrameServices().calibrationVisible = [] { return CalibrationDialog().visible(); };
  FrameServices().calibrationRefresh = [] { CalibrationDialog().Refresh(); };
  platform::SetOverlayMenus(screen::BuildMenuBar(screen::Screen(), g_authors));
}

void ServiceMenus() {
  bool changed = false;
  for (const platform::TOverlayAction& action : platform::TakeOverlayActions()) {
    switch (action.kind) {
    case platform::TOverlayAction::kMenuItem:
      // The action's value is cast back to the menu command the bar was built with.
      screen::RunMenuCommand(screen::Screen(), static_cast<screen::TMenuCommand>(action.value));
      changed = true;
      break;
    // A slider move only updates the dialog; the overlay view is pushed again only when the button
    // confirms.
    case platform::TOverlayAction::kSliderMoved: CalibrationDialog().Move(action.value); break;
    case platform::TOverlayAction::kSliderButton:
      CalibrationDialog().Confirm();
      UpdateCalibrationView();
      break;
    case platform::TOverlayAction::kLink: platform::OpenInBrowser(action.text); break;
    }
  }
  // The check marks follow what scripts change too (_n_setDrawMode) while the bar shows.
  if (changed || platform::OverlayMenuBarOpen())
    platform::SetOverlayMenus(screen::BuildMenuBar(screen::Screen(), g_authors));
  // Called on every pass, whether or not anything changed.
  platform::KeepOverlayDrawn();
}

} // namespace brova
