// The shipped message table: every English piece the player passes through the table has
// its readable form in kernel/message.ini, and the pieces join into sentences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

#include "resources/message_table.h"
#include "runtime/text_case.h"

namespace brova {
namespace {

namespace fs = std::filesystem;

// Reads the file's bytes unchanged, since binary mode keeps any '\r', which callers strip
// themselves; a file that cannot be opened gives an empty string.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of adjacent C++ string literals ("a" "b"), escapes undone.
std::string LiteralText(const std::string& literals) {
  std::string text;
  bool inside = false;
  // Each quote mark switches between inside and outside a literal, so the space between adjacent
  // literals is dropped, and a backslash inside copies the next character as it stands; for
  // example "a\"b" "c" yields a"bc.
  for (size_t i = 0; i < literals.size(); ++i) {
    char c = literals[i];
    if (c == '"') inside = !inside;
    else if (inside && c == '\\' && i + 1 < literals.size()) text += literals[++i];
    else if (inside) text += c;
  }
  return text;
}

// Every piece written as Translate("...") in the player's sources.
std::set<std::string> TranslatedPieces() {
  std::set<std::string> pieces;
  // Group 1 captures one or more string literals with only whitespace between them, up to the
  // closing parenthesis. A call whose argument holds anything besides literals does not match and
  // is left out of the set.
  const std::regex call(R"re(Translate\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re");
  for (const char* folder : {"app", "compiler", "debugger", "natives", "platform", "resources",
                             "runtime", "screen", "sound", "tools"}) {
    fs::path dir = fs::path(BROVA_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string source = Read(entry.path());
      for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        pieces.insert(LiteralText((*it)[1].str()));
    }
  }
  return pieces;
}

TEST(MessageTexts, EveryPieceHasItsReadableForm) {
  fs::path ini = fs::path(BROVA_SOURCE_DIR) / "kernel/message.ini";
  std::unordered_set<std::string, CaseInsensitiveHash, CaseInsensitiveEqual> keys;
  std::istringstream lines(Read(ini));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a line with '=' after at least one character gives a key, the text before its first
    // '='. Blank lines and lines without '=' are skipped, and keys compare without regard to
    // letter case.
    if (size_t eq = line.find('='); eq != std::string::npos && eq > 0)
      keys.insert(line.substr(0, eq));
  }
  std::set<std::string> pieces = TranslatedPieces();
  // Guards against a scan that finds nothing, for example a wrong source folder, which would let
  // the loop below pass with no checks.
  EXPECT_GT(pieces.size(), 50u);
  for (const std::string& piece : pieces)
    EXPECT_TRUE(keys.count(piece)) << "kernel/message.ini has no line for [" << piece << "]";
}

TEST(MessageTexts, PiecesJoinIntoSentences) {
  TMessageTable table;
  table.Load((fs::path(BROVA_SOURCE_DIR) / "kernel/message.ini").string());
  auto t = [&](const char* piece) { return table.Translate(piece); };
  // Each expectation joins translated pieces around untranslated names, so the table's text for a
  // piece must bring its own spaces and articles for the sentence to read right.
  EXPECT_EQ(t("Method") + "print" + t(" is undefined."), "Method print is undefined.");
  EXPECT_EQ(t("Syntax Error") + "game/x.brova" + t(", line ") + "3",
            "Syntax error in game/x.brova, line 3");
  EXPECT_EQ(t("Variable") + "x" + t(" is not defined."), "Variable x is not defined.");
  EXPECT_EQ(t("Native関数") + "native_free" + t(" cannot be invoked."),
            "Native function native_free cannot be invoked.");
  EXPECT_EQ("null" + t(" is not Object.") + t(" Method") + "foo" + t(" cannot be called."),
            "null is not an object. Method foo cannot be called.");
}

} // namespace
} // namespace brova
