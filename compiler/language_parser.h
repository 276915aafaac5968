// The language's own parser: recursive descent over the script grammar, one function per
// rule, deciding each choice by the next token. It builds exactly the tree the engine's
// general parser builds from the same rules, and declines (gives null) wherever that parser
// would have to backtrack further than one known step, or could fail: at any syntax error,
// near the nesting bound, at a repetition limit. Those texts go to the general parser.
#pragma once
#include <memory>

#include "compiler/grammar_engine.h"

namespace brova {

// A parser for the engine's rules when they are the language's, else null.
std::unique_ptr<TPredictiveParser> MakeLanguageParser(const TYup& engine);

} // namespace brova
