// Class compilation with compiled-class files: naming, writing and loading with relinking,
// invalidation, the colliding-name guard, and files that are damaged or hostile.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/code_verifier.h"
#include "compiler_support.h"
#include "runtime/global_value.h"
#include "tools/errors.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using testing::CompileErrorLog;
using testing::NoteLog;
using testing::Printed;
using testing::ReadBytes;
using testing::Touch;
using testing::WriteBytes;

// Ship's source uses many kinds of name a class file must relink: a native declaration, a
// constructor and destructor of one name, a super call, fields, a global, a type test against a
// class path, a new object of another class and a native call. With n = 4 the loop sums 0+1+2+3 =
// 6, so the first line printed is "ship:6".
constexpr const char* kShip = R"(extends classes.lang.Object;
// A class that uses every kind of name the file must relink.
native className;

constructor Ship(n) {
  count = n;
  name = "ship";
}

destructor Ship() {
}

function describe() {
  return "ship of " + super.describe();
}

function report() {
  var i, s;
  s = 0;
  for (i = 0; i < count; i++) s += i;
  $shipTotal = s;
  print(name + ":" + $shipTotal);
  print(describe());
  print(this is classes.lang.Object);
  other = new classes.lang.Object();
  print(other.describe());
  className();
}
)";

// Each test adds classes, compiles them or loads them from files, then checks what snippets print.
// Reset, Prefix and Read let a test feed a class either captured file bytes or a file built by
// hand.
class ClassFile : public testing::KernelTest {
protected:
  // Runs the snippet and gives what it printed.
  std::vector<std::string> Run(const std::string& snippet) {
    // Printed() keeps collecting across runs, so it is cleared here so that only this snippet's
    // output is returned.
    Printed().clear();
    // A nonzero result fails the test and names the snippet, but the output is still returned for
    // the caller's own checks.
    EXPECT_EQ(EvalSnippet(snippet), 0) << snippet;
    return Printed();
  }

  // Leaves the class as the initialisation pass hands it to the compiler.
  static void Reset(TRTTI* cls) {
    // The superclass and the failure flag are cleared too, so the next compile or read starts from
    // an unlinked, unfailed class and must resolve the superclass itself.
    ResetClass(cls);
    cls->superClass = nullptr;
    cls->compileFailed = false;
  }

  // The first items of a file for the class, up to and including an empty superclass.
  static void Prefix(TClassFileWriter& w, const TRTTI& cls) {
    // The items follow the head a written file starts with: the format mark, the source path, the
    // source's fingerprint as stamp, nanoseconds and size, then the superclass name. The
    // hand-built cases append their sections after this.
    w.Int(kClassFileMark);
    w.String(cls.src);
    // The fingerprint is dereferenced without a check, so the class's source file must exist for
    // this prefix to be built.
    TSourceFingerprint f = *SourceFingerprint(cls.src);
    w.Int(static_cast<int32_t>(f.stamp));
    w.Int(static_cast<int32_t>(f.nanoseconds));
    w.Int(static_cast<int32_t>(f.size));
    w.String("");
  }

  // Returns false when the file is declined. It may throw EScriptError for a broken file, which
  // the damage tests catch.
  bool Read(TRTTI* cls, const std::string& bytes) {
    // Resetting first keeps a read from mixing into state left by an earlier compile or read of
    // the same class.
    Reset(cls);
    std::istringstream in(bytes);
    return ReadClassFile(*cls, in);
  }
  // A file built by hand, ended with its checksum as a written file is.
  bool ReadBuilt(TRTTI* cls, const TClassFileWriter& w) {
    // Without the seal a hand-built file has no checksum and is declined, as the last check of
    // CountsAndStringsAreCheckedAgainstTheFile shows. The section checks would then never be
    // reached.
    return Read(cls, SealedClassFile(w.Data()));
  }
};

