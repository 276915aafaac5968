// The player's command line: its options (one table, which --help lists), its parsing, and
// the exit statuses the program ends with.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brova {

struct TCommandLine {
  std::string home;         // --home DIR (program folder); empty: BROVA_HOME or the executable's
  bool headless = false;    // --headless, or forced when there is no display
  int64_t frames = -1;      // --frames N: stop after N frames; -1: run until the game ends
  std::string screenshot;   // --screenshot FILE.png, taken after the last frame
  std::string wav;          // --wav FILE.wav: the audio output written to a file
  std::string input;        // --input FILE: input events to replay
  std::string record;       // --record FILE: input events written as they happen
  int64_t scale = 1;        // --scale N: the window magnified by N
  bool console = false;     // --console: print to stdout, messages to stderr
  bool debug = false;       // --debug: for authors (the Sound Calibration item)
  bool profile = false;     // --profile: the load profiler
  bool watch = false;       // --watch: reload the page when its files change
  std::string target;       // a project folder, a project file or a page; empty: Usr/
  bool fullScreen = false;  // --fullscreen or FULLSCREEN
  std::string runFile;      // --run FILE.brova
  int64_t stackBytes = -1;  // --stack BYTES (with --run)
  std::string musicSource;  // --compile-music IN.mml OUT.svo
  std::string musicOutput;
  int64_t memoryBytes = -1; // --memory BYTES: the bound on memory outside the script heap
  bool help = false;
  bool version = false;
  std::vector<std::string> unavailable; // options given that nothing implements yet
};

// Parses argv (without argv[0]). Returns an error text for a malformed command line.
std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args, TCommandLine& out);

// The exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,           // ran to its end, the game exited or its frames were run
  kExitNotBuilt = 1,     // did not compile: the --run file, the kernel, or a headless page
  kExitRuntimeError = 2, // --run: stopped by a runtime error
  kExitNoKernel = 3,     // no program folder holds kernel/resource.brovares
  kExitNoWindow = 4,     // the window cannot be opened
  kExitUsage = 64,       // an unknown option or a malformed value
  kExitNoGame = 66,      // the project or page given does not exist or is not a project's
};

// The usage lines, for a command-line error.
std::string UsageText();
// --help: the usage, every option and every exit status.
std::string HelpText();

} // namespace brova
