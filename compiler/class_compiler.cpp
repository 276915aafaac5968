/*
 * Drives the compilation of one script class. CompileClass first tries the class's compiled-class
 * file; when that is absent, stale or broken, it checks the source, lexes and parses it with the
 * language engine, lets the syntax tree generate into the class, and on success writes a new file.
 * Errors go to a display installed with SetCompileErrorDisplay, or else to the message sink with a
 * line number counted from the byte offset. CompileClassFromSource reads a class's source file
 * first, and GameClassSuperclass gives classes under a top-level project or usr folder an implicit
 * Object superclass.
 */
#include "compiler/class_compiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "compiler/class_file.h"
#include "compiler/code_context.h"
#include "compiler/language.h"
#include "compiler/rule_node.h"
#include "compiler/syntax_tree.h"
#include "platform/file_replacement.h"
#include "platform/message_sink.h"
#include "runtime/class_record.h"
#include "runtime/progress_note.h"
#include "runtime/resource_tree.h"
#include "runtime/source_place.h"
#include "runtime/text_case.h"
#include "tools/load_profiler.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

CompileErrorDisplay& Display() {
  // Allocated once and never freed, so the display outlives static destruction.
  static auto* display = new CompileErrorDisplay;
  return *display;
}

// True when the class came whole from its file. A file that cannot be used leaves the class
// as it was before, so compiling from source starts clean.
bool LoadClassFile(TRTTI& cls) {
  std::string path = ClassFileName(cls);
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    // ReadClassFile may have set the superclass and inherited members before it failed or threw,
    // which is why every failure path ends in the reset below.
    if (ReadClassFile(cls, in)) {
      cls.compileFailed = false;
      return true;
    }
  } catch (const std::exception&) {
    ProgressNote(Translate("not a valid Class File"));
  }
  ResetClass(&cls);
  cls.superClass = nullptr;
  return false;
}

// Written beside the final name and renamed over it, so an interrupted write never leaves
// half a file under the name.
void SaveClassFile(const TRTTI& cls) {
  std::string path = ClassFileName(cls);
  if (path.empty()) return;
  std::error_code ec;
  // A folder that cannot be created is not reported here; the failed replacement below reports the
  // file instead.
  std::filesystem::create_directories(ClassCacheFolder(), ec);
  bool saved = false;
  try {
    // Exceptions from WriteClassFile, such as a source that can no longer be stat'ed, count as an
    // unsaved file.
    saved = platform::ReplaceFile(path, [&cls](std::ostream& out) { WriteClassFile(cls, out); });
  } catch (const std::exception&) {
  }
  if (!saved) ProgressNote(path + Translate(" cannot be written."));
}

} // namespace

void SetCompileErrorDisplay(CompileErrorDisplay display) { Display() = std::move(display); }

void ReportCompileError(const std::string& message, const std::string& sourcePath, int position,
                        std::string_view sourceText) {
  // An installed display takes over completely: it gets the raw offset, and no line is computed.
  if (Display()) {
    Display()(message, sourcePath, position);
    return;
  }
  ProgressNote("");
  std::string shown = message;
  // The line is added only for a source file whose offset lies within the text, end included;
  // snippets and -1 offsets show the bare message.
  if (!sourcePath.empty() && position >= 0 && static_cast<size_t>(position) <= sourceText.size()) {
    std::string line = Translate(", line ") +
                       std::to_string(1 + std::count(sourceText.begin(),
                                                     sourceText.begin() + position, '\n'));
    // A syntax error's text names the file already.
    std::string file = ShownPath(sourcePath);
    bool named = message.size() >= file.size() &&
                 message.compare(message.size() - file.size(), file.size(), file) == 0;
    // When the message already ends with the shown path, only ", line N" is appended; otherwise
    // the path and the line are added in parentheses.
    shown += named ? line : " (" + file + line + ")";
  }
  platform::ShowMessage(shown);
}

