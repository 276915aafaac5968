#include "app/world.h"

#include "app/native_bindings.h"
#include "app/screen_hookup.h"
#include "app/pattern_wiring.h"
#include "compiler/class_compiler.h"
#include "compiler/class_file.h"
#include "compiler/snippet_evaluation.h"
#include "natives/object_natives.h"
#include "natives/system_natives.h"
#include "resources/boot.h"
#include "resources/environment.h"
#include "resources/message_table.h"
#include "resources/page_loader.h"
#include "resources/project_manager.h"
#include "runtime/collector.h"
#include "runtime/console_debug_stop.h"
#include "runtime/frame_scheduler.h"
#include "runtime/globals.h"
#include "runtime/process.h"
#include "runtime/resource_tree.h"
#include "runtime/snippet_evaluator.h"
#include "sound/sound_natives.h"
#include "tools/translate.h"

namespace brova {

void WireWorld(const TWorldOptions& options) {
  // Messages: every text passes through the table the boot loads (empty until then).
  SetTranslator([](std::string_view text) { return MessageTable().Translate(text); });

  // Runtime <- resources: globals live in the resource tree.
  SetGlobalResolver(GlobalSlotInTree);
  SetGlobalDeclarer(DeclareGlobalInTree);

  // Runtime and resources <- compiler: classes compile from source, snippets evaluate.
  SetClassCompiler(CompileClassFromSource);
  SetSnippetEvaluator([](std::string_view text, bool report) { return EvalSnippet(text, report); });
  SetSnippetRunner([](const std::string& text) { EvalSnippet(text, true); });

  // Collector and scheduler.
  SetRootProcessSource([] { return Scheduler().rootProcess; });
  FrameServices().statisticsLine = StatisticsLine;
  FrameServices().hasPendingPage = [] { return ProjectManager().hasPendingPage(); };
  FrameServices().performPendingOpen = [] { ProjectManager().performPendingOpen(); };

  // Pages.
  PageServices().setEnv = [](const std::string& name, const std::string& value) {
    SetEnv(name, value);
  };
  PageServices().recordRecentPage = [](const std::string& page) {
    RecordRecentPage(page, BootState().programDir);
  };
  // The file hash of the natives, unless a test counts files with its own.
  if (!PageServices().fileHash) PageServices().fileHash = natives::PageHashCode;
  PageServices().collectGarbage = [] { CollectGarbage(false); };

  // Sound: the frame loop services the output; the boot opens it once and closes it again,
  // so it stays closed until music plays.
  FrameServices().serviceSynthesizer = [] { MusicPlayer().Service(); };
  BootServices().startSound = [] {
    MusicPlayer().StartPiece();
    MusicPlayer().SetOutput(false);
  };
  BootServices().setSynthesizerDelay = [](int32_t d) { MusicPlayer().SetDelay(d); };

  // Debugger: until a debug window takes its stops, they are written to stderr and the game
  // goes on.
  SetDebuggerStop(ConsoleDebuggerStop);

  // Natives.
  BootServices().bindNatives = [] {
    BindStartupNatives([](const char* path) { return findClass(path); });
  };
  natives::SetCurrentPageFileSource([] { return PageState().currentPageFile; });
  natives::SetPrintSink(options.print);
  natives::SetExitHandler(options.exitRequested);

  // Screen: the drawing pass, the window and the sprites' sizes.
  WireScreen();
  // Resources and pages <- screen: cpattern resources fill the pattern list.
  WirePatterns();
}

void UnwireWorld() {
  SetTranslator(nullptr);
  SetGlobalResolver(nullptr);
  SetGlobalDeclarer(nullptr);
  SetClassCompiler(nullptr);
  SetSnippetEvaluator(nullptr);
  SetSnippetRunner(nullptr);
  SetRootProcessSource(nullptr);
  SetDebuggerStop(nullptr);
  FrameServices() = TFrameServices{};
  PageServices() = TPageServices{};
  BootServices() = TBootServices{};
  natives::SetCurrentPageFileSource(nullptr);
  natives::SetPrintSink(nullptr);
  natives::SetExitHandler(nullptr);
  UnwirePatterns();

  SetResourceRoot(nullptr);
  SetObjectClass(nullptr);
  SetArrayClass(nullptr);
  SetClassCacheFolder("");
  SetProgramFolder("");
  SetResourceBaseDir("");
}

} // namespace brova
