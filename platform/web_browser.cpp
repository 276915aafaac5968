/*
 * Opens a target by spawning xdg-open, found through PATH, with the current environment, and keeps
 * the started process ids so that each later call can reap the ones that have ended.
 */
#include "platform/web_browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

#include "platform/message_sink.h"

extern char** environ;

namespace brova::platform {
namespace {

// Browsers started earlier that have ended, reaped so they do not linger as zombies.
void ReapStarted(std::vector<pid_t>& started) {
  // waitpid with WNOHANG returns 0 while the child still runs; a pid, or -1 when it can no longer
  // be waited for, removes the entry.
  std::erase_if(started, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

} // namespace

bool OpenInBrowser(const std::string& target) {
  if (GetMessageMode() != MessageMode::Window) {
    std::fprintf(stderr, "browser: %s\n", target.c_str());
    return true;
  }
  static std::vector<pid_t> started;
  ReapStarted(started);
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  started.push_back(pid);
  return true;
}

} // namespace brova::platform
