// The pattern list of the run and its seams: the cpattern resources, the boot's kernel count
// and the page loader's rebuilds reach it through what WirePatterns installs (WireWorld
// calls it).
#pragma once
#include "screen/pattern_list.h"

namespace brova {

screen::TPatternList& Patterns();

void WirePatterns();
void UnwirePatterns();

} // namespace brova
