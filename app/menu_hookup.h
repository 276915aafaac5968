// The screen window's menu bar and dialogs as the player runs them: what the items reach
// (exit, sound, the calibration dialog, the about window, the browser) and, once per pass of
// the window loop, the bar brought up to date and what the user chose carried out.
#pragma once
#include <functional>

namespace brova {

// `authors` shows the authors' items (--debug); `exit` ends the player.
void WireMenus(bool authors, std::function<void()> exit);
void ServiceMenus();

} // namespace brova
