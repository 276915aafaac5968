// Custom resources with their script instances, and the natives behind resources, markup
// elements and the System class, on the boot fixtures' kernel compiled for real.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot_support.h"
#include "native_frame.h"
#include "natives/resource_natives.h"
#include "natives/system_natives.h"
#include "resources/custom_resource.h"
#include "resources/message_table.h"
#include "runtime/resource_list.h"
#include "runtime/value_list.h"
#include "tools/markup.h"

namespace brova {
namespace {

using testing::Crlf;
using testing::MessageLog;

// Fixture that boots a copied kernel and binds the native tables of three script classes. It then
// resets $initCalls, $initFails and $initAnswer, which the custom-resource tests use to steer
// initialisation, so every test starts from an answer of 2 and no recorded calls.
class ResourceNatives : public testing::BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    CopyFixtureKernel();
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs against
    // a half-booted kernel.
    ASSERT_TRUE(BootKernel(Home().string()));
    // Binding has to follow the boot because Bind finds each class through findClass, which
    // searches the tree the kernel built.
    Bind("BuiltInResource", natives::kBuiltInResourceNatives, natives::kBuiltInResourceNativeCount);
    Bind("classes.customres.CustomResource", natives::kCustomResourceNatives,
         natives::kCustomResourceNativeCount);
    Bind("classes.lang.CMML", natives::kCMMLNatives, natives::kCMMLNativeCount);
    // Dereferencing is valid only because looking a `$` name up from the root makes the global on
    // demand when the tree has a usrglobal list.
    SetInt(*GlobalSlotInTree("$initCalls"), 0);
    SetInt(*GlobalSlotInTree("$initAnswer"), 2);
    SetInt(*GlobalSlotInTree("$initFails"), 0);
  }

  void TearDown() override {
    // Clears any exit handler a test installed. SystemNatives installs one that captures a local
    // by reference, and it must not outlive that test's frame.
    natives::SetExitHandler({});
    BootTest::TearDown();
  }

  // Attaches each row's name and body to the class at path `cls`. ASSERT_NE returns from Bind
  // only, so a missing class is recorded as a fatal failure but the caller carries on.
  static void Bind(const char* cls, const natives::TNativeBinding* rows, size_t n) {
    TRTTI* c = findClass(cls);
    ASSERT_NE(c, nullptr) << cls;
    for (size_t i = 0; i < n; ++i) BindNative(c, rows[i].name, rows[i].body);
  }

  // The project list read from markup and attached under the root.
  TResource* Project(std::string_view pages) {
    // Nests the given rows in a "pages" list inside a "project" list and converts the line ends to
    // CR LF. The text is parsed while the base folder is Home(), so relative src attributes
    // resolve under it; SystemNatives-style lookups such as getURL then give Home()/a.cmml.
    std::string text = "<resourcelist name=\"project\">\n <resourcelist name=\"pages\">\n" +
                       std::string(pages) + " </resourcelist>\n</resourcelist>\n";
    TBaseDirScope scope(Home().string());
    return attachResource("project", parseResource(Crlf(text)));
  }

  // Eval prefixes "extends Object; " so each snippet is compiled as a script body, and every test
  // treats a result of 0 as success.
  static std::string Global(const char* name) { return ValueToText(*GlobalSlotInTree(name)); }
  static int Eval(const std::string& text) { return EvalSnippet("extends Object; " + text); }
};

TEST_F(ResourceNatives, ACustomResourceMakesItsInstanceAndSavesItsStringFields) {
  // The %22 escapes in the string field's value come back as quotes in the instance's field. The
  // int field "n" is read but, as the save below shows, is not written back.
  TResource* project =
      Project("  <page name=\"$page_a\" src=\"a.cmml\"><resinst type=\"string\" name=\"label\" "
              "value=\"say %22hi%22\"/><resinst type=\"int\" name=\"n\" value=\"3\"/></page>\n");
  auto* page = dynamic_cast<TCustomResource*>(project->resolve("pages.$page_a"));
  ASSERT_NE(page, nullptr);
  TfObject* obj = page->instance();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(ClassOf(obj), findClass("Page"));
  // The resource's wrapper is the only holder of its instance, so the count is exactly 1.
  EXPECT_EQ(obj->refCount, 1) << "the wrapper holds it";
  ASSERT_NE(FieldSlotByName(obj, "label"), nullptr);
  EXPECT_EQ(ValueToText(*FieldSlotByName(obj, "label")), "say \"hi\"");
  // The _generator field links the instance back to the resource that made it, stored as a native
  // handle.
  TValue* back = FieldSlotByName(obj, "_generator");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(NativeOfKind<TResource>(*back), page);

  // The script object of the resource is its instance, and script reaches the resource.
  SetGlobalInTree("$p", page->scriptObject());
  // getName gives the bare node name, and getFullPath gives the dotted path from the root.
  ASSERT_EQ(Eval("$name = $p.getName(); $path = $p.getFullPath();"), 0);
  EXPECT_EQ(Global("$name"), "$page_a");
  EXPECT_EQ(Global("$path"), "project.pages.$page_a");

  // Only string fields are saved. The label field takes its new value "Hi", title is added, and
  // count and the markup's int field "n" are left out.
  ASSERT_EQ(Eval("$p.label = \"Hi\"; $p.title = \"T\"; $p.count = 3;"), 0);
  // The save runs under Home() so that src is written relative, as "a.cmml".
  TBaseDirScope scope(Home().string());
  std::vector<std::string> lines;
  page->save(lines, "   ");
  ASSERT_EQ(lines.size(), 1u);
  // The opening tag uses the class name "Page" rather than the markup's "page" and ends with CR
  // LF. Each field follows with one leading space, and the indent argument is not put before the
  // line.
  EXPECT_EQ(lines[0], "<Page name=\"$page_a\" src=\"a.cmml\">\r\n"
                      " <resinst type=\"string\" name=\"label\" value=\"Hi\"/>"
                      " <resinst type=\"string\" name=\"title\" value=\"T\"/></Page>");
}

