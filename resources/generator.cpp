/*
 * Builds a script object from a generator element in two init passes and keeps the element's
 * attribute literals in step with it. readFrom splits the `const_` and `inst_` attributes into
 * "name=literal" lines. construct turns the argument lines into a `new` snippet that stores the
 * object in the global named by `name`, and configure assigns the known field lines, hands the
 * object this generator and calls onGenerate. `state` carries the progress between passes and
 * decides which tally initPass raises, and SetGeneratorAttr edits the field lines that save writes
 * back.
 */
#include "resources/generator.h"

#include <algorithm>

#include "platform/message_sink.h"
#include "runtime/class_record.h"
#include "runtime/global_value.h"
#include "runtime/resource_tree.h"
#include "runtime/snippet_evaluator.h"
#include "runtime/text_case.h"
#include "tools/errors.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// "field=literal" split at its first "=".
std::pair<std::string, std::string> SplitLine(const std::string& line) {
  // Only the first "=" splits, so "s=a=b" gives "s" and "a=b"; a line without "=" gives the whole
  // line and an empty literal.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, std::string()};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

constexpr const char* kSnippetHead = "extends classes.lang.Object;\r\n";

} // namespace

TGenerator::~TGenerator() {
  // Only a live instance in the global named after this generator is touched, and only when its
  // `_generator` still refers to this object, so a back-link to another generator is left alone.
  TGlobalValue* global = name.empty() ? nullptr : GlobalEntry(name, false);
  if (!global || !IsLiveInstanceValue(global->value())) return;
  TfObject* obj = ObjectPtr(global->value());
  TValue* field = FieldSlotByName(obj, "_generator");
  if (field && NativeOf(*field) == this) SetNull(*field);
}

void TGenerator::readFrom(const TSGML& element, const std::string& baseDir) {
  TResource::readFrom(element, baseDir);
  className = element.getAttr("className");
  // substr(6) and substr(5) strip the prefixes, so an attribute const_speed with value 3 becomes
  // the line "speed=3".
  for (int i = 0; i < element.attrCount(); ++i) {
    const std::string& attr = element.attrName(i);
    // The prefixes are matched with case: "Const_x" is no constructor argument.
    if (attr.starts_with("const_"))
      constArgs.push_back(attr.substr(6) + "=" + element.attrValue(i));
    else if (attr.starts_with("inst_"))
      instFields.push_back(attr.substr(5) + "=" + element.attrValue(i));
  }
}

TRTTI* TGenerator::generatedClass() const {
  return className.empty() ? nullptr : findClass(className);
}

std::vector<std::string> TGenerator::knownFieldLines(const TRTTI& cls) const {
  std::vector<std::string> lines;
  for (const auto& line : instFields) {
    SymbolId sym;
    // Lines whose name is no known symbol or no field of the class are dropped, so configure
    // assigns only fields the class declares.
    if (FindSymbol(SplitLine(line).first, sym) && HasField(&cls, sym)) lines.push_back(line);
  }
  return lines;
}

void TGenerator::initPass(TInitContext& ctx) {
  // One step per pass: from kNewOrDone the first pass constructs and normally reaches kCreated
  // (pending); the second configures and returns to kNewOrDone (done); kClassMissing and kFailed
  // count failed.
  switch (state) {
  case kNewOrDone: construct(); break;
  case kCreated: configure(); break;
  default: break;
  }
  switch (state) {
  case kNewOrDone: ++ctx.done; break;
  case kCreated: ++ctx.pending; break;
  default: ++ctx.failed; break;
  }
}

