/*
 * Builds the about window's contents from the open project's parameters. It also derives the two
 * short codes the window shows, one from the project hash and one from the kernel hash, by seeding
 * the shared random generator, drawing from it and putting its state back.
 */
#include "app/about_window.h"

#include <string>

#include "natives/object_natives.h"
#include "resources/boot.h"
#include "resources/project_manager.h"
#include "tools/translate.h"

namespace brova {

int32_t AboutCode(int32_t hash) {
  // Opening the window must not change what the game's rnd draws next.
  uint32_t saved = natives::RandomState();
  // The hash is mixed with a fixed constant before seeding, so the same hash always gives the same
  // code.
  natives::SetRandomState(static_cast<uint32_t>(hash) ^ 123459876u);
  uint32_t code = 0;
  // Each step overwrites code, so only the fifth draw survives and the first four are discarded.
  for (int i = 0; i < 5; ++i) code = natives::RandomStep();
  // Restoring the saved state is what leaves the game's sequence untouched; an early return
  // between the save and this line would shift the game's later draws.
  natives::SetRandomState(saved);
  return static_cast<int32_t>(code);
}

platform::TOverlayInfoWindow AboutWindowContents() {
  const TPrjManager& project = ProjectManager();
  auto param = [&](const char* name) { return project.getParam(name); };
  platform::TOverlayInfoWindow window;
  window.title = Translate("Application Properties");
  window.picture = BootState().programDir + "/kernel/banner.bmp";
  // The AppID line joins the two codes with the translated separator. For example, codes 17 and -5
  // read "17.-5" when "." translates to itself; a code can be negative because the drawn value is
  // cast to a signed type.
  window.lines = {
      {Translate("Title"), param("title"), false},
      {Translate("Version"), param("version"), false},
      {Translate("Author"), param("author"), false},
      {Translate("Mail"), param("mail"), false},
      {Translate("URL"), param("web"), true},
      {Translate("License"), param("cond"), false},
      {Translate("AppID"),
       std::to_string(AboutCode(project.projectHash)) + Translate(".") +
           std::to_string(AboutCode(BootState().kernelHash)),
       false},
      {"", Translate("This Program is created with") + " Brova System ver " + kVersionText, false},
  };
  return window;
}

} // namespace brova
