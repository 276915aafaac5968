#include "compiler/language_parser.h"

namespace brova {

std::unique_ptr<TPredictiveParser> MakeLanguageParser(const TRuleTree&, const TRuleTree&) {
  return nullptr;
}

} // namespace brova
