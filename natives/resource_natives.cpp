/*
 * Natives for the script classes BuiltInResource, CustomResource and CMML. Resources and markup
 * elements reach these bodies as native handles. Many results go back to script in three steps:
 * write a "$" global, run a snippet through EvaluateSnippet, then read the global that the snippet
 * assigned. Markup elements are wrapped in holders kept in one map keyed by element address, so an
 * element keeps the same holder and handle across calls. Wrapping needs the $_tmp_cmml2 and
 * $_tmp_cmml globals and a working snippet evaluator; without them the results are null.
 */
#include "natives/resource_natives.h"

#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "natives/script_services.h"
#include "resources/custom_resource.h"
#include "runtime/resource_list.h"
#include "tools/markup.h"

namespace brova::natives {
namespace {

// Allocated once and never deleted, so the map stays usable during static destruction; nothing in
// this file removes entries.
std::unordered_map<const TSGML*, std::unique_ptr<TElementHolder>>& Holders() {
  static auto* holders = new std::unordered_map<const TSGML*, std::unique_ptr<TElementHolder>>;
  return *holders;
}

// Argument i converted with NativeOfKind; callers treat a null return as "no resource" and fall
// back to null, 0 or doing nothing.
TResource* ResourceArg(TValue* result, int32_t i) {
  return NativeOfKind<TResource>(Arg(result, i));
}

TElementHolder* ElementArg(TValue* result, int32_t i) {
  return NativeOfKind<TElementHolder>(Arg(result, i));
}

// The value of a global after a snippet assigned it; null when the snippet did not run.
TValue* AfterSnippet(const std::string& text, std::string_view global) {
  // Any nonzero status (did not compile, or stopped by a runtime error) gives null, so callers
  // never read a global the snippet may not have set.
  if (EvaluateSnippet(text) != 0) return nullptr;
  return ResolveGlobal(global);
}

} // namespace

// The holder is made only on the first call for this element address and is tied to the `document`
// of that call; later calls reuse it and ignore their document argument.
NativeHandle ElementHandle(const std::shared_ptr<TSGML>& document, TSGML& element) {
  auto& holder = Holders()[&element];
  if (!holder) holder = std::make_unique<TElementHolder>(document, element);
  return holder->Handle();
}

// The element goes in through $_tmp_cmml2, the CMML constructor runs in a snippet, and the new
// object comes out of $_tmp_cmml as a copy of that global's value; null when the in-slot is
// missing or the snippet fails.
TValue WrapElement(const std::shared_ptr<TSGML>& document, TSGML& element) {
  TValue* in = ResolveGlobal("$_tmp_cmml2");
  if (!in) return NullValue();
  AssignValue(*in, NativeValue(ElementHandle(document, element)));
  TValue* made = AfterSnippet("$_tmp_cmml=new CMML($_tmp_cmml2);", "$_tmp_cmml");
  return made ? *made : NullValue();
}

// ---- BuiltInResource

void BuiltInResourceGetSubRes(TValue* result, int32_t argc, int32_t) {
  // Fewer than one argument leaves the result as it was.
  if (argc < 1) return;
  auto* list = dynamic_cast<TResourceList*>(ResourceArg(result, 1));
  TValue* body = ResolveGlobal("$_1");
  // The Array wrap below needs a snippet, so without an evaluator the result is null rather than a
  // bare list.
  if (!list || !body || !CanMakeLists()) {
    SetNull(*result);
    return;
  }
  std::vector<TValue> items;
  items.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) items.push_back(NativeValue(list->child(i)->Handle()));
  // MakeList takes over the items and their references; the snippet then builds an Array around
  // $_1 in $_2.
  AssignValue(*body, NativeValue(MakeList(std::move(items))));
  TValue* array = AfterSnippet("$_2=new Array();$_2._setBody($_1);", "$_2");
  AssignValue(*result, array ? *array : NullValue());
}

void BuiltInResourceGetCustomRes(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  auto* custom = dynamic_cast<TCustomResource*>(ResourceArg(result, 1));
  // Gives the custom resource's own script wrapper; any other resource kind, or no resource, gives
  // null.
  AssignValue(*result, custom ? custom->wrapper() : NullValue());
}

// Shared by add, delete, init and save: it accepts any arguments and leaves the result as it was.
void BuiltInResourceNothing(TValue*, int32_t, int32_t) {}

// ---- CustomResource