TEST_F(ResourceNatives, CustomResourceInitialisationCountsWhatOnInitAnswers) {
  struct Case {
    int answer;
    bool initialised;
    const char* message;
  };
  // onInit answers of 2 and 9 initialise the resource. An answer of 3 throws "Initialization
  // Failed" and 0 throws "Recursive Inheritance"; in those cases ok stays false because initialize
  // throws rather than returning.
  for (const Case& c : {Case{2, true, ""}, Case{3, false, "Initialization Failed"},
                        Case{0, false, "Recursive Inheritance"}, Case{9, true, ""}}) {
    SCOPED_TRACE(c.answer);
    SetInt(*GlobalSlotInTree("$initAnswer"), c.answer);
    SetInt(*GlobalSlotInTree("$initCalls"), 0);
    // A fresh project is made for each case and detached at the end of the loop, so the next
    // attach under "project" does not collide.
    TResource* project = Project("  <page name=\"$page_a\" src=\"a.cmml\"/>\n");
    bool ok = false;
    std::string error;
    try {
      ok = project->initialize();
    } catch (const EScriptError& e) {
      error = e.what();
    }
    EXPECT_EQ(ok, c.initialised);
    EXPECT_EQ(error, c.message);
    // The check is "at least once" because initialize may run more than one pass over the
    // resource.
    EXPECT_GE(ValueToInt(*GlobalSlotInTree("$initCalls")), 1);
    EXPECT_EQ(Global("$_tmp_val1"), "0") << "the instance is not kept in the global";
    detachResource("project");
  }

  // An onInit stopped by an error fails its resource, whatever $_tmp_val2 held before.
  SetInt(*GlobalSlotInTree("$initFails"), 1);
  ASSERT_EQ(Eval("$_tmp_val2 = 2;"), 0);
  TResource* project = Project("  <page name=\"$page_a\" src=\"a.cmml\"/>\n");
  auto* page = static_cast<TCustomResource*>(project->resolve("pages.$page_a"));
  // Running a single initPass on a fresh context counts the page as failed and not done.
  TInitContext ctx;
  page->initPass(ctx);
  EXPECT_EQ(ctx.failed, 1);
  EXPECT_EQ(ctx.done, 0);
}

TEST_F(ResourceNatives, CustomResourcesWithoutAnInstance) {
  MessageLog log;
  // A Ranking row that carries a browserURL attribute logs the message and gets no instance; the
  // same tag without it, loaded next, does get one.
  TResource* project = Project(
      "  <Ranking name=\"$old\" browserURL=\"http://x\"><resinst type=\"string\" name=\"a\" "
      "value=\"b\"/></Ranking>\n");
  EXPECT_TRUE(
      log.Has("This page are created by older version of Brova: Ranking on the Net disabled."));
  auto* old = dynamic_cast<TCustomResource*>(project->resolve("pages.$old"));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->instance(), nullptr);
  detachResource("project");
  project = Project("  <Ranking name=\"$new\"/>\n");
  EXPECT_NE(static_cast<TCustomResource*>(project->resolve("pages.$new"))->instance(), nullptr);
  detachResource("project");

  // A tag whose class is not compiled keeps what it read and writes it back unchanged.
  TRTTI* page = findClass("Page");
  // Page is marked uncompiled only while the markup is parsed, so the page keeps its raw fields.
  // It is restored straight away so that code run later sees the class as compiled.
  page->compiled = false;
  project = Project(
      "  <page name=\"$page_a\"><resinst type=\"string\" name=\"x\" value=\"1\"/></page>\n");
  page->compiled = true;
  auto* custom = static_cast<TCustomResource*>(project->resolve("pages.$page_a"));
  EXPECT_EQ(custom->instance(), nullptr);
  TInitContext ctx;
  custom->initPass(ctx);
  // With no instance, initPass counts the resource as neither pending, done nor failed.
  EXPECT_EQ(ctx.pending + ctx.done + ctx.failed, 0);
  std::vector<std::string> lines;
  custom->save(lines, "");
  // The lower-case tag and the field read from markup come back exactly as they were read.
  EXPECT_EQ(lines[0],
            "<page name=\"$page_a\">\r\n <resinst type=\"string\" name=\"x\" value=\"1\"/></page>");
}

