/*
 * Connects the screen to the frame scheduler, the page loader, the boot, the sprite natives and
 * the host window by filling their service tables with callbacks into the screen state. It also
 * runs the window's life: opening it at a scale that fits the display, ticking the splash, and at
 * the end saving the requested screenshot and releasing the canvas and the fonts. WireScreen fills
 * the tables; OpenScreenWindow adds the application-active query only after a window has opened.
 */
#include "app/screen_hookup.h"

#include <cstdio>

#include "app/pattern_wiring.h"
#include "platform/font_library.h"
#include "platform/host_clock.h"
#include "platform/host_window.h"
#include "platform/keyboard_state.h"
#include "platform/splash_window.h"
#include "resources/boot.h"
#include "resources/page_loader.h"
#include "runtime/frame_scheduler.h"
#include "runtime/globals.h"
#include "screen/pattern_list.h"
#include "screen/screen_menu.h"
#include "screen/screen_state.h"
#include "screen/screen_window.h"
#include "screen/sprite_natives.h"

namespace brova {

void WireScreen() {
  using namespace screen;
  TFrameServices& frames = FrameServices();
  frames.clearDrawList = ClearDrawList;
  frames.drawAll = DrawAll;
  // A redraw follows only when PauseNotify returns true; resumeNotify below works the same way
  // with ResumeNotify.
  frames.pauseNotify = [] { if (PauseNotify(Screen())) DrawAll(); };
  frames.resumeNotify = [] { if (ResumeNotify(Screen())) DrawAll(); };
  frames.showSplash = [] {
    Splash().Show(platform::TicksMs());
    platform::ShowSplashWindow();
  };

  TPageServices& pages = PageServices();
  // Every call clears activityOn. Only turning loading on shows the activity indicator again.
  pages.setPageLoading = [](bool on) {
    Screen().pageLoading = on;
    Screen().activityOn = false;
    if (on) ShowActivity(true);
  };
  pages.refreshScreen = DrawAll;
  pages.freeDrawList = ClearDrawList;
  pages.setScreenDesignFlag = [](bool design) { Screen().designMode = design; };

  TBootServices& boot = BootServices();
  boot.setStatusBarVisible = [](bool visible) { SetStatusBarVisible(Screen(), visible); };
  boot.prepareScreen = [] { Screen().pageLoading = true; };
  boot.layoutScreen = [] { LayOutScreen(Screen()); };
  // The host position is stored in the screen state before it is returned, so the state and the
  // pair agree.
  boot.windowPosition = [] {
    TScreenState& st = Screen();
    platform::GetHostWindowPosition(st.windowX, st.windowY);
    return std::pair{st.windowX, st.windowY};
  };

  SetScreenPatterns(&Patterns());
  // Returns false for a pattern the list does not hold, leaving w and h as they were. Otherwise
  // the size is the look's extent: left 4 and right 36 give a width of 32.
  SpriteMetrics().patternSize = [](int32_t pattern, int32_t& w, int32_t& h) {
    TPatternLook look;
    if (!Patterns().LookUp(pattern, look)) return false;
    w = look.right - look.left;
    h = look.bottom - look.top;
    return true;
  };
  // Starts from 0 x 0, so a text that MeasureText leaves unmeasured reports a size of zero.
  SpriteMetrics().textSize = [](std::string_view text, std::string_view font, uint8_t style, int32_t size) {
    int32_t w = 0, h = 0;
    platform::MeasureText(text, font, style, size, w, h);
    return std::pair{w, h};
  };
  WindowHost().resize = platform::SetHostWindowClientSize;
  WindowHost().move = platform::SetHostWindowPosition;

  platform::THostWindowEvents& events = platform::HostWindowEvents();
  events.resized = OnWindowResized;
  events.moved = OnWindowMoved;
  events.exposed = OnWindowExposed;
  events.toggleFullScreen = ToggleFullScreen;
}

bool OpenScreenWindow(const TCommandLine& options) {
  screen::TScreenState& s = screen::Screen();
  s.fullScreen = options.fullScreen;
  s.scale = static_cast<int32_t>(options.scale);
  // A window larger than the display would show the middle of the game only.
  if (int32_t fits = platform::FittingScale(s.clientWidth, s.clientHeight, s.scale); fits < s.scale) {
    std::fprintf(stderr, "brova: --scale %d does not fit the display; the window is magnified %d times\n",
                 s.scale, fits);
    s.scale = fits;
  }
  if (!platform::OpenHostWindow("Brova System", s.clientWidth, s.clientHeight, s.scale, s.fullScreen))
    return false;
  // Only a window can lose the focus; headless runs always count as active.
  FrameServices().applicationActive = platform::IsApplicationActive;
  platform::ShowSplashWindow();
  return true;
}

void TickSplash() {
  uint64_t now = platform::TicksMs();
  // While Tick returns true the bar is redrawn at its current width; after that the window is
  // hidden once, and later ticks do nothing.
  if (Splash().Tick(now)) platform::UpdateSplashWindow(Splash().BarWidth(platform::kSplashWidth, now));
  else if (platform::SplashWindowVisible()) platform::HideSplashWindow();
}

bool FinishScreen(const TCommandLine& options) {
  bool ok = true;
  if (!options.screenshot.empty()) {
    std::string error;
    ok = screen::SaveScreenshot(options.screenshot, error);
    if (!ok) std::fprintf(stderr, "brova: screenshot %s: %s\n", options.screenshot.c_str(), error.c_str());
  }
  // The canvas and the fonts are released even when the screenshot failed.
  platform::ReleaseHostCanvas();
  platform::CloseFonts();
  return ok;
}

} // namespace brova