namespace {
// `text` picks which field of the resource is returned; a missing resource gives the integer 0
// instead of a string.
template <class Text> void ResourceText(TValue* result, int32_t argc, Text text) {
  if (argc < 1) return;
  if (TResource* r = ResourceArg(result, 1))
    SetStringResult(*result, text(*r));
  else
    SetInt(*result, 0);
}
} // namespace

void CustomResourceGetName(TValue* result, int32_t argc, int32_t) {
  ResourceText(result, argc, [](TResource& r) { return r.name; });
}

void CustomResourceGetURL(TValue* result, int32_t argc, int32_t) {
  ResourceText(result, argc, [](TResource& r) { return r.src; });
}

void CustomResourceGetFullPath(TValue* result, int32_t argc, int32_t) {
  ResourceText(result, argc, [](TResource& r) { return r.dottedPath(); });
}

// ---- CMML

void CMMLGetTagName(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  // A missing element leaves the result unchanged, unlike the CustomResource getters, which set 0.
  if (TElementHolder* e = ElementArg(result, 1)) SetStringResult(*result, e->element.getTagName());
}

void CMMLGetAttr(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  if (TElementHolder* e = ElementArg(result, 1))
    SetStringResult(*result, e->element.getAttr(ValueToText(Arg(result, 2))));
}

void CMMLSetAttr(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  if (TElementHolder* e = ElementArg(result, 1))
    e->element.setAttr(ValueToText(Arg(result, 2)), ValueToText(Arg(result, 3)));
}

void CMMLSetTagName(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  if (TElementHolder* e = ElementArg(result, 1)) e->element.setTagName(ValueToText(Arg(result, 2)));
}

void CMMLAddSubItem(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TElementHolder* e = ElementArg(result, 1);
  if (!e) return;
  // The argument is the inside of a tag: "item a=1" becomes "<item a=1/>", which parses as one
  // empty element.
  std::string text = "<" + ValueToText(Arg(result, 2)) + "/>";
  TMarkupCursor cursor{text};
  std::unique_ptr<TSGML> child = parseTag(cursor);
  // The reference is taken before the move because `child` is empty once addSubItem owns it; the
  // element itself keeps its address.
  TSGML& added = *child;
  e->element.addSubItem(std::move(child));
  AssignValue(*result, WrapElement(e->document, added));
}

void CMMLGetSubItems(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  TElementHolder* e = ElementArg(result, 1);
  if (!e) return;
  TSGML& element = e->element;
  // The list global is reset first; if that snippet fails, the result is left unchanged.
  if (EvaluateSnippet("$_tmp_cmml_list=new Array();") != 0) return;
  if (TSGML::SubItems* children = element.getSubItems()) {
    // Indexed afresh each time: a CMML constructor may add children to this element.
    for (size_t i = 0; i < children->size(); ++i) {
      // WrapElement leaves the new object in $_tmp_cmml, which the next snippet appends, so its
      // return value is not needed here.
      WrapElement(e->document, *(*children)[i]);
      EvaluateSnippet("$_tmp_cmml_list.add($_tmp_cmml);");
    }
  }
  if (TValue* list = ResolveGlobal("$_tmp_cmml_list")) AssignValue(*result, *list);
}

// Script-side native names mapped to bodies; four BuiltInResource names share the body that does
// nothing.
const TNativeBinding kBuiltInResourceNatives[] = {
    {"_n_getSubRes", BuiltInResourceGetSubRes}, {"_n_getCustomRes", BuiltInResourceGetCustomRes},
    {"_n_addSubRes", BuiltInResourceNothing},   {"_n_delSubRes", BuiltInResourceNothing},
    {"_n_onInit", BuiltInResourceNothing},      {"_n_save", BuiltInResourceNothing},
};
const size_t kBuiltInResourceNativeCount = std::size(kBuiltInResourceNatives);

const TNativeBinding kCustomResourceNatives[] = {
    {"_n_getName", CustomResourceGetName},
    {"_n_getURL", CustomResourceGetURL},
    {"_n_getFullPath", CustomResourceGetFullPath},
};
const size_t kCustomResourceNativeCount = std::size(kCustomResourceNatives);

const TNativeBinding kCMMLNatives[] = {
    {"_n_getTagName", CMMLGetTagName}, {"_n_getAttr", CMMLGetAttr},
    {"_n_setAttr", CMMLSetAttr},       {"_n_setTagName", CMMLSetTagName},
    {"_n_addSubItem", CMMLAddSubItem}, {"_n_getSubItems", CMMLGetSubItems},
};
const size_t kCMMLNativeCount = std::size(kCMMLNatives);

} // namespace brova::natives
