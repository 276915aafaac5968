// Confinement of script file names to the `files` folder beside the open page.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brova::natives {

// The `files` folder: the one set here (`brova --run` sets the script's), otherwise the one
// beside the page file last loaded, so it follows the player from page to page. Empty while
// there is neither, and then every name is refused.
void SetFilesFolder(std::string path);
std::string FilesFolder();

// The path a script's name stands for: every "\", ":" and ".." deleted, the rest split at "/"
// with empty parts dropped, and joined below the files folder. "save/game1.dat" gives
// FILES/save/game1.dat, "../../x.txt" gives FILES/x.txt, "C:\temp\x" gives FILES/Ctempx.
std::string SandboxPath(std::string_view name);

// SandboxPath, when its real location (with symbolic links followed as far as the path
// exists) is inside the real files folder; nothing otherwise. A files folder that is itself
// a symbolic link confines nothing, so every name is refused.
std::optional<std::string> ConfinedPath(std::string_view name);

// A host path (absolute, or relative to `base`) under the same rule: the path when it lies
// inside the files folder with every link on the way leading inside; nothing otherwise.
std::optional<std::string> ConfinedHostPath(std::string_view path, std::string_view base);

// Creates the parent chain first, then the folder itself; true when the folder exists after.
bool MakeFolders(const std::string& path);

} // namespace brova::natives
