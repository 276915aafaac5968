// Pages end to end with the compiler and a small kernel (tests/fixtures/pages/kernel): loading
// a page into the tree, Boot's root process, the construction script with its cache, held
// page-open requests, generators made during initialisation, and page files that name files
// outside the project.
#include "script_world.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler_support.h"
#include "natives/project_natives.h"
#include "platform/host_clock.h"
#include "resources/generator.h"
#include "resources/page_loader.h"
#include "resources/project_manager.h"
#include "runtime/frame_scheduler.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using testing::Printed;
using testing::ReadBytes;
using testing::WriteBytes;

// This is bound as Object.suspend, so a script can hand control back from the root process.
void SuspendBody(TValue*, int32_t, int32_t) { Suspend(currentProcess); }
// This is bound as getPageHashCode. It hashes the file the page state records as current.
void PageHashBody(TValue* result, int32_t, int32_t) {
  SetInt(*result, pageHashCode(PageState().currentPageFile));
}
// This is bound as _n_refresh. It leaves the result cell untouched.
void NothingBody(TValue*, int32_t, int32_t) {}

// A content hash standing in for the player's file hash.
int32_t ContentHash(const std::string& path) {
  uint32_t h = 2166136261u;
  for (unsigned char c : ReadBytes(path)) h = (h ^ c) * 16777619u;
  return static_cast<int32_t>(h);
}

class Pages : public ::testing::Test {
protected:
  // Each test works in its own folder, named by suite, test and process id, holding copies of the
  // kernel and game fixtures. The program, class-cache and resource folders all point there. The
  // kernel's resource file is loaded and initialised before any findClass call, natives are bound,
  // and the string, object and array classes are switched to the kernel's own.
  void SetUp() override {
    testing::ResetInterpreter();
    defaultStackSize = 64 * 1024;
    // The previous string class and working folder are saved so TearDown can restore them.
    savedStringClass_ = StringClass();
    savedFolder_ = fs::current_path();
    Printed().clear();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = fs::temp_directory_path() / ("brova_" + std::string(info->test_suite_name()) + "_" +
                                         info->name() + "_" + std::to_string(::getpid()));
    // Removing first clears anything a previous run left under the same name.
    fs::remove_all(home_);
    fs::create_directories(home_);
    fs::path fixtures = fs::path(BROVA_FIXTURES_DIR) / "pages";
    fs::copy(fixtures / "kernel", home_ / "kernel", fs::copy_options::recursive);
    fs::copy(fixtures / "game", home_ / "game", fs::copy_options::recursive);
    SetProgramFolder(home_.string());
    SetClassCacheFolder((home_ / "Temp").string());
    SetResourceBaseDir(home_.string());
    WireWorld();
    SetResourceRoot(loadResourceFile((home_ / "kernel" / "resource.brovares").string()));
    ResourceRoot()->initialize();
    TRTTI* object = findClass("classes.lang.Object");
    BindNative(object, "print", testing::PrintBody);
    BindNative(object, "suspend", SuspendBody);
    BindNative(object, "getPageHashCode", PageHashBody);
    BindNative(object, "_n_refresh", NothingBody);
    TRTTI* boot = findClass("Boot");
    // Boot receives the whole kBootNatives table, plus _n_open bound to PageOpen.
    for (size_t i = 0; i < natives::kBootNativeCount; ++i)
      BindNative(boot, natives::kBootNatives[i].name, natives::kBootNatives[i].body);
    BindNative(boot, "_n_open", natives::PageOpen);
    SetStringClass(findClass("classes.lang.String"));
    SetObjectClass(object);
    SetArrayClass(findClass("classes.lang.Array"));
    PageServices().fileHash = ContentHash;
  }

  void TearDown() override {
    // The page is stopped before the project, page, page-service and frame-service state is reset
    // and the script world forgotten.
    stopPage();
    Scheduler().autoExecution = false;
    ProjectManager() = TPrjManager();
    PageState() = TPageState();
    PageServices() = TPageServices();
    FrameServices() = TFrameServices();
    testing::ForgetScriptWorld(savedStringClass_);
    fs::current_path(savedFolder_);
    fs::remove_all(home_);
  }

  std::string Page(const char* name) const { return (home_ / "game" / name).string(); }
  // This is where the construction script for stage.cmml is cached, in the Temp folder set up in
  // SetUp.
  std::string Script() const { return (home_ / "Temp" / "i124_gamestagecmml.brova").string(); }

