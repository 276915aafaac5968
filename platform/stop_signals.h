// SIGINT and SIGTERM as a request to stop: the handler only records the signal, and the
// loops that run script code (process slices, frames) look at it between slices and end.
// A second signal while the first is pending ends the program at once.
#pragma once

namespace brova::platform {

void InstallStopSignals();

// The signal that asked to stop (SIGINT or SIGTERM), or 0 while none did.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }

} // namespace brova::platform
