/*
 * Turns the game argument into a project file and an optional start page. A folder is searched for
 * its project file, a .brovaprj path is used as it is, and a .cmml page takes the default.brovaprj
 * of its own folder. Every failure returns a one-line message naming the given path.
 */
#include "app/game_target.h"

#include <filesystem>
#include <vector>

#include "runtime/text_case.h"
#include "tools/path_functions.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProjectFile = "default.brovaprj";

// Compares the tail of the path ignoring case, so ".BROVAPRJ" also matches. The path must be
// longer than the extension, so a name that is only ".cmml" does not count.
bool HasExtension(const std::string& path, std::string_view ext) {
  return path.size() > ext.size() &&
         SameTextIgnoringCase(std::string_view(path).substr(path.size() - ext.size()), ext);
}

// Any error, such as a missing path, counts as not a file.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder's default.brovaprj, else its only project file; empty when there is none.
std::string ProjectFileIn(const std::string& folder) {
  std::string own = ResolveExistingPath(JoinPath(kProjectFile, folder));
  if (IsFile(own)) return own;
  std::vector<std::string> found;
  std::error_code ec;
  // When the folder cannot be listed, ec is set and the loop sees no entries.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string file = entry.path().string();
    if (HasExtension(file, ".brovaprj") && IsFile(file)) found.push_back(file);
  }
  // Two or more candidates are ambiguous and give an empty result, just as none does.
  return found.size() == 1 ? found[0] : std::string();
}

} // namespace

std::optional<std::string> ResolveGameTarget(const std::string& given,
                                             const std::string& currentFolder,
                                             TGameTarget& out) {
  std::string path = ResolveExistingPath(JoinPath(given, currentFolder));
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // fs::status with an error code reports a missing path as not found, so this catches it before
  // any type check.
  if (!fs::exists(status)) return given + " does not exist";
  if (fs::is_directory(status)) {
    out.projectFile = ProjectFileIn(path);
    if (out.projectFile.empty())
      return given + " is not a project folder: it holds no " + kProjectFile;
    return std::nullopt;
  }
  if (HasExtension(path, ".brovaprj")) {
    out.projectFile = path;
    return std::nullopt;
  }
  if (HasExtension(path, ".cmml")) {
    // A page's project must be the default.brovaprj of its folder; the single-file fallback used
    // for folders does not apply to pages.
    out.projectFile = ResolveExistingPath(JoinPath(kProjectFile, ParentFolder(path)));
    if (!IsFile(out.projectFile))
      return given + " is not in a project: its folder holds no " + kProjectFile;
    out.page = path;
    return std::nullopt;
  }
  return given + " is neither a project folder, a .brovaprj project file nor a .cmml page";
}

} // namespace brova
