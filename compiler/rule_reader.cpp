/*
 * Reads indented rule texts, one rule node per line, into a TRuleTree, then computes what the
 * lexer and parser consult to skip work. TReader builds the tree from line depths and turns each
 * line's leading sign into a node kind. In a grammar text it also links literals to lexical rules
 * and fetches a prototype for every line; names are resolved last. ReadLexicalRules then fills
 * first and byte sets and numbers the top-level rules. ReadGrammarRules, which needs that
 * numbering, fills token sets, precedence chains and token nesting in that order, since each pass
 * reads fields of the one before.
 */
#include "compiler/rule_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/message_sink.h"
#include "tools/errors.h"
#include "tools/translate.h"

namespace brova {

namespace {

// "バグ発生:" in the code page: the prefix of the engine's messages about faulty rule texts.
constexpr std::string_view kBugPrefix = "\x83\x6f\x83\x4f\x94\xad\x90\xb6:";

enum class TTextKind { Lexical, Grammar };

int DepthOf(std::string_view line) {
  size_t d = line.find_first_not_of(' ');
  // Counts leading spaces; a line of spaces alone yields its length, so an empty line has depth 0
  // and ends a rule text.
  return static_cast<int>(d == std::string_view::npos ? line.size() : d);
}

// Hexadecimal digits as a byte (the last two count); -1 when there are none or one is no
// digit.
int HexByte(std::string_view digits) {
  if (digits.empty()) return -1;
  unsigned value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    // Only the low byte is kept: for "1ff" the value runs 0x1, 0x1f, then 0x1ff masked to 0xff.
    value = ((value << 4) | d) & 0xffu;
  }
  return static_cast<int>(value);
}

class TReader {
public:
  TReader(const std::vector<std::string>& lines, TTextKind kind) : lines_(lines), kind_(kind) {}

  // Set only for grammar texts: the lexical rules that literals link to, the callback that gives
  // each line's prototype, and the list that takes ownership of the prototypes.
  const TRuleTree* lexical = nullptr;
  const TCrLst* onCreateList = nullptr;
  std::vector<std::unique_ptr<TResultList>>* prototypes = nullptr;

  std::unique_ptr<TRuleTree> Read();

private:
  TRuleNode* ReadLine(size_t index);
  void ParseItem(TRuleNode& node, std::string_view item);
  uint8_t ReadBound(size_t index, int depth);
  void LinkLiteral(TRuleNode& node);
  void FetchPrototype(TRuleNode& node);
  void ResolveNames();

