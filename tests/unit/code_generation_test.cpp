// Code generation: the instructions each construct compiles to, the symbol table and
// position marks, fusion of finished blocks, and every compile error text with its position.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/code_verifier.h"
#include "compiler/source_position.h"
#include "compiler_support.h"
#include "runtime/global_value.h"

namespace brova {
namespace {

using testing::CompileErrorLog;
using testing::Listing;
using testing::Method;

class CodeGeneration : public testing::KernelTest {};

// The body's code as generated, without the closing "Push float 0; Halt".
std::string BodyListing(const TRTTI* cls) {
  // Listing joins instructions with "; ", so the tail and its two-character separator are cut off
  // together.
  std::string text = Listing(*cls->body);
  const std::string tail = "Push float 0; Halt";
  // Guards the subtraction below, which would wrap around for a listing shorter than the tail.
  EXPECT_GE(text.size(), tail.size());
  // A body that holds only the tail has no separator before it, so it is compared whole.
  if (text == tail) return "";
  return text.substr(0, text.size() - tail.size() - 2);
}

TEST_F(CodeGeneration, StatementAndExpressionShapes) {
  struct Case {
    const char* source;
    const char* code; // the class body's code before "Push float 0; Halt"
  };
  // Jump offsets count from the jump's own opcode, with PushThis and Deref taking 4 bytes and
  // SMemberValPtr, JumpZero and Jump 8. In "while (c) { break; }" the JumpZero at 16 and the
  // break's Jump at 24 both land on 40, the end, and the Jump at 32 goes back to 0. Both Jump_Or
  // operands in "a || b || c" reach the Pop at 64 (16+48, 40+24). "x = 1; X = 2;" writes field 0
  // twice, so field names match regardless of case, and a break outside any loop emits nothing.
  const Case cases[] = {
      {"", ""},
      {"x = 1;", "PushThis; SMemberValPtr 0; Push int 1; Subst; Pop"},
      {"x = 1; X = 2;",
       "PushThis; SMemberValPtr 0; Push int 1; Subst; Pop; PushThis; SMemberValPtr 0; Push int 2; "
       "Subst; Pop"},
      {"x += 2; x -= 3;",
       "PushThis; SMemberValPtr 0; Push int 2; AddSubst; Pop; PushThis; SMemberValPtr 0; "
       "Push int 3; SubSubst; Pop"},
      {"$score = 0; y = $score;",
       "Push ref; Push int 0; Subst; Pop; PushThis; SMemberValPtr 0; Push ref; Deref; Subst; Pop"},
      {"a.b.c = 5;",
       "PushThis; SMemberValPtr 0; Deref; DMemberValPtr b; Deref; DMemberValPtr c; Push int 5; "
       "Subst; Pop"},
      {"y = Object;", "PushThis; SMemberValPtr 0; PushThis; SMemberValPtr 1; Deref; Subst; Pop"},
      {"y = this.x;", "PushThis; SMemberValPtr 0; PushThis; SMemberValPtr 1; Deref; Subst; Pop"},
      {"x = null; y = 1.5; z = \"a\\tb\";",
       "PushThis; SMemberValPtr 0; Push kind0; Subst; Pop; PushThis; SMemberValPtr 1; "
       "Push float 1.5; Subst; Pop; PushThis; SMemberValPtr 2; PushString \"a\tb\"; Subst; Pop"},
      {"a - b * c;",
       "PushThis; SMemberValPtr 0; Deref; PushThis; SMemberValPtr 1; Deref; PushThis; "
       "SMemberValPtr 2; Deref; Mul; Sub; Pop"},
      {"a == b < c;",
       "PushThis; SMemberValPtr 0; Deref; PushThis; SMemberValPtr 1; Deref; EQ; PushThis; "
       "SMemberValPtr 2; Deref; LT; Pop"},
      {"a != 1; a >= 2; a <= 3; a > 4; a / 5; a % 6;",
       "PushThis; SMemberValPtr 0; Deref; Push int 1; NEQ; Pop; PushThis; SMemberValPtr 0; Deref; "
       "Push int 2; GTE; Pop; PushThis; SMemberValPtr 0; Deref; Push int 3; LTE; Pop; PushThis; "
       "SMemberValPtr 0; Deref; Push int 4; GT; Pop; PushThis; SMemberValPtr 0; Deref; "
       "Push int 5; Div; Pop; PushThis; SMemberValPtr 0; Deref; Push int 6; Mod; Pop"},
      {"a || b || c;",
       "PushThis; SMemberValPtr 0; Deref; Jump_Or 48; PushThis; SMemberValPtr 1; Deref; "
       "Jump_Or 24; PushThis; SMemberValPtr 2; Deref; Pop"},
      {"a && b;",
       "PushThis; SMemberValPtr 0; Deref; Jump_And 24; PushThis; SMemberValPtr 1; Deref; Pop"},
      {"-a; !b;",
       "PushThis; SMemberValPtr 0; Deref; Neg; Pop; PushThis; SMemberValPtr 1; Deref; Not; Pop"},
      {"x++; x--;",
       "PushThis; SMemberValPtr 0; Push int 1; AddSubst; Pop; PushThis; SMemberValPtr 0; "
       "Push int 1; SubSubst; Pop"},
      {"a = (b = 1);",
       "PushThis; SMemberValPtr 0; PushThis; SMemberValPtr 1; Push int 1; Subst; Subst; Pop"},
      {"x is Object;", "PushThis; SMemberValPtr 0; Deref; Is Object; Pop"},
      {"x = new Object();",
       "PushThis; SMemberValPtr 0; Push float 0; Constructor Object/0; Subst; Pop"},
      {"print(1, \"s\");", "PushThis; Push int 1; PushString \"s\"; NativeCall print/2; Pop"},
      {"a.f(1).g();", "PushThis; SMemberValPtr 0; Deref; Push int 1; DCall f/1; DCall g/0; Pop"},
      {"describe(); this.describe();", "PushThis; SCall 3/0; Pop; PushThis; SCall 3/0; Pop"},
      {"while (c) { break; }", "PushThis; SMemberValPtr 0; Deref; JumpZero 24; Jump 16; Jump -32"},
      {"for (i = 0; i < 2; i++) x;",
       "PushThis; SMemberValPtr 0; Push int 0; Subst; Pop; PushThis; SMemberValPtr 0; Deref; "
       "Push int 2; LT; JumpZero 68; PushThis; SMemberValPtr 1; Deref; Pop; PushThis; "
       "SMemberValPtr 0; Push int 1; AddSubst; Pop; Jump -92"},
      {"for (e in a) break;",
       "PushThis; SMemberValPtr 0; PushThis; SMemberValPtr 1; Deref; InitForIn; DoForIn 24; "
       "Jump 16; Jump -16; ClearForIn"},
      {"if (c) a;",
       "PushThis; SMemberValPtr 0; Deref; JumpZero 36; PushThis; SMemberValPtr 1; Deref; Pop; "
       "Jump 8"},
      {"if (c) a; else b;",
       "PushThis; SMemberValPtr 0; Deref; JumpZero 36; PushThis; SMemberValPtr 1; Deref; Pop; "
       "Jump 28; PushThis; SMemberValPtr 2; Deref; Pop"},
      {"break; { x; /* c */ } // end", "PushThis; SMemberValPtr 0; Deref; Pop"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Each source is compiled as its own class S0, S1 and so on, so no two cases share a class
    // record.
    TRTTI* cls = Compile(std::string("extends Object;\n") + c.source, "S" + std::to_string(n++));
    ASSERT_TRUE(cls);
    // In the for case Push int takes 12 bytes, so the condition starts at 32; the JumpZero at 64
    // goes to 132, the end, and the Jump at 124 goes back 92 to 32. An if without else still ends
    // its branch with Jump 8, which lands on the very next instruction.
    EXPECT_EQ(BodyListing(cls), c.code);
    EXPECT_TRUE(CheckLinkedCode(*cls->body)) << "the verifier accepts generated code";
  }
}

// The method of the example: arguments and locals by position, one position mark at the
// start, and after fusion the pointer-then-dereference pairs as single instructions.
TEST_F(CodeGeneration, MethodCodeFusedAndRecorded) {
  const std::string source = "function f(a) { var b; b = a + 1; return b; }";
  TRTTI* cls = Compile(source);
  ASSERT_TRUE(cls);
  TNormalFunction* f = Method(cls, "f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->paramNames, std::vector<std::string>{"a"});
  EXPECT_EQ(f->localNames, std::vector<std::string>{"b"});
  // Without fusion the Deref pairs stay apart, and after the explicit return a fall-through
  // "PushThis; Ret" still ends the method.
  EXPECT_EQ(Listing(*f->code),
            "LocalValPtr 0; ArgValPtr 0; Deref; Push int 1; Add; Subst; Pop; LocalValPtr 0; "
            "Deref; Ret; PushThis; Ret; Halt");
  // With false the fused words are listed: "ArgValPtr 0; Deref" and the second "LocalValPtr 0;
  // Deref" become single instructions, while the first LocalValPtr stays because Subst, not Deref,
  // follows it.
  EXPECT_EQ(Listing(*f->code, false),
            "LocalValPtr 0; ArgValPtr_Deref 0; Push int 1; Add; Subst; Pop; LocalValPtr_Deref 0; "
            "Ret; PushThis; Ret; Halt");
  ASSERT_EQ(f->code->symbols.MarkCount(), 1u);
  // The single mark sits at code offset 0 and holds, as text, the source index of the ';' that
  // ends "b = a + 1", which is one past the index of the "1".
  EXPECT_EQ(f->code->symbols.Mark(0).position, std::to_string(source.find("1;") + 1));
  EXPECT_EQ(f->code->symbols.Mark(0).offset, 0);
  EXPECT_TRUE(CheckLinkedCode(*f->code));
  EXPECT_TRUE(f->code->Runnable());

  // Field and global reads fuse too; a class without statements still gets its body.
  TRTTI* reads = Compile("$g = 1; x = y + $g;", "Reads");
  ASSERT_TRUE(reads);
  // Three-instruction runs fuse as well: the assigned field x keeps PushThis_SMemberValPtr because
  // no Deref follows it, while the read of y becomes PushThis_SMemberValPtr_Deref.
  EXPECT_EQ(
      Listing(*reads->body, false),
      "Push ref; Push int 1; Subst; Pop; PushThis_SMemberValPtr 0; PushThis_SMemberValPtr_Deref 1; "
      "Push_Deref ref; Add; Subst; Pop; Push float 0; Halt");
  // A class with no source at all still gets a body that pushes float 0 and halts.
  EXPECT_EQ(Listing(*Compile("", "Empty")->body), "Push float 0; Halt");
}

TEST_F(CodeGeneration, SymbolTableNamesWhatRelinkingRewrites) {
  TRTTI* cls = Compile("extends Object;\n"
                       "function f(v) { x = $g; v.m(x); describe(); print(1); "
                       "return new Object() is Object; }\n"
                       "constructor T() { super(); super.describe(); }");
  ASSERT_TRUE(cls);
  std::vector<std::string> lines;
  Method(cls, "f")->code->symbols.WriteListing(lines);
  // Each addr is the byte offset of the named instruction in f's code: PushThis fills 0 to 4, so
  // the write to x is at 4 and the push of $g is at 12.
  const std::string expected[] = {
      "op=Op_SMemberValPtr ,addr=4 ,info=x",
      "op=Op_Push ,addr=12 ,info=$g",
      "op=Op_SMemberValPtr ,addr=52 ,info=x",
      "op=Op_DCall ,addr=64 ,info=m",
      "op=Op_SCall ,addr=88 ,info=describe",
      "op=Op_Push ,addr=108 ,info=",
      "op=Op_Push ,addr=136 ,info=",
      "op=Op_NativeCall ,addr=120 ,info=print",
      "op=Op_Constructor ,addr=148 ,info=classes.lang.Object",
      "op=Op_Is ,addr=160 ,info=classes.lang.Object",
  };
  // Both sides are sorted, so only the set of entries is checked, not the order in which
  // WriteListing emits them.
  std::vector<std::string> sorted(lines);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);

  TNormalFunction* ctor = Method(cls, "T");
  ASSERT_TRUE(ctor);
  EXPECT_EQ(ctor->kind, FunctionKind::Constructor);
  // super() becomes a SuperCall of Object's constructor, and the constructor ends with "PushThis;
  // Ret" although it has no return.
  EXPECT_EQ(Listing(*ctor->code),
            "PushThis; SuperCall Object/0; Pop; PushThis; SuperCall describe/0; Pop; PushThis; "
            "Ret; Halt");
  lines.clear();
  ctor->code->symbols.WriteListing(lines);
  // The table records the super constructor call under the name "constructor", not the class name.
  EXPECT_EQ(lines, (std::vector<std::string>{"op=Op_SuperCall ,addr=4 ,info=constructor",
                                             "op=Op_SuperCall ,addr=24 ,info=describe"}));
}

TEST_F(CodeGeneration, MethodsAndFields) {
  TRTTI* base = Compile("extends Object;\n"
                        "function f(a, b) { return a; }\n"
                        "function g() { return f(1, 2); }\n"
                        "native n;\n"
                        "function h() { n(); k = 1; }",
                        "Base");
  ASSERT_TRUE(base);
  // g calls f by slot index, so the index is read back rather than fixed in the test.
  int32_t fIndex = MethodIndexByName(base, "f");
  EXPECT_EQ(Listing(*Method(base, "g")->code), "PushThis; Push int 1; Push int 2; SCall " +
                                                   std::to_string(fIndex) +
                                                   "/2; Ret; PushThis; Ret; Halt");
  TFunction* n = MethodByName(base, "n");
  ASSERT_TRUE(n && n->IsNative());
  EXPECT_EQ(n->owner, base);

  // An override keeps the inherited index; a new function is appended; fields of the
  // superclass keep their indexes.
  TRTTI* sub = Compile("extends usr.Base;\n"
                       "function f(a, b) { return b; }\n"
                       "function z() { return f(3, 4) + k + w; }",
                       "Sub");
  ASSERT_TRUE(sub);
  // The override keeps the inherited slot and is owned by sub, so the same SCall index now reaches
  // the new body.
  EXPECT_EQ(MethodIndexByName(sub, "f"), fIndex);
  EXPECT_EQ(MethodByIndex(sub, fIndex)->owner, sub);
  // Only z is added to the table.
  EXPECT_EQ(sub->methods.size(), base->methods.size() + 1);
  // k, made a field by the assignment in Base's h, is field 0; w, first used here, is appended at
  // field 1.
  EXPECT_EQ(Listing(*Method(sub, "z")->code),
            "PushThis; Push int 3; Push int 4; SCall " + std::to_string(fIndex) +
                "/2; PushThis; SMemberValPtr 0; Deref; Add; PushThis; SMemberValPtr 1; Deref; Add; "
                "Ret; PushThis; Ret; Halt");
  EXPECT_EQ(SymbolName(sub->fieldNames[0].sym), "k");
}

// One name in three roles is three functions, each compiled from its own body; a name
// declared twice in one role is one function with the last body.
TEST_F(CodeGeneration, EachRoleOfANameGetsItsOwnBody) {
  TRTTI* cls = Compile("extends Object;\n"
                       "destructor Roles() { return 3; }\n"
                       "function Roles() { return 1; }\n"
                       "constructor Roles() { return 2; }\n"
                       "function f() { return 4; }\n"
                       "function f() { return 5; }",
                       "Roles");
  ASSERT_TRUE(cls);
  std::vector<std::string> bodies;
  int fs = 0;
  // Only methods owned by cls are walked, which skips those inherited from Object.
  for (const TFunction* fn : cls->methods) {
    if (fn->owner != cls) continue;
    const auto* normal = static_cast<const TNormalFunction*>(fn);
    if (fn->GetName() == "Roles") bodies.push_back(Listing(*normal->code));
    if (fn->GetName() == "f") {
      ++fs;
      EXPECT_EQ(Listing(*normal->code), "Push int 5; Ret; PushThis; Ret; Halt");
    }
  }
  // The two declarations of f leave a single method with the second body, which returns 5.
  EXPECT_EQ(fs, 1);
  ASSERT_TRUE(DestructorOf(cls) && ConstructorOf(cls));
  EXPECT_EQ(Listing(*static_cast<TNormalFunction*>(DestructorOf(cls))->code),
            "Push int 3; Ret; PushThis; Ret; Halt");
  EXPECT_EQ(Listing(*static_cast<TNormalFunction*>(ConstructorOf(cls))->code),
            "Push int 2; Ret; PushThis; Ret; Halt");
  // A destructor, a normal function and a constructor all named Roles make three bodies, one
  // returning each of 3, 1 and 2.
  EXPECT_EQ(bodies.size(), 3u);
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), "Push int 1; Ret; PushThis; Ret; Halt"),
            bodies.end());
}

