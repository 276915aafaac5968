// The pattern list's part in the resource tree: `cpattern` resources add their pictures and
// publish their first numbers, and a page load rebuilds the numbering, kernel first.
#pragma once
#include "resources/pattern_resource.h"
#include "screen/pattern_list.h"

namespace brova::screen {

// A cpattern's initialisation: its global is set to the first number of its picture, which
// is added unless this resource's picture is already in the list. Counts as done.
void InitPatternResource(TPatternList& list, TCPat& resource, TInitContext& ctx);

// When both the kernel's `patterns` and the page's `usr.patterns` exist: the list emptied and
// built again from the kernel's, then the page's. The cache keeps this cheap.
void ReloadPatterns(TPatternList& list);

// The list cut back to the kernel's pictures (their count kept by the boot).
void CutPatternsToKernel(TPatternList& list);

} // namespace brova::screen