  const std::vector<std::string>& lines_;
  TTextKind kind_;
  std::unique_ptr<TRuleTree> tree_;
};

std::unique_ptr<TRuleTree> TReader::Read() {
  tree_ = std::make_unique<TRuleTree>();
  // The root is its first line; it ends at the next line of depth 0. A text without one
  // would leave the rules unfinished, so it is refused as a whole.
  std::string_view label = lines_.empty() ? std::string_view() : std::string_view(lines_[0]);
  // Built on demand so that an empty text and a missing closing line throw the same message,
  // naming the first line.
  auto unclosed = [&] {
    return EScriptError(Translate("Rule text ended before its closing line at depth 0: ") +
                        std::string(label));
  };
  if (lines_.empty()) throw unclosed();
  ReadLine(0);
  // Stack of open nodes with their depths; the root at depth 0 is never popped, since every line
  // read by the loop is deeper.
  std::vector<std::pair<TRuleNode*, int>> open{{tree_->Root(), 0}};
  // A line becomes a child of the nearest open line that is less indented: depths 0, 1, 3, 2 make
  // both the depth-3 and the depth-2 line children of the depth-1 line. Lines after the closing
  // line are ignored.
  for (size_t i = 1;; ++i) {
    if (i >= lines_.size()) throw unclosed();
    int depth = DepthOf(lines_[i]);
    if (depth == 0) break;
    while (open.back().second >= depth) open.pop_back();
    TRuleNode* node = ReadLine(i);
    open.back().first->children.push_back(node);
    open.emplace_back(node, depth);
  }
  ResolveNames();
  return std::move(tree_);
}

TRuleNode* TReader::ReadLine(size_t index) {
  const std::string& line = lines_[index];
  int depth = DepthOf(line);
  std::string_view item = std::string_view(line).substr(static_cast<size_t>(depth));
  if (!item.empty() && item.back() == ' ')
    platform::ShowMessage(Translate("Wanring: extra space in ") + line);
  // Nodes live in a deque, so the returned address stays valid as more lines are added.
  TRuleNode& node = tree_->nodes.emplace_back();
  ParseItem(node, item);
  if (node.kind == TRuleKind::Range) {
    // The two lines after a range are read here as its bounds, and Read still adds them as the
    // range's children, parsed as literals.
    node.low = ReadBound(index + 1, depth);
    node.high = ReadBound(index + 2, depth);
    // When the low bound exceeds the high bound, the first set gets nothing from the range.
    if (node.low <= node.high) node.first.AddRange(node.low, node.high);
  }
  // Every grammar line gets a prototype, not only named rules, so a throw in FetchPrototype aborts
  // the whole read.
  if (kind_ == TTextKind::Grammar) {
    if (node.kind == TRuleKind::Literal) LinkLiteral(node);
    FetchPrototype(node);
  }
  return &node;
}

void TReader::ParseItem(TRuleNode& node, std::string_view item) {
  // Substring from n on, clamped so that a short item yields an empty name instead of throwing.
  auto after = [&](size_t n) { return std::string(item.substr(std::min(n, item.size()))); };
  char c = item.empty() ? '\0' : item[0];
  bool lexical = kind_ == TTextKind::Lexical;
  switch (c) {
  case '\'':
    node.kind = TRuleKind::Literal;
    node.name = after(1);
    if (lexical && !node.name.empty()) node.first.Add(static_cast<uint8_t>(node.name[0]));
    return;
  case '[':
    node.kind = TRuleKind::Sequence;
    // '[]' is a group of zero or one round, and any other '[' a group of one to kRepeatLimit
    // rounds; either way the name starts after two characters.
    if (item.size() > 1 && item[1] == ']') node.min = 0, node.max = 1;
    else node.min = 1, node.max = kRepeatLimit;
    node.name = after(2);
    // A group that may match nothing can be followed by any byte, so every byte is put in its
    // first set.
    if (lexical && node.min == 0) node.first.AddAll();
    return;
  case '{':
    node.kind = TRuleKind::Sequence;
    node.min = 0;
    node.max = kRepeatLimit;
    node.name = after(2);
    if (lexical) node.first.AddAll();
    return;
  case '|':
    node.kind = TRuleKind::Choice;
    node.name = after(1);
    return;
  default:
    break;
  }
  if (lexical && c == '$') {
    // A byte that cannot be read stands as NUL, which no text byte matches.
    int value = HexByte(item.substr(1));
    node.kind = TRuleKind::Literal;
    node.name = std::string(1, static_cast<char>(value < 0 ? 0 : value));
    if (value > 0) node.first.Add(static_cast<uint8_t>(value));
    return;
  }
  if (lexical && c == '-') {
    node.kind = TRuleKind::Range;
    node.name = after(1);
    return;
  }
  // Any other line is a name to be resolved later; in a grammar text a leading $ or - also lands
  // here.
  node.kind = TRuleKind::Name;
  node.name = std::string(item);
}

// A range's bound lines stand one level deeper than the range: 'c or $hh.
uint8_t TReader::ReadBound(size_t index, int depth) {
  int value = 0;
  // The bound's sign sits one column past the range's depth; a line that is too short or missing
  // leaves the value at 0.
  if (index < lines_.size() && lines_[index].size() > static_cast<size_t>(depth) + 1) {
    std::string_view bound = std::string_view(lines_[index]).substr(static_cast<size_t>(depth) + 1);
    // 'c gives the byte c itself; $ gives the hex value, with unreadable digits counting as 0.
    if (bound[0] == '\'' && bound.size() > 1) value = static_cast<uint8_t>(bound[1]);
    else if (bound[0] == '$') value = std::max(HexByte(bound.substr(1)), 0);
  }
  if (value == 0)
    platform::ShowMessage(std::string(kBugPrefix) +
                          Translate("Please Put '' or $ at the first letters of each children"));
  return static_cast<uint8_t>(value);
}

void TReader::LinkLiteral(TRuleNode& node) {
  // The first top-level lexical rule with the same name wins; with none, link stays null and the
  // literal never takes part in token sets or alternatives.
  for (const TRuleNode* rule : lexical->TopLevel())
    if (rule->name == node.name) {
      node.link = rule;
      return;
    }
  platform::ShowMessage(std::string(kBugPrefix) + node.name + Translate(" is not linked."));
}

void TReader::FetchPrototype(TRuleNode& node) {
  // A missing callback pointer and an empty callback are both refused before any lookup.
  if (!onCreateList || !*onCreateList) throw EScriptError(Translate("No onCreateList Assigned"));
  TResListGetter getter{node.name, nullptr};
  (*onCreateList)(&getter);
  if (!getter.prototype)
    throw EScriptError(Translate("onCreateList gave no node class for ") + node.name);
  // The node keeps a plain pointer while the engine's list takes ownership, so the prototype lives
  // as long as that list.
  node.prototype = getter.prototype.get();
  node.placer = node.prototype->Placer();
  prototypes->push_back(std::move(getter.prototype));
}

// A name refers to the first top-level rule that bears it; a name that finds no other rule is
// a sequence of its own children.
void TReader::ResolveNames() {
  const std::vector<TRuleNode*>& top = tree_->TopLevel();
  for (TRuleNode& node : tree_->nodes) {
    if (node.kind != TRuleKind::Name) continue;
    TRuleNode* found = nullptr;
    for (TRuleNode* rule : top)
      if (rule->name == node.name) {
        found = rule;
        break;
      }
    // A top-level rule's own line is a name that finds itself first, so it becomes a one-round
    // sequence of its children; any other line bearing that name refers to it through target.
    if (found && found != &node) {
      node.target = found;
    } else {
      node.kind = TRuleKind::Sequence;
      node.min = node.max = 1;
    }
  }
}

// Nodes stand in line order, so every node comes after its ancestors: walking backwards
// treats children before their parent. Passes repeat until nothing changes.
void ComputeFirstSets(TRuleTree& tree) {
  // Only choices, names and the first item of sequences merge here; literals, ranges and groups
  // that may be empty got their sets when read.
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it) {
      TRuleNode& node = *it;
      switch (node.kind) {
      case TRuleKind::Choice:
        for (const TRuleNode* child : node.children) changed |= node.first.Merge(child->first);
        break;
      case TRuleKind::Name:
        changed |= node.first.Merge(node.target->first);
        break;
      case TRuleKind::Sequence:
        if (!node.children.empty()) changed |= node.first.Merge(node.children[0]->first);
        break;
      default:
        break;
      }
    }
  }
}

