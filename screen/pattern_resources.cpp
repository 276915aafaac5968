/*
 * Connects cpattern resources to the pattern list. Initialising one adds its picture once per
 * resource serial and publishes the first number as a global. ReloadPatterns rebuilds the
 * numbering from the kernel's subtree, then the page's.
 */
#include "screen/pattern_resources.h"

#include "resources/boot.h"
#include "runtime/resource_tree.h"

namespace brova::screen {

void InitPatternResource(TPatternList& list, TCPat& resource, TInitContext& ctx) {
  int32_t first = 0;
  if (!list.HasPictureOf(resource.serial(), first))
    first = list.AddPicture(resource.src, resource.serial());
  SetGlobalInTree(resource.name, IntValue(first));
  ++ctx.done;
}

void ReloadPatterns(TPatternList& list) {
  TResource* root = ResourceRoot();
  if (!root) return;
  TResource* kernel = root->resolve("patterns");
  TResource* page = root->resolve("usr.patterns");
  if (!kernel || !page) return;
  // The list is emptied first so that the resources' pictures are added again from number 0,
  // kernel first.
  list.Truncate(0);
  kernel->initialize();
  page->initialize();
}

void CutPatternsToKernel(TPatternList& list) { list.Truncate(BootState().kernelPatternCount); }

} // namespace brova::screen