  // One slice of the root process: Boot.execute builds the page and waits for the next frame.
  void RunFrame() {
    // The ASSERT returns only from RunFrame, so the calling test carries on and fails through its
    // later checks.
    ASSERT_TRUE(Scheduler().rootProcess);
    brova::Run(Scheduler().rootProcess, kDefaultSteps);
  }

  // Reads a global from the resource tree as text.
  std::string Global(const char* name) { return ValueToText(*GlobalSlotInTree(name)); }

  fs::path home_;

private:
  TRTTI* savedStringClass_ = nullptr;
  fs::path savedFolder_;
};

// runPage finds default.brovaprj beside the page, names it $page_stage, compiles its classes and
// makes the Boot object. One frame then runs the generated construction script. The missing
// ClassGhost is shown as a message rather than stopping the page.
TEST_F(Pages, RunningAPageBuildsItsObjectsFromACachedScript) {
  testing::MessageLog log;
  runPage(Page("stage.cmml"));
  EXPECT_EQ(ProjectManager().projectFile, Page("default.brovaprj"));
  EXPECT_EQ(ProjectManager().currentPageName, "$page_stage");
  EXPECT_TRUE(PageState().classesCompiled);
  EXPECT_FALSE(PageState().pageInvalid);
  EXPECT_FALSE(PageState().designMode);
  ASSERT_TRUE(BootObject());
  EXPECT_EQ(ClassOf(BootObject()), findClass("Boot"));
  EXPECT_TRUE(findClass("project.classes.Player")) << "the page's class is shared";

  RunFrame();
  EXPECT_EQ(Printed(), (std::vector<std::string>{
                           "chars.clear",
                           "generated player hi 3 from usr.gen.$player",
                           "appear player hi 3",
                           "generated player  1 from usr.$hidden",
                           "hash 0",
                       }));
  EXPECT_EQ(log.shown,
            std::vector<std::string>{"$ghost: ClassGhost does not exist. Cannot create."});
  EXPECT_EQ(Global("$level"), "7");
  // The checkpoint equals the number of statements, 14, because the script set it after the last
  // one.
  EXPECT_EQ(Global("$_exec_checkPoint"), "14");

  std::string hash = std::to_string(ContentHash(Page("stage.cmml")));
  // Each statement in the script is followed by its own checkpoint line. For example, the first
  // statement is completed with the hash and ");" and then followed by "$_exec_checkPoint=1;",
  // with every line ending in \r\n.
  const char* statements[] = {
      "$_hashCode=getPageHashCode()-(", // the hash follows
      "if (!$_design_mode) { for (p in $procs) p.kill();} $chars.clear();",
      "$player=new Player(null,null);",
      "$hidden=new Player(null,5);",
      "$level=7;",
      "$player.speed=3;",
      "$player.title=\"hi\";",
      "$player.setGenerator( getResource(\"usr.gen.$player\").getTObject() );",
      "$player.onGenerate();",
      "if ($_design_mode==0) { appear($player); }else $chars.add($player);",
      "_n_refresh();",
      "$hidden.speed=1;",
      "$hidden.setGenerator( getResource(\"usr.$hidden\").getTObject() );",
      "$hidden.onGenerate();",
  };
  std::string expected = "extends Object; $_exec_checkPoint=-1;\r\n";
  int k = 0;
  for (std::string s : statements) {
    if (k == 0) s += hash + ");";
    expected += s + "\r\n$_exec_checkPoint=" + std::to_string(++k) + ";\r\n";
  }
  expected += "// the construction script ends here\r\n";
  EXPECT_EQ(ReadBytes(Script()), expected);
}

