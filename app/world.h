// The one place where the player is put together: every seam through which a lower layer
// reaches a higher one is installed here and nowhere else, so a reader finds the whole
// wiring in this file. The program, `--run`, the tests and the fuzzers all build the same
// world through it. A new subsystem (screen, sound, debugger) adds its line to WireWorld.
#pragma once
#include <functional>
#include <string>

namespace brova {

struct TWorldOptions {
  // Where `print` goes; null keeps it quiet.
  std::function<void(const std::string&)> print;
  // What `System.exit()` asks of the program's loop; null does nothing.
  std::function<void()> exitRequested;
};

// Installs every seam. Call before BootKernel.
void WireWorld(const TWorldOptions& options = {});

// Takes every seam out again and forgets the process-wide script state (the tree, the kernel
// classes), for tests that build several worlds in one process.
void UnwireWorld();

} // namespace brova
