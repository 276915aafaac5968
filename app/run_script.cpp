/*
 * Runs one class file as a script. It boots the kernel, attaches the classes beside the script,
 * sets the script's files folder, compiles the file as a class based on classes.lang.Object and
 * runs its body. Outcomes map to exit statuses: printed text goes to stdout and messages go to the
 * console.
 */
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/entry_points.h"
#include "app/world.h"
#include "compiler/class_compiler.h"
#include "compiler/snippet_evaluation.h"
#include "natives/buffered_stream.h"
#include "natives/file_sandbox.h"
#include "natives/object_natives.h"
#include "platform/message_sink.h"
#include "platform/stop_signals.h"
#include "resources/boot.h"
#include "resources/resource_reader.h"
#include "resources/tree_operations.h"
#include "runtime/class_record.h"
#include "runtime/process.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "tools/errors.h"
#include "tools/markup.h"
#include "tools/path_functions.h"

namespace brova {
namespace {

// Classes in a classes/ folder beside the script become the list usr.classes, reachable by
// their short names.
void AttachSiblingClasses(const std::string& scriptPath) {
  // No classes/ folder beside the script means nothing is attached.
  std::string folder = JoinPath("classes", ParentFolder(scriptPath));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  // Builds the resource list markup with CRLF line ends; names and paths are attribute-escaped, so
  // quotes in a file name cannot break the markup.
  std::string markup = "<resourcelist name=\"usr\">\r\n <resourcelist name=\"classes\">\r\n";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // Only the ".brova" extension in exactly that case is taken.
    if (entry.path().extension() != ".brova") continue;
    std::string file = entry.path().string();
    markup += "  <class name=\"" + escapeAttr(BaseNameNoExt(file)) + "\" src=\"" +
              escapeAttr(file) + "\"/>\r\n";
  }
  markup += " </resourcelist>\r\n</resourcelist>\r\n";
  // The list is attached first and then resolved from the root and initialized.
  attachResource("usr", loadResourceText(markup, folder));
  ResourceRoot()->resolve("usr")->initialize();
}

} // namespace

int RunScriptFile(const TCommandLine& options, const std::string& programFolder) {
  platform::InstallStopSignals();
  platform::SetMessageMode(platform::MessageMode::Console);
  TWorldOptions world;
  world.print = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  WireWorld(world);
  // A relative script path is resolved against the current folder, as main's existence check was.
  std::string path = JoinPath(options.runFile, std::filesystem::current_path().string());
  std::unique_ptr<TRTTI> cls;
  try {
    if (!BootKernel(programFolder)) return kExitNotBuilt;
    std::string source = readTextFile(path);
    AttachSiblingClasses(path);
    // A script's files live in files/ beside it, as a page's do.
    natives::SetFilesFolder(JoinPath("files", ParentFolder(path)));
    // --stack sets the default stack size used by the processes created after this point.
    if (options.stackBytes >= 0) defaultStackSize = static_cast<int32_t>(options.stackBytes);
    cls = std::make_unique<TRTTI>();
    cls->name = BaseNameNoExt(path);
    cls->src = path;
    // Either a nonzero result or a class left uncompiled counts as not built.
    if (CompileClass(*cls, source, true, TCompileOptions{"classes.lang.Object"}) != 0 ||
        !cls->compiled)
      return kExitNotBuilt;
    // kept reports whether objects of the class are still referenced; releasing the pointer keeps
    // the class alive instead of destroying it with the unique_ptr.
    bool kept = false;
    int status = RunClassBody(*cls, &kept);
    TBufferedOutputStream::CloseAll();
    std::fflush(stdout);
    // Objects of the script's class may still be referenced from globals at exit.
    if (kept) cls.release();
    if (platform::StopRequested()) return 128 + platform::StopSignal(); // what was printed is out
    return status == 0 ? kExitOk : kExitRuntimeError;
  } catch (const EMarkupFileError&) {
    return kExitNotBuilt; // the file's message has been shown
  } catch (const std::exception& e) {
    platform::ShowMessage(e.what());
    std::fflush(stdout);
    return kExitNotBuilt;
  }
}

} // namespace brova
