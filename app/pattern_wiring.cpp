#include "app/pattern_wiring.h"

#include "resources/boot.h"
#include "resources/page_loader.h"
#include "screen/pattern_resources.h"
#include "screen/substitute_picture.h"
#include "tools/path_functions.h"

namespace brova {

screen::TPatternList& Patterns() {
  static screen::TPatternList list;
  return list;
}

void WirePatterns(const std::string& programFolder) {
  Patterns().SetSubstitutePath(JoinPath(screen::kSubstitutePicturePath, programFolder));
  SetPatternInitPass(
      [](TCPat& resource, TInitContext& ctx) { InitPatternResource(Patterns(), resource, ctx); });
  BootServices().patternCount = [] { return Patterns().Count(); };
  PageServices().cutPatternsToKernel = [] { screen::CutPatternsToKernel(Patterns()); };
  PageServices().reloadPatterns = [] { screen::ReloadPatterns(Patterns()); };
}

} // namespace brova
