// The structure of a markup file checked for what the reader passes over in silence: an
// element left open at the end, an end tag that closes another element, a tag without a name
// and text between tags. The reader still reads such a file as best it can; the check gives
// the author a line to look at.
#pragma once
#include <string>
#include <string_view>

namespace brova {

// "line N: ..." for the first problem of `text`, or empty when there is none.
std::string MarkupStructureProblem(std::string_view text);

} // namespace brova