int CompileClass(TRTTI& cls, const std::string& text, bool report,
                 const TCompileOptions& options) {
  TProfileSection timing(kTpCompileClass);
  if (!cls.src.empty()) {
    ProgressNote(Translate("Compiling ") + RelativePath(cls.src, ResourceBaseDir()));
    // A usable class file ends the work with 0, and no source is checked or parsed.
    if (LoadClassFile(cls)) return 0;
  }
  // Editors that save UTF-8 may put a byte-order mark first; it is no part of the program.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  bool marked = std::string_view(text).starts_with(kByteOrderMark);
  // The unmarked copy is made only when there is a mark, so an unmarked source is used in place
  // through the reference.
  std::string unmarked = marked ? text.substr(kByteOrderMark.size()) : std::string();
  const std::string& source = marked ? unmarked : text;
  // Token lengths and the rounds of a group are counted in 32 bits.
  if (source.size() >= static_cast<size_t>(kUnboundedRepeat)) {
    cls.compileFailed = true;
    if (report)
      ReportCompileError(Translate("The source is larger than 2 GiB: ") + cls.src, cls.src, -1,
                         source);
    return 1;
  }
  // The lexer reads up to a NUL, so one would silently end the class there.
  if (size_t nul = source.find('\0'); nul != std::string::npos) {
    cls.compileFailed = true;
    if (report)
      ReportCompileError(Translate("A NUL byte in the source: ") + cls.src, cls.src,
                         static_cast<int>(nul), source);
    return 1;
  }
  TYup& engine = LanguageEngine();
  // The tokens must outlive the tree, because the parse reads them and ErrorOffset is asked of
  // them on failure.
  std::unique_ptr<TLexList> tokens = engine.Lex(source.c_str(), "COMM");
  TSyntaxTree tree = engine.Parse(*tokens);
  if (!tree) {
    cls.compileFailed = true;
    if (report)
      ReportCompileError(Translate("Syntax Error") + ShownPath(cls.src), cls.src, tokens->ErrorOffset(), source);
    return 1;
  }

  TContext context;
  context.ResourceRoot = ResourceRoot();
  context.RootClass = findClass("classes.lang.Object");
  context.CurrentClass = &cls;
  context.SourceText = source.c_str();
  context.DefaultSuperclass = options.defaultSuperclass;
  // Cleared before generation so that a class reset after an earlier failure can succeed now; a
  // throw sets it again.
  cls.compileFailed = false;
  int result = 0;
  try {
    static_cast<TResList*>(tree.Root())->Generate(context);
  } catch (const std::exception& e) {
    cls.compileFailed = true;
    if (report) ReportCompileError(e.what(), cls.src, context.Position, source);
    result = 1;
  }
  // The tree is released before the tokens it was parsed from.
  tree.Reset();
  tokens.reset();
  // A class that generated without error but is not marked compiled, for instance one waiting for
  // its superclass, is not cached.
  if (result == 0 && cls.compiled && !cls.src.empty()) SaveClassFile(cls);
  return result;
}

void CompileClassFromSource(TRTTI& cls) {
  // An already compiled class is left untouched and is not reset.
  if (cls.compiled) return;
  ResetClass(&cls);
  std::string source;
  if (!cls.src.empty()) {
    try {
      // A class without a source path compiles from an empty text.
      source = readTextFile(cls.src);
    } catch (const std::exception&) {
      cls.compileFailed = true;
      return;
    }
  }
  CompileClass(cls, source, true, TCompileOptions{GameClassSuperclass(cls)});
}

std::string GameClassSuperclass(const TRTTI& cls) {
  const TResource* top = &cls;
  while (top->parent && top->parent->parent) top = top->parent;
  bool game = top->parent && (SameTextIgnoringCase(top->name, "project") ||
                              SameTextIgnoringCase(top->name, "usr"));
  return game ? "classes.lang.Object" : std::string();
}

} // namespace brova
