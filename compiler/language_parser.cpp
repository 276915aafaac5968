#include "compiler/language_parser.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "compiler/language.h"
#include "compiler/lex_list.h"

namespace brova {

namespace {

// The tokens, in the order of the lexical rules, so that a token's rule number is its kind
// (checked when the parser is made).
#define BROVA_LANGUAGE_TOKENS(X)                                                               \
  X(While, "while") X(Break, "break") X(If, "if") X(Is, "is") X(In, "in") X(Else, "else")      \
  X(Null, "null") X(For, "for") X(Fork, "fork") X(Function, "function")                         \
  X(Constructor, "constructor") X(Destructor, "destructor") X(Extends, "extends")              \
  X(Native, "native") X(New, "new") X(Return, "return") X(Var, "var") X(Inc, "++")             \
  X(Dec, "--") X(AddTo, "+=") X(SubFrom, "-=") X(MulBy, "*=") X(DivBy, "/=") X(ModBy, "%=")    \
  X(Ne, "!=") X(Eq, "==") X(Ge, ">=") X(Le, "<=") X(Or, "||") X(And, "&&") X(Gt, ">")         \
  X(Lt, "<") X(Semicolon, ";") X(Assign, "=") X(Bar, "|") X(Amp, "&") X(Plus, "+")            \
  X(Minus, "-") X(Times, "*") X(Divide, "/") X(Modulo, "%") X(Not, "!") X(Open, "(")          \
  X(Close, ")") X(Dot, ".") X(Comma, ",") X(BlockOpen, "{") X(BlockClose, "}")               \
  X(Comment, "COMM") X(Number, "NUM") X(String, "STRING") X(Symbol, "SYMBOL")

enum TTok : uint8_t {
#define BROVA_TOKEN_ENUM(id, text) k##id,
  BROVA_LANGUAGE_TOKENS(BROVA_TOKEN_ENUM)
#undef BROVA_TOKEN_ENUM
  kEnd = 63, // past the last token
};

constexpr std::string_view kTokenRules[] = {
#define BROVA_TOKEN_TEXT(id, text) text,
    BROVA_LANGUAGE_TOKENS(BROVA_TOKEN_TEXT)
#undef BROVA_TOKEN_TEXT
};
static_assert(std::size(kTokenRules) < kEnd, "token kinds fit the sets");

// Sets of tokens as bits.
constexpr uint64_t Bit(TTok t) { return uint64_t{1} << t; }
constexpr uint64_t kLValStart = Bit(kSymbol) | Bit(kConstructor);
constexpr uint64_t kExprStart = kLValStart | Bit(kNull) | Bit(kNumber) | Bit(kString) |
                                Bit(kOpen) | Bit(kNew) | Bit(kMinus) | Bit(kNot);
constexpr uint64_t kAssignOps = Bit(kAssign) | Bit(kAddTo) | Bit(kSubFrom);
constexpr uint64_t kRValOps = Bit(kOr);
constexpr uint64_t kOrExOps = Bit(kAnd);
constexpr uint64_t kAndExOps =
    Bit(kNe) | Bit(kEq) | Bit(kGe) | Bit(kLe) | Bit(kGt) | Bit(kLt);
constexpr uint64_t kCompExOps = Bit(kPlus) | Bit(kMinus);
constexpr uint64_t kASExOps = Bit(kTimes) | Bit(kDivide) | Bit(kModulo);

// How much deeper the general parser can nest from one expression, or one sentence, to the
// next one inside it; and the room kept below its bound. A text that may come near the bound
// goes to the general parser, which decides where it stops.
constexpr int kExprNesting = 32;
constexpr int kSentenceNesting = 8;
constexpr int kNestingRoom = 64;

// Thrown where the parser declines; caught in Parse.
struct TDecline {};

// The binary precedence levels, outermost first: RVal, OrEx, AndEx, IsEx, CompEx, ASEx.
constexpr int kLevels = 6;
constexpr int kIsLevel = 3;
constexpr uint64_t kLevelOps[kLevels] = {kRValOps, kOrExOps, kAndExOps, Bit(kIs), kCompExOps,
                                         kASExOps};

struct TLevel {
  const TRuleNode *rule, *group;
  uint64_t ops;
};

// The rules the parser builds nodes for: the named ones, and the unnamed groups in them.
struct TRules {
  TLevel levels[kLevels];
  // The operators of level k and of those inside it; none inside the innermost level, whose
  // operands are MDEx alone.
  uint64_t innerOps[kLevels + 1];
  const TRuleNode *program, *programGroup, *extends, *comment;
  const TRuleNode *exprS, *expr, *exprGroup;
  const TRuleNode *rval, *rvalGroup, *orEx, *orExGroup, *andEx, *andExGroup;
  const TRuleNode *isEx, *isExGroup, *compEx, *compExGroup, *asEx, *asExGroup;
  const TRuleNode *mdEx, *mdExGroup, *incEx, *incExGroup;
  const TRuleNode *newObj, *par, *konst, *lval, *lvalGroup, *lvalE, *lvalEGroup;
  const TRuleNode *resourceVal, *resourceValGroup, *argList, *argListGroup;
  const TRuleNode *block, *blockGroup, *forin, *whileRule, *forRule, *breakRule;
  const TRuleNode *ifRule, *ifGroup, *returnRule, *returnGroup;
  const TRuleNode *funcDecl, *nativeDecl, *vargList, *vargListGroup;
  const TRuleNode *varBlock, *varDeclGroup, *sentenceGroup, *varDecl;
};

class TLanguageParser final : public TPredictiveParser {
public:
  explicit TLanguageParser(const TRules& rules) : rules_(rules) {}
  TResultList* Parse(const TLexList& tokens, TNodeArena& arena, int64_t& made) const override;

private:
  friend class TRun;
  TRules rules_;
};

// One parse: the cursor, the nodes made so far and the scratch stack their items wait on.
class TRun {
public:
  TRun(const TLanguageParser& parser, const TLexList& tokens, TNodeArena& arena, int64_t& made)
      : r_(parser.rules_), tokens_(tokens.Count() ? &tokens[0] : nullptr),
        count_(tokens.Count()), arena_(arena), made_(made) {
    scratch_.reserve(256);
  }

