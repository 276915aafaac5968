// Projects: the project file made for a page's folder, the page list rebuilt from the folder,
// parameters and their switches, the project natives, and the page helpers that need no
// compiler (generator attributes, cache names, the recorded hash, the file collector).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "class_builder.h"
#include "compiler/class_file.h"
#include "native_frame.h"
#include "natives/project_natives.h"
#include "resource_support.h"
#include "app/world.h"
#include "resources/custom_resource.h"
#include "resources/generator.h"
#include "resources/page_loader.h"
#include "resources/param.h"
#include "resources/project_manager.h"
#include "runtime/frame_scheduler.h"
#include "tools/errors.h"
#include "tools/path_functions.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using testing::Crlf;
using testing::ReadFile;
using testing::WriteFile;

// A kernel with just what projects need: the globals list and the class of page entries.
constexpr const char* kKernel = R"(<resourcelist name="root">
 <resourcelist name="usrglobal">
 </resourcelist>
 <resourcelist name="classes">
  <resourcelist name="customres">
   <class name="page"/>
  </resourcelist>
 </resourcelist>
</resourcelist>
)";

class Projects : public testing::TreeTest {
protected:
  void SetUp() override {
    TreeTest::SetUp();
    testing::StringClassForTests();
    Root(kKernel);
    Fresh();
  }
  void TearDown() override {
    Fresh();
    TreeTest::TearDown();
  }
  static void Fresh() {
    ProjectManager() = TPrjManager();
    PageState() = TPageState();
    ProjectSwitches() = TProjectSwitches();
    Scheduler().pauseWhenInactive = false;
    FrameServices() = TFrameServices();
  }

  std::string Game() {
    fs::path game = Scratch() / "game";
    fs::create_directories(game);
    return game.string();
  }

