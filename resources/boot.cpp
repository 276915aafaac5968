/*
 * Starts the system in two stages. BootKernel records the folders in the shared TBootState, loads
 * the messages and settings, then reads and compiles the kernel and loads the modules. BootPlayer
 * relies on the program folder and project path that BootKernel stored: it picks the start page
 * from its argument or the project file, sets script globals, marks the system ready and runs that
 * page. Host services are optional callbacks in TBootServices, each checked before use. The file
 * also chooses the cache and settings folders, and TSplashTimer keeps the splash shown until a
 * minimum time has passed and the system is ready.
 */
#include "resources/boot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "compiler/class_compiler.h"
#include "compiler/class_file.h"
#include "compiler/snippet_evaluation.h"
#include "platform/message_sink.h"
#include "resources/environment.h"
#include "resources/message_table.h"
#include "resources/modules.h"
#include "resources/page_loader.h"
#include "resources/project_manager.h"
#include "resources/resource_reader.h"
#include "runtime/class_record.h"
#include "runtime/collector.h"
#include "runtime/frame_scheduler.h"
#include "runtime/globals.h"
#include "runtime/process.h"
#include "runtime/progress_note.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/value.h"
#include "tools/errors.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

// Empty until SetFolderWritableCheck sets it; when set, it replaces the default test.
FolderWritableCheck& WritableCheck() {
  static FolderWritableCheck check;
  return check;
}

// Creates the folder first, then requires it to be a directory that is both writable and
// searchable.
bool DefaultWritable(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsWritable(const std::string& folder) {
  return WritableCheck() ? WritableCheck()(folder) : DefaultWritable(folder);
}

// A lone "/" is kept, and "a//" becomes "a".
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void BootNotes() {
  ProgressNote(std::string("Welcome to Brova System Ver ") + kVersionText);
  ProgressNote("");
  ProgressNote("Starting System..");
  ProgressNote("TValue=" + std::to_string(sizeof(TValue)));
  ProgressNote("TVType=" + std::to_string(sizeof(TVType)));
  ProgressNote("TfObject=" + std::to_string(sizeof(TfObject) + sizeof(TValue)));
  // Floats are widened to the 80-bit extended format for their text form.
  ProgressNote("Extended=10");
  ProgressNote("Loading Enviroment Values");
}

// Reads and compiles the kernel, binds its natives and loads the modules. Raises what stops
// the boot; the messages of a missing file have been shown by then.
void LoadKernel(const std::string& programDir) {
  SetResourceBaseDir(programDir);
  ProgressNote("Loading Modules..");
  ProgressNote("Loading Kernel Resources..");
  // The base folder is set first, before the kernel's resource file is read.
  SetResourceRoot(loadResourceFile(JoinPath("kernel/resource.brovares", programDir)));
  TRTTI* object = findClass("classes.lang.Object");
  if (!object)
    throw EScriptError(Translate("The kernel has no class ") + "classes.lang.Object" +
                       Translate("."));
  SetObjectClass(object);
  SetStringClass(findClass("classes.lang.String"));
  SetArrayClass(findClass("classes.lang.Array"));

  ProgressNote("Compiling Kernel Resources..");
  // This is the step the notes call compiling.
  ResourceRoot()->initialize();

  ProgressNote("Setting Native Interfaces..");
  if (BootServices().bindNatives) BootServices().bindNatives();

  TBootState& state = BootState();
  // 0 when the host gives no pattern count.
  state.kernelPatternCount = BootServices().patternCount ? BootServices().patternCount() : 0;
  TPageFileEnum collector;
  // One visit over the resource tree yields both the hash total and the list of kernel files.
  ResourceRoot()->accept(collector);
  state.kernelHash = collector.total();
  state.kernelFiles = collector.files();
  if (auto& show = PageServices().showFileList) show(state.kernelFiles);

  // Modules are loaded only after the kernel classes and natives are in place.
  loadModules(programDir);
  initModules();
  ProgressNote("Ready");
}

} // namespace

TBootState& BootState() {
  static TBootState state;
  return state;
}

TBootServices& BootServices() {
  static TBootServices services;
  return services;
}

// False when the kernel could not be loaded, after its message has been shown.
bool BootKernel(const std::string& programDir) {
  TBootState& state = BootState();
  state.starting = true;
  state.programDir = WithoutTrailingSlash(programDir);
  const std::string& dir = state.programDir;
  state.startPage.clear();
  state.projectFilePath = ResolveExistingPath(JoinPath("Usr/default.brovaprj", dir));
  // Chosen before SetClassCacheFolder below reads it.
  state.cacheFolder = ChooseCacheFolder(dir);

  // SettingsFile prefers the copy in the program folder and falls back to the one in the user
  // cache folder.
  LoadMessageTable(SettingsFile(dir, "Kernel/message.ini"));
  LoadEnvironment(SettingsFile(dir, "Kernel/Cookies.ini"));
  FillRecentPages(dir);
  SetProgramFolder(dir);
  SetClassCacheFolder(state.cacheFolder);

  BootNotes();
  try {
    LoadKernel(dir);
  } catch (const EMarkupFileError&) {
    // The message of a markup file error has been shown already, so nothing more is shown.
    return false; // the file's message has been shown
  } catch (const std::exception& e) {
    platform::ShowMessage(e.what());
    return false;
  }
  return true;
}

// ---- the player

namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path give false instead of throwing.
  return fs::is_regular_file(path, ec);
}

