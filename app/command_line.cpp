/*
 * Parses the player's arguments against one option table that also drives the --help text, so an
 * entry added to kOptions is both accepted and listed. Each entry points at the TCommandLine
 * member it fills through a pointer-to-member, and which pointer is set decides how many arguments
 * it consumes: none for a flag, one for text or a count, two for --compile-music. After the scan,
 * rules that span options are checked. HelpText renders the table and the exit statuses in aligned
 * columns.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace brova {
namespace {

// Exactly one of flag, text and count is set: what the option stores.
struct TOption {
  const char* name;
  const char* value; // the value's placeholder; null for a flag
  const char* help;
  bool TCommandLine::*flag = nullptr;
  std::string TCommandLine::*text = nullptr;
  int64_t TCommandLine::*count = nullptr;
  int64_t minimum = 0;    // smallest count accepted
  // The aggregate initializers in kOptions depend on this field order: available sits between
  // minimum and maximum, so --scale must restate true before it can give its maximum of 8.
  bool available = true;  // false: accepted, with a note that it does nothing yet
  int64_t maximum = INT64_MAX; // largest count accepted
};

// Help lists options in this order. FindOption returns the first exact name match, so names must
// be unique. --compile-music sets no member pointer and is recognised by its name instead.
constexpr TOption kOptions[] = {
    {"--home", "DIR", "the program folder (holding kernel/resource.brovares)", nullptr,
     &TCommandLine::home},
    {"--headless", nullptr, "run without a window (chosen anyway when there is no display)",
     &TCommandLine::headless},
    {"--frames", "N",
     "stop after N frames (headless: on a virtual clock, the same every run)",
     nullptr, nullptr, &TCommandLine::frames},
    {"--screenshot", "FILE.png", "a picture of the screen when the run ends", nullptr,
     &TCommandLine::screenshot},
    {"--wav", "FILE.wav", "the sound output of the run", nullptr, &TCommandLine::wav},
    {"--input", "FILE", "replay the input events of FILE", nullptr, &TCommandLine::input,
     nullptr, 0, false},
    {"--record", "FILE", "write the input events of the game to FILE", nullptr,
     &TCommandLine::record, nullptr, 0, false},
    {"--scale", "N", "magnify the window N times (1 to 8, as far as the display allows)", nullptr, nullptr,
     &TCommandLine::scale, 1, true, 8},
    {"--fullscreen", nullptr, "fill the screen (also the bare word FULLSCREEN)",
     &TCommandLine::fullScreen},
    {"--console", nullptr, "print output on stdout, messages on stderr",
     &TCommandLine::console},
    {"--debug", nullptr, "for authors: the Sound Calibration menu item (no debug window yet)",
     &TCommandLine::debug},
    {"--profile", nullptr, "show the load profiler", &TCommandLine::profile, nullptr, nullptr,
     0, false},
    {"--watch", nullptr, "run the page again when its files change", &TCommandLine::watch,
     nullptr, nullptr, 0, false},
    {"--run", "FILE.brova", "compile FILE as a class and run it to its end", nullptr,
     &TCommandLine::runFile},
    {"--stack", "BYTES", "the stack of every process, with --run (1024 by default)", nullptr,
     nullptr, &TCommandLine::stackBytes},
    {"--memory", "BYTES", "the bound on memory outside the script heap (4 GiB by default)",
     nullptr, nullptr, &TCommandLine::memoryBytes, int64_t{1} << 20}, // less cannot boot the kernel
    {"--compile-music", "IN.mml OUT.svo", "compile music notation into a music file"},
    {"--version", nullptr, "print the version", &TCommandLine::version},
    {"--help", nullptr, "print this help", &TCommandLine::help},
};

struct TExitText {
  int status;
  const char* meaning;
};

// Printed in this order under "exit status:"; the numbers come from the ExitStatus enum.
constexpr TExitText kExitTexts[] = {
    {kExitOk, "ran to its end: the game exited, its frames were run, or the window closed"},
    {kExitNotBuilt,
     "did not compile: the --run file, the kernel, or (headless) the page or its objects"},
    {kExitRuntimeError, "--run: stopped by a runtime error"},
    {kExitNoKernel, "no program folder: kernel/resource.brovares was not found"},
    {kExitNoWindow, "the window cannot be opened"},
    {kExitUsage, "the command line is wrong: an unknown option or a malformed value"},
    {kExitNoGame, "the project or page given does not exist or belongs to no project"},
};

// Accepts a decimal count that fills the whole text. For example, "12" gives 12; "12x" fails
// because end stops at 'x'; an out-of-range value fails through errno; and empty text fails before
// parsing.
bool ParseCount(const std::string& text, int64_t& out) {
  // A leading minus is refused before strtoll runs, so a negative count is reported as a malformed
  // value rather than as out of range.
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

const TOption* FindOption(const std::string& name) {
  for (const TOption& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

} // namespace

std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args, TCommandLine& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-h" is mapped to --help before the lookup, so it behaves exactly like it.
    const TOption* option = FindOption(a == "-h" ? "--help" : a);
    if (!option) {
      if (a == "FULLSCREEN") {
        out.fullScreen = true;
      } else if (!a.empty() && a[0] == '-' && a != "-") {
        return "unknown option " + a;
      } else if (out.target.empty()) {
        out.target = a;
      } else {
        return "more than one game given: " + out.target + " and " + a;
      }
      continue;
    }
    // Both following arguments must exist. For example, {"--compile-music", "a.mml"} has size 2 at
    // i 0, and 2 >= 2 reports the error.
    if (std::string_view(option->name) == "--compile-music") {
      if (i + 2 >= args.size()) return a + " needs a notation file and a music file";
      out.musicSource = args[++i];
      out.musicOutput = args[++i];
    } else if (option->flag) {
      out.*option->flag = true;
    } else if (i + 1 >= args.size()) {
      return a + " needs a value (" + option->value + ")";
    } else if (option->text) {
      out.*option->text = args[++i];
    } else {
      int64_t n = 0;
      // Both bounds are inclusive. For example, "--scale 9" fails with "from 1 to 8", "--memory
      // 1000" fails with "of at least 1048576", and "--frames -2" fails with the bare message
      // because frames has minimum 0 and no maximum.
      if (!ParseCount(args[++i], n) || n < option->minimum || n > option->maximum)
        return a + " needs a whole number" +
               (option->maximum < INT64_MAX
                    ? " from " + std::to_string(option->minimum) + " to " + std::to_string(option->maximum)
                : option->minimum > 0 ? " of at least " + std::to_string(option->minimum)
                                      : "");
      out.*option->count = n;
    }
    // Options not available yet are still parsed and stored; their names are collected so main can
    // warn that they are ignored.
    if (!option->available) out.unavailable.push_back(a);
  }
  // These rules are checked after the loop, so the order of --stack and --run on the line does not
  // matter. A stackBytes of 0 or more means --stack was given.
  if (out.stackBytes >= 0 && out.runFile.empty()) return "--stack goes with --run";
  if (!out.runFile.empty() && !out.target.empty())
    return "--run takes no game: " + out.target;
  return std::nullopt;
}

std::string UsageText() {
  return "usage: brova [OPTIONS] [PROJECT_DIR | PROJECT.brovaprj | PAGE.cmml] [FULLSCREEN]\n"
         "       brova --run FILE.brova [--home DIR] [--stack BYTES]\n"
         "       brova --compile-music IN.mml OUT.svo\n"
         "       brova --version | --help\n";
}

std::string HelpText() {
  std::string text = UsageText() +
                     "\nWithout a game, the project Usr/ of the program folder runs. A folder or "
                     "a .brovaprj file\nruns that project from its main page; a .cmml page runs "
                     "that page of its project.\n\noptions:\n";
  for (const TOption& o : kOptions) {
    std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    // Pads the option column to 26 characters, but always leaves at least one space after a longer
    // head. For example, "  --compile-music IN.mml OUT.svo" (32 characters) becomes 33.
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    text += head + o.help + (o.available ? "" : " (not available yet)") + "\n";
  }
  text += "\nexit status:\n";
  for (const TExitText& e : kExitTexts) {
    std::string head = "  " + std::to_string(e.status);
    // The status column is a fixed 6 characters, which holds the two-digit statuses listed here,
    // such as "  66".
    head.resize(6, ' ');
    text += head + e.meaning + "\n";
  }
  return text;
}

} // namespace brova