TEST(ClassFileName, FollowsTheSourcePathRelativeToTheProgramFolder) {
  SetProgramFolder("/p/q");
  // The name is "c124_" plus the source path relative to the program folder, with separators,
  // spaces, '-' and '.' dropped and '_' and case kept. Each level above the program folder adds an
  // '@', so /p/other gives one and /x/y gives two. The last two cases collide.
  const std::pair<const char*, const char*> cases[] = {
      {"/p/q/Usr/classes/Ship.brova", "c124_UsrclassesShipbrova"},
      {"/p/q/usr/my ship-2.brova", "c124_usrmyship2brova"},
      {"/p/other/a_b.brova", "c124_@othera_bbrova"},
      {"/x/y.brova", "c124_@@xybrova"},
      {"/p/q/a/bc.brova", "c124_abcbrova"},
      {"/p/q/ab/c.brova", "c124_abcbrova"},
  };
  for (const auto& [source, name] : cases) EXPECT_EQ(ClassFileNameFor(source), name) << source;
  // Restoring the empty folder keeps later tests from resolving paths against /p/q.
  SetProgramFolder("");
}

TEST_F(ClassFile, WrittenAfterCompilingAndLoadedWithoutLexing) {
  // The kernel's classes were cached by the initialisation.
  EXPECT_TRUE(fs::exists(Cache() / "c124_kernelclassesObjectbrova"));
  // compiled is cleared so that CompileClassFromSource really compiles, and so writes
  // c124_usrShipbrova.
  TRTTI* ship = AddClass("Ship", kShip);
  ship->compiled = false;
  CompileClassFromSource(*ship);
  ASSERT_TRUE(ship->compiled);
  fs::path file = Cache() / "c124_usrShipbrova";
  ASSERT_TRUE(fs::exists(file));
  const std::string snippet = "$_1 = new usr.Ship(4); $_1.report();";
  // The lines are: the loop total, describe prefixed to the inherited one, 1 for the type test,
  // the new Object's own describe, and "Ship" from the native className call.
  const std::vector<std::string> expected = {"ship:6", "ship of object", "1", "object", "Ship"};
  EXPECT_EQ(Run(snippet), expected);

  // A text that would not even parse shows that nothing is lexed: the class comes whole
  // from its file, relinked against this run's ids.
  Reset(ship);
  NoteLog notes;
  // This text cannot parse, so a result of 0 with compiled set can only come from the cached file.
  EXPECT_EQ(CompileClass(*ship, "((( not a class", true), 0);
  EXPECT_TRUE(ship->compiled);
  // The "Compiling" note is logged even when the class loads from its file, while the invalid-file
  // note must not appear.
  EXPECT_TRUE(notes.Has("Compiling usr/Ship.brova"));
  EXPECT_FALSE(notes.Has("not a valid Class File"));
  EXPECT_EQ(Run(snippet), expected);
  EXPECT_TRUE(CheckLinkedCode(*ship->body));
  TNormalFunction* report = testing::Method(ship, "report");
  // Local and parameter names travel in the file and come back in declaration order.
  EXPECT_EQ(report->localNames, (std::vector<std::string>{"i", "s"}));
  EXPECT_EQ(testing::Method(ship, "Ship")->paramNames, std::vector<std::string>{"n"});
  // The table as compiling built it (own entries starred): the override in place, a native
  // declared again after the inherited one, constructor and destructor of one name both.
  std::vector<std::string> table;
  for (TFunction* fn : ship->methods)
    table.push_back(fn->GetName() + (fn->owner == ship ? "*" : ""));
  EXPECT_EQ(table, (std::vector<std::string>{"print", "className", "Object", "describe*",
                                             "className*", "Ship*", "Ship*", "report*"}));
  // Constructor and destructor share the name Ship, so these lookups must each find Ship's own
  // entry.
  EXPECT_EQ(ConstructorOf(ship)->owner, ship);
  EXPECT_EQ(DestructorOf(ship)->owner, ship);

  // Snippets have no source file and leave none behind.
  size_t files = 0;
  // Counting cache entries before and after a snippet shows that evaluating one writes no file.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Cache())) ++files;
  EvalSnippet("print(1);");
  size_t after = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Cache())) ++after;
  EXPECT_EQ(after, files);
}

