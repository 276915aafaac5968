// Wiring of the sound into the player: the device, the tone table, the frame loop's
// service, the boot's start, the timer and the --wav recording.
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
