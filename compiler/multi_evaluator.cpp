/*
 * Builds a script as a list of lines, where each added statement is followed by a checkpoint
 * assignment, then joins them with CR LF for display or saving.
 */
#include "compiler/multi_evaluator.h"

#include "platform/file_replacement.h"

namespace brova {

TMultiEvaluator::TMultiEvaluator() : lines_{"extends Object; $_exec_checkPoint=-1;"} {}

void TMultiEvaluator::AddStatement(std::string_view text) {
  // The size is read before the push, so it counts the initial line: the first statement gets
  // "$_exec_checkPoint=1;" and the second gets 2.
  lines_.push_back(std::string(text) + "\r\n$_exec_checkPoint=" + std::to_string(lines_.size()) +
                   ";");
}

std::string TMultiEvaluator::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool TMultiEvaluator::SaveTo(const std::string& path) const { return platform::ReplaceFile(path, Text()); }

} // namespace brova
