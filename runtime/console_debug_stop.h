// The debugger's stop where no debug window takes it (a headless run, `brova --run`): the
// stop is written to stderr and the process goes on, instead of waiting for good for a
// window that will never let it continue.
#pragma once

namespace brova {

// Writes "debug: " lines to stderr: where the current process stopped, the source lines
// around it and its stack dump (DumpStack); then grants the steps of a default slice again.
void ConsoleDebuggerStop();

} // namespace brova
