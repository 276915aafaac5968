// The pattern list of the run and its hook-up: the cpattern resources, the boot's kernel
// count and the page loader's rebuilds reach it through the services installed here.
#pragma once
#include <string>

#include "screen/pattern_list.h"

namespace brova {

screen::TPatternList& Patterns();

// Installs the pattern list's services; the substitute picture comes from `programFolder`.
void WirePatterns(const std::string& programFolder);

} // namespace brova