  // The page entries as "name=file name", sorted.
  static std::vector<std::string> Pages() {
    std::vector<std::string> out;
    TResource* pages = ResourceRoot()->resolve("project.pages");
    for (auto it = pages ? pages->iterator() : nullptr; it && it->hasNext();) {
      TResource* page = it->next();
      out.push_back(page->name + "=" + fs::path(page->src).filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TPrjManager& pm = ProjectManager();
};

// Opening a page in a folder that has no project file writes a default one, and the page list is
// filled from the folder: here exactly the three page files.
TEST_F(Projects, APageInAFolderWithoutProjectGetsOneListingEveryPage) {
  std::string game = Game();
  // The upper-case extension of Bonus.CMML still counts as a page. The notes.txt file and the
  // directory folder.cmml must not be listed.
  for (const char* f : {"stage.cmml", "stage_2.cmml", "Bonus.CMML"}) WriteFile(game + "/" + f, "");
  WriteFile(game + "/notes.txt", "");
  fs::create_directories(game + "/folder.cmml");
  SetResourceBaseDir(game);

  pm.openProjectOf(game + "/stage_2.cmml");

  // The written file holds an empty pages list. The entries found in the folder exist only in the
  // loaded tree.
  EXPECT_EQ(ReadFile(game + "/default.brovaprj"),
            Crlf("<resourcelist name=\"project\">\n <resourcelist name=\"pages\">\n"
                 " </resourcelist>\n</resourcelist>\n"));
  EXPECT_EQ(pm.projectFile, game + "/default.brovaprj");
  EXPECT_TRUE(PageState().projectOpening);
  // Each entry is named "$page_" plus the file's base name, with its letter case kept, so
  // Bonus.CMML becomes $page_Bonus.
  EXPECT_EQ(Pages(), (std::vector<std::string>{"$page_Bonus=Bonus.CMML", "$page_stage=stage.cmml",
                                               "$page_stage_2=stage_2.cmml"}));
  EXPECT_EQ(pm.currentPageName, "$page_stage_2");
  auto* entry =
      dynamic_cast<TCustomResource*>(ResourceRoot()->resolve("project.pages.$page_stage"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->tag, "page");
  EXPECT_EQ(entry->src, game + "/stage.cmml");

  // A fresh project gets default parameters: savedVersion 1240 and a commentID made only of
  // digits.
  EXPECT_EQ(pm.getParam("sound_stopOnPageLoad"), "1");
  EXPECT_EQ(pm.getParam("savedVersion"), "1240");
  std::string comment = pm.getParam("commentID");
  EXPECT_FALSE(comment.empty());
  EXPECT_TRUE(std::all_of(comment.begin(), comment.end(), ::isdigit)) << comment;

  // Folder comparison ignores the ".." step and letter case, so game/../game/STAGE.cmml belongs to
  // this project while a page in another folder does not.
  EXPECT_FALSE(pm.isOtherProject(game + "/stage.cmml"));
  EXPECT_FALSE(pm.isOtherProject(game + "/../game/STAGE.cmml"));
  EXPECT_TRUE(pm.isOtherProject(Scratch().string() + "/other/stage.cmml"));

  // findCurrentPage picks the entry whose file is the page state's current page file.
  PageState().currentPageFile = game + "/stage.cmml";
  pm.findCurrentPage();
  EXPECT_EQ(pm.currentPageName, "$page_stage");
}

// Entries are named after their files whatever order the folder lists them in.
TEST_F(Projects, PageNamesDoNotDependOnTheListingOrder) {
  std::string game = Game();
  // Each pass closes the project first, so the second pass starts from an empty page list; the
  // names must come out the same in both orders.
  for (bool secondFirst : {false, true}) {
    pm.closeProject();
    pm.openProjectOf(game + "/x.cmml");
    TResource* pages = ResourceRoot()->resolve("project.pages");
    ASSERT_TRUE(pages);
    std::vector<std::string> files{"stage.cmml", "stage_2.cmml"};
    if (secondFirst) std::reverse(files.begin(), files.end());
    for (const auto& f : files) pm.addPage("$page_" + BaseNameNoExt(f), f);
    EXPECT_EQ(Pages(),
              (std::vector<std::string>{"$page_stage=stage.cmml", "$page_stage_2=stage_2.cmml"}));
  }
}

// The stored "$page_gone" entry has no file in the folder, so it is dropped and the list is
// rebuilt from main.cmml alone.
TEST_F(Projects, AnExistingProjectIsReadAndItsPageListRebuilt) {
  std::string game = Game();
  WriteFile(game + "/default.brovaprj",
            Crlf("<resourcelist name=\"project\">\n"
                 " <resourcelist name=\"pages\">\n  <page name=\"$page_gone\" src=\"gone.cmml\"/>\n"
                 " </resourcelist>\n"
                 " <resourcelist name=\"params\">\n"
                 "  <param name=\"savedVersion\" value=\"7\"/>\n"
                 "  <param name=\"Deactivation_Pause\" value=\"1\"/>\n"
                 "  <param name=\"deactivation_disablekey\" value=\"0\"/>\n"
                 "  <param name=\"commentID\" value=\"abc\"/>\n"
                 "  <param name=\"title\" value=\"Game\"/>\n"
                 " </resourcelist>\n</resourcelist>\n"));
  WriteFile(game + "/main.cmml", "");
  testing::MessageLog log;
  pm.openProjectOf(game + "/main.cmml");
  // The streamed front() is evaluated only when the expectation fails, that is, when the log is
  // not empty.
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();
  EXPECT_EQ(Pages(), std::vector<std::string>{"$page_main=main.cmml"});
  // savedVersion is overwritten with 1240 on opening, while commentID keeps its stored "abc".
  // Parameter names are looked up in any letter case, so TITLE finds title.
  EXPECT_EQ(pm.getParam("savedVersion"), "1240");
  EXPECT_EQ(pm.getParam("commentID"), "abc");
  EXPECT_EQ(pm.getParam("TITLE"), "Game");
  EXPECT_TRUE(Scheduler().pauseWhenInactive) << "switches are applied when the project opens";
  // Deactivation_Pause=1 turns pausing on and deactivation_disablekey=0 leaves key disabling off,
  // both taken when the project is read.
  EXPECT_FALSE(ProjectSwitches().disableKeysWhenInactive);
}

// Without a page list, rebuilding it must not empty the project list, which holds the
// parameters and the shared classes.
TEST_F(Projects, AProjectWithoutPageListKeepsItsParameters) {
  std::string game = Game();
  WriteFile(game + "/default.brovaprj",
            Crlf("<resourcelist name=\"project\">\n <resourcelist name=\"params\">\n"
                 "  <param name=\"title\" value=\"Game\"/>\n </resourcelist>\n</resourcelist>\n"));
  WriteFile(game + "/a.cmml", "");
  pm.openProjectOf(game + "/a.cmml");
  EXPECT_EQ(pm.getParam("title"), "Game");
  // pagesPath names the rebuilt list, "project.pages", which is added under the existing project
  // list instead of replacing it.
  EXPECT_EQ(pm.pagesPath(), "project.pages");
  EXPECT_EQ(Pages(), std::vector<std::string>{"$page_a=a.cmml"});
}

// A missing file leaves the manager closed and adds no "project" node to the tree.
TEST_F(Projects, OpeningAProjectFileThatDoesNotExistChangesNothing) {
  pm.openProjectFile(Scratch().string() + "/none/default.brovaprj");
  EXPECT_FALSE(pm.isOpen());
  EXPECT_EQ(ResourceRoot()->findChild("project"), nullptr);
}

TEST_F(Projects, SwitchesFollowTheirParameters) {
  std::string game = Game();
  pm.openProjectOf(game + "/a.cmml");
  struct Case {
    const char* name;
    const char* value;
    bool expected;
    // Captureless lambdas convert to this plain function pointer, so each row carries the flag it
    // checks.
    bool (*read)();
  };
  auto pause = [] { return Scheduler().pauseWhenInactive; };
  auto keys = [] { return ProjectSwitches().disableKeysWhenInactive; };
  auto noPause = [] { return ProjectSwitches().disablePause; };
  // Rows run in order against one open project. Only the exact text "1" turns a switch on: "true"
  // and " 1" read as off, and names match in any case. An empty value turns disable_pause off
  // again after the row before had set it.
  const Case cases[] = {
      {"deactivation_pause", "1", true, pause},      {"deactivation_pause", "true", false, pause},
      {"DEACTIVATION_PAUSE", "1", true, pause},      {"deactivation_pause", " 1", false, pause},
      {"deactivation_disablekey", "0", false, keys}, {"deactivation_disablekey", "1", true, keys},
      {"disable_pause", "1", true, noPause},         {"Disable_Pause", "", false, noPause},
  };
  for (const Case& c : cases) {
    pm.setParam(c.name, c.value);
    // The stored text comes back exactly as given, even where it switched nothing on.
    EXPECT_EQ(pm.getParam(c.name), c.value);
    EXPECT_EQ(c.read(), c.expected) << c.name << "=" << c.value;
  }
}

TEST_F(Projects, NativesSetAndGetParametersAsText) {
  pm.openProjectOf(Game() + "/a.cmml");
  pm.currentPageName = "$page_a";
  testing::TNativeFrame frame;
  TValue self = NullValue();
  // One argument is too few for OnSet, so nothing is stored. The check looks up "1" to show the
  // integer was not taken as a name.
  frame.Call(natives::ProjectManagerOnSet, self, {IntValue(1)});
  EXPECT_EQ(pm.getParam("1"), "") << "one argument is too few";
  // With a name and an integer, the integer is stored as its text "1", and the matching switch
  // follows.
  frame.Call(natives::ProjectManagerOnSet, self,
             {ObjectValue(MakeString("deactivation_pause")), IntValue(1)});
  EXPECT_EQ(pm.getParam("deactivation_pause"), "1");
  EXPECT_TRUE(Scheduler().pauseWhenInactive);
  EXPECT_EQ(ValueToText(frame.Call(natives::ProjectManagerOnGet, self,
                                   {ObjectValue(MakeString("deactivation_pause"))})),
            "1");
  // An unknown name yields a string object holding empty text, not a null value.
  const TValue& missing =
      frame.Call(natives::ProjectManagerOnGet, self, {ObjectValue(MakeString("nothing"))});
  EXPECT_TRUE(IsStringObject(missing));
  EXPECT_EQ(ValueToText(missing), "");
  EXPECT_EQ(ValueToText(frame.Call(natives::ProjectManagerCurrentPageName, self, {})), "$page_a");

  // In design mode PageOpen does not open the page at once; it holds it as pending with the design
  // flag set.
  PageState().designMode = true;
  frame.Call(natives::PageOpen, self, {ObjectValue(MakeString("b.cmml"))});
  EXPECT_TRUE(pm.hasPendingPage());
  EXPECT_EQ(pm.pendingPage, "b.cmml");
  EXPECT_TRUE(pm.pendingDesign);
}

// With no project open, reads return empty text and writes store nothing, so the switch is set
// from the empty stored value and stays off. Each list getter returns null and logs one message.
TEST_F(Projects, WithoutAProjectParametersAndListsAreEmpty) {
  testing::MessageLog log;
  EXPECT_EQ(pm.getParam("title"), "");
  pm.setParam("deactivation_pause", "1");
  EXPECT_FALSE(Scheduler().pauseWhenInactive) << "switched from the empty stored value";
  EXPECT_EQ(pm.getClassList(), nullptr);
  EXPECT_EQ(pm.getSoundList(), nullptr);
  EXPECT_EQ(log.texts, (std::vector<std::string>{"TPrjManager.getClassList :: !?",
                                                 "TPrjManager.getSoundList :: !?"}));
  // Once a project is open the class list resolves to project.classes, and asking again returns
  // that same list rather than a second one.
  pm.openProjectOf(Game() + "/a.cmml");
  TResource* classes = pm.getClassList();
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes, ResourceRoot()->resolve("project.classes"));
  EXPECT_EQ(pm.getClassList(), classes);
}

// WireWorld installs the frame-service hooks; through hasPendingPage the frame loop then sees the
// manager's held request.
TEST_F(Projects, TheFrameLoopAsksForHeldRequests) {
  WireWorld();
  ASSERT_TRUE(FrameServices().hasPendingPage);
  EXPECT_FALSE(FrameServices().hasPendingPage());
  pm.requestPageOpen(Scratch().string() + "/missing.cmml", false);
  EXPECT_TRUE(FrameServices().hasPendingPage());
  testing::MessageLog log;
  // Performing the held open clears it even though the file is missing. The failure is logged and
  // the page is marked invalid.
  FrameServices().performPendingOpen();
  EXPECT_FALSE(pm.hasPendingPage());
  EXPECT_TRUE(log.Has("/missing.cmml does not exist."));
  EXPECT_TRUE(PageState().pageInvalid);
}

// ---- generators

class Generators : public testing::TreeTest {};

// Attributes are "name=literal" strings, and a name matches in any case. Setting one removes the
// old entry and appends the new one with the given spelling. An empty literal removes it, and
// removing an absent name changes nothing. Rows share one generator and run in order.
TEST_F(Generators, AttributesAreReplacedAppendedOrRemoved) {
  TGenerator gen;
  gen.instFields = {"speed=3", "title=\"a\""};
  struct Case {
    const char* field;
    const char* literal;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Speed", "4", {"title=\"a\"", "Speed=4"}},
      {"x", "objectFromID(12)", {"title=\"a\"", "Speed=4", "x=objectFromID(12)"}},
      {"TITLE", "", {"Speed=4", "x=objectFromID(12)"}},
      {"absent", "", {"Speed=4", "x=objectFromID(12)"}},
  };
  for (const Case& c : cases) {
    SetGeneratorAttr(&gen, c.field, c.literal);
    EXPECT_EQ(gen.instFields, c.expected) << c.field;
  }
  // A null generator is ignored; the call only has to return.
  SetGeneratorAttr(nullptr, "x", "1");

  testing::StringClassForTests();
  // The script form takes a generator handle, a name string and a value, and appends the value's
  // literal, so the integer 5 becomes "speed=5".
  ChangeGeneratorAttr(NativeValue(gen.Handle()), ObjectValue(MakeString("speed")), IntValue(5));
  EXPECT_EQ(gen.instFields.back(), "speed=5");
  try {
    // A value that is not a generator handle raises the script error checked below.
    ChangeGeneratorAttr(IntValue(1), ObjectValue(MakeString("speed")), IntValue(5));
    FAIL() << "no generator";
  } catch (const EScriptError& e) {
    EXPECT_STREQ(e.what(), "invalid generator at chattr");
  }
}

// A string with quotes survives a save and a reading of the page.
TEST_F(Generators, SavedAttributesReadBackUnchanged) {
  testing::StringClassForTests();
  TGenerator gen;
  gen.name = "$sign";
  gen.className = "Sign";
  gen.constArgs = {"x=1"};
  // ValueToLiteral makes a quoted literal with inner quotes. The saved line must escape those
  // quotes, and reading it back must restore them.
  SetGeneratorAttr(&gen, "text", ValueToLiteral(ObjectValue(MakeString("say \"hi\""))));
  std::string line = SavedText(gen);
  EXPECT_EQ(line.find("\"hi\""), std::string::npos) << line;
  auto back = parseResource(line);
  auto* read = dynamic_cast<TGenerator*>(back.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->instFields, gen.instFields);
  EXPECT_EQ(read->constArgs, gen.constArgs);
  EXPECT_EQ(read->className, "Sign");
}

// ---- names, hashes and files

class PageFiles : public testing::TreeTest {
protected:
  // The tests change the program folder and the page services, so both are reset here before the
  // base teardown.
  void TearDown() override {
    SetProgramFolder("");
    PageServices() = TPageServices();
    TreeTest::TearDown();
  }
};

TEST_F(PageFiles, CacheNamesComeFromThePathBelowTheProgramFolder) {
  std::string home = Scratch().string();
  SetProgramFolder(home);
  struct Case {
    std::string path, expected;
  };
  // A name is the prefix plus the path below the program folder, with every character other than
  // letters, digits, "_" and "@" dropped. A path above the folder shows its parent step as "@":
  // ../elsewhere/a_b.cmml gives @elsewherea_bcmml.
  const Case cases[] = {
      {home + "/Usr/index.cmml", "i124_Usrindexcmml"},
      {home + "/Usr/my page-1.cmml", "i124_Usrmypage1cmml"},
      {home + "/../elsewhere/a_b.cmml", "i124_@elsewherea_bcmml"},
  };
  for (const Case& c : cases) EXPECT_EQ(tempName(c.path, "i124_"), home + "/Temp/" + c.expected);
  // tempName also creates the Temp folder.
  EXPECT_TRUE(fs::is_directory(home + "/Temp"));
  PageState().currentPageFile = home + "/Usr/index.cmml";
  // The construction script path is the current page's temp name with the i124_ prefix and
  // ".brova" added.
  EXPECT_EQ(ConstructionScriptPath(), home + "/Temp/i124_Usrindexcmml.brova");
  // The fixture teardown does not reset the page state, so the test does it here.
  PageState() = TPageState();
}

TEST_F(PageFiles, TheRecordedHashIsReadFromTheFirstStatement) {
  struct Case {
    const char* text;
    bool found;
    int32_t hash;
  };
  // A hash is found only when the statement right after the "extends Object;
  // $_exec_checkPoint=-1;" header is "$_hashCode=getPageHashCode()-(N);", and N is then the hash.
  // INT32_MIN parses. A cut number, a statement in between, a missing header or empty text give no
  // hash.
  const Case cases[] = {
      {"extends Object; $_exec_checkPoint=-1;\r\n$_hashCode=getPageHashCode()-(123);\r\n", true,
       123},
      {"extends Object; $_exec_checkPoint=-1;\r\n$_hashCode=getPageHashCode()-(-2147483648);", true,
       INT32_MIN},
      {"extends Object; $_exec_checkPoint=-1;\r\n$_hashCode=getPageHashCode()-(12", false, 0},
      {"extends Object; $_exec_checkPoint=-1;\r\nx=1;\r\n$_hashCode=getPageHashCode()-(1);", false,
       0},
      {"$_hashCode=getPageHashCode()-(1);", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int32_t hash = 0;
    EXPECT_EQ(RecordedPageHash(c.text, hash), c.found) << c.text;
    // The hash is compared only when one was found, since nothing is expected of it otherwise.
    if (c.found) {
      EXPECT_EQ(hash, c.hash) << c.text;
    }
  }
}

TEST_F(PageFiles, TheCollectorSumsTheHashesOfDistinctFiles) {
  std::string dir = Scratch().string();
  for (const char* f : {"a.brova", "b.bmp", "m.mid", "lib.dll"}) WriteFile(dir + "/" + f, "x");
  // The hook decides each file's hash: INT32_MAX for a.brova and 2 for any other name.
  PageServices().fileHash = [](const std::string& path) {
    return path.ends_with("a.brova") ? INT32_MAX : 2;
  };
  // A.BROVA names the same file as a.brova in another case, and gone.bmp does not exist.
  Root("<resourcelist name=\"root\">\n"
       " <class name=\"A\" src=\"a.brova\"/>\n <class name=\"A2\" src=\"A.BROVA\"/>\n"
       " <cpattern name=\"b\" src=\"b.bmp\"/>\n <cpattern name=\"m\" src=\"m.mid\"/>\n"
       " <module name=\"l\" src=\"lib.dll\"/>\n <cpattern name=\"gone\" src=\"gone.bmp\"/>\n"
       "</resourcelist>\n",
       dir);
  TPageFileEnum collector;
  ResourceRoot()->accept(collector);
  std::vector<std::string> names;
  for (const auto& f : collector.files()) names.push_back(fs::path(f).filename().string());
  // Files come in visit order with the duplicate A.BROVA dropped. The missing gone.bmp is still
  // listed.
  EXPECT_EQ(names, (std::vector<std::string>{"a.brova", "b.bmp", "m.mid", "lib.dll", "gone.bmp"}));
  // INT32_MAX + 2 wraps; the .mid, .dll and missing files count 0.
  EXPECT_EQ(collector.total(), INT32_MIN + 1);
  // pageHashCode gives 0 for a .mid file and for a missing .brova file, though the hook would
  // answer 2 for both.
  EXPECT_EQ(pageHashCode(dir + "/m.mid"), 0);
  EXPECT_EQ(pageHashCode(dir + "/none.brova"), 0);
}

TEST_F(PageFiles, ANewPageHasItsEightLines) {
  std::string file = Scratch().string() + "/new.cmml";
  // A missing file is created holding the empty usr list below, written in CRLF lines.
  ASSERT_TRUE(WriteNewPageFile(file));
  EXPECT_EQ(ReadFile(file), Crlf("<resourcelist name=\"usr\">\n"
                                 " <resourcelist name=\"patterns\">\n </resourcelist>\n"
                                 " <resourcelist name=\"classes\">\n </resourcelist>\n"
                                 " <resourcelist name=\"gen\">\n </resourcelist>\n"
                                 "</resourcelist>\n"));
  WriteFile(file, "kept");
  // An existing file is left as it is, and the call still reports success.
  ASSERT_TRUE(WriteNewPageFile(file));
  EXPECT_EQ(ReadFile(file), "kept");
}

} // namespace
} // namespace brova
