/*
 * Supplies the script language to the grammar engine. It holds the lexical and grammar rule texts
 * in the engine's indented notation, plus a table mapping grammar rule names to the node classes
 * their parsed nodes take. InstallLanguage hands these to an engine together with an unbounded
 * repeat limit and the language's predictive parser maker. LanguageEngine builds one such engine
 * on first use and returns it on every later call. Each rule text is split into lines once and
 * cached in a function-local static.
 */
#include "compiler/language.h"

#include <memory>
#include <string_view>

#include "compiler/language_parser.h"
#include "compiler/syntax_tree.h"

namespace brova {

namespace {

// The lexical rules. Keywords stand before SYMBOL so that they win at equal length; the
// rules after "*Stop" make no tokens of their own and serve only as references.
constexpr std::string_view kLexicalRules = R"rules(
Lexical
 'while
 'break
 'if
 'is
 'in
 'else
 'null
 'for
 'fork
 'function
 'constructor
 'destructor
 'extends
 'native
 'new
 'return
 'var
 '++
 '--
 '+=
 '-=
 '*=
 '/=
 '%=
 '!=
 '==
 '>=
 '<=
 '||
 '&&
 '>
 '<
 ';
 '=
 '|
 '&
 '+
 '-
 '*
 '/
 '%
 '!
 '(
 ')
 '.
 ',
 '{
 '}
 COMM
  |
   com1
    '//
    {}
     -
      $20
      $ff
   com2
    '/*
    {}
     |
      -
       $01
       $29
      -
       $2b
       $ff
      nonend
       '*
       |
        -
         $01
         $2e
        -
         $30
         $ff
    '*/
 NUM
  [}
   Digit
  []
   '.
   [}
    Digit
 STRING
  '"
  {}
   |
    kanji
     -
      $80
      $ff
     -
      $01
      $ff
    -
     $20
     $21
    -
     $23
     $5b
    -
     $5d
     $ff
    esc
     $5c
     -
      $20
      $ff
  '"
 SYMBOL
  |
   Alpha
   Kanji
   '$
  {}
   |
    Digit
    Alpha
    Kanji
 *Stop
 -Digit
  '0
  '9
 |Alpha
  '_
  -
   'a
   'z
  -
   'A
   'Z
 Kanji
  |
   -
    $80
    $9f
   -
    $e0
    $ff
  -
   $01
   $ff
@
)rules";

// Quoted items name tokens cut by the lexical rules: keyword and operator texts, or token rules
// such as 'SYMBOL and 'NUM. Each such name must match a lexical rule.
constexpr std::string_view kGrammarRules = R"rules(
Grammar
 Program
  Extends
  {}
   |
    FuncDecl
    NativeDecl
    Comment
    Sentence
 |Sentence
  Block
  While
  For
  If
  Return
  ExprS
  Forin
  Comment
  Break
 Comment
  'COMM
 []Extends
  'extends
  ResourceVal
  ';
 ExprS
  Expr
  ';
 Expr
  []
   LVal
   |
    '=
    '+=
    '-=
  RVal
 RVal
  OrEx
  {}
   '||
   OrEx
 OrEx
  AndEx
  {}
   '&&
   AndEx
 AndEx
  IsEx
  {}
   |
    '!=
    '==
    '>=
    '<=
    '>
    '<
   IsEx
 IsEx
  CompEx
  []
   'is
   ResourceVal
 CompEx
  ASEx
  {}
   |
    '+
    '-
   ASEx
 ASEx
  MDEx
  {}
   |
    '*
    '/
    '%
   MDEx
 MDEx
  []
   |
    '-
    '!
  Una
 |Una
  IncEx
  Const
  Par
  NewObj
 IncEx
  LVal
  []
   |
    '++
    '--
 NewObj
  'new
  ResourceVal
  '(
  ArgList
  ')
 Par
  '(
  Expr
  ')
 Const
  |
   'null
   'NUM
   'STRING
 LVal
  LValE
  {}
   '.
   LValE
 LValE
  |
   'SYMBOL
   'constructor
  []
   '(
   ArgList
   ')
 ResourceVal
  'SYMBOL
  {}
   '.
   'SYMBOL
 []ArgList
  Expr
  {}
   ',
   Expr
 Block
  '{
  {}
   Sentence
  '}
 Forin
  'for
  '(
  LVal
  'in
  Expr
  ')
  Sentence
 While
  'while
  '(
  Expr
  ')
  Sentence
 For
  'for
  '(
  Expr
  ';
  Expr
  ';
  Expr
  ')
  Sentence
 Break
  'break
  ';
 If
  'if
  '(
  Expr
  ')
  Sentence
  []
   'else
   Sentence
 Return
  'return
  []
   Expr
  ';
 FuncDecl
  |
   'function
   'constructor
   'destructor
  'SYMBOL
  '(
  VArgList
  ')
  VarBlock
 NativeDecl
  'native
  'SYMBOL
  ';
 []VArgList
  'SYMBOL
  {}
   ',
   'SYMBOL
 VarBlock
  '{
  {}
   VarDecl
  {}
   Sentence
  '}
 VarDecl
  'var
  VArgList
  ';
@
)rules";