  TResItem Program() {
    TResItem extends = Peek() == kExtends ? Extends() : Empty(r_.extends);
    const size_t mark = scratch_.size();
    while (index_ < count_) {
      Counted(r_.programGroup, mark);
      switch (Peek()) {
      case kFunction:
      case kDestructor: scratch_.push_back(FuncDecl()); break;
      case kConstructor:
        // A constructor followed by its name declares it; otherwise it is a call.
        scratch_.push_back(PeekAt(index_ + 1) == kSymbol ? FuncDecl() : Sentence());
        break;
      case kNative: scratch_.push_back(NativeDecl()); break;
      default: scratch_.push_back(Sentence()); break;
      }
    }
    const TResItem group = Group(r_.programGroup, mark);
    const TResItem items[] = {extends, group};
    return Node(r_.program, items);
  }

private:
  TTok Peek() const { return PeekAt(index_); }
  TTok PeekAt(int32_t i) const {
    return i < count_ ? static_cast<TTok>(tokens_[i].rule) : kEnd;
  }
  static bool In(TTok t, uint64_t set) { return (set >> t) & 1u; }
  // The next token, which must be of kind t.
  TResItem Take(TTok t) {
    if (Peek() != t) throw TDecline{};
    return TResultList::ItemOf(&tokens_[index_++]);
  }
  TResItem TakeAny() { return TResultList::ItemOf(&tokens_[index_++]); }

  TResItem Node(const TRuleNode* rule, std::span<const TResItem> items) {
    ++made_;
    return TResultList::ItemOf(rule->placer ? rule->placer(arena_, items)
                                            : rule->prototype->MakeNode(arena_, items));
  }
  // What an optional or repeated group gives when it matched nothing.
  static TResItem Empty(const TRuleNode* group) { return TResultList::ItemOf(group->prototype); }
  // The node of a repeated group whose items stand on the scratch stack from `mark` on.
  TResItem Group(const TRuleNode* group, size_t mark) {
    if (scratch_.size() == mark) return Empty(group);
    const TResItem node =
        Node(group, std::span<const TResItem>(scratch_.data() + mark, scratch_.size() - mark));
    scratch_.resize(mark);
    return node;
  }
  // Before another repetition of `group`: the general parser stops at its limit.
  void Counted(const TRuleNode* group, size_t mark) {
    if (scratch_.size() - mark >= static_cast<size_t>(group->max) * group->children.size())
      throw TDecline{};
  }
  void Enter(int nesting) {
    depth_ += nesting;
    if (depth_ + kNestingRoom > kMaxSyntaxDepth) throw TDecline{};
  }