TEST_F(CodeGeneration, NativeDeclarationsGetAPlaceholderBody) {
  TRTTI* cls =
      Compile("extends Object; native missing; function go() { return missing(); }", "Native");
  ASSERT_TRUE(cls);
  testing::MessageLog log;
  // Calling the declared but unbound native runs its placeholder, which shows the not-implemented
  // message.
  EXPECT_EQ(EvalSnippet("$_1 = new usr.Native(); $_1.go();"), 2);
  EXPECT_EQ(log.shown, std::vector<std::string>{"native Method is not implemented."});
}

TEST_F(CodeGeneration, AClassWaitsForItsSuperclass) {
  TRTTI* later = AddClass("Later", "extends classes.lang.Object;");
  // Marking Later uncompiled makes it a superclass that is not ready yet.
  later->compiled = false;
  TRTTI* cls = static_cast<TRTTI*>(attachResource("usr.Waiting", std::make_unique<TRTTI>()));
  CompileErrorLog errors;
  // Compiling against that superclass returns 0 and reports nothing, but leaves the class neither
  // compiled nor failed, with its superclass already linked.
  EXPECT_EQ(CompileClass(*cls, "extends usr.Later; x = 1;", true), 0);
  EXPECT_FALSE(cls->compiled);
  EXPECT_FALSE(cls->compileFailed);
  EXPECT_EQ(cls->superClass, later);
  EXPECT_TRUE(errors.entries.empty());

  // Without an extends clause a class has no superclass, unless the caller gives one.
  TRTTI* plain = Compile("x = 1;", "Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->superClass, nullptr);
  auto* given = static_cast<TRTTI*>(attachResource("usr.Given", std::make_unique<TRTTI>()));
  // The fourth argument supplies the superclass when the source has no extends clause.
  EXPECT_EQ(CompileClass(*given, "print(describe());", true, {"classes.lang.Object"}), 0);
  EXPECT_EQ(given->superClass, object_);
  EXPECT_EQ(BodyListing(given), "PushThis; PushThis; SCall " +
                                    std::to_string(MethodIndexByName(object_, "describe")) +
                                    "/0; NativeCall print/1; Pop");
  // Running the body calls Object's describe through the SCall index and prints its result.
  EXPECT_EQ(RunClassBody(*given), 0);
  EXPECT_EQ(testing::Printed(), std::vector<std::string>{"object"});
}

TEST_F(CodeGeneration, CompileErrorsAndTheirPositions) {
  struct Case {
    std::string source;
    std::string message; // after "E:"
    std::string at;      // the source from the reported position on
  };
  // The integer cases show the bound: 2147483647 is accepted, but 2147483648, one more, is
  // reported at its own first digit.
  const Case cases[] = {
      {"extends Nowhere;", "Nowhere is undefined.", "extends Nowhere;"},
      {"x = 1;\ny = new Nowhere();", "Nowhere is not defined.", ";"},
      {"y = new classes.lang();", "classes.lang(TResourceList) is not a Class.", ";"},
      {"y = new $g();", "$g(TGlobalValue) is not a Class.", ";"},
      {"y = x is usrglobal;", "\" \"\"is\"\" Operator must be followed by Class.\"", ";"},
      {"f() = 1;", "Left side of assertion cannot be a method invocation.", ";"},
      {"x.f()++;", "Left side of assertion cannot be a method invocation.", ";"},
      {"nothing(1);", "Methodnothing is undefined.", ";"},
      {"extends Object; function g() { super.nothing(); }", "Method super.nothing is undefined.",
       "; }"},
      {"extends Object; function g() { super.print(); }",
       "Method super.print is native method. Cannot invoke.", "; }"},
      {"extends Object; y = super.x;",
       "super.x\": \"\"super\"\" must be followed by Method invocation.\"", ";"},
      {"function g() { super(); }", "Method super.constructor is undefined.", "; }"},
      {"x = 1;\ny = 2147483648;", "'2147483648' is not a valid integer value", "2147483648;"},
      {"x = 2147483647;\ny = 99999999999999999999999999999999999999999.0;",
       "'99999999999999999999999999999999999999999.0' is not a valid floating point value",
       "99999999999999999999999999999999999999999.0;"},
      {"x = 1;\ny = (1;", "Syntax Error", "1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Each case attaches a fresh usr.E and detaches it at the end, so no case sees the record of
    // the one before.
    auto* cls = static_cast<TRTTI*>(attachResource("usr.E", std::make_unique<TRTTI>()));
    CompileErrorLog errors;
    // 1 means compilation failed, and exactly one error is logged.
    EXPECT_EQ(CompileClass(*cls, c.source, true), 1);
    EXPECT_TRUE(cls->compileFailed);
    EXPECT_FALSE(cls->compiled);
    ASSERT_EQ(errors.entries.size(), 1u);
    const auto& e = errors.entries[0];
    // Every message except the syntax error carries an "E:" prefix.
    EXPECT_EQ(e.message, c.message == "Syntax Error" ? c.message : "E:" + c.message);
    ASSERT_GE(e.position, 0);
    // substr throws past the end of the string, so the bounds are asserted first.
    ASSERT_LE(static_cast<size_t>(e.position), c.source.size());
    // The position is checked through the text from it to the end; for "x = 1;\ny = new
    // Nowhere();" this is the final ';'.
    EXPECT_EQ(c.source.substr(static_cast<size_t>(e.position)), c.at);
    detachResource("usr.E");
  }

  // With reporting off nothing is shown, and the class is still marked failed.
  auto* quiet = static_cast<TRTTI*>(attachResource("usr.Q", std::make_unique<TRTTI>()));
  CompileErrorLog errors;
  EXPECT_EQ(CompileClass(*quiet, "nothing();", false), 1);
  EXPECT_TRUE(quiet->compileFailed);
  EXPECT_TRUE(errors.entries.empty());
  // The player's display shows the message alone.
  SetCompileErrorDisplay({});
  testing::MessageLog shown;
  // Only the message text reaches the shown list, with no "E:" prefix and no position.
  EXPECT_EQ(CompileClass(*quiet, "x = (;", true), 1);
  EXPECT_EQ(shown.shown, std::vector<std::string>{"Syntax Error"});
}

// Nesting as deep as the parser accepts compiles without exhausting the host stack; deeper
// nesting is a syntax error.
TEST_F(CodeGeneration, DeepNestingStaysWithinTheDepthBound) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each source fits the bound: 150 nested parentheses, 300 nested blocks, 300 nested ifs, a chain
  // of 5000 additions and a path of 3000 member steps.
  const std::string fits[] = {
      "x = " + repeat("(", 150) + "1" + repeat(")", 150) + ";",
      repeat("{", 300) + "x;" + repeat("}", 300),
      repeat("if (x) ", 300) + "x;",
      "x = 1" + repeat(" + 1", 5000) + ";",
      "x = a" + repeat(".b", 3000) + ";",
  };
  int n = 0;
  for (const std::string& source : fits) {
    SCOPED_TRACE(n);
    TRTTI* cls = Compile(source, "Deep" + std::to_string(n++));
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->body->Runnable());
  }
  CompileErrorLog errors;
  auto* cls = static_cast<TRTTI*>(attachResource("usr.TooDeep", std::make_unique<TRTTI>()));
  // 5000 nested blocks go past the bound and produce a single syntax error.
  EXPECT_EQ(CompileClass(*cls, repeat("{", 5000) + repeat("}", 5000), true), 1);
  ASSERT_EQ(errors.entries.size(), 1u);
  EXPECT_EQ(errors.entries[0].message, "Syntax Error");
}

TEST_F(CodeGeneration, SourcePositionOfAnAddress) {
  // The lines end in "\r\n", and the expected positions below count both characters.
  const std::string source = "extends Object;\r\nfunction f() {\r\n  x = 1;\r\n  print(x);\r\n}";
  TRTTI* cls = Compile(source, "Where");
  ASSERT_TRUE(cls);
  const TCompiledInfo& code = *Method(cls, "f")->code;
  // first is the index of the ';' after "x = 1", and second is the index of the ';' after
  // "print(x)".
  size_t first = source.find("1;") + 1, second = source.find(";", first + 1);
  // The very start of the code maps to "none", one word in maps to the first statement, and the
  // end of the code maps to the last statement.
  EXPECT_EQ(SourcePositionOf(code, code.code), "none");
  EXPECT_EQ(SourcePositionOf(code, code.code + 4), "usr.Where," + std::to_string(first));
  EXPECT_EQ(SourcePositionOf(code, code.code + code.size), "usr.Where," + std::to_string(second));
}

} // namespace
} // namespace brova
