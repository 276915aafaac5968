#include <cstdio>
#include <string>

#include "app/entry_points.h"
#include "app/screen_hookup.h"
#include "app/sound_hookup.h"
#include "app/world.h"
#include "natives/object_natives.h"
#include "platform/host_clock.h"
#include "platform/host_window.h"
#include "platform/message_sink.h"
#include "resources/boot.h"
#include "runtime/frame_scheduler.h"

namespace brova {
namespace {

bool g_exitRequested = false;

bool FramesDone(const TCommandLine& options, int32_t idleFrames = 0) {
  return options.frames >= 0 && Scheduler().framesRun + idleFrames >= options.frames;
}

// Headless: the clock is virtual and every pass moves it by one frame period, so a run of N
// frames is the same every time and never sleeps. A pass with no page running (its page
// failed to build) is a frame nothing used; it counts, or the run would never end.
int RunHeadless(const TCommandLine& options) {
  int32_t idleFrames = 0;
  while (!g_exitRequested && !FramesDone(options, idleFrames)) {
    TickSplash();
    RunHeadlessPasses(1);
    TickSound();
    if (!Scheduler().rootProcess) ++idleFrames;
  }
  return 0;
}

int RunWindow(const TCommandLine& options, const std::string& caption) {
  platform::SetHostWindowCaption(caption);
  while (!g_exitRequested && !FramesDone(options) && platform::PumpHostEvents()) {
    TickSplash();
    int before = Scheduler().framesRun;
    bool done = true;
    Main(done);
    TickSound();
    if (Scheduler().framesRun == before) platform::SleepMs(1); // idle: nothing was due
  }
  return 0;
}

} // namespace

int RunPlayer(const TCommandLine& options, const std::string& programFolder) {
  bool headless = options.headless || !platform::HasDisplay();
  if (headless && !options.headless) std::fprintf(stderr, "brova: no display; running headless\n");
  platform::SetMessageMode(headless ? platform::MessageMode::Headless
                                    : platform::MessageMode::Window);
  if (headless) platform::SetVirtualClock(true);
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
    platform::ShowMessage("The window cannot be opened.");
    return 1;
  }
  if (!BootKernel(programFolder)) return 1;
  std::string caption = BootPlayer(TPlayerStart{options.page, options.fullScreen});
  Splash().Show(platform::TicksMs());
  int status = headless ? RunHeadless(options) : RunWindow(options, caption);
  if (!FinishSound(options) && status == 0) status = 1;
  if (!FinishScreen(options) && status == 0) status = 1;
  platform::CloseHostWindow();
  std::fflush(stdout);
  return status;
}

} // namespace brova
