// The player's two ways to run: a game (window or headless) and a script file (`--run`).
#pragma once
#include "app/command_line.h"
#include "app/game_target.h"

namespace brova {

// Boots the kernel, opens the game's project and runs frames. Returns the exit status.
int RunPlayer(const TCommandLine& options, const TGameTarget& game,
              const std::string& programFolder);

// Compiles and runs one class file to its end: 0 ran to its end, 1 did not compile,
// 2 stopped by a runtime error.
int RunScriptFile(const TCommandLine& options, const std::string& programFolder);

// Compiles a music notation file into a music file: 0 written, 1 a notation error (named
// with its line on stderr), 2 a file that cannot be read or written.
int RunCompileMusic(const TCommandLine& options);

} // namespace brova
