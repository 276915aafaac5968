// What the command line's game names: a project folder, a project file or a page, turned into
// the project file to open and the page to start with.
#pragma once
#include <optional>
#include <string>

namespace brova {

struct TGameTarget {
  std::string projectFile; // empty: the program folder's Usr/default.brovaprj
  std::string page;        // empty: the project's main page
};

// `given` is resolved against `currentFolder` (letter case ignored where the exact name is
// missing). A folder is its default.brovaprj (or its only .brovaprj file); a page belongs to
// the default.brovaprj of its folder. Returns a one-line error naming the path when it does
// not exist, is no page or project, or is a page outside any project.
std::optional<std::string> ResolveGameTarget(const std::string& given,
                                             const std::string& currentFolder,
                                             TGameTarget& out);

} // namespace brova
