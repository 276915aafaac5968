// Modules: discovery under kernel/modules, libraries that bind natives through the service
// table and are called from script, the failures a library can have, and the services one
// at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_support.h"
#include "native_frame.h"
#include "resources/module_resource.h"
#include "resources/modules.h"
#include "resources/resource_reader.h"
#include "runtime/resource_list.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using testing::MessageLog;

#ifdef BROVA_TEST_MODULE_DIR
// Folder of the built test libraries; it exists only when the build defines it, and HaveLibraries
// reports the same.
const fs::path kLibs = BROVA_TEST_MODULE_DIR;
#endif

class Modules : public testing::BootTest {
protected:
  // The fixture kernel with the module folders `names` (the test libraries copied in).
  void InstallModules(std::initializer_list<const char*> names) {
    // The fixture kernel is copied first, and then each module folder gets its fixture files plus
    // every library file from kLibs. Every module therefore holds all the test libraries, and its
    // resource file picks which one it uses.
    CopyFixtureKernel();
    for (const char* name : names) {
      fs::path to = Home() / "kernel/modules" / name;
      fs::create_directories(to);
      fs::copy(testing::kBootFixtures / "modules" / name, to, fs::copy_options::recursive);
#ifdef BROVA_TEST_MODULE_DIR
      for (const auto& lib : fs::directory_iterator(kLibs))
        fs::copy(lib.path(), to / lib.path().filename());
#endif
    }
  }

  static bool HaveLibraries() {
#ifdef BROVA_TEST_MODULE_DIR
    return true;
#else
    return false;
#endif
  }

  // The value of $r after `expression` ran in a snippet that extends Greeter.
  std::string Run(const std::string& expression) {
    // A result of 0 means the snippet ran without error; on failure the expression is printed. $r
    // is then read back as text.
    EXPECT_EQ(EvalSnippet("extends Greeter; $r = " + expression + ";"), 0) << expression;
    return ValueToText(*GlobalSlotInTree("$r"));
  }
};

TEST_F(Modules, ALibraryBindsNativesThatScriptsCall) {
  if (!HaveLibraries()) GTEST_SKIP() << "tests/modules is not built";
  InstallModules({"greet", "nofile"});
  MessageLog log;
  ASSERT_TRUE(BootKernel(Home().string()));
  std::vector<std::string> aboutGreeter;
  for (const std::string& text : log.texts)
    if (text.find("Greeter") != std::string::npos) aboutGreeter.push_back(text);
  // Exactly one boot message may mention Greeter, the one for its undefined native.
  EXPECT_EQ(aboutGreeter,
            (std::vector<std::string>{"ClassGreeter: native functionundeclared is undefined."}))
      << "a path naming no class is ignored quietly";

  TResourceList* modules = findList("modules");
  // Of the two installed folders only "greet" counts, because "nofile" has no resource file.
  ASSERT_EQ(modules->size(), 1u) << "a folder without its resource file is no module";
  EXPECT_EQ(modules->child(0)->name, "greet") << "named after its folder, not its file";
  TRTTI* greeter = findClass("modules.greet.Greeter");
  ASSERT_NE(greeter, nullptr);
  EXPECT_TRUE(greeter->compiled);
  // The short class name finds the same class as the full module path.
  EXPECT_EQ(findClass("Greeter"), greeter);
  EXPECT_EQ(ModuleClassNames(), (std::vector<std::string>{"Greeter"}));

  EXPECT_EQ(Run("twice(21)"), "42");
  // -2.7 becomes -2 before it is doubled, matching toInteger's result for -2.7 in TheServiceTable.
  EXPECT_EQ(Run("twice(-2.7)"), "-4");
  EXPECT_EQ(Run("echo(\"hello\")"), "hello");
  EXPECT_EQ(Run("textLength(12345)"), "5");
  EXPECT_EQ(Run("kindOf(1.5)"), "2");
}

TEST_F(Modules, TheModuleInitialisedLaterWinsAndFailingLibrariesAreReported) {
  if (!HaveLibraries()) GTEST_SKIP() << "tests/modules is not built";
  InstallModules({"bare", "broken", "greet", "later"});
  MessageLog log;
  ASSERT_TRUE(BootKernel(Home().string()));
  EXPECT_TRUE(log.Has("missing.so: the module library cannot be loaded: "));
  EXPECT_TRUE(log.Has("libbrova_test_bare.so: the module library has no initModule; it is not "
                      "initialised."));
  // The broken module's resource stays in the tree, but its library handle is left null.
  auto* broken = dynamic_cast<TModuleRes*>(ResourceRoot()->resolve("modules.broken.lib"));
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->library, nullptr);
  // 15 rather than 10 shows that the native bound by "later" replaced the one "greet" bound.
  EXPECT_EQ(Run("twice(5)"), "15") << "later (after greet) binds twice again";
}

