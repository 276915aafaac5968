// Patterns: sheets cut into frames, the global numbering across pictures with its cache, and
// the cpattern resources that publish each picture's first number.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture_file.h"
#include "resource_support.h"
#include "resources/boot.h"
#include "resources/resource_reader.h"
#include "resources/tree_operations.h"
#include "runtime/resource_tree.h"
#include "runtime/progress_note.h"
#include "screen/frame_detection.h"
#include "screen/pattern_list.h"
#include "screen/pattern_resources.h"
#include "screen/substitute_picture.h"

namespace brova::screen {
namespace {

namespace fs = std::filesystem;
using platform::TPicture;
using testing::MessageLog;

// Colours are 32-bit with alpha in the top byte, so each constant here is fully opaque; the
// expected frame keys are compared against them.
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kBlue = 0xFF0000FF;

// A picture drawn as text, one line a row of pixels (leading blanks ignored), one character a
// pixel: '.' white (the background), '#' black, 'b' blue, 'r' red, 'g' green, 'o' a grey far
// enough from white to count as a colour, 'n' one near enough to count as white.
TPicture Sheet(std::string_view text) {
  TPicture p;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(at, end - at);
    at = end + 1;
    // An all-blank row makes find_first_not_of return npos; the min clamps it to the row's length,
    // so the row becomes empty and is skipped. This drops the empty first line of each raw string.
    row.remove_prefix(std::min(row.find_first_not_of(' '), row.size()));
    if (row.empty()) continue;
    p.width = int32_t(row.size());
    ++p.height;
    // Any unlisted character becomes mid grey. The 'o' grey differs from white by 45 in all and is
    // cut as a frame, while the 'n' grey differs by 27 and is taken as background, as the last two
    // cutting cases pin.
    for (char c : row)
      p.pixels.push_back(c == '.'   ? kWhite
                         : c == '#' ? kBlack
                         : c == 'b' ? kBlue
                         : c == 'r' ? 0xFFFF0000
                         : c == 'g' ? 0xFF00FF00
                         : c == 'o' ? 0xFFF0F0F0 // 15 + 15 + 15 from white
                         : c == 'n' ? 0xFFF6F6F6 // 9 + 9 + 9 from white
                                    : 0xFF808080);
  }
  return p;
}

// Columns x rows of 3 x 3 frames, each around one pixel, four pixels apart.
TPicture Grid(int32_t columns, int32_t rows) {
  // Frame (i, j) covers columns 1 + 4i to 3 + 4i and rows 1 + 4j to 3 + 4j, with its red centre at
  // (2 + 4i, 2 + 4j). One white line separates neighbours, two white columns close the right side
  // and one white row the bottom, so Grid(1, 1) is 6 x 5 and Grid(3, 1) is 14 x 5.
  TPicture p;
  p.width = 4 * columns + 2;
  p.height = 4 * rows + 1;
  p.pixels.assign(size_t(p.width) * size_t(p.height), kWhite);
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < columns; ++i)
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
          p.pixels[size_t(1 + 4 * j + y) * size_t(p.width) + size_t(1 + 4 * i + x)] =
              x == 1 && y == 1 ? 0xFFFF0000 : kBlack;
  return p;
}

// A black bar two pixels wide with no inside: nothing can be cut from it, so it yields the
// whole-picture result and the progress notes checked below.
constexpr const char* kThinFrame = R"(
    .....
    .##..
    .##..
    .##..
    .....)";

