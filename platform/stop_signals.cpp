/*
 * Records the first SIGINT or SIGTERM in a flag that StopSignal reads; a second signal while one
 * is recorded restores the default action and raises the signal again, ending the program.
 */
#include "platform/stop_signals.h"

#include <csignal>

namespace brova::platform {
namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int sig) {
  if (g_stopSignal != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_stopSignal = sig;
}

} // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_stopSignal; }

} // namespace brova::platform