TEST_F(ResourceNatives, BuiltInResourceGivesSubResourcesAndCustomInstances) {
  TResource* project = Project("  <page name=\"$page_a\" src=\"a.cmml\"/>\n"
                               "  <page name=\"$page_b\" src=\"b.cmml\"/>\n");
  TResource* pages = project->resolve("pages");
  SetGlobalInTree("$list", pages->scriptObject());
  // The pages list is wrapped by BuiltInResource. subResources gives an Array whose _x field holds
  // a TList of child handles in tree order, and custom on a list gives null.
  ASSERT_EQ(ClassOf(ObjectOf(*GlobalSlotInTree("$list"))), findClass("BuiltInResource"));
  ASSERT_EQ(Eval("$subs = $list.subResources(); $none = $list.custom();"), 0);
  TfObject* array = ObjectOf(*GlobalSlotInTree("$subs"));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ClassOf(array), findClass("Array"));
  auto* list = NativeOfKind<TList>(*FieldSlotByName(array, "_x"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(NativeOfKind<TResource>(list->items[1]), pages->findChild("$page_b"));
  EXPECT_EQ(Global("$none"), "null");

  TResource* pageA = pages->findChild("$page_a");
  // These globals hold raw native handles that the scripts wrap themselves. custom on a page gives
  // that page's own instance, custom on a list gives null, and subResources on a page, which is
  // not a list, gives null.
  SetGlobalInTree("$r", NativeValue(pageA->Handle()));
  SetGlobalInTree("$g", NativeValue(pages->Handle()));
  ASSERT_EQ(Eval("$b = new BuiltInResource($r); $inst = $b.custom();"
                 "$c = new BuiltInResource($g); $empty = $c.custom();"
                 "$d = new BuiltInResource($r); $notList = $d.subResources();"),
            0);
  EXPECT_EQ(ObjectOf(*GlobalSlotInTree("$inst")), static_cast<TCustomResource*>(pageA)->instance());
  EXPECT_EQ(Global("$empty"), "null");
  EXPECT_EQ(Global("$notList"), "null");
}

TEST_F(ResourceNatives, CustomResourceNativesWithoutAResourceGiveZero) {
  testing::TNativeFrame frame;
  // These natives are called directly through a frame. An argument that is not a resource handle
  // gives 0, and a call with no argument gives back the self value 5 unchanged.
  for (NativeBody body : {natives::CustomResourceGetName, natives::CustomResourceGetURL,
                          natives::CustomResourceGetFullPath}) {
    EXPECT_EQ(ValueToText(frame.Call(body, IntValue(5), {IntValue(7)})), "0");
    EXPECT_EQ(ValueToText(frame.Call(body, IntValue(5), {})), "5") << "too few arguments";
  }
  // With a real handle, getURL gives the src resolved against the folder the project was parsed
  // in.
  TResource* project = Project("  <page name=\"$page_a\" src=\"a.cmml\"/>\n");
  TResource* page = project->resolve("pages.$page_a");
  EXPECT_EQ(ValueToText(frame.Call(natives::CustomResourceGetURL, IntValue(5),
                                   {NativeValue(page->Handle())})),
            (Home() / "a.cmml").string());
}

TEST_F(ResourceNatives, CMMLWrapsMarkupElements) {
  auto document =
      std::shared_ptr<TSGML>(readElement(Crlf("<root a=\"1\"><x/><y k=\"v\"/></root>")));
  ASSERT_NE(document, nullptr);
  // WrapElement gives a CMML script object. ElementHandle returns the same holder for one element
  // on every call, so both calls compare equal.
  SetGlobalInTree("$c", natives::WrapElement(document, *document));
  ASSERT_EQ(ClassOf(ObjectOf(*GlobalSlotInTree("$c"))), findClass("CMML"));
  EXPECT_EQ(natives::ElementHandle(document, *document),
            natives::ElementHandle(document, *document))
      << "one holder per element";

  // attr finds "a" when asked for "A" and gives an empty text for a missing name. setAttr stores
  // the number 2 as "2". add parses the tag text into a new child at the end, and items gives an
  // object carrying _count and _last.
  ASSERT_EQ(
      Eval("$tag = $c.tag(); $a = $c.attr(\"A\"); $none = $c.attr(\"zz\");"
           "$c.setAttr(\"b\", 2); $c.rename(\"top\");"
           "$added = $c.add(\"item name=\\\"first\\\" n=\\\"2\\\"\"); $addedTag = $added.tag();"
           "$items = $c.items();"),
      0);
  EXPECT_EQ(Global("$tag"), "root");
  EXPECT_EQ(Global("$a"), "1");
  EXPECT_EQ(Global("$none"), "");
  EXPECT_EQ(document->getTagName(), "top");
  EXPECT_EQ(document->getAttr("b"), "2");
  EXPECT_EQ(Global("$addedTag"), "item");
  const TSGML::SubItems* children = document->getSubItems();
  ASSERT_EQ(children->size(), 3u);
  EXPECT_EQ(children->back()->getAttr("name"), "first");
  EXPECT_EQ(children->back()->getAttr("n"), "2");

  TfObject* items = ObjectOf(*GlobalSlotInTree("$items"));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(ValueToText(*FieldSlotByName(items, "_count")), "3");
  TfObject* last = ObjectOf(*FieldSlotByName(items, "_last"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(ClassOf(last), findClass("CMML"));

  // A childless element is wrapped the same way to show what items gives when there is nothing
  // under it.
  auto leaf = std::shared_ptr<TSGML>(readElement("<leaf/>"));
  SetGlobalInTree("$leaf", natives::WrapElement(leaf, *leaf));
  ASSERT_EQ(Eval("$leafItems = $leaf.items();"), 0);
  EXPECT_EQ(ValueToText(*FieldSlotByName(ObjectOf(*GlobalSlotInTree("$leafItems")), "_count")),
            "Variable_count")
      << "an element without children gives an empty array";
}

TEST_F(ResourceNatives, SystemNatives) {
  testing::TNativeFrame frame;
  TValue self = IntValue(9);
  // Before the message table is loaded, the locale is the text "locale". After a table with
  // locale=ja is loaded, it is "ja".
  EXPECT_EQ(ValueToText(frame.Call(natives::SystemVersion, self, {})), "1240");
  EXPECT_EQ(ValueToText(frame.Call(natives::SystemLocale, self, {})), "locale");
  testing::WriteFile(Home() / "Kernel/message.ini", "locale=ja\r\n");
  LoadMessageTable((Home() / "Kernel/message.ini").string());
  EXPECT_EQ(ValueToText(frame.Call(natives::SystemLocale, self, {})), "ja");

  // The float argument is truncated to 4096, and a call without arguments leaves the stack size as
  // it was.
  frame.Call(natives::SystemSetStackSize, self, {FloatValue(4096.9f)});
  EXPECT_EQ(defaultStackSize, 4096);
  frame.Call(natives::SystemSetStackSize, self, {});
  EXPECT_EQ(defaultStackSize, 4096) << "too few arguments";

  // The scheduler is shared state, so its fields are set to known values first and restored
  // afterwards.
  TFrameScheduler& s = Scheduler();
  s.framePeriod = 17;
  s.maxFramesPerPass = 7;
  // One argument changes nothing. Two arguments set both fields. A second argument of 0 sets only
  // the period and keeps maxFramesPerPass at 2.
  frame.Call(natives::SystemSetFrameRate, self, {IntValue(5)});
  EXPECT_EQ(s.framePeriod, 17);
  frame.Call(natives::SystemSetFrameRate, self, {IntValue(33), IntValue(2)});
  EXPECT_EQ(s.framePeriod, 33);
  EXPECT_EQ(s.maxFramesPerPass, 2);
  frame.Call(natives::SystemSetFrameRate, self, {IntValue(20), IntValue(0)});
  EXPECT_EQ(s.framePeriod, 20);
  EXPECT_EQ(s.maxFramesPerPass, 2);
  s.framePeriod = 17;
  s.maxFramesPerPass = 7;

  // Exactly two of the three calls below reach the handler; SystemExit with no handler installed
  // does nothing.
  frame.Call(natives::SystemExit, self, {}); // no handler: nothing happens
  int exits = 0;
  natives::SetExitHandler([&] { ++exits; });
  frame.Call(natives::SystemExit, self, {});
  frame.Call(natives::SystemOpenIDE, self, {});
  frame.Call(natives::SystemEditCode, self, {});
  EXPECT_EQ(exits, 2);
}

} // namespace
} // namespace brova