  TResItem Extends() {
    TResItem items[3];
    items[0] = Take(kExtends);
    items[1] = ResourceVal();
    items[2] = Take(kSemicolon);
    return Node(r_.extends, items);
  }

  TResItem NativeDecl() {
    TResItem items[3];
    items[0] = TakeAny();
    items[1] = Take(kSymbol);
    items[2] = Take(kSemicolon);
    return Node(r_.nativeDecl, items);
  }

  TResItem FuncDecl() {
    TResItem items[6];
    items[0] = TakeAny();
    items[1] = Take(kSymbol);
    items[2] = Take(kOpen);
    items[3] = VArgList();
    items[4] = Take(kClose);
    items[5] = VarBlock();
    return Node(r_.funcDecl, items);
  }

  TResItem VArgList() {
    if (Peek() != kSymbol) return Empty(r_.vargList);
    TResItem items[2];
    items[0] = TakeAny();
    const size_t mark = scratch_.size();
    while (Peek() == kComma) {
      Counted(r_.vargListGroup, mark);
      scratch_.push_back(TakeAny());
      scratch_.push_back(Take(kSymbol));
    }
    items[1] = Group(r_.vargListGroup, mark);
    return Node(r_.vargList, items);
  }

  TResItem VarBlock() {
    TResItem items[4];
    items[0] = Take(kBlockOpen);
    size_t mark = scratch_.size();
    while (Peek() == kVar) {
      Counted(r_.varDeclGroup, mark);
      TResItem decl[3];
      decl[0] = TakeAny();
      decl[1] = VArgList();
      decl[2] = Take(kSemicolon);
      scratch_.push_back(Node(r_.varDecl, decl));
    }
    items[1] = Group(r_.varDeclGroup, mark);
    mark = scratch_.size();
    while (Peek() != kBlockClose) {
      Counted(r_.sentenceGroup, mark);
      scratch_.push_back(Sentence());
    }
    items[2] = Group(r_.sentenceGroup, mark);
    items[3] = TakeAny();
    return Node(r_.varBlock, items);
  }

  // A sentence, chosen by its first token as the choice would (the alternatives' first
  // tokens differ but for `for`).
  TResItem Sentence() {
    const int depth = depth_;
    Enter(kSentenceNesting);
    TResItem node;
    switch (Peek()) {
    case kBlockOpen: node = Block(); break;
    case kWhile: node = While(); break;
    case kFor: node = ForOrForin(); break;
    case kIf: node = If(); break;
    case kReturn: node = Return(); break;
    case kComment: {
      const TResItem items[] = {TakeAny()};
      node = Node(r_.comment, items);
      break;
    }
    case kBreak: {
      TResItem items[2];
      items[0] = TakeAny();
      items[1] = Take(kSemicolon);
      node = Node(r_.breakRule, items);
      break;
    }
    default: {
      if (!In(Peek(), kExprStart)) throw TDecline{};
      TResItem items[2];
      items[0] = Expr();
      items[1] = Take(kSemicolon);
      node = Node(r_.exprS, items);
      break;
    }
    }
    depth_ = depth;
    return node;
  }

  TResItem Block() {
    TResItem items[3];
    items[0] = TakeAny();
    const size_t mark = scratch_.size();
    while (Peek() != kBlockClose) {
      Counted(r_.blockGroup, mark);
      scratch_.push_back(Sentence());
    }
    items[1] = Group(r_.blockGroup, mark);
    items[2] = TakeAny();
    return Node(r_.block, items);
  }

  TResItem While() {
    TResItem items[5];
    items[0] = TakeAny();
    items[1] = Take(kOpen);
    items[2] = Expr();
    items[3] = Take(kClose);
    items[4] = Sentence();
    return Node(r_.whileRule, items);
  }