// What the lexer may skip: whether a node can match no byte, the bytes a longer match can
// begin with, and the bytes at which a match takes that byte alone (nesting `levels` choices
// and sequences deep). Unlike the first sets these are exact, so a node that cannot match
// here is never tried. Passes repeat until nothing changes.
void ComputeByteSets(TRuleTree& tree) {
  for (TRuleNode& node : tree.nodes) {
    if (node.kind == TRuleKind::Literal) {
      // An empty literal matches without a byte; one whose first byte is NUL starts with no byte;
      // a one-byte literal takes that byte alone.
      node.nullable = node.name.empty();
      if (!node.name.empty() && node.name[0] != '\0')
        node.starts.Add(static_cast<uint8_t>(node.name[0]));
      if (node.name.size() == 1) node.singles = node.starts;
    } else if (node.kind == TRuleKind::Range) {
      // Byte 0 is left out: a range from $00 to $03 starts with 1, 2 and 3 only.
      for (unsigned b = std::max<unsigned>(node.low, 1); b <= node.high; ++b)
        node.starts.Add(static_cast<uint8_t>(b));
      node.singles = node.starts;
    }
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it) {
      TRuleNode& node = *it;
      bool nullable = node.nullable;
      switch (node.kind) {
      case TRuleKind::Name:
        changed |= node.starts.Merge(node.target->starts);
        nullable = node.target->nullable;
        break;
      case TRuleKind::Choice:
        for (const TRuleNode* child : node.children) {
          changed |= node.starts.Merge(child->starts);
          nullable |= child->nullable;
        }
        break;
      case TRuleKind::Sequence: {
        bool all = true;
        // A sequence can begin with the bytes of each item up to and including the first one that
        // cannot be empty; it is nullable when every item is, or when zero rounds are allowed.
        for (const TRuleNode* child : node.children) {
          changed |= node.starts.Merge(child->starts);
          if (!child->nullable) {
            all = false;
            break;
          }
        }
        nullable = all || node.min == 0;
        break;
      }
      default:
        // Literals and ranges keep the values set above.
        continue;
      }
      changed |= nullable != node.nullable;
      node.nullable = nullable;
    }
  }
  // A choice takes the byte alone where the first alternative that can match there does; a
  // sequence of at most one round, where its only item does.
  changed = true;
  while (changed) {
    changed = false;
    for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it) {
      TRuleNode& node = *it;
      TFirst singles = node.singles;
      int levels = node.levels;
      if (node.kind == TRuleKind::Name) {
        singles = node.target->singles;
        levels = node.target->levels;
      } else if (node.kind == TRuleKind::Choice) {
        // For each byte from 1 up, the first alternative that can match there decides: if a
        // nullable alternative comes first, a later alternative's single-byte match at that byte
        // is never added.
        for (unsigned b = 1; b < 256; ++b) {
          auto byte = static_cast<uint8_t>(b);
          for (const TRuleNode* child : node.children) {
            if (!child->nullable && !child->starts.Has(byte)) continue;
            if (child->singles.Has(byte)) {
              singles.Add(byte);
              // The deepest nesting over all bytes is kept, one more than the child's.
              levels = std::max<int>(levels, child->levels + 1);
            }
            break;
          }
        }
      } else if (node.kind == TRuleKind::Sequence && node.max == 1 && node.children.size() == 1) {
        singles = node.children[0]->singles;
        // Only a match that takes a byte alone has a nesting: a rule that holds itself has
        // none, and counting around it would never end.
        if (!singles.Empty()) levels = node.children[0]->levels + 1;
      } else {
        continue;
      }
      // Capped to fit the 16-bit field.
      levels = std::min(levels, 0xffff);
      if (singles.bits != node.singles.bits || levels != node.levels) changed = true;
      node.singles = singles;
      node.levels = static_cast<uint16_t>(levels);
    }
  }
}

