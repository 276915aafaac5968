/*
 * Manages the single project: it creates or opens the project file in a page's folder, links it
 * into the tree as `project`, hashes its files and refills the page list from the folder's .cmml
 * files. Parameters are TfParam children of `project.params`, and setting one also applies its
 * runtime switch. openProjectOf runs openProjectFile and then rescanPages, in that order, because
 * the scan needs the linked project. requestPageOpen only records a page, and performPendingOpen
 * opens it later, either for design or to run.
 */
#include "resources/project_manager.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/host_clock.h"
#include "platform/message_sink.h"
#include "resources/custom_resource.h"
#include "resources/page_loader.h"
#include "resources/param.h"
#include "resources/tree_operations.h"
#include "runtime/frame_scheduler.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/text_case.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Empty when the working folder cannot be read.
std::string CurrentFolder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The four lines of a new project file.
std::string NewProjectText() {
  return ElementLine("resourcelist", {{"name", "project"}}, false) + "\r\n" + " " +
         ElementLine("resourcelist", {{"name", "pages"}}, false) + "\r\n" +
         " </resourcelist>\r\n</resourcelist>\r\n";
}

// Null when there is no root or no `project` child; every lookup below goes through this, so each
// one copes with a closed project.
TResource* Project() {
  TResource* root = ResourceRoot();
  return root ? root->findChild("project") : nullptr;
}

// Releases the script objects held under the named child of the root, when that child exists.
void DropScriptObjects(std::string_view path) {
  TResource* root = ResourceRoot();
  if (TResource* r = root ? root->findChild(path) : nullptr) r->releaseObjects();
}

// Case-insensitive, so "PAGE.CMML" counts as a page.
bool HasCmmlExtension(const fs::path& p) {
  return SameTextIgnoringCase(p.extension().string(), ".cmml");
}

} // namespace

TProjectSwitches& ProjectSwitches() {
  static TProjectSwitches switches;
  return switches;
}

TPrjManager& ProjectManager() {
  // Allocated and never deleted, so the manager is still there during shutdown.
  static auto* manager = new TPrjManager;
  return *manager;
}

std::string TPrjManager::projectFolder() const { return ParentFolder(projectFile); }

void TPrjManager::openProjectOf(const std::string& pagePath) {
  // An open project whose file has a name other than kProjectFileName is kept as it is; otherwise
  // the project becomes the standard file in the page's folder.
  if (isOpen() && fs::path(ToHostPath(projectFile)).filename() != kProjectFileName) return;
  projectFile = JoinPath(kProjectFileName, ParentFolder(pagePath));
  // Classes count as uncompiled until the page load compiles them again; loadPage clears
  // projectOpening when it ends.
  PageState().projectOpening = true;
  PageState().classesCompiled = false;
  if (!FileExists(ResolveExistingPath(projectFile))) {
    // A missing project file gets an empty project and page list. If the write fails, it is only
    // reported, and openProjectFile then finds no file and returns.
    std::ofstream out(projectFile, std::ios::binary | std::ios::trunc);
    out << NewProjectText();
    out.close();
    if (!out) platform::ShowMessage(projectFile + Translate(" cannot be written."));
  }
  openProjectFile(projectFile);
  rescanPages(pagePath);
}

void TPrjManager::openProjectFile(const std::string& path) {
  // A relative path is resolved against the working folder.
  std::string file = ResolveExistingPath(JoinPath(path, CurrentFolder()));
  if (!FileExists(file) || !ResourceRoot()) return;
  // Before a linked project is replaced, the page is stopped and the objects of both `usr` and
  // `project` are released, and only then is the old link detached.
  if (Project()) {
    stopPage();
    DropScriptObjects("usr");
    DropScriptObjects("project");
    detachResource("project");
  }
  projectFile = file;
  {
    // The link is read with the project folder as base, so its relative `src` entries resolve
    // there.
    TBaseDirScope scope(ParentFolder(file));
    newResourceNode(file, "project", TNodeKind::Link);
  }
  TResource* project = Project();
  if (!project) return;

  // Each `src` is counted once, ignoring case, and projectHash is the wrapping 32-bit sum of their
  // file hashes.
  TPageFileEnum collector;
  project->accept(collector);
  projectHash = collector.total();
  if (auto& show = PageServices().showFileList) {
    // The first line marks the list for the debug window.
    std::vector<std::string> lines{"$$$project files"};
    lines.insert(lines.end(), collector.files().begin(), collector.files().end());
    show(lines);
  }

  // Created when missing so that getParam and setParam below have a list to use.
  if (!project->findChild("params")) {
    auto params = std::make_unique<TResourceList>();
    params->name = "params";
    project->add(std::move(params));
  }
  // The tick is truncated to 32 bits, so a tick of 4294967301 gives "5".
  if (getParam("commentID").empty())
    setParam("commentID", std::to_string(static_cast<uint32_t>(platform::TicksMs())));
  if (getParam("sound_stopOnPageLoad").empty()) setParam("sound_stopOnPageLoad", "1");
  // The switch of every stored parameter is applied, including the defaults just set.
  if (TResource* params = project->findChild("params"))
    for (auto it = params->iterator(); it && it->hasNext();) applySwitch(it->next()->name);
  // Overwritten on every open.
  setParam("savedVersion", "1240");
}

void TPrjManager::closeProject() {
  if (!isOpen()) return;
  // projectFile is cleared even when the tree held no project.
  if (Project()) detachResource("project");
  projectFile.clear();
}

bool TPrjManager::isOtherProject(const std::string& pagePath) const {
  // A page in a subfolder counts as another project: A/sub/p.cmml looks for A/sub's project file,
  // not A's.
  return !SamePath(projectFile, JoinPath(kProjectFileName, ParentFolder(pagePath)));
}