  // `for (` begins both loops. The counted one is tried first and fails at the token after
  // its first expression unless that is `;`; the one over a collection takes an assignable
  // value followed by `in`, which is all that expression then holds.
  TResItem ForOrForin() {
    TResItem items[9];
    items[0] = TakeAny();
    items[1] = Take(kOpen);
    if (!In(Peek(), kExprStart)) throw TDecline{};
    TResItem group, rval;
    ExprParts(group, rval);
    if (Peek() == kIn) {
      if (group != Empty(r_.exprGroup) || !TResultList::ItemIsList(rval) ||
          TResultList::ItemList(rval)->Count() != 2 ||
          typeid(*TResultList::ItemList(rval)) != typeid(*r_.lval->prototype))
        throw TDecline{};
      items[2] = rval;
      items[3] = TakeAny();
      items[4] = Expr();
      items[5] = Take(kClose);
      items[6] = Sentence();
      return Node(r_.forin, std::span<const TResItem>(items, 7));
    }
    const TResItem first[] = {group, rval};
    items[2] = Node(r_.expr, first);
    items[3] = Take(kSemicolon);
    items[4] = Expr();
    items[5] = Take(kSemicolon);
    items[6] = Expr();
    items[7] = Take(kClose);
    items[8] = Sentence();
    return Node(r_.forRule, items);
  }

  TResItem If() {
    TResItem items[6];
    items[0] = TakeAny();
    items[1] = Take(kOpen);
    items[2] = Expr();
    items[3] = Take(kClose);
    items[4] = Sentence();
    if (Peek() == kElse) {
      TResItem tail[2];
      tail[0] = TakeAny();
      tail[1] = Sentence();
      items[5] = Node(r_.ifGroup, tail);
    } else {
      items[5] = Empty(r_.ifGroup);
    }
    return Node(r_.ifRule, items);
  }

  TResItem Return() {
    TResItem items[3];
    items[0] = TakeAny();
    if (In(Peek(), kExprStart)) {
      const TResItem value[] = {Expr()};
      items[1] = Node(r_.returnGroup, value);
    } else {
      items[1] = Empty(r_.returnGroup);
    }
    items[2] = Take(kSemicolon);
    return Node(r_.returnRule, items);
  }

  TResItem Expr() {
    TResItem items[2];
    ExprParts(items[0], items[1]);
    return Node(r_.expr, items);
  }

  // The assignment group and the value of an expression. An assignable value not followed
  // by an assignment is where the value begins, as the general parser finds it again.
  void ExprParts(TResItem& group, TResItem& rval) {
    const int depth = depth_;
    Enter(kExprNesting);
    if (In(Peek(), kLValStart)) {
      const TResItem lval = LVal();
      if (In(Peek(), kAssignOps)) {
        const TResItem items[] = {lval, TakeAny()};
        group = Node(r_.exprGroup, items);
        rval = LevelExpr(0, 0);
      } else {
        group = Empty(r_.exprGroup);
        rval = LevelExpr(0, lval);
      }
    } else {
      group = Empty(r_.exprGroup);
      rval = LevelExpr(0, 0);
    }
    depth_ = depth;
  }

  // The binary levels, each an operand of the next one inward followed by a group of operators
  // and operands: an operand of level k is an MDEx with the levels from the innermost out to
  // k + 1 applied. A level whose group holds nothing is its operand, so where no operator
  // follows the MDEx it is the value of every level at once. `lval`, when set, is the
  // assignable value already read where the MDEx begins.
  TResItem LevelExpr(int k, TResItem lval) {
    const TResItem first = MDEx(lval);
    return In(Peek(), r_.innerOps[k]) ? Climb(k, first) : first;
  }
  TResItem Climb(int k, TResItem operand) {
    for (int j = kLevels - 1; j >= k; --j) {
      const TLevel& level = r_.levels[j];
      if (!In(Peek(), level.ops)) continue;
      if (j == kIsLevel) {
        // One test at most: `is` and the class it names.
        const TResItem test[] = {TakeAny(), ResourceVal()};
        const TResItem items[] = {operand, Node(level.group, test)};
        operand = Node(level.rule, items);
        continue;
      }
      const size_t mark = scratch_.size();
      do {
        Counted(level.group, mark);
        scratch_.push_back(TakeAny());
        scratch_.push_back(LevelExpr(j + 1, 0));
      } while (In(Peek(), level.ops));
      const TResItem items[] = {operand, Group(level.group, mark)};
      operand = Node(level.rule, items);
    }
    return operand;
  }
  TResItem MDEx(TResItem lval) {
    if (lval) return IncEx(lval);
    const TTok t = Peek();
    if (t != kMinus && t != kNot) return Una();
    const TResItem sign[] = {TakeAny()};
    TResItem items[2];
    items[0] = Node(r_.mdExGroup, sign);
    items[1] = Una();
    return Node(r_.mdEx, items);
  }
  TResItem Una() {
    switch (Peek()) {
    case kSymbol:
    case kConstructor: return IncEx(LVal());
    case kNull:
    case kNumber:
    case kString: {
      const TResItem items[] = {TakeAny()};
      return Node(r_.konst, items);
    }
    case kOpen: {
      TResItem items[3];
      items[0] = TakeAny();
      items[1] = Expr();
      items[2] = Take(kClose);
      return Node(r_.par, items);
    }
    case kNew: {
      TResItem items[5];
      items[0] = TakeAny();
      items[1] = ResourceVal();
      items[2] = Take(kOpen);
      items[3] = ArgList();
      items[4] = Take(kClose);
      return Node(r_.newObj, items);
    }
    default: throw TDecline{};
    }
  }
  TResItem IncEx(TResItem lval) {
    const TTok t = Peek();
    if (t != kInc && t != kDec) return lval;
    const TResItem step[] = {TakeAny()};
    const TResItem items[] = {lval, Node(r_.incExGroup, step)};
    return Node(r_.incEx, items);
  }