// Which tokens can begin a match of each grammar node, and whether it can match none: the
// parser tries no rule that the next token cannot begin. Grammar rules refer to each other,
// so passes repeat until nothing changes.
bool MergeTokens(TRuleNode& into, const TRuleNode& from) {
  bool changed = false;
  // Both vectors have the same number of words, as ComputeTokenSets sized them.
  for (size_t i = 0; i < into.firstTokens.size(); ++i) {
    uint64_t merged = into.firstTokens[i] | from.firstTokens[i];
    changed |= merged != into.firstTokens[i];
    into.firstTokens[i] = merged;
  }
  return changed;
}

// True only when this call turned the node from not nullable to nullable.
bool MakeNullable(TRuleNode& node) { return !std::exchange(node.nullable, true); }

void ComputeTokenSets(TRuleTree& tree, size_t lexicalRules) {
  for (TRuleNode& node : tree.nodes) {
    // One word per 64 rules plus one: with 70 lexical rules there are two words, and rule 65 sets
    // bit 1 of word 1.
    node.firstTokens.assign(lexicalRules / 64 + 1, 0);
    if (node.kind == TRuleKind::Literal && node.link)
      node.firstTokens[node.link->number >> 6] |= uint64_t{1} << (node.link->number & 63);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it) {
      TRuleNode& node = *it;
      switch (node.kind) {
      case TRuleKind::Name:
        changed |= MergeTokens(node, *node.target);
        // Nullability only ever turns on, so the passes come to an end.
        if (node.target->nullable) changed |= MakeNullable(node);
        break;
      case TRuleKind::Choice:
        for (const TRuleNode* child : node.children) {
          changed |= MergeTokens(node, *child);
          if (child->nullable) changed |= MakeNullable(node);
        }
        break;
      case TRuleKind::Sequence: {
        bool empty = true;
        for (const TRuleNode* child : node.children) {
          changed |= MergeTokens(node, *child);
          if (!child->nullable) {
            empty = false;
            break;
          }
        }
        // Like the byte sets, a sequence gathers tokens up to its first item that cannot be empty.
        if (empty || node.min == 0) changed |= MakeNullable(node);
        break;
      }
      default:
        break;
      }
    }
  }
  for (TRuleNode& node : tree.nodes) {
    // A group of zero rounds or more whose first item needs a token; only such groups ask their
    // prototype for a fixed empty node.
    node.emptyUnlessStarted = node.kind == TRuleKind::Sequence && node.min == 0 &&
                              !node.children.empty() && !node.children[0]->nullable;
    if (node.emptyUnlessStarted && node.prototype) node.emptyNode = node.prototype->EmptyNode();
  }
  for (TRuleNode& node : tree.nodes) {
    if (node.kind != TRuleKind::Choice) continue;
    // Index lexicalRules stands for the end of the tokens, so alternativesFrom gets lexicalRules +
    // 2 entries, e.g. 5 for 3 lexical rules.
    for (size_t kind = 0; kind <= lexicalRules; ++kind) {
      node.alternativesFrom.push_back(static_cast<uint32_t>(node.alternatives.size()));
      for (const TRuleNode* child : node.children) {
        const TRuleNode* rule = child->target;
        const bool atEnd = kind == lexicalRules;
        // A literal fits only its own linked rule and never the end; a sequence or choice fits
        // where it may start, or anywhere when nullable; any other kind never fits.
        const bool mayMatch =
            rule->kind == TRuleKind::Literal
                ? !atEnd && rule->link && rule->link->number == kind
                : (rule->kind == TRuleKind::Sequence || rule->kind == TRuleKind::Choice) &&
                      (rule->nullable || (!atEnd && rule->MayStartWith(static_cast<uint32_t>(kind))));
        if (mayMatch) node.alternatives.push_back(child);
      }
    }
    node.alternativesFrom.push_back(static_cast<uint32_t>(node.alternatives.size()));
    // With no children, all_of gives true.
    node.tokenChoice = std::all_of(node.children.begin(), node.children.end(),
                                   [](const TRuleNode* child) {
                                     return child->target->kind == TRuleKind::Literal;
                                   });
  }
  for (TRuleNode& node : tree.nodes) {
    // Only a one-round sequence of exactly two items that has a prototype can be a prefix level or
    // an operator level.
    if (node.kind != TRuleKind::Sequence || node.min != 1 || node.max != 1 ||
        node.children.size() != 2 || !node.prototype)
      continue;
    // Checked first: when the prototype passes operand 1 for an empty group 0, the node is a
    // prefix candidate and is not tested as an ordinary level.
    if (node.prototype->PassesOperand(1, 0)) {
      const TRuleNode* group = node.children[0]->target;
      node.prefix = group->emptyNode && group->emptyNode->Count() == 0;
      continue;
    }
    if (!node.prototype->PassesOperand(0, 1)) continue;
    const TRuleNode* operand = node.children[0]->target;
    const TRuleNode* group = node.children[1]->target;
    // The operand must be a sequence or choice that always takes a token, and the group one that
    // may match empty and has a fixed empty node of no items.
    node.level = (operand->kind == TRuleKind::Sequence || operand->kind == TRuleKind::Choice) &&
                 !operand->nullable && group->emptyNode && group->nullable &&
                 group->emptyNode->Count() == 0;
  }
  for (TRuleNode& node : tree.nodes) {
    if (!node.level) continue;
    node.chainGroupTokens.assign(node.firstTokens.size(), 0);
    // Walks down each level's operand while that operand is itself a level, collecting at most
    // kLevelChain levels and OR-ing in the tokens that can begin each level's group.
    for (const TRuleNode* level = &node;;) {
      node.levelChain.push_back(level);
      const std::vector<uint64_t>& group = level->children[1]->target->firstTokens;
      for (size_t i = 0; i < group.size(); ++i) node.chainGroupTokens[i] |= group[i];
      const TRuleNode* next = level->children[0]->target;
      if (!next->level || node.levelChain.size() == kLevelChain) break;
      level = next;
    }
    const TRuleNode* operand = node.levelChain.back()->children[0]->target;
    // Only a chain that ends on a prefix level gets the prefix extension, and only when that
    // level's operand is a sequence or a choice not among tokens alone.
    if (!operand->prefix) continue;
    const TRuleNode* below = operand->children[1]->target;
    if (below->kind == TRuleKind::Sequence ||
        (below->kind == TRuleKind::Choice && !below->tokenChoice)) {
      node.chainPrefix = operand;
      node.chainThroughPrefix = node.levelChain;
      node.chainThroughPrefix.push_back(operand);
      if (below->kind == TRuleKind::Choice) node.chainThroughPrefix.push_back(below);
    }
  }
}

