/*
 * Keeps all overlay state in one static TOverlay. Callers set the menus, the info window and the
 * slider dialog as data. OverlayTakesEvent passes SDL events to ImGui and then applies the
 * overlay's own Alt, F10, shortcut and mnemonic rules. DrawOverlay builds one ImGui frame from
 * that state. What the user does is queued as TOverlayAction entries, which TakeOverlayActions
 * hands over and empties. The event, drawing and capture functions do nothing or answer false
 * until InitOverlay succeeds. Requests that must act inside a frame, such as opening popups chosen
 * by letter or closing them when the bar shuts, are flags that the next DrawOverlay consumes.
 */
#include "platform/window_overlay.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/font_library_internal.h"
#include "platform/picture_file.h"
#include "platform/text_encoding.h"
#include "platform/window_overlay_internal.h"

namespace brova::platform {
namespace {

constexpr float kFontPixels = 15.0f;
constexpr float kInfoPictureWidth = 480.0f, kInfoPictureHeight = 200.0f;

struct TOverlay {
  bool ready = false;
  SDL_Renderer* renderer = nullptr;
  std::vector<TOverlayItem> menus;
  bool barOpen = false;
  bool altAlone = false;        // Alt is down and nothing else happened since
  std::vector<size_t> keyPath;  // the menus opened by their mnemonic letters
  bool openKeyPath = false;     // keyPath changed: open its popups at the next drawing
  bool closePopups = false;     // the bar closed: its popups must not reopen with it
  std::vector<ImRect> shown;    // where the overlay's windows were at the last drawing
  // Showing() as of the last drawing, so that one more frame is drawn after everything closes,
  // which clears the overlay from the window.
  bool shownLastTime = false;
  bool infoOpen = false;
  TOverlayInfoWindow info;
  // Owned here: DropInfoPicture destroys it, and MakeInfoPicture makes it again from the file.
  SDL_Texture* infoPicture = nullptr;
  // The size the picture is drawn at, after shrinking to fit 480 x 200.
  ImVec2 infoPictureSize;
  TOverlaySliderDialog slider;
  std::vector<TOverlayAction> actions;
};

TOverlay& Overlay() {
  static TOverlay overlay;
  return overlay;
}

// keyPath is cleared both ways, so mnemonic letters always start again from the top level when the
// bar opens.
void SetBarOpen(bool open) {
  TOverlay& o = Overlay();
  o.barOpen = open;
  o.keyPath.clear();
  if (!open) o.closePopups = true;
}

// Every way of choosing an item (a click, a shortcut, a mnemonic) goes through here, so each one
// also closes the bar.
void Choose(int32_t id) {
  Overlay().actions.push_back({TOverlayAction::kMenuItem, id, {}});
  SetBarOpen(false);
}

// Depth first, in item order, and ignoring letter case; the first match wins, and menus that have
// children can match too. The pointer points into `items` and stays valid only while the menus are
// not replaced.
const TOverlayItem* FindShortcut(const std::vector<TOverlayItem>& items, const std::string& key) {
  for (const TOverlayItem& item : items) {
    if (!item.shortcut.empty() && SDL_strcasecmp(item.shortcut.c_str(), key.c_str()) == 0) return &item;
    if (const TOverlayItem* found = FindShortcut(item.children, key)) return found;
  }
  return nullptr;
}

// The key as shortcuts are written ("F1", "Ctrl+Q").
std::string ShortcutName(const SDL_Keysym& key) {
  // Only Ctrl becomes part of the name, so Ctrl+Shift+Q and Ctrl+Q give the same text, and
  // Shift+F1 gives the same text as F1.
  std::string name = (key.mod & KMOD_CTRL) ? "Ctrl+" : "";
  return name + SDL_GetKeyName(key.sym);
}

// A letter typed while the bar is open: opens the menu or chooses the item it marks.
void MnemonicKey(char letter) {
  TOverlay& o = Overlay();
  const std::vector<TOverlayItem>* level = &o.menus;
  // keyPath holds one child index per level, from the top down, so this reaches the level that the
  // last letter opened.
  for (size_t i : o.keyPath) level = &(*level)[i].children;
  for (size_t j = 0; j < level->size(); ++j) {
    const TOverlayItem& item = (*level)[j];
    // The first item whose mnemonic matches is used; a letter that matches nothing is ignored.
    if (MenuMnemonic(item.caption) != letter) continue;
    if (item.children.empty()) {
      Choose(item.id);
    } else {
      // The popup is not opened here but at the next drawing, where DrawMenu compares keyPath
      // level by level.
      o.keyPath.push_back(j);
      o.openKeyPath = true;
    }
    return;
  }
}

// Returns true when the game must not see the key.
bool TakeKeyDown(const SDL_KeyboardEvent& key) {
  TOverlay& o = Overlay();
  SDL_Keycode sym = key.keysym.sym;
  if (sym == SDLK_LALT || sym == SDLK_RALT) {
    // Alt counts as pressed alone until any other key or a mouse click clears altAlone; the key
    // reaches the game unless the bar is open.
    if (!key.repeat) o.altAlone = true;
    return o.barOpen;
  }
  o.altAlone = false;
  if (sym == SDLK_F10) {
    if (!key.repeat) SetBarOpen(!o.barOpen);
    return true;
  }
  if (!key.repeat) {
    // Shortcuts work with the bar open or closed; repeats are ignored, so holding the key chooses
    // the item once.
    if (const TOverlayItem* item = FindShortcut(o.menus, ShortcutName(key.keysym))) {
      Choose(item->id);
      return true;
    }
  }
  if (o.barOpen) {
    if (sym == SDLK_ESCAPE) SetBarOpen(false);
    else if (sym >= SDLK_a && sym <= SDLK_z && !key.repeat) MnemonicKey(static_cast<char>(sym));
    return true;
  }
  return ImGui::GetIO().WantCaptureKeyboard;
}

bool TakeKeyUp(const SDL_KeyboardEvent& key) {
  TOverlay& o = Overlay();
  SDL_Keycode sym = key.keysym.sym;
  // Alt pressed and released with nothing in between toggles the bar, so Alt+Tab does not open it.
  if ((sym == SDLK_LALT || sym == SDLK_RALT) && o.altAlone) {
    o.altAlone = false;
    SetBarOpen(!o.barOpen);
    return true;
  }
  return o.barOpen || ImGui::GetIO().WantCaptureKeyboard;
}

// depth and index locate the menu in keyPath; index also keeps the ImGui ids of menus with the
// same caption apart.
void DrawMenu(const TOverlayItem& menu, size_t depth, size_t index) {
  TOverlay& o = Overlay();
  // The index keeps two menus of the same caption apart.
  std::string label = ToDisplayText(MenuCaptionText(menu.caption)) + "##" + std::to_string(index);
  if (o.openKeyPath && depth < o.keyPath.size() && o.keyPath[depth] == index) ImGui::OpenPopup(label.c_str());
  // ImGui needs EndMenu only when BeginMenu returned true.
  if (!ImGui::BeginMenu(label.c_str())) return;
  for (size_t j = 0; j < menu.children.size(); ++j) {
    const TOverlayItem& item = menu.children[j];
    if (!item.children.empty()) {
      DrawMenu(item, depth + 1, j);
      continue;
    }
    std::string text = ToDisplayText(MenuCaptionText(item.caption)) + "##" + std::to_string(j);
    // MenuItem returns true in the frame the item is clicked.
    if (ImGui::MenuItem(text.c_str(), item.shortcut.empty() ? nullptr : item.shortcut.c_str(), item.checked))
      Choose(item.id);
  }
  ImGui::EndMenu();
}

void DrawMenuBar() {
  TOverlay& o = Overlay();
  if (!ImGui::BeginMainMenuBar()) return;
  // barOpen is checked again on each pass, because a choice inside DrawMenu closes the bar and the
  // remaining menus are then skipped.
  for (size_t i = 0; i < o.menus.size() && o.barOpen; ++i) DrawMenu(o.menus[i], 0, i);
  ImGui::EndMainMenuBar();
  // Cleared after one frame, so each popup chosen by letter is opened only once.
  o.openKeyPath = false;
}

void CentreNextWindow() {
  ImGuiIO& io = ImGui::GetIO();
  // ImGuiCond_Appearing centres a window only when it appears, so the user can move it afterwards;
  // the pivot of 0.5 puts its middle on the point.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

void DropInfoPicture() {
  TOverlay& o = Overlay();
  if (o.infoPicture) SDL_DestroyTexture(o.infoPicture);
  o.infoPicture = nullptr;
}

// The info window's picture as a texture of the window's renderer, made again from its file
// (it is read only when the window opens or the renderer loses its textures).
void MakeInfoPicture() {
  TOverlay& o = Overlay();
  DropInfoPicture();
  TPicture picture;
  std::string error;
  // Leaves no texture when the overlay is not ready, the window is closed, there is no picture, or
  // the file cannot be read; the error text is dropped.
  if (!o.ready || !o.infoOpen || o.info.picture.empty() || !LoadPictureFile(o.info.picture, picture, error))
    return;
  o.infoPicture = SDL_CreateTexture(o.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                    picture.width, picture.height);
  if (!o.infoPicture) return;
  // Four bytes per pixel: ARGB8888 matches the 0xAARRGGBB form of TPicture.
  SDL_UpdateTexture(o.infoPicture, nullptr, picture.pixels.data(), picture.width * 4);
  SDL_SetTextureBlendMode(o.infoPicture, SDL_BLENDMODE_BLEND);
  float w = float(picture.width), h = float(picture.height);
  // Shrinks only, never enlarges: a 960 x 300 picture gives min(1, 0.5, 0.667) = 0.5 and is drawn
  // at 480 x 150.
  float shrink = std::min({1.0f, kInfoPictureWidth / w, kInfoPictureHeight / h});
  o.infoPictureSize = ImVec2(std::max(1.0f, w * shrink), std::max(1.0f, h * shrink));
}

void DrawInfoWindow() {
  TOverlay& o = Overlay();
  CentreNextWindow();
  // Begin sets this to false when the close box is clicked.
  bool open = true;
  std::string title = ToDisplayText(o.info.title) + "##info";
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    if (o.infoPicture) ImGui::Image(reinterpret_cast<ImTextureID>(o.infoPicture), o.infoPictureSize);
    for (size_t i = 0; i < o.info.lines.size(); ++i) {
      const TOverlayInfoLine& line = o.info.lines[i];
      if (!line.label.empty()) {
        ImGui::TextUnformatted(ToDisplayText(line.label).c_str());
        // Values start at x = 110 within the window, so lines with labels line up.
        ImGui::SameLine(110);
      }
      std::string value = ToDisplayText(line.value);
      // A link with an empty value is shown as plain text.
      if (line.link && !line.value.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.1f, 0.2f, 0.8f, 1));
        // Sized to the text, so only the text itself is clickable; "##link" and the index keep
        // equal values apart. The raw value, not the converted one, is reported.
        if (ImGui::Selectable((value + "##link" + std::to_string(i)).c_str(), false,
                              ImGuiSelectableFlags_None, ImGui::CalcTextSize(value.c_str())))
          o.actions.push_back({TOverlayAction::kLink, 0, line.value});
        ImGui::PopStyleColor();
      } else {
        ImGui::TextUnformatted(value.c_str());
      }
    }
  }
  // ImGui requires End whether Begin returned true or false.
  ImGui::End();
  if (!open) {
    o.infoOpen = false;
    // Reopening the window reads the picture file again.
    DropInfoPicture();
  }
}

