#include <cstdio>
#include <string>

#include "app/entry_points.h"
#include "app/menu_hookup.h"
#include "app/screen_hookup.h"
#include "app/sound_hookup.h"
#include "app/world.h"
#include "natives/buffered_stream.h"
#include "natives/object_natives.h"
#include "platform/host_clock.h"
#include "platform/host_window.h"
#include "platform/message_sink.h"
#include "platform/stop_signals.h"
#include "resources/boot.h"
#include "resources/page_loader.h"
#include "runtime/frame_scheduler.h"
#include "runtime/process.h"
#include "tools/translate.h"

namespace brova {
namespace {

bool g_exitRequested = false;

bool FramesDone(const TCommandLine& options, int32_t idleFrames = 0) {
  return options.frames >= 0 && Scheduler().framesRun + idleFrames >= options.frames;
}

// Headless with --frames: the clock is virtual and every pass moves it by one frame period,
// so a run of N frames is the same every time and never sleeps. A pass with no page running
// (its page failed to build) is a frame nothing used; it counts, or the run would never end.
int RunCountedFrames(const TCommandLine& options) {
  int32_t idleFrames = 0;
  while (!g_exitRequested && !platform::StopRequested() && !FramesDone(options, idleFrames)) {
    TickSplash();
    RunHeadlessPasses(1);
    TickSound();
    if (!Scheduler().rootProcess) ++idleFrames;
  }
  return kExitOk;
}

// Headless without --frames: the game's own pace on the real clock, until it exits or
// nothing runs any more (its page never started, or its root process has ended).
int RunRealTime() {
  while (!g_exitRequested && !platform::StopRequested()) {
    bool waiting = Splash().Tick(platform::TicksMs());
    TProcess* root = Scheduler().rootProcess;
    if (!waiting && (!root || IsFinished(root) || root->status == 2)) break;
    int before = Scheduler().framesRun;
    bool done = true;
    Main(done);
    TickSound();
    if (Scheduler().framesRun == before) platform::SleepMs(1);
  }
  return kExitOk;
}

int RunWindow(const TCommandLine& options, const std::string& caption) {
  platform::SetHostWindowCaption(caption);
  while (!g_exitRequested && !platform::StopRequested() && !FramesDone(options) &&
         platform::PumpHostEvents()) {
    TickSplash();
    int before = Scheduler().framesRun;
    bool done = true;
    Main(done);
    TickSound();
    ServiceMenus();
    if (Scheduler().framesRun == before) platform::SleepMs(1); // idle: nothing was due
  }
  return kExitOk;
}

} // namespace

int RunPlayer(const TCommandLine& options, const TGameTarget& game,
              const std::string& programFolder) {
  // Before the display is looked at, so the host layer keeps these handlers.
  platform::InstallStopSignals();
  bool headless = options.headless || !platform::HasDisplay();
  if (headless && !options.headless) std::fprintf(stderr, "brova: no display; running headless\n");
  platform::SetMessageMode(headless ? platform::MessageMode::Headless
                                    : platform::MessageMode::Window);
  if (headless && options.frames >= 0) platform::SetVirtualClock(true);
  InstallSound(options, programFolder, headless);
  TWorldOptions world;
  if (options.console)
    world.print = [](const std::string& text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
  world.exitRequested = [] { g_exitRequested = true; };
  WireWorld(world);
  if (!headless && !OpenScreenWindow(options)) {
    platform::ShowMessage(Translate("The window cannot be opened."));
    return kExitNoWindow;
  }
  if (!headless) WireMenus(options.debug, [] { g_exitRequested = true; });
  if (!BootKernel(programFolder)) return kExitNotBuilt;
  std::string caption = BootPlayer(TPlayerStart{game.page, options.fullScreen, game.projectFile});
  Splash().Show(platform::TicksMs());
  int status = !headless                ? RunWindow(options, caption)
               : options.frames >= 0 ? RunCountedFrames(options)
                                     : RunRealTime();
  if (!FinishSound(options) && status == kExitOk) status = kExitNotBuilt;
  if (!FinishScreen(options) && status == kExitOk) status = kExitNotBuilt;
  platform::CloseHostWindow();
  TBufferedOutputStream::CloseAll();
  std::fflush(stdout);
  if (platform::StopRequested()) return 128 + platform::StopSignal();
  // A headless run is how a test or a build job runs a game: a page that did not compile or
  // build must not pass for a good run.
  if (headless && status == kExitOk && PageState().buildFailed) return kExitNotBuilt;
  return status;
}

} // namespace brova
