/*
 * Loads the translation table from a settings file and looks texts up in it; MessageTable holds
 * one process-wide table that LoadMessageTable refills from scratch.
 */
#include "resources/message_table.h"

#include <fstream>

#include "tools/translate.h"

namespace brova {

void TMessageTable::Load(const std::string& file) {
  entries_.clear();
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    // Lines without "=", or starting with it, have no English text and are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    entries_.try_emplace(line.substr(0, eq), line.substr(eq + 1));
  }
}

std::string TMessageTable::Translate(std::string_view text) const {
  auto it = entries_.find(text);
  if (it == entries_.end() || it->second.empty()) return std::string(text);
  return it->second;
}

TMessageTable& MessageTable() {
  static TMessageTable table;
  return table;
}

void LoadMessageTable(const std::string& file) {
  MessageTable().Load(file);
}

} // namespace brova