// A game's files may not load native code: a module element anywhere but in the kernel's
// module folders is reported and its library left closed, even when it names a real module
// library or sits in a folder that differs from the kernel's only in letter case.
TEST_F(Modules, ModuleElementsOutsideTheKernelModulesFolderAreRefused) {
  if (!HaveLibraries()) GTEST_SKIP() << "tests/modules is not built";
  InstallModules({"greet"});
  ASSERT_TRUE(BootKernel(Home().string()));
  std::string library = (Home() / "kernel/modules/greet/libbrova_test_greeter.so").string();
  std::string element = "<resourcelist name=\"usr\"><module name=\"evil\" src=\"" + library +
                        "\"/></resourcelist>";
  // Three refused places: a game folder, a folder that differs from kernel/modules only in letter
  // case, and a kernel file that is outside the modules folder.
  for (const char* where : {"Usr/page.cmml", "Kernel/modules/greet/game.cmml",
                            "kernel/modules.cmml"}) {
    SCOPED_TRACE(where);
    fs::path file = Home() / where;
    fs::create_directories(file.parent_path());
    testing::WriteFile(file, element);
    MessageLog log;
    std::unique_ptr<TResource> page = loadResourceFile(file.string());
    auto* list = dynamic_cast<TResourceList*>(page.get());
    ASSERT_NE(list, nullptr);
    auto* module = dynamic_cast<TModuleRes*>(list->findChild("evil"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->library, nullptr);
    EXPECT_TRUE(log.Has(file.string() + ": module element evil is outside the kernel's modules "
                                        "folder; it is not loaded."));
  }
  MessageLog log;
  // Even with a base folder inside kernel/modules, text that comes from no file is refused.
  loadResourceText(element, (Home() / "kernel/modules/greet").string());
  EXPECT_TRUE(log.Has("module element evil is outside")) << "text from no file is no kernel file";
}

TEST_F(Modules, WithoutModulesTheBootGoesOn) {
  CopyFixtureKernel();
  ASSERT_TRUE(BootKernel(Home().string()));
  // With no module folders the boot succeeds and leaves the modules list empty.
  EXPECT_EQ(findList("modules")->size(), 0u);
  EXPECT_TRUE(ModuleClassNames().empty());
}

TEST_F(Modules, AModuleClassThatDoesNotCompileStopsTheBoot) {
  InstallModules({"greet"});
  // "native ;" does not compile, so the boot returns false and reports the failure.
  testing::WriteFile(Home() / "kernel/modules/greet/Greeter.brova", "native ;");
  MessageLog log;
  EXPECT_FALSE(BootKernel(Home().string()));
  EXPECT_TRUE(log.Has("Initialization Failed"));
}

// The services called the way a library calls them, on values in the script heap.
TEST_F(Modules, TheServiceTable) {
  CopyFixtureKernel();
  ASSERT_TRUE(BootKernel(Home().string()));
  const BrovaServices& s = ModuleServices();
  // Four cells on the script heap, each set to null, stand in for a call frame whose receiver is
  // the last cell. The assertions trace argument(block, 2) to &cells[1], two cells below the
  // receiver at cells[3].
  auto* cells = HeapPtr<TValue>(heap::Allocate(4 * sizeof(TValue)));
  for (int i = 0; i < 4; ++i) cells[i] = NullValue();
  auto* block = reinterpret_cast<BrovaValue*>(&cells[3]);
  EXPECT_EQ(s.receiver(block), block);
  EXPECT_EQ(s.argument(block, 2), reinterpret_cast<BrovaValue*>(&cells[1]));

  TValue text = ObjectValue(MakeString("a longer text"));
  AssignValue(cells[0], text);
  const struct {
    TValue value;
    uint8_t kind;
    int32_t integer;
    const char* text;
  } cases[] = {
      {FloatValue(-2.7f), BROVA_FLOAT, -2, "-2.70000004768372"},
      {IntValue(42), BROVA_INT, 42, "42"},
      {cells[0], BROVA_OBJECT, 1, "a longer text"},
      {NullValue(), BROVA_NULL, 0, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto* v = reinterpret_cast<const BrovaValue*>(&c.value);
    EXPECT_EQ(s.kind(v), c.kind);
    EXPECT_EQ(s.toInteger(v), c.integer);
    char buffer[64];
    // Filling the buffer with 'x' beforehand lets EXPECT_STREQ prove that toText wrote its
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(s.toText(v, buffer, sizeof buffer), static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
  }

  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  // With size 4, three characters and a terminator are written and 3 is returned; small[4] keeps
  // its 'x'.
  EXPECT_EQ(s.toText(reinterpret_cast<BrovaValue*>(&cells[0]), small, 4), 3);
  EXPECT_STREQ(small, "a l");
  EXPECT_EQ(small[4], 'x') << "nothing beyond the given size";
  EXPECT_EQ(s.toText(reinterpret_cast<BrovaValue*>(&cells[0]), small, 0), 0);

  TfObject* obj = ObjectPtr(cells[0]);
  int32_t refs = obj->refCount;
  auto* dst = reinterpret_cast<BrovaValue*>(&cells[1]);
  // Copying an object value adds one reference, and setInteger overwriting that copy takes the
  // reference away again.
  EXPECT_EQ(s.copy(dst, reinterpret_cast<BrovaValue*>(&cells[0])), dst);
  EXPECT_EQ(obj->refCount, refs + 1);
  EXPECT_EQ(s.setInteger(dst, 7), 7);
  EXPECT_EQ(obj->refCount, refs) << "overwriting releases";
  EXPECT_EQ(ValueToInt(cells[1]), 7);
  // A null source makes the destination null.
  s.copy(dst, nullptr);
  EXPECT_EQ(cells[1].kind, vtNull);

  // Every cell is set to null before the block is freed, with the same size it was allocated with.
  for (int i = 0; i < 4; ++i) SetNull(cells[i]);
  heap::Free(HeapAddrOf(cells), 4 * sizeof(TValue));
}

} // namespace
} // namespace brova