// TRuleNode::tokenNesting and its companions of one sequence, those of the sequence that is
// its first item worked out first. A rule that is its own first item (left recursion) has
// none: `visiting` marks the sequences under way.
void ComputeTokenNesting(TRuleNode& node, std::vector<const TRuleNode*>& visiting) {
  // Left out are levels, prefixes, nodes without a placer, sequences of more than
  // kTokenSequenceItems items, nodes already computed (tokenGroups filled) and a sequence already
  // under way.
  if (node.kind != TRuleKind::Sequence || node.min != 1 || node.max != 1 || node.level ||
      node.prefix || !node.placer || node.children.empty() ||
      node.children.size() > kTokenSequenceItems || !node.tokenGroups.empty() ||
      std::find(visiting.begin(), visiting.end(), &node) != visiting.end())
    return;
  for (size_t i = 1; i < node.children.size(); ++i)
    if (!node.children[i]->target->emptyNode) return;
  TRuleNode& first = *node.children[0]->target;
  int nesting = 0;
  // A sequence of a linked literal and one such group gets nesting 0, span 1 and the group's
  // tokens; a sequence whose first item is that one gets nesting 1 and span 2.
  int span = node.children.size() > 1 || first.kind == TRuleKind::Choice ? 1 : 0;
  std::vector<uint64_t> groups(node.firstTokens.size(), 0);
  if (first.kind == TRuleKind::Sequence) {
    visiting.push_back(&node);
    ComputeTokenNesting(first, visiting);
    visiting.pop_back();
    // Nesting stays below kTokenNesting, so it is at most 3 here.
    if (first.tokenNesting < 0 || first.tokenNesting + 1 >= kTokenNesting) return;
    nesting = first.tokenNesting + 1;
    span = first.tokenSpan + 1;
    groups = first.tokenGroups;
  } else if (!(first.kind == TRuleKind::Literal && first.link) && !first.tokenChoice) {
    return;
  }
  for (size_t i = 1; i < node.children.size(); ++i) {
    const std::vector<uint64_t>& tokens = node.children[i]->target->firstTokens;
    for (size_t w = 0; w < groups.size(); ++w) groups[w] |= tokens[w];
  }
  node.tokenNesting = static_cast<int8_t>(nesting);
  node.tokenSpan = static_cast<uint8_t>(span);
  node.tokenGroups = std::move(groups);
}

} // namespace