  TResItem LVal() {
    TResItem items[2];
    items[0] = LValE();
    const size_t mark = scratch_.size();
    while (Peek() == kDot) {
      Counted(r_.lvalGroup, mark);
      scratch_.push_back(TakeAny());
      if (!In(Peek(), kLValStart)) throw TDecline{};
      scratch_.push_back(LValE());
    }
    items[1] = Group(r_.lvalGroup, mark);
    return Node(r_.lval, items);
  }
  TResItem LValE() {
    TResItem items[2];
    items[0] = TakeAny();
    if (Peek() == kOpen) {
      TResItem call[3];
      call[0] = TakeAny();
      call[1] = ArgList();
      call[2] = Take(kClose);
      items[1] = Node(r_.lvalEGroup, call);
    } else {
      items[1] = Empty(r_.lvalEGroup);
    }
    return Node(r_.lvalE, items);
  }
  TResItem ArgList() {
    if (!In(Peek(), kExprStart)) return Empty(r_.argList);
    TResItem items[2];
    items[0] = Expr();
    const size_t mark = scratch_.size();
    while (Peek() == kComma) {
      Counted(r_.argListGroup, mark);
      scratch_.push_back(TakeAny());
      if (!In(Peek(), kExprStart)) throw TDecline{};
      scratch_.push_back(Expr());
    }
    items[1] = Group(r_.argListGroup, mark);
    return Node(r_.argList, items);
  }
  TResItem ResourceVal() {
    TResItem items[2];
    items[0] = Take(kSymbol);
    const size_t mark = scratch_.size();
    while (Peek() == kDot) {
      Counted(r_.resourceValGroup, mark);
      scratch_.push_back(TakeAny());
      scratch_.push_back(Take(kSymbol));
    }
    items[1] = Group(r_.resourceValGroup, mark);
    return Node(r_.resourceVal, items);
  }

  const TRules& r_;
  const TLexElem* tokens_;
  int32_t count_;
  TNodeArena& arena_;
  int64_t& made_;
  int32_t index_ = 0;
  int depth_ = 0;
  std::vector<TResItem> scratch_;
};

TResultList* TLanguageParser::Parse(const TLexList& tokens, TNodeArena& arena,
                                    int64_t& made) const {
  TRun run(*this, tokens, arena, made);
  try {
    return TResultList::ItemList(run.Program());
  } catch (const TDecline&) {
    return nullptr;
  }
}

// Finds the rules by name and the groups by their place, checking each is of the kind the
// parser takes it for.
class TBinder {
public:
  explicit TBinder(const TRuleTree& grammar) : grammar_(grammar) {}
  bool ok = true;

