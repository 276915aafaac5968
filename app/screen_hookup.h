// The screen's hook-up: what the frame loop, page loading and the boot call on the screen,
// what the screen asks of the fonts, the pattern list and the host window.
#pragma once
#include <string>

#include "app/command_line.h"

namespace brova {

// The screen's seams (WireWorld calls it).
void WireScreen();
// The window of the screen, before the boot, with the command line's full screen and scale
// (false when it cannot be opened).
bool OpenScreenWindow(const TCommandLine& options);
// One tick of the splash: its progress bar while it shows, hidden once frames may run.
void TickSplash();
// At the end of a run: the screenshot the command line asks for. False when it fails (the
// reason is on stderr).
bool FinishScreen(const TCommandLine& options);

} // namespace brova
