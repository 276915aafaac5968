// The player's sound output: the device, the tone table, the timer and the --wav
// recording (the frame loop's and the boot's calls into the sound are in world.cpp).
#pragma once
#include <string>

#include "app/command_line.h"

namespace brova {

// At the program's start (after the clock is chosen): everything the run plays from here
// on is what --wav records.
void InstallSound(const TCommandLine& options, const std::string& programFolder, bool headless);
// Once every pass of the host loop: the music player's own timer.
void TickSound();
// At the end of the run: writes --wav. False (after a message) when it cannot be written.
bool FinishSound(const TCommandLine& options);

} // namespace brova
