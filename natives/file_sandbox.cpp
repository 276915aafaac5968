#include "natives/file_sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "natives/object_natives.h"
#include "tools/path_functions.h"

namespace brova::natives {
namespace {

std::string g_filesFolder;

void EraseAll(std::string& s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
    s.erase(at, what.size());
}

std::vector<std::string> SplitParts(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> SandboxParts(std::string_view name) {
  std::string rest(name);
  EraseAll(rest, "\\");
  EraseAll(rest, ":");
  EraseAll(rest, "..");
  return SplitParts(rest);
}

std::optional<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Byte for byte: the host's file names are case-sensitive, so a folder differing only in
// case is another folder.
bool InsideExactly(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() &&
                            path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// `path`, a path below `folder` made of `parts`, when following it one component at a time
// never leaves the real folder: a link anywhere along it, dangling ones included, must lead
// to a place inside.
std::optional<std::string> StaysInside(const std::string& folder, std::string path,
                                       const std::vector<std::string>& parts) {
  if (IsSymbolicLink(JoinPath("", folder))) return std::nullopt;
  std::optional<std::string> root = RealPath(folder);
  if (!root) return path; // nothing below a missing folder exists, so nothing leads out
  std::string current = *root;
  for (const std::string& part : parts) {
    std::string next = current + (current == "/" ? "" : "/") + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) break; // the rest does not exist yet
    if (S_ISLNK(st.st_mode)) {
      std::optional<std::string> target = RealPath(next);
      if (!target || !InsideExactly(*target, *root)) return std::nullopt;
      next = *target;
    }
    current = std::move(next);
  }
  return path;
}

} // namespace

void SetFilesFolder(std::string path) { g_filesFolder = ToHostPath(path); }

std::string FilesFolder() {
  if (!g_filesFolder.empty()) return g_filesFolder;
  std::string page = CurrentPageFile();
  return page.empty() ? std::string() : JoinPath("files", ParentFolder(page));
}

std::string SandboxPath(std::string_view name) {
  std::string rel;
  for (const std::string& part : SandboxParts(name)) {
    if (!rel.empty()) rel += '/';
    rel += part;
  }
  return JoinPath(rel, FilesFolder());
}

std::optional<std::string> ConfinedPath(std::string_view name) {
  std::string folder = FilesFolder();
  if (folder.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string path = SandboxPath(name);
  if (!IsInsideFolder(path, folder)) return std::nullopt;
  return StaysInside(folder, std::move(path), SandboxParts(name));
}

std::optional<std::string> ConfinedHostPath(std::string_view path, std::string_view base) {
  std::string folder = JoinPath("", FilesFolder());
  if (folder.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  // Normalised after the letter-case lookup, and compared byte for byte: FILES beside files
  // is another folder.
  std::string full = JoinPath("", ResolveExistingPath(JoinPath(ToHostPath(path), base)));
  if (!InsideExactly(full, folder)) return std::nullopt;
  std::vector<std::string> parts = SplitParts(full.substr(folder.size()));
  return StaysInside(folder, std::move(full), parts);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = ParentFolder(path);
  if (!parent.empty() && parent != path && !MakeFolders(parent)) return false;
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 &&
                                            S_ISDIR(st.st_mode));
}

} // namespace brova::natives