void TGenerator::construct() {
  // Set first so that a missing class, or the exception for an uncompiled one, leaves the state at
  // kClassMissing.
  state = kClassMissing;
  TRTTI* cls = generatedClass();
  if (!cls) {
    platform::ShowMessage(Translate("Class") + className +
                          Translate(" does not exist. Cannot create."));
    return;
  }
  if (!cls->compiled)
    throw EScriptError(className + Translate(" has not compiled yet. Cannot create Object."));
  // Past the class checks, a snippet that does not run leaves kFailed.
  state = kFailed;
  std::string arguments;
  // Each constructor parameter takes the first const line whose name matches it ignoring case,
  // else null: for parameters (x, y) and the line "y=5", arguments is "null,5". A constructor that
  // is no TNormalFunction gets no arguments.
  if (auto* ctor = dynamic_cast<TNormalFunction*>(ConstructorOf(cls))) {
    for (size_t i = 0; i < ctor->paramNames.size(); ++i) {
      std::string literal = "null";
      for (const auto& line : constArgs) {
        auto [arg, value] = SplitLine(line);
        if (SameTextIgnoringCase(arg, ctor->paramNames[i])) {
          literal = value;
          break;
        }
      }
      if (i > 0) arguments += ",";
      arguments += literal;
    }
  }
  std::string snippet =
      std::string(kSnippetHead) + name + "=new " + className + "(" + arguments + ");\r\n";
  if (EvaluateSnippet(snippet) == 0) state = kCreated;
}

void TGenerator::configure() {
  TRTTI* cls = generatedClass();
  if (!cls) {
    state = kClassMissing;
    return;
  }
  // The handle is placed in the global $_tmp_gen, which the snippet then passes to setGenerator.
  SetGlobalInTree("$_tmp_gen", NativeValue(Handle()));
  std::string snippet = kSnippetHead;
  // Field assignments come before setGenerator and onGenerate, so both callbacks see the
  // configured values.
  for (const auto& line : knownFieldLines(*cls)) snippet += name + "." + line + ";\r\n";
  snippet += name + ".setGenerator($_tmp_gen);\r\n";
  snippet += name + ".onGenerate();\r\n";
  state = EvaluateSnippet(snippet) == 0 ? kNewOrDone : kFailed;
}

void TGenerator::save(std::vector<std::string>& lines, const std::string&) {
  // The guard skips onSaveToGen when the global holds nothing, and any attributes it changes are
  // written below; its result is not checked.
  EvaluateSnippet("if (" + name + ") " + name + ".onSaveToGen();");
  TAttrList attrs{{"className", className}, {"name", name}};
  if (!src.empty()) attrs.emplace_back("src", RelativePath(src, ResourceBaseDir()));
  // `inst_` attributes are written before `const_` ones, whatever their order when read.
  for (const auto& line : instFields) {
    auto [field, literal] = SplitLine(line);
    attrs.emplace_back("inst_" + field, literal);
  }
  for (const auto& line : constArgs) {
    auto [arg, literal] = SplitLine(line);
    attrs.emplace_back("const_" + arg, literal);
  }
  lines.push_back(ElementLine("generator", attrs));
}

TGenerator* GeneratorOf(const TValue& v) {
  return dynamic_cast<TGenerator*>(NativeOfKind<TResource>(v));
}

void SetGeneratorAttr(TGenerator* gen, std::string_view field, const std::string& literal) {
  if (!gen) return;
  auto& lines = gen->instFields;
  // The comparison covers the text up to the first "=", so a call for "speed" replaces the line
  // "Speed=2"; only the first matching line is removed.
  auto old = std::find_if(lines.begin(), lines.end(), [field](const std::string& line) {
    return SameTextIgnoringCase(std::string_view(line).substr(0, line.find('=')), field);
  });
  if (old != lines.end()) lines.erase(old);
  // An empty literal only removes the line, so save then writes no attribute for that field.
  if (!literal.empty()) lines.push_back(std::string(field) + "=" + literal);
}

void ChangeGeneratorAttr(const TValue& generator, const TValue& field, const TValue& text) {
  TGenerator* gen = GeneratorOf(generator);
  if (!gen) throw EScriptError(Translate("invalid generator at chattr"));
  SetGeneratorAttr(gen, ValueToText(field), ValueToText(text));
}

} // namespace brova