void TPrjManager::rescanPages(const std::string& pagePath) {
  TResource* project = Project();
  if (!isOpen() || !project) return;
  // Without a page list the entries would be taken from the project list itself, which
  // holds the parameters and the shared classes.
  TResource* pages = project->findChild("pages");
  if (!pages) {
    auto made = std::make_unique<TResourceList>();
    made->name = "pages";
    pages = project->add(std::move(made));
  }
  // The list is emptied before the scan, so pages deleted from the folder disappear.
  for (auto it = pages->iterator(); it && it->hasNext();) {
    it->next();
    it->removeCurrent();
  }
  const std::string folder = projectFolder();
  const std::string openPage = JoinPath(pagePath, folder);
  std::error_code ec;
  // An unreadable folder adds no pages, and the first error ends the scan.
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    if (!entry->is_regular_file(ec) || !HasCmmlExtension(entry->path())) continue;
    std::string file = entry->path().filename().string();
    // "intro.cmml" becomes "$page_intro", made unique among the existing entries, and `src` keeps
    // only the bare file name.
    TResource* page = addPage("$page_" + BaseNameNoExt(file), file);
    // currentPageName names the entry whose file is the page being opened.
    if (page && SamePath(JoinPath(file, folder), openPage)) currentPageName = page->name;
  }
}

TResource* TPrjManager::addPage(const std::string& name, const std::string& file) {
  TResource* root = ResourceRoot();
  // pagesPath falls back to `project` itself when there is no page list.
  TResource* pages = root ? root->resolve(pagesPath()) : nullptr;
  if (!pages) return nullptr;
  TSGML element("page");
  element.setAttr("name", uniqueChildName(*pages, name));
  element.setAttr("src", file);
  auto page = std::make_unique<TCustomResource>();
  page->readFrom(element, ResourceBaseDir());
  return pages->add(std::move(page));
}

void TPrjManager::findCurrentPage() {
  // Cleared first, so it stays empty when no entry matches.
  currentPageName.clear();
  TResource* root = ResourceRoot();
  TResource* pages = root ? root->resolve(pagesPath()) : nullptr;
  for (auto it = pages ? pages->iterator() : nullptr; it && it->hasNext();) {
    TResource* page = it->next();
    // Entries without a file are skipped.
    if (!page->src.empty() && SamePath(page->src, PageState().currentPageFile)) {
      currentPageName = page->name;
      return;
    }
  }
}

std::string TPrjManager::pagesPath() const {
  TResource* root = ResourceRoot();
  return root && root->resolve("project.pages") ? "project.pages" : "project";
}

std::string TPrjManager::getParam(std::string_view name) const {
  TResource* project = Project();
  TResource* params = project ? project->findChild("params") : nullptr;
  auto* param = params ? dynamic_cast<TfParam*>(params->findChild(name)) : nullptr;
  return param ? param->text : std::string();
}

void TPrjManager::setParam(std::string_view name, std::string_view value) {
  TResource* project = Project();
  TResource* params = project ? project->findChild("params") : nullptr;
  if (params) {
    if (auto* param = dynamic_cast<TfParam*>(params->findChild(name))) {
      param->text = std::string(value);
    } else {
      auto made = std::make_unique<TfParam>();
      made->name = std::string(name);
      made->text = std::string(value);
      params->add(std::move(made));
    }
  }
  applySwitch(name);
}

void TPrjManager::applySwitch(std::string_view name) {
  // Only the exact text "1" switches on; a missing or other value switches off.
  bool on = getParam(name) == "1";
  // Names are matched ignoring case; any other parameter changes no switch.
  if (SameTextIgnoringCase(name, "deactivation_disablekey"))
    ProjectSwitches().disableKeysWhenInactive = on;
  else if (SameTextIgnoringCase(name, "deactivation_pause"))
    Scheduler().pauseWhenInactive = on;
  else if (SameTextIgnoringCase(name, "disable_pause"))
    ProjectSwitches().disablePause = on;
}

// A missing list is created under the project; the failure message is shown only when there is no
// project.
TResource* TPrjManager::projectList(std::string_view name, const char* failure) {
  TResource* project = Project();
  TResource* list = project ? project->findChild(name) : nullptr;
  if (!list && project) {
    auto made = std::make_unique<TResourceList>();
    made->name = std::string(name);
    list = project->add(std::move(made));
  }
  if (!list) platform::ShowMessage(failure);
  return list;
}

TResource* TPrjManager::getClassList() {
  return projectList("classes", "TPrjManager.getClassList :: !?");
}

TResource* TPrjManager::getSoundList() {
  return projectList("sounds", "TPrjManager.getSoundList :: !?");
}

void TPrjManager::requestPageOpen(const std::string& file, bool design) {
  pendingPage = file;
  pendingDesign = design;
}

void TPrjManager::performPendingOpen() {
  if (pendingPage.empty()) return;
  // Taken before the open, so a request made while the page opens is kept for later.
  std::string page = std::move(pendingPage);
  // The moved-from string is left valid but unspecified, so it is cleared to mark that nothing is
  // pending.
  pendingPage.clear();
  // For design, load errors are only shown (markup errors have already shown their own message),
  // and the page then opens for design anyway.
  if (pendingDesign) {
    try {
      loadPage(page);
    } catch (const EMarkupFileError&) {
    } catch (const std::exception& e) {
      platform::ShowMessage(e.what());
    }
    designPage();
    if (auto& refresh = PageServices().refreshDebugWindow) refresh();
  } else {
    // The old page is stopped first; runPage shows its errors and never raises them.
    stopPage();
    runPage(page);
  }
}

} // namespace brova