std::unique_ptr<TRuleTree> ReadLexicalRules(const std::vector<std::string>& lines) {
  TReader reader(lines, TTextKind::Lexical);
  std::unique_ptr<TRuleTree> tree = reader.Read();
  ComputeFirstSets(*tree);
  ComputeByteSets(*tree);
  uint32_t number = 0;
  // Numbers follow line order; token bits and linked refer to them.
  for (TRuleNode* rule : tree->Root()->children) rule->number = number++;
  return tree;
}

std::unique_ptr<TRuleTree> ReadGrammarRules(const std::vector<std::string>& lines,
                                            const TRuleTree& lexical, const TCrLst& onCreateList,
                                            std::vector<std::unique_ptr<TResultList>>& prototypes) {
  TReader reader(lines, TTextKind::Grammar);
  reader.lexical = &lexical;
  reader.onCreateList = &onCreateList;
  reader.prototypes = &prototypes;
  std::unique_ptr<TRuleTree> tree = reader.Read();
  // The numbering from ReadLexicalRules must be in place, since literal links become token bits
  // here.
  ComputeTokenSets(*tree, lexical.TopLevel().size());
  std::vector<const TRuleNode*> visiting;
  // Runs after ComputeTokenSets, whose level, prefix, emptyNode and firstTokens it reads; the
  // shared visiting list is empty again between calls.
  for (TRuleNode& node : tree->nodes) {
    // Nodes without a link keep linked at UINT32_MAX.
    if (node.link) node.linked = node.link->number;
    ComputeTokenNesting(node, visiting);
  }
  return tree;
}

} // namespace brova