  const TRuleNode* Rule(std::string_view name) {
    for (const TRuleNode* rule : grammar_.TopLevel())
      if (rule->name == name) return Check(rule, TRuleKind::Sequence);
    ok = false;
    return nullptr;
  }
  // The group at `child` of a sequence.
  const TRuleNode* Group(const TRuleNode* rule, size_t child) {
    if (!rule || child >= rule->children.size()) {
      ok = false;
      return nullptr;
    }
    return Check(rule->children[child]->target, TRuleKind::Sequence);
  }

private:
  const TRuleNode* Check(const TRuleNode* rule, TRuleKind kind) {
    if (rule->kind != kind || !rule->prototype) ok = false;
    return rule;
  }
  const TRuleTree& grammar_;
};

} // namespace

std::unique_ptr<TPredictiveParser> MakeLanguageParser(const TYup& engine) {
  // The parser is the grammar written out by hand: any other rule text has its own.
  if (engine.LexNode() != LexicalRuleLines() || engine.GramNode() != GrammarRuleLines() ||
      !engine.LexicalTree() || !engine.GrammarTree())
    return nullptr;
  // Every token is cut by one of the rules before "*Stop", its number being its kind.
  const std::vector<TRuleNode*>& lexical = engine.LexicalTree()->TopLevel();
  for (size_t t = 0; t <= std::size(kTokenRules); ++t) {
    const std::string_view name = t < std::size(kTokenRules) ? kTokenRules[t] : "*Stop";
    if (t >= lexical.size() || lexical[t]->name != name || lexical[t]->number != t) return nullptr;
  }
  TBinder b(*engine.GrammarTree());
  TRules r{};
  r.program = b.Rule("Program");
  r.programGroup = b.Group(r.program, 1);
  r.extends = b.Rule("Extends");
  r.comment = b.Rule("Comment");
  r.exprS = b.Rule("ExprS");
  r.expr = b.Rule("Expr");
  r.exprGroup = b.Group(r.expr, 0);
  r.rval = b.Rule("RVal");
  r.rvalGroup = b.Group(r.rval, 1);
  r.orEx = b.Rule("OrEx");
  r.orExGroup = b.Group(r.orEx, 1);
  r.andEx = b.Rule("AndEx");
  r.andExGroup = b.Group(r.andEx, 1);
  r.isEx = b.Rule("IsEx");
  r.isExGroup = b.Group(r.isEx, 1);
  r.compEx = b.Rule("CompEx");
  r.compExGroup = b.Group(r.compEx, 1);
  r.asEx = b.Rule("ASEx");
  r.asExGroup = b.Group(r.asEx, 1);
  r.mdEx = b.Rule("MDEx");
  r.mdExGroup = b.Group(r.mdEx, 0);
  r.incEx = b.Rule("IncEx");
  r.incExGroup = b.Group(r.incEx, 1);
  r.newObj = b.Rule("NewObj");
  r.par = b.Rule("Par");
  r.konst = b.Rule("Const");
  r.lval = b.Rule("LVal");
  r.lvalGroup = b.Group(r.lval, 1);
  r.lvalE = b.Rule("LValE");
  r.lvalEGroup = b.Group(r.lvalE, 1);
  r.resourceVal = b.Rule("ResourceVal");
  r.resourceValGroup = b.Group(r.resourceVal, 1);
  r.argList = b.Rule("ArgList");
  r.argListGroup = b.Group(r.argList, 1);
  r.block = b.Rule("Block");
  r.blockGroup = b.Group(r.block, 1);
  r.forin = b.Rule("Forin");
  r.whileRule = b.Rule("While");
  r.forRule = b.Rule("For");
  r.breakRule = b.Rule("Break");
  r.ifRule = b.Rule("If");
  r.ifGroup = b.Group(r.ifRule, 5);
  r.returnRule = b.Rule("Return");
  r.returnGroup = b.Group(r.returnRule, 1);
  r.funcDecl = b.Rule("FuncDecl");
  r.nativeDecl = b.Rule("NativeDecl");
  r.vargList = b.Rule("VArgList");
  r.vargListGroup = b.Group(r.vargList, 1);
  r.varBlock = b.Rule("VarBlock");
  r.varDeclGroup = b.Group(r.varBlock, 1);
  r.sentenceGroup = b.Group(r.varBlock, 2);
  r.varDecl = b.Rule("VarDecl");
  const TRuleNode* levelRules[kLevels][2] = {{r.rval, r.rvalGroup},   {r.orEx, r.orExGroup},
                                             {r.andEx, r.andExGroup}, {r.isEx, r.isExGroup},
                                             {r.compEx, r.compExGroup}, {r.asEx, r.asExGroup}};
  uint64_t inner = 0;
  r.innerOps[kLevels] = 0;
  for (int k = kLevels - 1; k >= 0; --k) {
    r.levels[k] = {levelRules[k][0], levelRules[k][1], kLevelOps[k]};
    inner |= kLevelOps[k];
    r.innerOps[k] = inner;
  }
  if (!b.ok) return nullptr;
  return std::make_unique<TLanguageParser>(r);
}

} // namespace brova