void DrawSliderDialog() {
  TOverlay& o = Overlay();
  TOverlaySliderDialog& d = o.slider;
  CentreNextWindow();
  std::string title = ToDisplayText(d.title) + "##slider";
  // There is no close box; the dialog shows until the caller clears `visible`.
  if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(ToDisplayText(d.text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(360);
    // A copy, so that an action is queued only when the position really changes, once for each new
    // value during a drag.
    int value = d.value;
    if (ImGui::SliderInt("##value", &value, d.minimum, d.maximum) && value != d.value) {
      d.value = value;
      o.actions.push_back({TOverlayAction::kSliderMoved, value, {}});
    }
    if (ImGui::Button(ToDisplayText(d.button).c_str(), ImVec2(80, 0)))
      o.actions.push_back({TOverlayAction::kSliderButton, d.value, {}});
  }
  ImGui::End();
}

// Whether a point of the window lies on the overlay as last drawn (the mouse may have moved
// there since without a drawing in between, so ImGui's own hover state can be stale).
bool Covers(int32_t x, int32_t y) {
  // Coordinates as of the last DrawOverlay, in window pixels.
  for (const ImRect& r : Overlay().shown)
    if (r.Contains(ImVec2(static_cast<float>(x), static_cast<float>(y)))) return true;
  return false;
}

bool Showing() {
  const TOverlay& o = Overlay();
  return o.barOpen || o.infoOpen || o.slider.visible;
}

} // namespace