// A function template that captures nothing yields a plain function pointer, so the table below
// can be constexpr.
template <class T> std::unique_ptr<TResultList> Prototype() { return std::make_unique<T>(); }

// Pairs a grammar rule name with the factory for the prototype node that rule's nodes copy their
// class from.
struct TNodeClass {
  std::string_view rule;
  std::unique_ptr<TResultList> (*make)();
};

// Searched linearly by rule name for each grammar line. The Comment rule gets the plain TResList
// class.
constexpr TNodeClass kNodeClasses[] = {
    {"Program", Prototype<G_Program>},
    {"Extends", Prototype<G_Extends>},
    {"Sentence", Prototype<G_Sentence>},
    {"ExprS", Prototype<G_ExprS>},
    {"Expr", Prototype<G_Expr>},
    {"RVal", Prototype<G_RVal>},
    {"OrEx", Prototype<G_OrEx>},
    {"AndEx", Prototype<G_AndEx>},
    {"CompEx", Prototype<G_CompEx>},
    {"IsEx", Prototype<G_IsEx>},
    {"ASEx", Prototype<G_ASEx>},
    {"IncEx", Prototype<G_IncEx>},
    {"MDEx", Prototype<G_MDEx>},
    {"Una", Prototype<G_Una>},
    {"Par", Prototype<G_Par>},
    {"Const", Prototype<G_Const>},
    {"This", Prototype<G_This>},
    {"NewObj", Prototype<G_NewObj>},
    {"ResourceVal", Prototype<G_ResourceVal>},
    {"LVal", Prototype<G_LVal>},
    {"LValE", Prototype<G_LValE>},
    {"ArgList", Prototype<G_ArgList>},
    {"Block", Prototype<G_Block>},
    {"While", Prototype<G_While>},
    {"For", Prototype<G_For>},
    {"Forin", Prototype<G_Forin>},
    {"If", Prototype<G_If>},
    {"Break", Prototype<G_Break>},
    {"Return", Prototype<G_Return>},
    {"FuncDecl", Prototype<G_FuncDecl>},
    {"NativeDecl", Prototype<G_NativeDecl>},
    {"VArgList", Prototype<G_VArgList>},
    {"VarBlock", Prototype<G_VarBlock>},
    {"VarDecl", Prototype<G_VarDecl>},
    {"Comment", Prototype<TResList>},
};

} // namespace

const std::vector<std::string>& LexicalRuleLines() {
  // substr(1) drops the line feed right after the raw string's opening delimiter, so the first
  // line is the root name.
  static const std::vector<std::string> lines = SplitRuleLines(kLexicalRules.substr(1));
  return lines;
}

const std::vector<std::string>& GrammarRuleLines() {
  static const std::vector<std::string> lines = SplitRuleLines(kGrammarRules.substr(1));
  return lines;
}

void Yup1CreateList(PResListGetter getter) {
  for (const TNodeClass& c : kNodeClasses)
    if (c.rule == getter->name) {
      getter->prototype = c.make();
      return;
    }
  // Any name without an entry, including the empty name of a bare marker, gets a G_Err prototype.
  getter->prototype = Prototype<G_Err>();
}

void InstallLanguage(TYup& engine) {
  // A string literal of any length stays one, and a page's construction script of any number
  // of statements parses.
  engine.SetRepeatLimit(kUnboundedRepeat);
  // The line vectors are copied into the engine, where they take effect when its rules are built
  // on the first Lex.
  engine.SetLexNode(LexicalRuleLines());
  engine.SetGramNode(GrammarRuleLines());
  engine.OnCreateList = Yup1CreateList;
  engine.OnBuildParser = MakeLanguageParser;
}

TYup& LanguageEngine() {
  // A local subclass installs the language in its constructor, so the static is fully set up
  // before any caller sees it. Being a TYup, it also becomes Current() when constructed.
  struct TLanguageEngine : TYup {
    TLanguageEngine() { InstallLanguage(*this); }
  };
  // Constructed on the first call and only once, even if first calls are concurrent.
  static TLanguageEngine engine;
  return engine;
}

} // namespace brova
