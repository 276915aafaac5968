/*
 * Builds and runs the screen window's menu bar from kMenuEntries. BuildMenuBar walks the table and
 * finds or appends each entry's menu and submenu by translated caption, so entries that share a
 * menu gather under one item, and it asks MenuItemChecked for each mark. RunMenuCommand acts on
 * the TScreenState directly or through the MenuActions callbacks, and any of those callbacks may
 * be empty.
 */
#include "screen/screen_menu.h"

#include <filesystem>

#include "resources/boot.h"
#include "resources/environment.h"
#include "screen/sprite_natives.h"
#include "tools/translate.h"

namespace brova::screen {
namespace {

// Call invokes f only when it is set; otherwise it returns a value-initialised result: false for a
// bool callback, nothing for a void one.
template <class F, class... A>
auto Call(const F& f, A&&... args) {
  using R = decltype(f(std::forward<A>(args)...));
  if (f) return f(std::forward<A>(args)...);
  return R();
}

// The item of that caption among `items`, made at the end when missing.
platform::TOverlayItem& Child(std::vector<platform::TOverlayItem>& items, const char* key) {
  std::string caption = Translate(key);
  for (platform::TOverlayItem& item : items)
    if (item.caption == caption && !item.children.empty()) return item;
  items.push_back({caption, "", 0, false, {}});
  return items.back();
}

} // namespace

TMenuActions& MenuActions() {
  static TMenuActions actions;
  return actions;
}

std::vector<platform::TOverlayItem> BuildMenuBar(const TScreenState& s, bool authors) {
  std::vector<platform::TOverlayItem> bar;
  for (const TMenuEntry& entry : kMenuEntries) {
    if (entry.authorsOnly && !authors) continue;
    std::vector<platform::TOverlayItem>* items = &Child(bar, entry.menu).children;
    // An entry with a submenu goes two levels down; for example, "&A" lands under "&Options", then
    // "&Drawing Method".
    if (entry.submenu) items = &Child(*items, entry.submenu).children;
    items->push_back({Translate(entry.caption), entry.shortcut, static_cast<int32_t>(entry.command),
                      MenuItemChecked(s, entry.command), {}});
  }
  return bar;
}

bool MenuItemChecked(const TScreenState& s, TMenuCommand command) {
  switch (command) {
  case TMenuCommand::Sound: return Call(MenuActions().soundEnabled);
  case TMenuCommand::DrawMethodA: return s.drawMethod == TDrawMethod::A;
  case TMenuCommand::DrawMethodB: return s.drawMethod == TDrawMethod::B;
  case TMenuCommand::DrawMethodC: return s.drawMethod == TDrawMethod::C;
  case TMenuCommand::StatusBar: return s.statusBarVisible;
  default: return false;
  }
}

void RunMenuCommand(TScreenState& s, TMenuCommand command) {
  const TMenuActions& actions = MenuActions();
  switch (command) {
  case TMenuCommand::Exit: Call(actions.exit); break;
  case TMenuCommand::Sound: Call(actions.toggleSound); break;
  case TMenuCommand::DrawMethodA: ChooseDrawMethod(s, 1); break;
  case TMenuCommand::DrawMethodB: ChooseDrawMethod(s, 2); break;
  case TMenuCommand::DrawMethodC: ChooseDrawMethod(s, 3); break;
  case TMenuCommand::StatusBar:
    SetStatusBarVisible(s, !s.statusBarVisible);
    SetEnv("statusBar", s.statusBarVisible ? "1" : "0");
    break;
  case TMenuCommand::SoundCalibration: Call(actions.showCalibration); break;
  case TMenuCommand::HelpTopPage:
    // Nothing opens when HelpTarget finds neither an existing file nor a web address.
    if (std::string target = HelpTarget(BootState().helpFile); !target.empty()) Call(actions.open, target);
    break;
  case TMenuCommand::WebPage: Call(actions.open, std::string(kWebPageAddress)); break;
  case TMenuCommand::About: Call(actions.showAbout); break;
  case TMenuCommand::SaveWindowState:
  case TMenuCommand::Find: break; // kept for their captions: they do nothing in the player
  }
}

void ChooseDrawMethod(TScreenState& s, int32_t method) {
  if (method >= 1 && method <= 3) s.drawMethod = static_cast<TDrawMethod>(method);
}

void SetStatusBarVisible(TScreenState& s, bool visible) {
  // The drawing area stays the same height. For example, a client height of 419 with the bar shown
  // gives an area of 400; hiding the bar sets the client height to 400, and showing it again gives
  // 419. The host window is then resized to the new client size.
  if (s.statusBarVisible == visible) return;
  int32_t area = s.DrawingAreaHeight();
  s.statusBarVisible = visible;
  s.SetDrawingAreaHeight(area);
  Call(WindowHost().resize, s.clientWidth, s.clientHeight);
}

std::string HelpTarget(const std::string& helpFile) {
  std::error_code ec;
  if (!helpFile.empty() && std::filesystem::is_regular_file(helpFile, ec)) return helpFile;
  if (helpFile.starts_with("http://") || helpFile.starts_with("https://")) return helpFile;
  return "";
}

} // namespace brova::screen
