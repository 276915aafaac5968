/*
 * Writes a debugger stop to stderr as "debug: " lines, for runs with no debug window, then
 * restores a full step allowance so the stopped process goes on running.
 */
#include "runtime/console_debug_stop.h"

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/process.h"
#include "runtime/source_place.h"

namespace brova {

void ConsoleDebuggerStop() {
  std::vector<std::string> lines;
  if (TProcess* p = currentProcess) {
    lines.push_back("stopped" + SourcePlace(p));
    for (std::string& line : SourceListing(p, 2)) lines.push_back(std::move(line));
    DumpStack(p, lines);
  } else {
    // With no current process there is no place, listing or stack to show.
    lines.push_back("stopped");
  }
  for (const std::string& line : lines) std::fprintf(stderr, "debug: %s\n", line.c_str());
  std::fflush(stderr);
  stepAllowance = kDefaultSteps;
}

} // namespace brova
