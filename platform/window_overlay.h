// What the player draws over the game's picture in its window with ImGui: the menu bar
// (hidden until F10 or Alt alone opens it), an information window and a slider dialog. The
// picture itself (and so every screenshot) never contains any of it; headless runs have no
// overlay at all. Callers describe what to show as data and collect what the user did.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brova::platform {

// One item of the menu bar. Captions carry an '&' before their mnemonic letter (or end in
// "(&X)"), as the message table keys them; code-page text is converted for display.
struct TOverlayItem {
  std::string caption;
  std::string shortcut;  // shown at the right and handled as a key ("F1", "Ctrl+Q")
  int32_t id = 0;        // reported when chosen
  bool checked = false;
  std::vector<TOverlayItem> children; // a menu or submenu when not empty

  bool operator==(const TOverlayItem&) const = default;
};

// The menus of the bar, as they are to look from the next drawing on.
void SetOverlayMenus(std::vector<TOverlayItem> menus);
bool OverlayMenuBarOpen();

// The caption as shown: the '&' marks removed ("(&X)" entirely), "&&" kept as one '&'.
std::string MenuCaptionText(const std::string& caption);
// The mnemonic letter of a caption, lower case; 0 when it has none.
char MenuMnemonic(const std::string& caption);

// A window of labelled lines (the about window) under an optional picture file, shown when it
// can be read (at most 480 x 200, larger ones made smaller); a line marked as a link reports
// its value when clicked. It closes with its close box.
struct TOverlayInfoLine {
  std::string label, value;
  bool link = false;
};
struct TOverlayInfoWindow {
  std::string title;
  std::string picture;
  std::vector<TOverlayInfoLine> lines;
};
void ShowOverlayInfoWindow(TOverlayInfoWindow window);

// A dialog with a text, a slider and one button, shown while `visible` (the caller owns its
// state and hides it when the button is reported).
struct TOverlaySliderDialog {
  bool visible = false;
  std::string title, text, button;
  int32_t minimum = 0, maximum = 0, value = 0;
};
void SetOverlaySliderDialog(const TOverlaySliderDialog& dialog);

// What the user did since the last call, in order.
struct TOverlayAction {
  enum Kind : uint8_t { kMenuItem, kSliderMoved, kSliderButton, kLink } kind = kMenuItem;
  int32_t value = 0;  // the item's id, the slider's position
  std::string text;   // the link's value
};
std::vector<TOverlayAction> TakeOverlayActions();

// Whether the overlay has the keyboard or the mouse now: the game does not see them then.
bool OverlayCapturesKeyboard();
bool OverlayCapturesMouse();

// Once per pass of the host loop: while something of the overlay shows, the window is drawn
// again (at most every 16 ms) even when the game draws nothing.
void KeepOverlayDrawn();

} // namespace brova::platform
