// The command line: every option, what it rejects, and the game it names.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/game_target.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

// ParseCommandLine returns no value on success and an error text on failure. The one argument that
// is not an option becomes the target.
TEST(CommandLine, AcceptsEveryForm) {
  TCommandLine c;
  ASSERT_FALSE(ParseCommandLine({"--home", "/g", "--headless", "--frames", "120", "--console",
                                 "--screenshot", "s.png", "--wav", "o.wav", "--scale", "2",
                                 "--fullscreen", "Usr/p.cmml"},
                                c));
  EXPECT_EQ(c.home, "/g");
  EXPECT_TRUE(c.headless);
  EXPECT_EQ(c.frames, 120);
  EXPECT_TRUE(c.console);
  EXPECT_EQ(c.screenshot, "s.png");
  EXPECT_EQ(c.wav, "o.wav");
  EXPECT_EQ(c.scale, 2);
  EXPECT_EQ(c.target, "Usr/p.cmml");
  EXPECT_TRUE(c.fullScreen);
  EXPECT_TRUE(c.unavailable.empty());

  TCommandLine bare;
  // The bare word FULLSCREEN sets the same flag as --fullscreen.
  ASSERT_FALSE(ParseCommandLine({"FULLSCREEN"}, bare));
  EXPECT_TRUE(bare.fullScreen);

  TCommandLine r;
  ASSERT_FALSE(ParseCommandLine({"--run", "t.brova", "--stack", "4096"}, r));
  EXPECT_EQ(r.runFile, "t.brova");
  EXPECT_EQ(r.stackBytes, 4096);
}

// These options are parsed and stored, and also listed in unavailable in the order they were
// given.
TEST(CommandLine, OptionsNothingImplementsAreAcceptedAndListed) {
  TCommandLine c;
  ASSERT_FALSE(ParseCommandLine(
      {"--input", "in.txt", "--record", "out.txt", "--profile", "--watch"}, c));
  EXPECT_EQ(c.input, "in.txt");
  EXPECT_EQ(c.record, "out.txt");
  EXPECT_EQ(c.unavailable,
            (std::vector<std::string>{"--input", "--record", "--profile", "--watch"}));
}

// Each bad command line must fail with an error text that names the offending argument. The cases
// cover a missing value, a value that is not a number, a negative or zero value, a second target,
// a stack size too small or too large to fit, and a game folder given together with --run.
TEST(CommandLine, RejectsMalformedInputNamingIt) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"--frames"}, "--frames"},
      {{"--frames", "ten"}, "--frames"},
      {{"--frames", "-3"}, "--frames"},
      {{"--scale", "0"}, "--scale"},
      {{"--memory", "65536"}, "--memory"},
      {{"--home"}, "--home"},
      {{"--bogus"}, "--bogus"},
      {{"a.cmml", "b.cmml"}, "b.cmml"},
      {{"--stack", "100"}, "--stack"},
      {{"--run", "x", "--stack", "99999999999999999999999"}, "--stack"},
      {{"--run", "x.brova", "game/"}, "game/"},
  };
  for (const Case& c : cases) {
    TCommandLine parsed;
    auto error = ParseCommandLine(c.args, parsed);
    ASSERT_TRUE(error.has_value()) << c.args[0];
    EXPECT_NE(error->find(c.named), std::string::npos) << *error;
  }
}

TEST(CommandLine, HelpListsEveryOptionAndExitStatus) {
  std::string help = HelpText();
  // The pieces starting with a newline check that the exit-status lines begin with those codes.
  for (const char* piece : {"--fullscreen", "--input FILE", "--version", "(not available yet)",
                            "\n  64  ", "\n  66  ", "\n  2   --run"})
    EXPECT_NE(help.find(piece), std::string::npos) << piece;
}

class GameTarget : public ::testing::Test {
protected:
  // The folder name carries the process id, and any folder left behind is removed first. Each file
  // holds a minimal resource list.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("brova-target-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const char* file : {"game/default.brovaprj", "game/stage.cmml", "other/x.brovaprj",
                             "loose/page.cmml", "two/a.brovaprj", "two/b.brovaprj",
                             "game/notes.txt"}) {
      fs::create_directories((dir / file).parent_path());
      std::ofstream(dir / file) << "<resourcelist name=\"usr\"/>\n";
    }
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(GameTarget, NamesAProjectAndItsFirstPage) {
  struct Case {
    const char* given;
    const char* project; // relative to dir; null: an error
    const char* page;
    const char* error = "";
  };
  // The cases cover a folder with one project file, case-insensitive names resolving to the real
  // lower-case paths, a page inside a project, a folder with two project files, and a file of
  // neither kind.
  const Case cases[] = {
      {"game", "game/default.brovaprj", ""},
      {"game/", "game/default.brovaprj", ""},
      {"GAME/Stage.CMML", "game/default.brovaprj", "game/stage.cmml"},
      {"other", "other/x.brovaprj", ""},
      {"other/x.brovaprj", "other/x.brovaprj", ""},
      {"nowhere/", nullptr, "", "nowhere/ does not exist"},
      {"loose/page.cmml", nullptr, "", "loose/page.cmml is not in a project"},
      {"two", nullptr, "", "two is not a project folder"},
      {"game/notes.txt", nullptr, "", "game/notes.txt is neither"},
  };
  for (const Case& c : cases) {
    TGameTarget target;
    auto error = ResolveGameTarget(c.given, dir.string(), target);
    if (!c.project) {
      ASSERT_TRUE(error.has_value()) << c.given;
      // rfind from position 0 checks that the error text begins with the expected words.
      EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
      continue;
    }
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(target.projectFile, (dir / c.project).string()) << c.given;
    // A case with no page expects an empty string, not a path into dir.
    EXPECT_EQ(target.page, *c.page ? (dir / c.page).string() : "") << c.given;
  }
}

} // namespace
} // namespace brova