// Each expected pattern gives the left, top, right and bottom of a frame's inside, with right and
// bottom exclusive, and then the frame's colour. The 4 x 4 black frame with its inside at columns
// 2-3 and rows 2-3 gives {2, 2, 4, 4}. When nothing is cut, the result is one white-keyed pattern
// {1, 1, width, height}, so a 7 x 5 sheet gives {1, 1, 7, 5}.
TEST(FrameDetection, SheetsAreCutIntoTheirFrames) {
  struct Case {
    const char* what;
    TPicture sheet;
    std::vector<TPatElem> patterns;
  } cases[] = {
      {"three frames above two, numbered row by row",
       Sheet(R"(
         ................
         .####.###.bbbb..
         .#rr#.#r#.bggb..
         .#rr#.###.bggb..
         .####.....bggb..
         ..........bbbb..
         ................
         ###...#####.....
         #r#...#ggg#.....
         ###...#ggg#.....
         ......#####.....
         ................)"),
       {{2, 2, 4, 4, kBlack},
        {7, 2, 8, 3, kBlack},
        {11, 2, 13, 5, kBlue},
        {1, 8, 2, 9, kBlack},
        {7, 8, 10, 10, kBlack}}},
      {"a right border touching a pixel on its right: the whole picture",
       Sheet(R"(
         .......
         .###...
         .#g#r..
         .###...
         .......)"),
       {{1, 1, 7, 5, kWhite}}},
      {"a frame of inside width 0: the whole picture", Sheet(kThinFrame), {{1, 1, 5, 5, kWhite}}},
      {"a frame with one column of background on its right",
       Sheet(R"(
         .....
         .###.
         .#r#.
         .###.
         .....)"),
       {{2, 2, 3, 3, kBlack}}},
      {"a frame running into the right edge: the whole picture",
       Sheet(R"(
         .....
         .####
         .#r.#
         .####)"),
       {{1, 1, 5, 4, kWhite}}},
      {"a stray pixel diagonally below-right of a frame is passed",
       Sheet(R"(
         ........
         .####...
         .#rr#...
         .####...
         .....r..
         ........)"),
       {{2, 2, 4, 3, kBlack}}},
      {"a picture of one colour: the whole picture",
       Sheet("....\n....\n...."),
       {{1, 1, 4, 3, kWhite}}},
      {"a frame too close to the background to be seen",
       Sheet(R"(
         .......
         .nnnn..
         .nrrn..
         .nnnn..
         .......)"),
       {{1, 1, 7, 5, kWhite}}},
      {"the same frame a little darker",
       Sheet(R"(
         .......
         .oooo..
         .orro..
         .oooo..
         .......)"),
       {{2, 2, 4, 3, 0xFFF0F0F0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(CutPatterns(c.sheet), c.patterns) << c.what;
}

TEST(FrameDetection, AFrameThatFailsSaysWhere) {
  std::vector<std::string> notes;
  // The sink writes into a local vector by reference, so it is cleared before the checks and
  // before that vector goes out of scope.
  SetProgressNoteSink([&](std::string_view t) { notes.emplace_back(t); });
  CutPatterns(Sheet(kThinFrame));
  SetProgressNoteSink({});
  EXPECT_EQ(notes, (std::vector<std::string>{"(1,1)-(0,1)", "fail to q"}));
}

class PatternListTest : public testing::TreeTest {
protected:
  // The init pass and the kernel count are process-wide, and the pass set in a test captures this
  // fixture's list. Resetting both before the base tear-down keeps them from reaching the next
  // test.
  void TearDown() override {
    SetPatternInitPass({});
    BootState().kernelPatternCount = 0;
    testing::TreeTest::TearDown();
  }
  std::string Save(const std::string& name, const TPicture& picture) {
    std::string path = (Scratch() / name).string(), error;
    EXPECT_TRUE(platform::SavePngFile(path, picture, error)) << error;
    return path;
  }
  // Reads a published number from the named global slot, such as a cpattern's first pattern
  // number.
  int32_t Global(const char* name) { return ValueToInt(*GlobalSlotInTree(name)); }
  TPatternList list_;
};

TEST_F(PatternListTest, KernelPicturesComeFirstAndKeepTheirNumbersAcrossPages) {
  Save("kernel.png", Grid(12, 10));
  Save("game.png", Grid(5, 2));
  Save("other.png", Grid(3, 1));
  // Each cpattern met during initialisation adds its picture to list_ and publishes its first
  // number under its name.
  SetPatternInitPass([this](TCPat& r, TInitContext& ctx) { InitPatternResource(list_, r, ctx); });
  Root(R"(<resourcelist name="root">
 <resourcelist name="usrglobal"></resourcelist>
 <resourcelist name="patterns">
  <cpattern name="$pat_kernel" src="kernel.png"/>
 </resourcelist>
</resourcelist>
)",
       Scratch().string());
  ResourceRoot()->initialize();
  BootState().kernelPatternCount = list_.Count();
  ASSERT_EQ(list_.Count(), 120);

  // A page swap detaches the old usr tree, attaches the new one and cuts the list back to the
  // kernel's 120 patterns. Only usr.patterns is then initialised, so the kernel cpattern is not
  // added again.
  auto openPage = [&](const char* picture) {
    detachResource("usr");
    attachResource("usr", loadResourceText(testing::Crlf(std::string(R"(<resourcelist name="usr">
 <resourcelist name="patterns">
  <cpattern name="$pat_game" src=")") + picture + R"("/>
 </resourcelist>
</resourcelist>
)"),
                                           Scratch().string()));
    CutPatternsToKernel(list_);
    ResourceRoot()->resolve("usr.patterns")->initialize();
    ReloadPatterns(list_);
  };
  openPage("game.png");
  EXPECT_EQ(Global("$pat_kernel"), 0);
  EXPECT_EQ(Global("$pat_game"), 120);
  EXPECT_EQ(list_.Count(), 130);
  // Find maps a global number to a picture index and a pattern index within that picture: 129 is
  // pattern 9 of picture 1. Numbers past the end or below zero give (-1, -1).
  EXPECT_EQ(list_.Find(119), std::make_pair(0, 119));
  EXPECT_EQ(list_.Find(129), std::make_pair(1, 9));
  EXPECT_EQ(list_.Find(130), std::make_pair(-1, -1));
  EXPECT_EQ(list_.Find(-1), std::make_pair(-1, -1));
  TPatternLook look;
  ASSERT_TRUE(list_.LookUp(125, look));
  // Number 125 is pattern 5 of the 5 x 2 game grid, frame (0, 1), whose inside is the single pixel
  // at (2, 6); right and bottom are therefore 3 and 7, and Size gives (1, 1).
  EXPECT_EQ(std::vector<int32_t>({look.left, look.top, look.right, look.bottom}),
            std::vector<int32_t>({2, 6, 3, 7}))
      << "the sixth pattern: first of the second row";
  EXPECT_EQ(look.keyColor, kBlack);
  EXPECT_EQ(list_.Size(125), std::make_pair(1, 1));
  EXPECT_EQ(list_.Size(130), std::make_pair(0, 0));
  EXPECT_FALSE(list_.LookUp(130, look));

  openPage("other.png");
  // The page's first number is 120 again because the game sheet's 10 patterns were cut away first.
  EXPECT_EQ(Global("$pat_game"), 120);
  EXPECT_EQ(list_.Count(), 123);
  EXPECT_EQ(list_.cache().cuts(), 3) << "each file is read once, however often pages reload";
}

TEST_F(PatternListTest, AResourceSeenTwiceInOneInitialisationAddsItsPictureOnce) {
  std::string path = Save("a.png", Grid(2, 1));
  TCPat resource;
  resource.src = path;
  TInitContext ctx;
  // Both calls share one context: the second is counted as done but does not add the picture
  // again, so the count is two patterns, not four.
  InitPatternResource(list_, resource, ctx);
  InitPatternResource(list_, resource, ctx);
  EXPECT_EQ(list_.Count(), 2);
  EXPECT_EQ(ctx.done, 2);
  list_.Truncate(0);
  InitPatternResource(list_, resource, ctx);
  EXPECT_EQ(list_.Count(), 2) << "added again once the list was emptied";
}

TEST_F(PatternListTest, TruncateRemovesThePictureHoldingTheNumberAndLaterOnes) {
  // two.png holds 2 patterns and three.png holds 3. The three adds take numbers 0-1, 2-4 and 5-6,
  // and AddPicture returns the first of each range.
  std::string two = Save("two.png", Grid(2, 1)), three = Save("three.png", Grid(3, 1));
  list_.AddPicture(two);
  EXPECT_EQ(list_.AddPicture(three), 2);
  list_.AddPicture(two);
  list_.Truncate(8);
  EXPECT_EQ(list_.Count(), 7) << "no such pattern: nothing removed";
  // Number 3 falls in the second picture (2 to 4), so that picture and the third go, leaving the
  // first picture's two patterns.
  list_.Truncate(3);
  EXPECT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.PictureCount(), 1);
}

TEST_F(PatternListTest, PicturesAreCutAgainOnlyWhenTheirFileTimeChanges) {
  std::string path = Save("sheet.png", Grid(1, 1));
  const auto age = fs::last_write_time(path);
  list_.AddPicture(path);
  TPatternLook before;
  ASSERT_TRUE(list_.LookUp(0, before));

  Save("sheet.png", Grid(3, 1));
  // The sheet now has three frames, but with the old time stamp restored, AddPicture reuses the
  // cached one-pattern cut.
  fs::last_write_time(path, age);
  list_.Truncate(0);
  list_.AddPicture(path);
  EXPECT_EQ(list_.Count(), 1) << "same time stamp: the cached cut";
  EXPECT_EQ(list_.cache().cuts(), 1);

  fs::last_write_time(path, age + std::chrono::seconds(1));
  list_.Truncate(0);
  list_.AddPicture(path);
  EXPECT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.cache().cuts(), 2);
  TPatternLook after;
  ASSERT_TRUE(list_.LookUp(0, after));
  // A recut gets a new picture id, while the look taken earlier still holds the 6-pixel-wide first
  // version.
  EXPECT_NE(after.pictureId, before.pictureId);
  EXPECT_EQ(before.picture->width, 6) << "a drawer's old version stays alive";
  EXPECT_EQ(after.picture->width, 14);
}

TEST_F(PatternListTest, UnusablePicturesAreReportedOnceAndReplaced) {
  MessageLog log;
  testing::WriteFile(Scratch() / "broken.bmp", "BM not really");
  fs::create_directories(Scratch() / "folder.png");
  // The substitute path names no file, yet each failed picture still stands in with one 32 x 32
  // pattern, the same size as the drawn substitute's single pattern checked in the last test.
  list_.SetSubstitutePath((Scratch() / "no_substitute.bmp").string());
  for (int round = 0; round < 2; ++round) {
    list_.Truncate(0);
    for (const char* name : {"missing.png", "broken.bmp", "folder.png"})
      list_.AddPicture((Scratch() / name).string());
  }
  EXPECT_EQ(list_.Count(), 3) << "each stands in with the substitute's one pattern";
  EXPECT_EQ(list_.Size(0), std::make_pair(32, 32));
  ASSERT_EQ(log.texts.size(), 3u) << "each text once, however often the pictures are added";
  EXPECT_EQ(log.texts[0], (Scratch() / "missing.png").string() + ": No such bmp/png file.");
  EXPECT_EQ(log.texts[1], (Scratch() / "broken.bmp").string() +
                              ": the picture cannot be read (not a BMP picture).");
  EXPECT_EQ(log.texts[2],
            (Scratch() / "folder.png").string() + ": the picture cannot be read (not a file).");
}

TEST_F(PatternListTest, FarPictureIndexesAreNamedOnce) {
  MessageLog log;
  std::string path = Save("one.png", Grid(1, 1));
  for (int i = 0; i < 203; ++i) list_.AddPicture(path);
  TPatternLook look;
  for (int32_t number : {200, 201, 201, 202, 201}) EXPECT_TRUE(list_.LookUp(number, look));
  // Only 201 and 202 are logged, each once, though 201 is looked up three times; 200 is not
  // logged.
  EXPECT_EQ(log.texts, (std::vector<std::string>{"201??", "202??"}));
}

TEST(SubstitutePicture, TheKernelFileIsTheDrawnPicture) {
  const std::string path = std::string(BROVA_SOURCE_DIR) + "/" + kSubstitutePicturePath;
  const TPicture drawn = DrawSubstitutePicture();
  std::string error;
  // Redraws the committed file after a change to the drawing.
  if (std::getenv("BROVA_REDRAW_SUBSTITUTE")) {
    // The file is overwritten and then read back below, so a redraw run still checks the saved
    // result.
    ASSERT_TRUE(platform::SaveBmpFile(path, drawn, error)) << error;
  }
  TPicture file;
  ASSERT_TRUE(platform::LoadPictureFile(path, file, error)) << error;
  EXPECT_EQ(file.pixels, drawn.pixels) << "run with BROVA_REDRAW_SUBSTITUTE=1 to redraw it";
  EXPECT_EQ(CutPatterns(drawn), (std::vector<TPatElem>{{2, 2, 34, 34, 0xFF00FF00}}));
}

} // namespace
} // namespace brova::screen