// Field indexes of the file's code follow the field list of this run, which a changed
// superclass may have reordered.
TEST_F(ClassFile, RelinkedAgainstAReorderedFieldList) {
  // Base gets fields a and b from its method bodies. Derived adds c after them, so its first field
  // order is a, b, c.
  TRTTI* base = AddClass("Base", "extends classes.lang.Object;\n"
                                 "function setA(v) { a = v; }\n"
                                 "function setB(v) { b = v; }\n");
  TRTTI* derived = AddClass("Derived", "extends usr.Base;\n"
                                       "function fill() { a = 1; b = 2; c = 3; }\n"
                                       "function show() { print(a + \",\" + b + \",\" + c); }\n");
  ResourceRoot()->initialize();
  ASSERT_TRUE(derived->compiled);
  EXPECT_EQ(Run("$_1 = new usr.Derived(); $_1.fill(); $_1.setA(7); $_1.show();"),
            std::vector<std::string>{"7,2,3"});

  EvalSnippet("$_1 = null;"); // no instance may outlive a reset of its class

  fs::path baseSource = Home() / "usr" / "Base.brova";
  // The new Base assigns b and z before a, so Base's fields become b, z, a. Derived's cached file
  // still holds field references made for the old a, b, c order.
  WriteBytes(baseSource, "extends classes.lang.Object;\n"
                         "function setB(v) { b = v; z = 0; }\n"
                         "function extra() { return 0; }\n"
                         "function setA(v) { a = v; }\n");
  // The new stamp makes Base's file stale, so Base compiles from the new text.
  Touch(baseSource);
  Reset(derived);
  Reset(base);
  CompileClassFromSource(*base);
  ASSERT_TRUE(base->compiled);
  // Derived's own source is unchanged, so its file loads. Its field accesses must be relinked by
  // name to b, z, a, c; the output 7,2,3 and the slots read below confirm it.
  EXPECT_EQ(CompileClass(*derived, "((( never lexed", true), 0);
  ASSERT_TRUE(derived->compiled);
  std::vector<std::string> fields;
  for (const auto& f : derived->fieldNames) fields.push_back(SymbolName(f.sym));
  EXPECT_EQ(fields, (std::vector<std::string>{"b", "z", "a", "c"}));
  EXPECT_EQ(Run("$_1 = new usr.Derived(); $_1.fill(); $_1.setA(7); $_1.show();"),
            std::vector<std::string>{"7,2,3"});
  // Reading the instance back shows that the named slots a and c hold what was written, not a
  // neighbour's value.
  TfObject* obj = ObjectOf(*GlobalSlotInTree("$_1"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(ValueToText(*FieldSlotByName(obj, "a")), "7");
  EXPECT_EQ(ValueToText(*FieldSlotByName(obj, "c")), "3");
}

TEST_F(ClassFile, NewTimeStampCompilesFromSourceAgain) {
  TRTTI* ship = AddClass("Ship", kShip);
  ResourceRoot()->initialize();
  ASSERT_TRUE(ship->compiled);
  fs::path source = Home() / "usr" / "Ship.brova";
  // Only the stamp changes, not the text, yet that alone makes the cached file stale.
  Touch(source);
  Reset(ship);
  CompileErrorLog errors;
  // With the file declined, the unparsable text is compiled and yields exactly one error naming
  // the source path.
  EXPECT_EQ(CompileClass(*ship, "((( not a class", true), 1) << "a stale file is not loaded";
  ASSERT_EQ(errors.entries.size(), 1u);
  EXPECT_EQ(errors.entries[0].path, ship->src);
  // The message joins "Syntax Error" and the path with no separator.
  EXPECT_EQ(errors.entries[0].message, "Syntax Error" + ship->src);

  // Compiling the source again rewrites the file with the new stamp, which then loads.
  Reset(ship);
  // Compiling from source rewrites the file with the current stamp, so the next call can load it
  // despite the bad text.
  CompileClassFromSource(*ship);
  ASSERT_TRUE(ship->compiled);
  Reset(ship);
  EXPECT_EQ(CompileClass(*ship, "((( not a class", true), 0);
  EXPECT_TRUE(ship->compiled);
}

// An edit saved within the same second as the cached version still counts as an edit.
TEST_F(ClassFile, ASourceEditedWithoutANewTimeStampIsCompiledAgain) {
  fs::path source = Home() / "usr" / "Quick.brova";
  WriteBytes(source, "extends classes.lang.Object; function who() { print(\"old\"); }");
  // The source is registered as class node usr.Quick. The cast relies on class nodes being TRTTI.
  auto* cls = static_cast<TRTTI*>(newResourceNode(source.string(), "usr.Quick", TNodeKind::Class));
  ResourceRoot()->initialize();
  ASSERT_TRUE(cls->compiled);
  // The old stamp is put back after rewriting, so the stamps match. The text still changes length
  // ("old" against "newer"), so the recorded size no longer matches.
  auto stamp = fs::last_write_time(source);
  WriteBytes(source, "extends classes.lang.Object; function who() { print(\"newer\"); }");
  fs::last_write_time(source, stamp);
  Reset(cls);
  CompileClassFromSource(*cls);
  EXPECT_EQ(Run("$_1 = new usr.Quick(); $_1.who();"), (std::vector<std::string>{"newer"}));
}

// a/bc.brova and ab/c.brova share one file name; neither may load the other's code.
TEST_F(ClassFile, CollidingNamesNeverLoadEachOthersCode) {
  // Both paths flatten to abcbrova, so both classes map to one cache file.
  fs::path a = Home() / "a" / "bc.brova", b = Home() / "ab" / "c.brova";
  WriteBytes(a, "extends classes.lang.Object; function who() { print(\"A\"); }");
  WriteBytes(b, "extends classes.lang.Object; function who() { print(\"B\"); }");
  // The two texts also have equal lengths, so only the source path recorded in the file can tell
  // the classes apart.
  fs::last_write_time(b, fs::last_write_time(a)); // the time stamp does not tell them apart
  auto* ca = static_cast<TRTTI*>(newResourceNode(a.string(), "usr.CA", TNodeKind::Class));
  auto* cb = static_cast<TRTTI*>(newResourceNode(b.string(), "usr.CB", TNodeKind::Class));
  ASSERT_EQ(ClassFileName(*ca), ClassFileName(*cb));
  ResourceRoot()->initialize();
  EXPECT_EQ(Run("$_1 = new usr.CA(); $_1.who(); $_2 = new usr.CB(); $_2.who();"),
            (std::vector<std::string>{"A", "B"}));

  // The file now holds the class compiled last; the other compiles from its source.
  Reset(ca);
  CompileErrorLog errors;
  // The file holds CB, compiled last, so CA declines it and the bad text fails with one error.
  EXPECT_EQ(CompileClass(*ca, "((( not a class", true), 1);
  Reset(ca);
  // Compiling CA from source overwrites the shared file, so now CB is the one whose load must
  // fail.
  CompileClassFromSource(*ca);
  Reset(cb);
  EXPECT_EQ(CompileClass(*cb, "((( not a class", true), 1);
  Reset(cb);
  CompileClassFromSource(*cb);
  EXPECT_EQ(Run("$_1 = new usr.CA(); $_1.who(); $_2 = new usr.CB(); $_2.who();"),
            (std::vector<std::string>{"A", "B"}));
}

TEST_F(ClassFile, AMissingSuperclassIsReportedWhileReadingAndCompiledFromSource) {
  AddClass("Base", "extends classes.lang.Object;");
  TRTTI* derived = AddClass("Derived", "extends usr.Base; function f() { return 1; }");
  ResourceRoot()->initialize();
  ASSERT_TRUE(derived->compiled);
  std::string bytes = ReadBytes(Cache() / "c124_usrDerivedbrova");
  // With usr.Base detached, Derived's file names a superclass that resolves to nothing, and
  // reading it throws instead of declining.
  detachResource("usr.Base");
  try {
    Read(derived, bytes);
    ADD_FAILURE() << "no error";
  } catch (const EScriptError& e) {
    EXPECT_STREQ(e.what(), "SuperClassusr.Baseはありません。");
  }
  Reset(derived);
  NoteLog notes;
  // The file cannot load, so the given text is compiled, and its superclass becomes the Object
  // class.
  EXPECT_EQ(CompileClass(*derived, "extends classes.lang.Object; function f() { return 2; }", true),
            0);
  EXPECT_TRUE(notes.Has("not a valid Class File"));
  EXPECT_EQ(derived->superClass, object_);
}

TEST_F(ClassFile, ErrorPositionsCountTheLineEndsOfTheTextAsRead) {
  // nothing is no method, so compiling fails at the call on the third line.
  TRTTI* bad = AddClass("Bad", "extends classes.lang.Object;\nx = 1;\ny = nothing(2);\n");
  CompileErrorLog errors;
  EXPECT_THROW(ResourceRoot()->initialize(), EScriptError);
  EXPECT_TRUE(bad->compileFailed);
  ASSERT_EQ(errors.entries.size(), 1u);
  EXPECT_EQ(errors.entries[0].message, "Bad:Methodnothing is undefined.");
  // Read with CR LF line ends: two bytes more than the file offset of the last ';'.
  std::string file = "extends classes.lang.Object;\nx = 1;\ny = nothing(2);\n";
  // The last ';' is at byte 50 of the text with LF line ends. Each of the two line ends before it
  // gains a byte as CR LF, giving 52.
  EXPECT_EQ(errors.entries[0].position, static_cast<int>(file.rfind(';')) + 2);
  // A class whose compile failed leaves no cache file.
  EXPECT_FALSE(fs::exists(Cache() / "c124_usrBadbrova"));
}

TEST_F(ClassFile, AMissingSourceFailsTheClass) {
  TRTTI* lost = AddClass("Lost", "extends classes.lang.Object;");
  // Deleting the source that AddClass wrote makes initialisation report " is not found." and
  // throw.
  fs::remove(Home() / "usr" / "Lost.brova");
  testing::MessageLog log;
  EXPECT_THROW(ResourceRoot()->initialize(), EScriptError);
  EXPECT_TRUE(lost->compileFailed);
  ASSERT_FALSE(log.shown.empty());
  EXPECT_NE(log.shown[0].find(" is not found."), std::string::npos) << log.shown[0];
}

TEST_F(ClassFile, AFileThatCannotBeWrittenIsSkipped) {
  // A plain file sits where the cache folder's parent must be, so the folder cannot be made and
  // writing fails.
  WriteBytes(Home() / "blocker", "a file where the cache folder would be");
  SetClassCacheFolder((Home() / "blocker" / "Temp").string());
  TRTTI* ship = AddClass("Ship", kShip);
  NoteLog notes;
  ResourceRoot()->initialize();
  EXPECT_TRUE(ship->compiled);
  EXPECT_TRUE(notes.Has(ClassFileName(*ship) + " cannot be written."));
  // The failed write is only a note: the class still runs, and with n = 2 the loop sums 0+1 = 1.
  EXPECT_EQ(Run("$_1 = new usr.Ship(2); $_1.report();").front(), "ship:1");
}

// Damaged files: cut at every length, or with any one byte changed, a file is declined or
// raises, or it loads code that passed verification; nothing reads outside the file.
TEST_F(ClassFile, TruncatedAndFlippedFilesNeverLoadUnsoundCode) {
  TRTTI* ship = AddClass("Ship", kShip);
  ResourceRoot()->initialize();
  const std::string good = ReadBytes(Cache() / "c124_usrShipbrova");
  ASSERT_GT(good.size(), 200u);
  ASSERT_TRUE(Read(ship, good));

  // Every strict prefix, the empty one included, must fail to load, either by returning false or
  // by throwing.
  for (size_t n = 0; n < good.size(); ++n) {
    bool loaded = false;
    try {
      loaded = Read(ship, good.substr(0, n));
    } catch (const EScriptError&) {
    }
    EXPECT_FALSE(loaded) << "cut at " << n;
  }
  int loadedFlips = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // XOR with a nonzero mask always changes the byte, so each pass tests exactly one altered
    // position.
    bad[at] = static_cast<char>(bad[at] ^ 0x5a);
    bool loaded = false;
    try {
      loaded = Read(ship, bad);
    } catch (const EScriptError&) {
    }
    if (!loaded) continue;
    ++loadedFlips;
    // Anything that loads despite a change must have passed verification, the body and each own
    // non-native method alike.
    EXPECT_TRUE(ship->body && ship->body->Runnable()) << "flip at " << at;
    for (TFunction* fn : ship->methods) {
      if (fn->owner == ship && !fn->IsNative()) {
        EXPECT_TRUE(static_cast<TNormalFunction*>(fn)->code->Runnable()) << "flip at " << at;
      }
    }
    // What loaded runs, within a budget: a changed constant may make a loop endless.
    TfObject* obj = testing::NewObject(ship);
    try {
      TProcess* p = CreateProcess(obj, "report");
      // The step budget bounds the run, so a changed loop bound cannot hang the test.
      brova::Run(p, 20000);
      DestroyProcess(p);
    } catch (const EScriptError&) {
    }
    DestroyInstance(obj);
  }
  EXPECT_LT(loadedFlips, static_cast<int>(good.size()) / 2);
  // This is stricter than the bound above: since the checksum covers every byte, no single change
  // may load at all.
  EXPECT_EQ(loadedFlips, 0) << "the checksum declines every changed byte";
  Reset(ship);
  // The class is rebuilt from source so the last run uses sound code; with n = 3 the loop sums
  // 0+1+2 = 3.
  CompileClassFromSource(*ship);
  EXPECT_EQ(Run("$_1 = new usr.Ship(3); $_1.report();").front(), "ship:3");
}

// One hand-built body: its words, the symbols to relink, each as a kind, a name and byte offsets
// into the words, and the expected error text when it differs from the broken-file one.
struct HostileCode {
  const char* what;
  std::vector<uint32_t> words;
  std::vector<TCInfoElem> symbols;
  const char* error = nullptr; // the message, when it is not "Class File<name> is broken"
};

TEST_F(ClassFile, VerifierDeclinesUnsoundCode) {
  TRTTI* cls = AddClass("Hostile", "extends classes.lang.Object;");
  // These value-type tags follow Op_Push in the words, before the operand.
  const uint32_t ref = vtRef, obj = vtObject, unset = vtUnset;
  // Only the case whose text starts with "sound" must load. The offsets are in bytes, so 20 is
  // word 5, the second Op_Push, and an empty name marks a constant.
  const HostileCode cases[] = {
      {"sound: a global read",
       {Op_Push, ref, 0, Op_Deref, Op_Pop, Op_Push, vtFloat, 0, Op_Halt},
       {{Op_Push, "$g", {0}}, {Op_Push, "", {20}}}},
      {"empty block", {}, {}},
      {"invalid opcode", {99, Op_Halt}, {}},
      {"instruction past the end", {Op_Push, vtInt}, {}},
      {"no Op_Halt at the end", {Op_PushThis, Op_Pop}, {}},
      {"jump out of the block", {Op_Jump, 400, Op_Halt}, {}},
      {"jump backwards out of the block", {Op_Jump, static_cast<uint32_t>(-8), Op_Halt}, {}},
      {"jump into an instruction",
       {Op_Push, vtInt, 1, Op_Jump, static_cast<uint32_t>(-8), Op_Halt},
       {{Op_Push, "", {0}}}},
      {"fused words changed", {Op_LocalValPtr_Deref, 0, Op_Pop, Op_Pop, Op_Halt}, {}},
      {"string without its NUL", {Op_PushString, 4, 0x64636261, Op_Pop, Op_Halt}, {}},
      {"slot reference never relinked", {Op_Push, ref, 64, Op_Pop, Op_Halt}, {}},
      {"slot reference recorded as a constant",
       {Op_Push, ref, 64, Op_Pop, Op_Halt},
       {{Op_Push, "", {0}}}},
      {"object constant", {Op_Push, obj, 64, Op_Pop, Op_Halt}, {{Op_Push, "", {0}}}},
      {"unset constant naming any symbol",
       {Op_Push, unset, 99999, Op_Pop, Op_Halt},
       {{Op_Push, "", {0}}}},
      {"class id not relinked",
       {Op_Push, vtFloat, 0, Op_Constructor, 0, 1, Op_Pop, Op_Halt},
       {{Op_Push, "", {0}}}},
      {"native call not relinked", {Op_PushThis, Op_NativeCall, 0, 1, Op_Pop, Op_Halt}, {}},
      {"symbol on the wrong instruction", {Op_PushThis, Op_Pop, Op_Halt}, {{Op_DCall, "f", {0}}}},
      {"symbol offset outside the block", {Op_Halt}, {{Op_DMemberValPtr, "f", {1000}}}},
      {"symbol offset between words", {Op_Halt}, {{Op_SMemberValPtr, "f", {2}}}},
      {"symbol of no relinkable kind", {Op_Halt}, {{Op_Point, "1", {0}}}},
      {"stack read below the frame", {Op_Pop, Op_Halt}, {}},
      {"stack growing round a loop",
       {Op_PushThis, Op_Jump, static_cast<uint32_t>(-4), Op_Halt},
       {}},
      {"point naming no class", {Op_Point, 0x7fffffff, 1, 2, Op_Halt}, {}},
      {"value name that resolves to nothing",
       {Op_Push, ref, 0, Op_Pop, Op_Halt},
       {{Op_Push, "no.such.value", {0}}},
       "Valueno.such.value is not found."},
      {"class name that resolves to nothing",
       {Op_PushThis, Op_Is, 0, Op_Pop, Op_Halt},
       {{Op_Is, "no.such.Class", {4}}},
       "Classno.such.Class is not found."},
      {"method name the class lacks",
       {Op_PushThis, Op_SCall, 0, 0, Op_Pop, Op_Halt},
       {{Op_SCall, "nothing", {4}}},
       "Methodnothing is not found."},
      {"native name the class lacks",
       {Op_PushThis, Op_NativeCall, 0, 0, Op_Pop, Op_Halt},
       {{Op_NativeCall, "describe", {4}}},
       "native Methoddescribe is not found."},
  };
  for (const HostileCode& c : cases) {
    SCOPED_TRACE(c.what);
    TClassFileWriter w;
    Prefix(w, *cls);
    // The case files declare no fields, no functions and no position marks; only the symbols and
    // the body vary.
    w.Int(0); // fields
    w.Int(0); // functions
    w.Int(static_cast<int32_t>(c.symbols.size()));
    for (const TCInfoElem& e : c.symbols) {
      w.Int(static_cast<int32_t>(e.kind));
      w.String(e.text);
      w.Int(static_cast<int32_t>(e.offsets.size()));
      for (int32_t off : e.offsets) w.Int(off);
    }
    w.Int(0); // position marks
    // The code size is written in bytes, four per word.
    w.Int(static_cast<int32_t>(4 * c.words.size()));
    w.Bytes(c.words.data(), 4 * c.words.size());
    // rfind from position 0 tests for a prefix.
    if (std::string_view(c.what).rfind("sound", 0) == 0) {
      ASSERT_TRUE(ReadBuilt(cls, w));
      // Word 2 is the first Op_Push's operand, and after relinking it holds the heap address of
      // the global $g.
      EXPECT_EQ(cls->body->Words()[2], HeapAddrOf(GlobalSlotInTree("$g")));
      continue;
    }
    try {
      ReadBuilt(cls, w);
      ADD_FAILURE() << "loaded";
    } catch (const EScriptError& e) {
      // Cases without their own message must raise the generic broken-file error naming the class.
      EXPECT_STREQ(e.what(), c.error ? c.error : "Class FileHostile is broken");
    }
  }
}

TEST_F(ClassFile, CountsAndStringsAreCheckedAgainstTheFile) {
  TRTTI* cls = AddClass("Hostile", "extends classes.lang.Object;");
  using Build = void (*)(TClassFileWriter&);
  // Each builder writes the sections after the prefix. A count that is negative or too large for
  // the bytes left, a string length without room for its NUL, or an unknown function kind must
  // raise EScriptError.
  const std::pair<const char*, Build> cases[] = {
      {"huge field count", [](TClassFileWriter& w) { w.Int(0x7fffffff); }},
      {"negative field count", [](TClassFileWriter& w) { w.Int(-1); }},
      {"huge string length",
       [](TClassFileWriter& w) {
         w.Int(1);
         w.Int(0x7fffffff);
       }},
      {"empty string without its NUL",
       [](TClassFileWriter& w) {
         // A length of 0 leaves no room for the terminating NUL, so even an empty string counts as
         // broken.
         w.Int(1);
         w.Int(0);
       }},
      {"string without NUL",
       [](TClassFileWriter& w) {
         w.Int(1);
         w.Int(3);
         w.Bytes("abc", 3);
       }},
      {"huge function count",
       [](TClassFileWriter& w) {
         w.Int(0);
         w.Int(0x10000000);
       }},
      {"unknown function kind",
       [](TClassFileWriter& w) {
         w.Int(0);
         w.Int(1);
         w.String("TOtherFunction");
         w.String("f");
       }},
      {"huge symbol count",
       [](TClassFileWriter& w) {
         w.Int(0);
         w.Int(0);
         w.Int(0x7ffffff0);
       }},
      {"huge code size",
       [](TClassFileWriter& w) {
         w.Int(0);
         w.Int(0);
         w.Int(0);
         w.Int(0);
         w.Int(0x7ffffff0);
       }},
      {"trailing bytes",
       [](TClassFileWriter& w) {
         // This is a sound empty class with a four-byte Op_Halt body; the one extra word after it
         // must be rejected.
         w.Int(0);
         w.Int(0);
         w.Int(0);
         w.Int(0);
         w.Int(4);
         w.Int(Op_Halt);
         w.Int(0);
       }},
  };
  for (const auto& [what, build] : cases) {
    SCOPED_TRACE(what);
    TClassFileWriter w;
    Prefix(w, *cls);
    build(w);
    EXPECT_THROW(ReadBuilt(cls, w), EScriptError);
  }
  // Another format mark or another source declines without an error.
  TClassFileWriter other;
  // A mark other than kClassFileMark is declined, returning false without throwing.
  other.Int(12300);
  EXPECT_FALSE(ReadBuilt(cls, other));
  TClassFileWriter moved;
  moved.Int(kClassFileMark);
  // A file recorded for another source path is declined. This is the check that keeps colliding
  // file names from loading each other's code.
  moved.String(cls->src + ".old");
  EXPECT_FALSE(ReadBuilt(cls, moved));
  // The same bytes without the checksum are declined as well.
  EXPECT_FALSE(Read(cls, moved.Data())) << "without its checksum";
}

} // namespace
} // namespace brova
