/*
 * Holds the run's one pattern list and installs the hooks through which pattern resources, the
 * boot's pattern count and the page loader's cut and reload reach it. UnwirePatterns removes the
 * init hook and empties the list.
 */
#include "app/pattern_wiring.h"

#include "resources/boot.h"
#include "resources/page_loader.h"
#include "resources/pattern_resource.h"
#include "screen/pattern_resources.h"

namespace brova {

screen::TPatternList& Patterns() {
  // A function-local static: it is created on the first call and shared by every later caller.
  static screen::TPatternList list;
  return list;
}

void WirePatterns() {
  SetPatternInitPass([](TCPat& resource, TInitContext& ctx) {
    screen::InitPatternResource(Patterns(), resource, ctx);
  });
  BootServices().patternCount = [] { return Patterns().Count(); };
  PageServices().cutPatternsToKernel = [] { screen::CutPatternsToKernel(Patterns()); };
  PageServices().reloadPatterns = [] { screen::ReloadPatterns(Patterns()); };
}

void UnwirePatterns() {
  SetPatternInitPass(nullptr);
  Patterns().Truncate(0);
}

} // namespace brova