// "&File" gives "File", "Save && Quit" gives "Save & Quit", and "Deploy(&R)" gives "Deploy". Any
// other single '&' is dropped and the letter after it kept; a '&' at the end is dropped.
std::string MenuCaptionText(const std::string& caption) {
  std::string text;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      text += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      text += '&';
      ++i;
    } else if (!text.empty() && text.back() == '(' && i + 2 < caption.size() && caption[i + 2] == ')') {
      text.pop_back(); // "Deploy(&R)": the letter in brackets only marks the mnemonic
      i += 2;
    }
  }
  return text;
}

// Looks for the first '&' that is not part of "&&" and has a character after it; "Deploy(&R)"
// gives 'r', and "A&&B" gives 0. Characters that are not letters are returned too.
char MenuMnemonic(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

void SetOverlayMenus(std::vector<TOverlayItem> menus) { Overlay().menus = std::move(menus); }
bool OverlayMenuBarOpen() { return Overlay().barOpen; }

// Replaces any window already shown; the picture is read now when the overlay is ready.
void ShowOverlayInfoWindow(TOverlayInfoWindow window) {
  TOverlay& o = Overlay();
  o.info = std::move(window);
  o.infoOpen = true;
  MakeInfoPicture();
}

void SetOverlaySliderDialog(const TOverlaySliderDialog& dialog) { Overlay().slider = dialog; }

std::vector<TOverlayAction> TakeOverlayActions() { return std::exchange(Overlay().actions, {}); }

// While the bar is open the overlay takes the keyboard even when ImGui does not ask for it.
bool OverlayCapturesKeyboard() {
  const TOverlay& o = Overlay();
  return o.ready && (o.barOpen || ImGui::GetIO().WantCaptureKeyboard);
}

bool OverlayCapturesMouse() {
  const TOverlay& o = Overlay();
  return o.ready && (o.barOpen || ImGui::GetIO().WantCaptureMouse);
}

bool InitOverlay(SDL_Window* window, SDL_Renderer* renderer) {
  TOverlay& o = Overlay();
  // A second call keeps the running context.
  if (o.ready) return true;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr; // nothing of the overlay is remembered between runs
  io.LogFilename = nullptr;
  ImGui::StyleColorsLight();
  // A Latin font with the Japanese glyphs merged in, so the system's Japanese captions show.
  std::string latin = FindFontFile("Liberation Sans", false, false);
  std::string japanese = FindFontFile("IPAGothic", false, false);
  // Falls back to ImGui's built-in font when Liberation Sans is not found or cannot be loaded.
  if (latin.empty() || !io.Fonts->AddFontFromFileTTF(latin.c_str(), kFontPixels)) io.Fonts->AddFontDefault();
  if (!japanese.empty()) {
    ImFontConfig merge;
    merge.MergeMode = true;
    // MergeMode adds the Japanese glyph ranges to the font added just before, at the same pixel
    // size.
    io.Fonts->AddFontFromFileTTF(japanese.c_str(), kFontPixels, &merge, io.Fonts->GetGlyphRangesJapanese());
  }
  // On failure the context is destroyed and ready stays false, so the other entry points keep
  // doing nothing.
  if (!ImGui_ImplSDL2_InitForSDLRenderer(window) || !ImGui_ImplSDLRenderer_Init(renderer)) {
    ImGui::DestroyContext();
    return false;
  }
  o.ready = true;
  o.renderer = renderer;
  return true;
}

void ShutdownOverlay() {
  TOverlay& o = Overlay();
  if (!o.ready) return;
  // The texture goes before the renderer backend shuts down. The menus, the info window and the
  // slider stay stored.
  DropInfoPicture();
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  o.ready = false;
  o.barOpen = false;
}

bool OverlayTakesEvent(const SDL_Event& event) {
  TOverlay& o = Overlay();
  if (!o.ready) return false;
  // ImGui sees every event first, so its mouse and keyboard state is current when the checks below
  // read WantCapture.
  ImGui_ImplSDL2_ProcessEvent(&event);
  switch (event.type) {
  case SDL_KEYDOWN: return TakeKeyDown(event.key);
  case SDL_KEYUP: return TakeKeyUp(event.key);
  // Text is kept from the game while the bar is open, so that mnemonic letters are not also typed
  // into the game.
  case SDL_TEXTINPUT: return o.barOpen || ImGui::GetIO().WantCaptureKeyboard;
  case SDL_MOUSEBUTTONDOWN:
    o.altAlone = false;
    // Covers uses the window rectangles of the last drawing, not ImGui's hover state.
    if (o.barOpen && !Covers(event.button.x, event.button.y)) {
      SetBarOpen(false); // a click outside closes the bar and goes no further
      return true;
    }
    return ImGui::GetIO().WantCaptureMouse;
  case SDL_MOUSEBUTTONUP:
  case SDL_MOUSEMOTION:
  case SDL_MOUSEWHEEL: return ImGui::GetIO().WantCaptureMouse;
  default: return false;
  }
}

void DrawOverlay() {
  TOverlay& o = Overlay();
  if (!o.ready) return;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (o.closePopups) {
    // ClosePopupToLevel(0) closes every open popup; this must happen inside the frame, after
    // NewFrame.
    if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
    o.closePopups = false;
  }
  if (o.barOpen) DrawMenuBar();
  if (o.infoOpen) DrawInfoWindow();
  if (o.slider.visible) DrawSliderDialog();
  // Recorded before rendering, for OverlayNeedsDrawing to read.
  o.shownLastTime = Showing();
  ImGui::Render();
  // After the frame ends, so that ImGui's implicit fallback window no longer counts.
  o.shown.clear();
  // Active and not hidden keeps only windows drawn in this frame.
  for (ImGuiWindow* window : GImGui->Windows)
    if (window->Active && !window->Hidden) o.shown.push_back(window->Rect());
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

bool OverlayNeedsDrawing() {
  const TOverlay& o = Overlay();
  // Stays true for one drawing after everything closes, which draws the overlay away.
  return o.ready && (Showing() || o.shownLastTime);
}

void ResetOverlayTextures() {
  if (!Overlay().ready) return;
  // Recreating the device objects makes the font atlas texture again; the info picture is then
  // made again from its file.
  ImGui_ImplSDLRenderer_DestroyDeviceObjects();
  ImGui_ImplSDLRenderer_CreateDeviceObjects();
  MakeInfoPicture();
}

} // namespace brova::platform
