// The menu bar of the screen window: one table of its items (read by the drawing and by the
// tests), which of them show, their check marks and what each does.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_overlay.h"
#include "screen/screen_state.h"

namespace brova::screen {

enum class TMenuCommand : int32_t {
  Exit = 1, Sound, DrawMethodA, DrawMethodB, DrawMethodC, StatusBar, SaveWindowState,
  SoundCalibration, HelpTopPage, Find, WebPage, About,
};

enum class TMenuMark : uint8_t { None, Check, Radio };

struct TMenuEntry {
  TMenuCommand command;
  const char* menu;     // caption of its menu in the bar
  const char* submenu;  // caption of the submenu holding it, or null
  const char* caption;  // the message table translates each caption
  const char* shortcut;
  TMenuMark mark;
  bool authorsOnly;     // shown only to authors (--debug)
};

// The visible items of the bar, in their order.
inline constexpr TMenuEntry kMenuEntries[] = {
    {TMenuCommand::Exit, "&File", nullptr, "E&xit", "", TMenuMark::None, false},
    {TMenuCommand::Sound, "&Options", nullptr, "&Sound", "", TMenuMark::Check, false},
    {TMenuCommand::DrawMethodA, "&Options", "&Drawing Method", "&A", "", TMenuMark::Radio, false},
    {TMenuCommand::DrawMethodB, "&Options", "&Drawing Method", "&B", "", TMenuMark::Radio, false},
    {TMenuCommand::DrawMethodC, "&Options", "&Drawing Method", "&C", "", TMenuMark::Radio, false},
    {TMenuCommand::StatusBar, "&Options", nullptr, "Show Status &Bar", "", TMenuMark::Check, false},
    {TMenuCommand::SaveWindowState, "&Options", nullptr, "Save Window State", "", TMenuMark::None, false},
    {TMenuCommand::SoundCalibration, "&Options", nullptr, "Sound Calibration", "", TMenuMark::None, true},
    {TMenuCommand::HelpTopPage, "&Help", nullptr, "&Help top page", "F1", TMenuMark::None, false},
    {TMenuCommand::Find, "&Help", nullptr, "&Find", "Ctrl+Q", TMenuMark::None, false},
    {TMenuCommand::WebPage, "&Help", nullptr, "&Brova Web Page", "", TMenuMark::None, false},
    {TMenuCommand::About, "&Help", nullptr, "&About..", "", TMenuMark::None, false},
};

// The address the web-page item opens.
inline constexpr const char* kWebPageAddress = "https://brova.example.org/";

// What the items reach outside the screen (installed by the program's wiring); an empty one
// does nothing.
struct TMenuActions {
  std::function<void()> exit;
  std::function<bool()> soundEnabled;
  std::function<void()> toggleSound;
  std::function<void()> showCalibration;
  std::function<void()> showAbout;
  std::function<void(const std::string&)> open; // a file or web address, in the user's browser
};
TMenuActions& MenuActions();

// The bar as the overlay draws it: menus and submenus in table order, captions translated,
// check marks as they are now. The authors' items only when `authors`.
std::vector<platform::TOverlayItem> BuildMenuBar(const TScreenState& s, bool authors);
bool MenuItemChecked(const TScreenState& s, TMenuCommand command);
void RunMenuCommand(TScreenState& s, TMenuCommand command);

// Drawing methods 1, 2 and 3 (A, B, C), chosen by the menu and by `_n_setDrawMode`; any
// other value changes nothing.
void ChooseDrawMethod(TScreenState& s, int32_t method);
// Shows or hides the status bar keeping the drawing area's height; the window follows.
void SetStatusBarVisible(TScreenState& s, bool visible);

// What the help item opens: the help file when it exists, else the help name when it is a
// web address; empty for nothing.
std::string HelpTarget(const std::string& helpFile);

} // namespace brova::screen