// The project's first page: `mainPage` when set (nothing when no entry has that name),
// otherwise the first entry of the page list.
std::string ProjectStartPage(const std::string& mainPage, const std::string& usrDir) {
  TResourceList* pages = findList(ProjectManager().pagesPath());
  if (!pages || pages->size() == 0) return std::string();
  TResource* page = mainPage.empty() ? pages->child(0) : pages->findChild(mainPage);
  // An entry without a source file gives no start page; the source is joined under usrDir.
  return page && !page->src.empty() ? JoinPath(page->src, usrDir) : std::string();
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

} // namespace

std::string BootPlayer(const TPlayerStart& start) {
  TBootState& state = BootState();
  TBootServices& services = BootServices();
  const std::string& dir = state.programDir;
  if (!start.page.empty()) {
    std::error_code ec;
    // Made absolute against the working folder at call time, so this must come before current_path
    // switches to the program folder below.
    std::string page = fs::absolute(start.page, ec).lexically_normal().string();
    page = ResolveExistingPath(page);
    // Only an existing regular file is used; otherwise the project decides.
    if (IsFile(page)) state.startPage = page;
  }
  std::error_code ec;
  // Scripts then see relative paths from the program folder; a failure is ignored.
  fs::current_path(dir, ec);

  // The status bar shows unless the environment value statusBar is "0".
  if (services.setStatusBarVisible) services.setStatusBarVisible(GetEnv("statusBar") != "0");
  Call(services.prepareScreen);

  TPrjManager& project = ProjectManager();
  project.openProjectFile(state.projectFilePath);
  std::string mainPage = project.getParam("mainPage");
  std::string help = project.getParam("helpfile");
  state.helpFile =
      help.find("http://") != std::string::npos || help.empty() ? help : JoinPath(help, dir);
  if (state.startPage.empty())
    state.startPage = ProjectStartPage(mainPage, ResolveExistingPath(JoinPath("Usr", dir)));

  SetGlobalInTree("$_emChar", IntValue(1));
  SetGlobalInTree("$_editMode", IntValue(1));
  // systemReady is set before the layout and the first page, and TSplashTimer::Tick waits for it.
  state.starting = false;
  state.systemReady = true;
  Call(services.layoutScreen);
  if (!state.startPage.empty()) runPage(state.startPage);

  // Title and version are joined directly, without a separator; "Brova System" is used when both
  // are empty.
  std::string caption = project.getParam("title") + project.getParam("version");
  if (caption.empty()) caption = "Brova System";

  Call(services.startSound);
  if (services.windowPosition) {
    auto [x, y] = services.windowPosition();
    SetGlobalInTree("$windowX", IntValue(x));
    SetGlobalInTree("$windowY", IntValue(y));
  }
  SetGlobalInTree("$fullScreen", IntValue(start.fullScreen ? 1 : 0));
  // atoi gives 0 for a missing or non-numeric value, so only a positive delay is passed on.
  int32_t delay = std::atoi(GetEnv("SvDelay").c_str());
  if (delay > 0 && services.setSynthesizerDelay) services.setSynthesizerDelay(delay);
  return caption;
}

// ---- folders

std::string UserCacheFolder() {
  // A relative XDG_CACHE_HOME or HOME is ignored, and the search moves on to the next choice, then
  // to the temporary folder.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && IsAbsolutePath(xdg)) return JoinPath("brova", xdg);
  const char* home = std::getenv("HOME");
  if (home && IsAbsolutePath(home)) return JoinPath(".cache/brova", home);
  return JoinPath("brova-cache", fs::temp_directory_path().string());
}

void SetFolderWritableCheck(FolderWritableCheck check) { WritableCheck() = std::move(check); }

// The program's Temp folder, created when missing, is used if writable; otherwise the user folder
// is created and returned even if creating it failed.
std::string ChooseCacheFolder(const std::string& programDir) {
  std::string temp = ResolveExistingPath(JoinPath("Temp", programDir));
  if (IsWritable(temp)) return temp;
  std::string user = UserCacheFolder();
  std::error_code ec;
  fs::create_directories(user, ec);
  return user;
}

const std::string& CacheFolder() { return BootState().cacheFolder; }

// If neither copy exists, the program-folder path is returned, so the caller always gets one path.
std::string SettingsFile(const std::string& programDir, const std::string& relative) {
  std::string own = ResolveExistingPath(JoinPath(relative, programDir));
  std::error_code ec;
  if (fs::is_regular_file(own, ec)) return own;
  std::string user = ResolveExistingPath(JoinPath(relative, UserCacheFolder()));
  return fs::is_regular_file(user, ec) ? user : own;
}

// ---- splash

void TSplashTimer::Show(uint64_t nowMs) {
  shownAt_ = nowMs;
  visible_ = true;
}

bool TSplashTimer::Tick(uint64_t nowMs) {
  if (!visible_) return false;
  // The splash goes only when both the minimum time has passed and BootPlayer has marked the
  // system ready; automatic execution starts at that moment.
  if (nowMs >= shownAt_ + kSplashMinimumMs && BootState().systemReady) {
    Scheduler().autoExecution = true;
    visible_ = false;
  }
  return visible_;
}

int32_t TSplashTimer::BarWidth(int32_t imageWidth, uint64_t nowMs) const {
  // A clock earlier than shownAt_ gives 0, and the width stops growing at kSplashMinimumMs; with
  // imageWidth 320 and half the minimum elapsed, the bar is 160 wide. A negative width counts as
  // 0.
  uint64_t elapsed = nowMs > shownAt_ ? std::min(nowMs - shownAt_, kSplashMinimumMs) : 0;
  return static_cast<int32_t>(static_cast<uint64_t>(std::max(imageWidth, 0)) * elapsed /
                              kSplashMinimumMs);
}

TSplashTimer& Splash() {
  static TSplashTimer splash;
  return splash;
}

} // namespace brova
