#include "resources/module_resource.h"

#include <algorithm>
#include <filesystem>

#include "compiler/class_file.h"
#include "platform/dynamic_library.h"
#include "platform/message_sink.h"
#include "resources/resource_reader.h"
#include "runtime/resource_tree.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

// A module runs native code as the user, so only the kernel's own module folders may name
// one; a game's page or project file (or resource text made at run time) cannot. Real paths
// are compared byte for byte, so a game's folder named in other letter cases is not it.
bool InKernelModulesFolder(const std::string& file) {
  if (file.empty() || ProgramFolder().empty()) return false;
  std::error_code ec1, ec2;
  fs::path real = fs::canonical(file, ec1);
  fs::path folder =
      fs::canonical(ResolveExistingPath(JoinPath("kernel/modules", ProgramFolder())), ec2);
  if (ec1 || ec2) return false;
  auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  return f == folder.end() && r != real.end();
}

} // namespace

void TModuleRes::readFrom(const TSGML& element, const std::string& baseDir) {
  TResource::readFrom(element, baseDir);
  std::string file = FileBeingRead();
  if (!InKernelModulesFolder(file)) {
    platform::ShowMessage((file.empty() ? baseDir : file) + Translate(": module element ") +
                          name + Translate(" is outside the kernel's modules folder; it is "
                                           "not loaded."));
    return;
  }
  if (src.empty()) {
    platform::ShowMessage(name + Translate(": the module names no library file."));
    return;
  }
  std::string reason;
  library = platform::OpenLibrary(src, reason);
  if (!library)
    platform::ShowMessage(src + Translate(": the module library cannot be loaded: ") + reason);
}

void TModuleRes::save(std::vector<std::string>& lines, const std::string& indent) {
  lines.push_back(indent + ElementLine("module", {{"name", name},
                                                  {"src", RelativePath(src, ResourceBaseDir())}}));
}

} // namespace brova
