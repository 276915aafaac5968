/*
 * Scans markup text once, left to right, and stops at the first structural problem, reporting it
 * as "line N: ..." with each message passed through Translate. TagEnd finds where each tag ends. A
 * start tag then goes on a stack of open elements together with its line, unless it is self-closed
 * or an empty-element tag. An end tag must match the top of that stack. Any non-whitespace text
 * outside a tag ends the scan, and whatever is still open at the end of the text is reported last.
 */
#include "tools/markup_check.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "tools/markup.h"
#include "tools/translate.h"

namespace brova {
namespace {

// An element whose end tag is still awaited, with the line of its start tag for the report at the
// end of the file.
struct TOpen {
  std::string name;
  int line;
};

// Bytes from 0x80 upward count as name bytes, so a multibyte code-page name is read whole.
bool IsNameByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The ">" that ends the tag opened at `lt`, as the reader finds it: quoted values may hold
// one, and a percent sign in them takes the two bytes after it.
size_t TagEnd(std::string_view text, size_t lt) {
  // A quote toggles quoting; inside quotes, i += 2 plus the loop's ++i steps over a percent sign
  // and its two following bytes, so a ">" among them is not taken as the end.
  bool quoted = false;
  for (size_t i = lt + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    else if (quoted && c == '%') i += 2;
    else if (!quoted && c == '>') return i;
  }
  // No ">" before the end of the text; the caller reports the tag as not closed.
  return std::string_view::npos;
}

std::string At(int line) { return Translate("line ") + std::to_string(line) + ": "; }

} // namespace

std::string MarkupStructureProblem(std::string_view text) {
  std::vector<TOpen> open;
  int line = 1;
  size_t p = 0;
  // Counts the lines of text[p, to) and moves p there.
  auto advance = [&](size_t to) {
    // Only counts forward from p, so every call must pass a position at or after p.
    line += static_cast<int>(std::count(text.begin() + p, text.begin() + to, '\n'));
    p = to;
  };
  bool seenElement = false;
  while (p < text.size()) {
    size_t lt = text.find('<', p);
    size_t textEnd = lt == std::string_view::npos ? text.size() : lt;
    for (size_t i = p; i < textEnd; ++i) {
      if (std::isspace(static_cast<unsigned char>(text[i]))) continue;
      advance(i);
      // Nothing may stand between elements, nor after the first one has ended.
      size_t shown = std::min(textEnd, text.find_first_of("\r\n", i)) - i;
      // The excerpt stops at the end of the line and at 20 bytes: "abc def\r\n<a>" shows "abc
      // def".
      return At(line) + Translate("text outside any tag: ") +
             std::string(text.substr(i, std::min<size_t>(20, shown)));
    }
    if (lt == std::string_view::npos) break;
    // Moves the line counter to the tag first, so every report below names the tag's own line.
    advance(lt);
    // With "<a/><b/>", the first tag sets seenElement without pushing anything, so the second tag
    // is reported here.
    if (seenElement && open.empty())
      return At(line) + Translate("a second element after the first has ended");
    size_t gt = TagEnd(text, lt);
    if (gt == std::string_view::npos) return At(line) + Translate("a tag is not closed with >");
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    size_t nameEnd = 0;
    // The name ends at the first byte that is not a name byte: "<a x=1>" gives "a", and "< a>"
    // gives an empty name.
    while (nameEnd < tag.size() && IsNameByte(static_cast<unsigned char>(tag[nameEnd])))
      ++nameEnd;
    std::string name(tag.substr(0, nameEnd));
    if (name.empty()) return At(line) + Translate("a tag without a name");
    if (closing) {
      if (open.empty()) return At(line) + "</" + name + ">" + Translate(" closes no element");
      if (open.back().name != name)
        return At(line) + "</" + name + ">" + Translate(" closes <") + open.back().name +
               Translate("> of line ") + std::to_string(open.back().line);
      open.pop_back();
    } else {
      seenElement = true;
      // "<a/>" has the tag text "a/", which is longer than the name and ends in '/'; a bare "</>"
      // never gets here because its name is empty.
      bool selfClosed = tag.size() > nameEnd && tag.back() == '/';
      if (!selfClosed && !IsEmptyElementTag(name)) open.push_back({name, line});
    }
    advance(gt + 1);
  }
  // Only the innermost unclosed element is named, at its start line.
  if (!open.empty())
    return At(open.back().line) + "<" + open.back().name + ">" +
           Translate(" is not closed before the end of the file");
  return {};
}

} // namespace brova