// A script cut short (at a line end, so what is left still compiles) is built again rather
// than run in part on every visit; it is written under a temporary name that does not stay.
TEST_F(Pages, AConstructionScriptCutShortIsBuiltAgain) {
  // The first run writes the complete script. Cutting it just before "$level=7;" keeps it
  // compilable but short. The second run must note the reconstruction, rebuild identical bytes,
  // and leave no .tmp file in the folder.
  runPage(Page("stage.cmml"));
  RunFrame();
  const std::string whole = ReadBytes(Script());
  size_t cut = whole.find("$level=7;");
  ASSERT_NE(cut, std::string::npos);
  WriteBytes(Script(), whole.substr(0, cut));
  testing::NoteLog notes;
  Printed().clear();
  runPage(Page("stage.cmml"));
  RunFrame();
  EXPECT_TRUE(notes.Has("Page Reconstruction"));
  EXPECT_EQ(Global("$level"), "7");
  EXPECT_EQ(Printed().at(2), "appear player hi 3");
  EXPECT_EQ(ReadBytes(Script()), whole);
  for (const auto& entry : fs::directory_iterator(home_ / "Temp"))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A second run of the unchanged page reuses the script without a note and keeps its write time.
// Changing the 14 characters inst_speed="3" to inst_speed="9" forces a rebuild, and the new
// objects report speed 9.
TEST_F(Pages, AnUnchangedPageReusesItsScriptAndAnEditedOneRebuildsIt) {
  runPage(Page("stage.cmml"));
  RunFrame();
  auto firstTime = fs::last_write_time(Script());
  testing::NoteLog notes;

  Printed().clear();
  runPage(Page("stage.cmml"));
  RunFrame();
  EXPECT_FALSE(notes.Has("Page Reconstruction"));
  EXPECT_EQ(fs::last_write_time(Script()), firstTime);
  EXPECT_EQ(Printed().at(2), "appear player hi 3");

  std::string page = ReadBytes(Page("stage.cmml"));
  page.replace(page.find("inst_speed=\"3\""), 14, "inst_speed=\"9\"");
  WriteBytes(Page("stage.cmml"), page);
  Printed().clear();
  runPage(Page("stage.cmml"));
  RunFrame();
  EXPECT_TRUE(notes.Has("Page Reconstruction"));
  EXPECT_EQ(Printed().at(2), "appear player hi 9") << "the old objects must not come back";
  EXPECT_EQ(Printed().back(), "hash 0");
  EXPECT_NE(ReadBytes(Script()).find("$player.speed=9;"), std::string::npos);
}

TEST_F(Pages, DesignCollectsTheObjectsInsteadOfShowingThem) {
  // designPage sets design mode. The script's $_design_mode branch then adds the player to $chars
  // instead of making it appear, and the kernel prints "designed" where a run prints the hash.
  ASSERT_EQ(loadPage(Page("stage.cmml")), 0);
  designPage();
  EXPECT_TRUE(PageState().designMode);
  RunFrame();
  EXPECT_EQ(Printed(), (std::vector<std::string>{
                           "chars.clear",
                           "generated player hi 3 from usr.gen.$player",
                           "chars.add player hi 3",
                           "generated player  1 from usr.$hidden",
                           "designed",
                       }));
}

// The request made in the second frame of a pass stops the pass there; the page opens after.
TEST_F(Pages, APageOpenRequestTakesEffectAfterTheFrame) {
  // The virtual clock makes the frame timing under Main repeatable. It is switched back at the end
  // of the test.
  platform::SetVirtualClock(true);
  runPage(Page("stage.cmml"));
  // These two globals are set in the tree before the scheduler starts. The test expects the pass
  // to stop after frame 2, with stage_2.cmml current and a new root process.
  SetGlobalInTree("$openAtFrame", IntValue(2));
  SetGlobalInTree("$nextPage", ObjectValue(MakeString("stage_2.cmml")));
  TProcess* first = Scheduler().rootProcess;
  Scheduler().autoExecution = true;
  InstallScheduler();
  platform::AdvanceVirtualClock(5 * 17);
  bool done = false;
  Main(done);
  EXPECT_EQ(Global("$frames"), "2") << "no further frame of the pass ran";
  EXPECT_FALSE(ProjectManager().hasPendingPage());
  EXPECT_EQ(PageState().currentPageFile, Page("stage_2.cmml"));
  EXPECT_EQ(ProjectManager().currentPageName, "$page_stage_2");
  EXPECT_NE(Scheduler().rootProcess, first);

  // Setting the frame to 0 stops the second page from requesting another open, so one frame shows
  // its own player.
  SetGlobalInTree("$openAtFrame", IntValue(0));
  Printed().clear();
  RunFrame();
  EXPECT_EQ(Printed().at(2), "appear player two 3");
  platform::SetVirtualClock(false);
}

// Only the lowercase const_ prefix makes a constructor argument, so Player gets (10, null). The
// first pass creates the object and leaves it pending. The second pass, run by initialize, sets
// the inst_ fields, links the generator and calls onGenerate; inst_missing produces no line in
// that code.
TEST_F(Pages, GeneratorsMadeDuringInitialisationGetArgumentsAndFields) {
  WriteBytes(Page("made.cmml"),
             "<resourcelist name=\"usr\">\n <resourcelist name=\"classes\">\n"
             "  <class name=\"Player\" src=\"Player.brova\"/>\n </resourcelist>\n"
             " <resourcelist name=\"gen\">\n"
             "  <generator classname=\"Player\" name=\"$p\" const_x=\"10\" Const_y=\"20\""
             " inst_speed=\"2\" inst_missing=\"1\"/>\n"
             " </resourcelist>\n</resourcelist>\n");
  ASSERT_EQ(loadPage(Page("made.cmml")), 0);
  auto* gen = dynamic_cast<TGenerator*>(ResourceRoot()->resolve("usr.gen.$p"));
  ASSERT_TRUE(gen);
  TInitContext first;
  gen->initPass(first);
  EXPECT_EQ(EvalCache().lastCode, "extends classes.lang.Object;\r\n$p=new Player(10,null);\r\n");
  EXPECT_EQ(gen->state, TGenerator::kCreated);
  EXPECT_EQ(first.pending, 1);
  ASSERT_TRUE(ResourceRoot()->resolve("usr.gen")->initialize()) << "the second pass ends it";
  EXPECT_EQ(gen->state, TGenerator::kNewOrDone);
  EXPECT_EQ(EvalCache().lastCode,
            "extends classes.lang.Object;\r\n$p.speed=2;\r\n$p.setGenerator($_tmp_gen);\r\n"
            "$p.onGenerate();\r\n");
  TValue* p = GlobalSlotInTree("$p");
  ASSERT_TRUE(IsLiveInstanceValue(*p));
  TfObject* obj = ObjectPtr(*p);
  EXPECT_EQ(ValueToText(*FieldSlotByName(obj, "px")), "10");
  EXPECT_EQ(FieldSlotByName(obj, "py")->kind, vtNull) << "Const_y is no constructor argument";
  EXPECT_EQ(ValueToText(*FieldSlotByName(obj, "speed")), "2");
  TValue* link = FieldSlotByName(obj, "_generator");
  EXPECT_EQ(GeneratorOf(*link), gen);

  // Freeing the page frees the generator; the object must not keep pointing at it.
  detachResource("usr");
  EXPECT_EQ(link->kind, vtNull);
}

TEST_F(Pages, AGeneratorWithoutItsClassFailsItsInitialisation) {
  // No class named Ghost exists. Initialising the list throws, shows the message, and leaves the
  // generator in kClassMissing.
  WriteBytes(Page("ghost.cmml"), "<resourcelist name=\"usr\">\n <resourcelist name=\"gen\">\n"
                                 "  <generator className=\"Ghost\" name=\"$g\"/>\n"
                                 " </resourcelist>\n</resourcelist>\n");
  loadPage(Page("ghost.cmml"));
  testing::MessageLog log;
  EXPECT_THROW(ResourceRoot()->resolve("usr.gen")->initialize(), EScriptError);
  EXPECT_EQ(log.shown.at(0), "ClassGhost does not exist. Cannot create.");
  auto* gen = dynamic_cast<TGenerator*>(ResourceRoot()->resolve("usr.gen.$g"));
  EXPECT_EQ(gen->state, TGenerator::kClassMissing);
}

// Files a page names outside its project folder are never read, and missing ones are
// reported; the rest of the page loads and runs.
TEST_F(Pages, FilesOutsideTheProjectOrMissingAreReportedAndSkipped) {
  // The messages follow the page's order. Evil, reached through a backslash "..\" path, lies
  // outside the folder, and lost.brova is missing. The page's own outside link and its missing
  // link come next. inner.brovares repeats the outside message for its nested link and is then
  // refused as a whole. Everything else, fine.brovares included, loads and runs.
  WriteBytes(home_ / "outside.brovares", "<resourcelist name=\"x\">\n</resourcelist>\n");
  WriteBytes(home_ / "Evil.brova", "extends classes.lang.Object;\n");
  WriteBytes(home_ / "game" / "inner.brovares",
             "<resourcelist name=\"inner\">\n <resourcelist name=\"deep\">\n"
             "  <link src=\"../outside.brovares\"/>\n </resourcelist>\n</resourcelist>\n");
  WriteBytes(home_ / "game" / "fine.brovares", "<resourcelist name=\"fine\">\n</resourcelist>\n");
  WriteBytes(Page("bad.cmml"),
             "<resourcelist name=\"usr\">\n <resourcelist name=\"classes\">\n"
             "  <class name=\"Player\" src=\"Player.brova\"/>\n"
             "  <class name=\"Evil\" src=\"..\\Evil.brova\"/>\n"
             "  <class name=\"Lost\" src=\"lost.brova\"/>\n </resourcelist>\n"
             " <link src=\"../outside.brovares\"/>\n"
             " <link src=\"missing.brovares\"/>\n"
             " <link src=\"inner.brovares\"/>\n"
             " <link src=\"fine.brovares\"/>\n"
             " <resourcelist name=\"gen\">\n"
             "  <generator className=\"Player\" name=\"$player\" inst_speed=\"1\"/>\n"
             " </resourcelist>\n</resourcelist>\n");
  testing::MessageLog log;
  runPage(Page("bad.cmml"));
  const std::string home = home_.string();
  EXPECT_EQ(log.shown,
            (std::vector<std::string>{
                home + "/Evil.brova lies outside the project folder; it is not used.",
                home + "/game/lost.brova does not exist.",
                home + "/outside.brovares lies outside the project folder; it is not used.",
                home + "/game/missing.brovares does not exist.",
                home + "/outside.brovares lies outside the project folder; it is not used.",
                home + "/game/inner.brovares names files that cannot be used.",
            }));
  TResource* usr = ResourceRoot()->findChild("usr");
  ASSERT_TRUE(usr);
  EXPECT_TRUE(usr->resolve("classes.Player"));
  EXPECT_FALSE(usr->resolve("classes.Evil"));
  EXPECT_FALSE(usr->resolve("classes.Lost"));
  EXPECT_FALSE(usr->findChild("x"));
  EXPECT_FALSE(usr->findChild("inner"));
  EXPECT_TRUE(usr->findChild("fine"));
  EXPECT_TRUE(PageState().classesCompiled);
  RunFrame();
  EXPECT_EQ(Printed().at(2), "appear player  1");
}

// The list is nested 100000 levels deep and never closed. The loader reports the too-deep lists
// and skips them, yet still attaches usr and creates Boot.
TEST_F(Pages, ADeeplyNestedPageIsCutWithAMessage) {
  std::string page = "<resourcelist name=\"usr\">\n";
  for (int i = 0; i < 100000; ++i) page += "<resourcelist name=\"n\">";
  WriteBytes(Page("deep.cmml"), page);
  testing::MessageLog log;
  runPage(Page("deep.cmml"));
  EXPECT_NE(std::find(log.shown.begin(), log.shown.end(),
                      "n: Resource lists nested too deeply; skipped."),
            log.shown.end());
  EXPECT_TRUE(ResourceRoot()->findChild("usr"));
  EXPECT_TRUE(BootObject());
}

TEST_F(Pages, AMissingPageIsReportedAndANewOneCanBeOpened) {
  runPage(Page("stage.cmml"));
  TProcess* running = Scheduler().rootProcess;
  testing::MessageLog log;
  // loadPage and runPage each report the missing file once, hence two messages. The running root
  // process and the current page stay as they were.
  EXPECT_EQ(loadPage(Page("none.cmml")), 0);
  runPage(Page("none.cmml"));
  EXPECT_EQ(log.shown, std::vector<std::string>(2, Page("none.cmml") + " does not exist."));
  EXPECT_TRUE(PageState().pageInvalid);
  EXPECT_EQ(Scheduler().rootProcess, running) << "nothing further is done";
  EXPECT_EQ(PageState().currentPageFile, Page("stage.cmml"));

  // openPage on a file that does not exist writes NewPageText there and makes it current. Its
  // first frame prints only the clear and the hash lines.
  openPage(Page("fresh.cmml"));
  EXPECT_EQ(ReadBytes(Page("fresh.cmml")), NewPageText());
  EXPECT_EQ(PageState().currentPageFile, Page("fresh.cmml"));
  RunFrame();
  EXPECT_EQ(Printed(), (std::vector<std::string>{"chars.clear", "hash 0"}));
}

} // namespace
} // namespace brova
