// The screen window's menu bar without a window: which items show, their captions and check
// marks, and what choosing each does; the caption marks the overlay reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/about_window.h"
#include "native_frame.h"
#include "natives/object_natives.h"
#include "resources/boot.h"
#include "resources/environment.h"
#include "screen/screen_menu.h"
#include "screen/sprite_natives.h"
#include "tools/translate.h"

namespace brova::screen {
namespace {

// Every item as "Menu/Submenu/Item [shortcut] *" (the star for a check mark).
void Flatten(const std::vector<platform::TOverlayItem>& items, const std::string& path,
             std::vector<std::string>& out) {
  // A caption with children is a submenu: its text plus a slash becomes the prefix for its
  // children, and the submenu itself gets no line of its own. MenuCaptionText drops the mnemonic
  // marks, so "&Options" is written as "Options".
  for (const platform::TOverlayItem& item : items) {
    std::string name = path + platform::MenuCaptionText(item.caption);
    if (!item.children.empty()) {
      Flatten(item.children, name + "/", out);
      continue;
    }
    // A shortcut is added in brackets before the check star, for example "Help/Find [Ctrl+Q]".
    if (!item.shortcut.empty()) name += " [" + item.shortcut + "]";
    out.push_back(name + (item.checked ? " *" : ""));
  }
}

// The bar flattened into one vector, so a test can compare the whole menu, in order, against a
// literal list.
std::vector<std::string> Items(const TScreenState& s, bool authors) {
  std::vector<std::string> out;
  Flatten(BuildMenuBar(s, authors), "", out);
  return out;
}

class ScreenMenu : public ::testing::Test {
protected:
  void SetUp() override {
    // MenuActions and WindowHost are shared globals. They are reset before the fakes are
    // installed, so nothing left over from an earlier test can answer instead of the fixture.
    MenuActions() = TMenuActions{};
    // The Sound check mark is read from the fixture's sound field each time the bar is built, so
    // toggling that field moves the star.
    MenuActions().soundEnabled = [this] { return sound; };
    MenuActions().toggleSound = [this] { sound = !sound; };
    MenuActions().exit = [this] { ++exits; };
    MenuActions().open = [this](const std::string& target) { opened.push_back(target); };
    WindowHost().resize = [this](int32_t w, int32_t h) { resized.push_back({w, h}); };
  }
  void TearDown() override {
    // Every fake captures this, so each one is cleared before the fixture is destroyed. The
    // translator and help file set by some tests are global too, and are reset here as well.
    MenuActions() = TMenuActions{};
    WindowHost().resize = nullptr;
    SetTranslator(nullptr);
    BootState().helpFile.clear();
  }
  TScreenState s;
  // Starts true, which is why the expected bar lists "Options/Sound *".
  bool sound = true;
  int exits = 0;
  std::vector<std::string> opened;
  std::vector<std::pair<int32_t, int32_t>> resized;
};

TEST_F(ScreenMenu, BarShowsThePlayersItemsAndTheAuthorsItemOnlyForAuthors) {
  // A default TScreenState checks drawing method A and shows the status bar.
  const std::vector<std::string> players = {
      "File/Exit",
      "Options/Sound *",
      "Options/Drawing Method/A *",
      "Options/Drawing Method/B",
      "Options/Drawing Method/C",
      "Options/Show Status Bar *",
      "Options/Save Window State",
      "Help/Help top page [F1]",
      "Help/Find [Ctrl+Q]",
      "Help/Brova Web Page",
      "Help/About..",
  };
  EXPECT_EQ(Items(s, false), players);
  std::vector<std::string> authors = players;
  // The authors' item goes at index 7, after "Save Window State", so it becomes the last Options
  // item, just before Help.
  authors.insert(authors.begin() + 7, "Options/Sound Calibration");
  EXPECT_EQ(Items(s, true), authors);
}

TEST_F(ScreenMenu, CaptionsComeFromTheMessageTable) {
  // Only two captions are translated. Every other text passes through unchanged, so the rest of
  // the bar keeps its English captions.
  SetTranslator([](std::string_view text) {
    if (text == "&Options") return std::string("オプション(&O)");
    if (text == "Show Status &Bar") return std::string("ステータスバー(&B)");
    return std::string(text);
  });
  std::vector<platform::TOverlayItem> bar = BuildMenuBar(s, false);
  // Three top-level menus: File, Options and Help.
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[1].caption, "オプション(&O)");
  EXPECT_EQ(platform::MenuCaptionText(bar[1].caption), "オプション");
  // The mnemonic comes from the "(&O)" suffix and is returned in lower case. The suffix is removed
  // from the text along with its parentheses.
  EXPECT_EQ(platform::MenuMnemonic(bar[1].caption), 'o');
  // Options' children in order are Sound, Drawing Method and Show Status Bar, so index 2 is the
  // translated status bar item.
  EXPECT_EQ(platform::MenuCaptionText(bar[1].children[2].caption), "ステータスバー");
}

TEST_F(ScreenMenu, ChoosingAnItemDoesWhatItSays) {
  // A distinctive height, so the test can show that hiding and showing the status bar leaves it
  // unchanged.
  s.SetDrawingAreaHeight(381);
  struct Case {
    TMenuCommand command;
    std::string changedItem; // the item whose line changes, as Items() writes it after
  } cases[] = {
      {TMenuCommand::Sound, "Options/Sound"},
      {TMenuCommand::DrawMethodC, "Options/Drawing Method/C *"},
      {TMenuCommand::StatusBar, "Options/Show Status Bar"},
      {TMenuCommand::StatusBar, "Options/Show Status Bar *"},
  };
  // The cases run in sequence on the same state. The second StatusBar case expects the star back
  // only because the first one removed it.
  for (const Case& c : cases) {
    RunMenuCommand(s, c.command);
    std::vector<std::string> items = Items(s, false);
    EXPECT_NE(std::find(items.begin(), items.end(), c.changedItem), items.end()) << c.changedItem;
  }
  EXPECT_FALSE(sound);
  EXPECT_EQ(s.drawMethod, TDrawMethod::C);
  // The status bar went and came back; the drawing area kept its height each time, the
  // window followed, and the choice is in the environment.
  EXPECT_EQ(s.DrawingAreaHeight(), 381);
  // Hiding the status bar sizes the window to the bare drawing area, 560 x 381. Showing it again
  // adds the bar: 381 + 19 = 400.
  EXPECT_EQ(resized, (std::vector<std::pair<int32_t, int32_t>>{{560, 381}, {560, 400}}));
  EXPECT_EQ(GetEnv("statusBar"), "1");

  // Find and Save Window State call neither exit nor open.
  for (TMenuCommand nothing : {TMenuCommand::Find, TMenuCommand::SaveWindowState})
    RunMenuCommand(s, nothing);
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(opened.empty());
  RunMenuCommand(s, TMenuCommand::Exit);
  EXPECT_EQ(exits, 1);
}

TEST_F(ScreenMenu, DrawingMethodIsOneRadioChoiceSharedWithTheScript) {
  const natives::TNativeBinding* setDrawMode = nullptr;
  // The native is found by its script name in the window natives table.
  for (size_t i = 0; i < natives::kWindowNativeCount; ++i)
    if (std::string(natives::kWindowNatives[i].name) == "_n_setDrawMode") setDrawMode = &natives::kWindowNatives[i];
  ASSERT_NE(setDrawMode, nullptr);
  // Screen() is the global state the script natives write to, so its method is saved here and
  // restored at the end.
  TDrawMethod saved = Screen().drawMethod;
  brova::testing::TNativeFrame frame;
  // The script's choice shows as the menu's mark; the menu's choice is what the script set.
  struct Case {
    int32_t scriptMethod;        // 0: chosen from the menu instead
    TMenuCommand menuItem;
    TDrawMethod want;
  } cases[] = {
      {2, {}, TDrawMethod::B},
      {4, {}, TDrawMethod::B}, // unknown methods change nothing
      {0, TMenuCommand::DrawMethodC, TDrawMethod::C},
      {1, {}, TDrawMethod::A},
      {0, TMenuCommand::DrawMethodB, TDrawMethod::B},
  };
  for (const Case& c : cases) {
    // The script passes the method number directly: 1 is A and 2 is B. The case with 4 comes after
    // a 2, so it shows that the earlier B stays.
    if (c.scriptMethod) frame.Call(setDrawMode->body, NullValue(), {IntValue(c.scriptMethod)});
    else RunMenuCommand(Screen(), c.menuItem);
    EXPECT_EQ(Screen().drawMethod, c.want) << c.scriptMethod;
    // Exactly one Drawing Method item may carry a star, as in a radio group.
    std::vector<std::string> marked;
    for (const std::string& item : Items(Screen(), false))
      if (item.starts_with("Options/Drawing Method/") && item.ends_with(" *")) marked.push_back(item);
    // The letter is derived from the enum value, with A taken as 1. For example, C (3) gives 'A' +
    // 3 - 1 = 'C'.
    std::string want = std::string("Options/Drawing Method/") + char('A' + int(c.want) - 1) + " *";
    EXPECT_EQ(marked, std::vector<std::string>{want});
  }
  Screen().drawMethod = saved;
}

TEST_F(ScreenMenu, HelpOpensTheHelpFileOrAWebAddressAndTheWebPageItemItsAddress) {
  // A real file is written, so the existing-file case has something to open.
  std::string file = (std::filesystem::path(::testing::TempDir()) / "help.html").string();
  std::ofstream(file) << "help";
  struct Case {
    std::string helpFile, opens;
  } cases[] = {
      {file, file},
      {"http://help.example.org/top", "http://help.example.org/top"},
      {"/no/such/help.html", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Cleared per case, so each case sees only what its own Help command opened.
    opened.clear();
    BootState().helpFile = c.helpFile;
    RunMenuCommand(s, TMenuCommand::HelpTopPage);
    EXPECT_EQ(opened, c.opens.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opens})
        << c.helpFile;
  }
  opened.clear();
  RunMenuCommand(s, TMenuCommand::WebPage);
  // Web Page opens kWebPageAddress whatever helpFile holds.
  EXPECT_EQ(opened, std::vector<std::string>{kWebPageAddress});
}

// "&&" stands for a literal ampersand and gives no mnemonic. A trailing "&" is dropped and also
// gives none. A mnemonic found inside "(&R)" is returned in lower case.
TEST(MenuCaptions, MarksAreRemovedAndTheMnemonicFound) {
  struct Case {
    const char* caption;
    const char* text;
    char mnemonic;
  } cases[] = {
      {"E&xit", "Exit", 'x'},         {"Deploy(&R)", "Deploy", 'r'},
      {"Save Window State", "Save Window State", 0},
      {"Salt && &Pepper", "Salt & Pepper", 'p'},
      {"trailing&", "trailing", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MenuCaptionText(c.caption), c.text) << c.caption;
    EXPECT_EQ(platform::MenuMnemonic(c.caption), c.mnemonic) << c.caption;
  }
}

TEST(AboutWindow, CodesLeaveTheGamesRandomSequenceAlone) {
  // A fixed seed, so the test can check that computing a code leaves the game's generator state
  // untouched.
  brova::natives::SetRandomState(12345);
  int32_t code = AboutCode(777);
  EXPECT_EQ(brova::natives::RandomState(), 12345u);
  EXPECT_EQ(AboutCode(777), code);
  EXPECT_NE(AboutCode(778), code);
  // AboutCode(777) equals the fifth step of the generator seeded with 777 xor 123459876. This
  // shows how the code is derived without touching the shared state.
  brova::natives::SetRandomState(static_cast<uint32_t>(777) ^ 123459876u);
  for (int i = 0; i < 4; ++i) brova::natives::RandomStep();
  EXPECT_EQ(static_cast<uint32_t>(code), brova::natives::RandomStep());
  // The shared generator is put back to its start value for later tests.
  brova::natives::SetRandomState(brova::natives::kInitialRandomState);
}

} // namespace
} // namespace brova::screen
