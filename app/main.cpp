/*
 * Program entry. It parses the command line, answers --help and --version, and resolves the
 * screenshot and game paths against the folder the user ran from before anything changes folder.
 * It then runs music compilation, which needs no program folder. Otherwise it finds the program
 * folder, sets the memory bound, and runs either the --run script or the player.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/entry_points.h"
#include "app/game_target.h"
#include "app/program_folder.h"
#include "resources/boot.h"
#include "runtime/native_memory.h"

int main(int argc, char** argv) {
  using namespace brova;
  std::vector<std::string> args(argv + 1, argv + argc);
  TCommandLine options;
  if (auto error = ParseCommandLine(args, options)) {
    // The parse error is printed first, followed by the usage lines.
    std::fprintf(stderr, "brova: %s\n%s", error->c_str(), UsageText().c_str());
    return kExitUsage;
  }
  // --help is checked before --version, so giving both prints only the help.
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("brova %s\n", kVersionText);
    return kExitOk;
  }
  for (const auto& option : options.unavailable)
    std::fprintf(stderr, "brova: %s is not available yet; it is ignored\n", option.c_str());
  // The screenshot is named from the folder the user typed it in; the boot moves away from it.
  if (!options.screenshot.empty()) {
    std::error_code ec;
    options.screenshot = std::filesystem::absolute(options.screenshot, ec).string();
  }
  // The game is found from the folder the user typed it in, before the boot moves there.
  TGameTarget game;
  if (!options.target.empty()) {
    std::error_code ec;
    if (auto error = ResolveGameTarget(options.target, std::filesystem::current_path(ec).string(), game)) {
      std::fprintf(stderr, "brova: %s\n", error->c_str());
      return kExitNoGame;
    }
  }
  // The game is resolved before this dispatch, so a bad game argument fails with kExitNoGame even
  // when compiling music.
  if (!options.musicSource.empty()) return RunCompileMusic(options);
  std::string home = FindProgramFolder(options.home);
  if (home.empty()) {
    std::fprintf(stderr,
                 "brova: no program folder: kernel/resource.brovares is not in %s\n",
                 options.home.empty() ? "BROVA_HOME or the executable's folder and its parents"
                                      : options.home.c_str());
    return kExitNoKernel;
  }
  // A negative value means --memory was not given, so the default limit applies.
  SetNativeMemoryLimit(options.memoryBytes >= 0 ? static_cast<size_t>(options.memoryBytes)
                                                : kDefaultNativeMemoryLimit);
  if (!options.runFile.empty()) {
    std::error_code ec;
    // A missing script is reported here with kExitNoGame rather than surfacing later as a failed
    // compile.
    if (!std::filesystem::is_regular_file(options.runFile, ec)) {
      std::fprintf(stderr, "brova: %s does not exist\n", options.runFile.c_str());
      return kExitNoGame;
    }
    return RunScriptFile(options, home);
  }
  return RunPlayer(options, game, home);
}
