// Writing a file so that its name only ever holds a whole file: the bytes go to a temporary
// name in the same folder and are renamed over the name once written.
#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace brova::platform {

// Writes through `write` under a temporary name beside `path` (unique to this process, so
// players sharing a cache folder do not meet) and renames it into place. False when any step
// fails; no temporary is left behind, and what `write` raises is passed on after it is
// removed.
bool ReplaceFile(const std::string& path, const std::function<void(std::ostream&)>& write);
bool ReplaceFile(const std::string& path, std::string_view bytes);

// A new hidden name in `path`'s folder (so a rename stays on one file system), ending in
// ".tmp", unique to this process and to this call.
std::string TemporaryNameBeside(const std::string& path);

} // namespace brova::platform
