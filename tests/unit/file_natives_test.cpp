/*
 * Runs the script-facing file natives through a test native frame and checks what actually lands
 * on disk. Every name a script gives is mapped below a per-test files folder, and links leading
 * out of it are refused. Writers, readers, existence checks, moves and deletes are covered,
 * including writers that keep the old file until they are closed or freed, or until System.exit
 * runs. Base64 is tested on its own and through the binary writer and reader, which trade Base64
 * text. Resource streams learn their path by evaluating a script snippet, so a derived fixture
 * installs a global resolver, an evaluator that answers with a chosen URL and a note sink.
 */
#include "natives/file_natives.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "natives/accessible_file.h"
#include "natives/base64.h"
#include "natives/buffered_stream.h"
#include "natives/file_sandbox.h"
#include "natives/script_services.h"
#include "natives/system_natives.h"
#include "runtime/globals.h"
#include "runtime/heap_cell.h"
#include "runtime/progress_note.h"
#include "runtime/snippet_evaluator.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "class_builder.h"
#include "native_frame.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using namespace natives;
using testing::Held;
using testing::StringClassForTests;
using testing::TNativeFrame;

// StringClassForTests runs on every call, so the helper also works in tests that do not use the
// Files fixture.
TValue Str(const std::string& text) {
  StringClassForTests();
  return Held(MakeString(text));
}

// A file that cannot be opened yields an empty string, so an empty result also covers a file that
// does not exist yet.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps \r\n and every other byte exactly as given, which the line-ending and header
// cases depend on.
void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A page folder in a fresh temporary folder, with `outside` beside it for escapes to aim at.
class Files : public ::testing::Test {
protected:
  // mkdtemp fills in the XXXXXX in place, hence the writable tmpl.data(). Only outside and
  // root/page are made; the files folder itself is left to the natives or to each test, so opening
  // a writer must be able to create it.
  void SetUp() override {
    StringClassForTests();
    std::string tmpl = (fs::temp_directory_path() / "brova-files-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    root = tmpl;
    files = root / "page" / "files";
    outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directories(root / "page");
    SetFilesFolder(files.string());
  }
  // Unsets the files folder before deleting the temporary tree, so no global setting is left
  // pointing at a removed folder.
  void TearDown() override {
    SetFilesFolder("");
    fs::remove_all(root);
  }

  TValue Writer(const std::string& name) {
    return frame.Call(FileWriterOpen, NullValue(), {NullValue(), Str(name)});
  }
  TValue Reader(const std::string& name) {
    return frame.Call(FileReaderOpen, NullValue(), {NullValue(), Str(name)});
  }
  // The second argument of frame.Call is the starting result. Tests that pass IntValue(7) and get
  // 7 back show that a native refused its arguments and left the result alone.
  int32_t Call(NativeBody body, std::initializer_list<TValue> args) {
    return frame.Call(body, NullValue(), args).i;
  }

  fs::path root, files, outside;
  TNativeFrame frame;
};

TEST_F(Files, NamesStayBelowTheFilesFolder) {
  struct Case {
    const char* name;
    const char* rel;
  } cases[] = {
      {"save/game1.dat", "/save/game1.dat"},
      {"../../x.txt", "/x.txt"},
      {"C:\\temp\\x", "/Ctempx"},
      {"/etc/passwd", "/etc/passwd"},
      {"a/../b//c", "/a/b/c"},
      {"a...b", "/a.b"},
      {"./.../x", "/x"},
      {"....", ""},
  };
  // From the table: drive colons and backslashes are dropped, "..", "." and empty segments vanish,
  // runs of dots shrink to one, and a leading slash still lands inside. "...." maps to the files
  // folder itself.
  for (const Case& c : cases)
    EXPECT_EQ(SandboxPath(c.name), files.string() + c.rel) << c.name;

  // An empty name is the file "untitled"; folders on the way are made.
  TValue w = Writer("");
  ASSERT_EQ(w.kind, vtNative);
  Call(FileWriterWriteLn, {w, Str("u")});
  Call(OutputStreamClose, {w});
  EXPECT_EQ(ReadAll(files / "untitled"), "u");
  w = Writer("/abs/deep/x.txt");
  ASSERT_EQ(w.kind, vtNative);
  Call(OutputStreamClose, {w});
  EXPECT_TRUE(fs::is_regular_file(files / "abs" / "deep" / "x.txt"));
  EXPECT_EQ(Reader("").kind, vtNative);

  SetFilesFolder("");
  EXPECT_EQ(Writer("x.txt").i, 0) << "no page, no files";
}

TEST_F(Files, SymbolicLinksDoNotLeadOut) {
  fs::create_directories(files / "sub");
  WriteAll(outside / "secret.txt", "secret");
  WriteAll(files / "mine.txt", "mine");
  fs::create_directory_symlink(outside, files / "out");
  fs::create_symlink(outside / "secret.txt", files / "link.txt");
  fs::create_symlink(outside / "new.txt", files / "dangling.txt");
  fs::create_directory_symlink(files / "sub", files / "alias");

  // Each name reaches outside through a link: into the linked folder, through a file link, to a
  // link whose target does not exist yet, and to a folder that would have to be made out there.
  // Every operation must refuse, including moves in both directions.
  for (const char* name : {"out/secret.txt", "link.txt", "out/new.txt", "dangling.txt",
                           "out/deeper/new.txt"}) {
    EXPECT_EQ(Writer(name).i, 0) << name;
    EXPECT_EQ(Reader(name).i, 0) << name;
    EXPECT_EQ(Call(ObjectFileExists, {Str(name)}), 0) << name;
    EXPECT_EQ(Call(ObjectDeleteFile, {Str(name)}), 0) << name;
    EXPECT_EQ(Call(ObjectMoveFile, {Str("mine.txt"), Str(name)}), 0) << name;
    EXPECT_EQ(Call(ObjectMoveFile, {Str(name), Str("moved.txt")}), 0) << name;
  }
  // The refusals left the outside untouched, and mine.txt, the source of the refused moves, is
  // still in place.
  EXPECT_EQ(ReadAll(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "deeper"));
  EXPECT_TRUE(fs::exists(files / "mine.txt"));

  // A link that stays inside is followed.
  TValue w = Writer("alias/y.txt");
  ASSERT_EQ(w.kind, vtNative);
  Call(OutputStreamClose, {w});
  EXPECT_TRUE(fs::exists(files / "sub" / "y.txt"));

  // A files folder that is itself a link is not followed at all.
  fs::remove_all(files);
  // The files folder becomes a link to outside, where secret.txt exists and new.txt does not, so
  // both opening and creating through the link are checked.
  fs::create_directory_symlink(outside, files);
  for (const char* name : {"secret.txt", "new.txt"}) {
    EXPECT_EQ(Writer(name).i, 0) << name;
    EXPECT_EQ(Reader(name).i, 0) << name;
    EXPECT_EQ(Call(ObjectFileExists, {Str(name)}), 0) << name;
    EXPECT_EQ(Call(ObjectDeleteFile, {Str(name)}), 0) << name;
  }
  EXPECT_EQ(ReadAll(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

// System.exit closes what is open: what a writer that was never closed holds reaches its
// file, and a close after that is harmless.
TEST_F(Files, ExitClosesOpenWriters) {
  bool exited = false;
  // The handler stands in for ending the process, so the test can check the flag and carry on
  // afterwards.
  SetExitHandler([&] { exited = true; });
  TValue w = Writer("save.txt");
  ASSERT_EQ(w.kind, vtNative);
  Call(FileWriterWriteLn, {w, Str("progress")});
  EXPECT_EQ(ReadAll(files / "save.txt"), "") << "still buffered";
  // SystemExit calls the handler and also closes w, so its buffered line reaches the file.
  Call(SystemExit, {});
  EXPECT_TRUE(exited);
  EXPECT_EQ(ReadAll(files / "save.txt"), "progress");
  // w was closed by the exit, so this line and the close below leave the file as it was.
  Call(FileWriterWriteLn, {w, Str(" more")});
  Call(OutputStreamClose, {w});
  EXPECT_EQ(ReadAll(files / "save.txt"), "progress");
  // Removes the handler, whose lambda refers to the local exited, which ends with this test.
  SetExitHandler({});
}

TEST_F(Files, ExistsMoveAndDelete) {
  fs::create_directories(files / "dir");
  WriteAll(files / "a.txt", "a");
  WriteAll(files / "b.txt", "b");
  EXPECT_EQ(Call(ObjectFileExists, {Str("a.txt")}), 1);
  EXPECT_EQ(Call(ObjectFileExists, {Str("dir")}), 0) << "a folder is no file";
  EXPECT_EQ(Call(ObjectFileExists, {Str("")}), 0);
  // A move onto an existing file fails with 0; a successful move returns 1.
  EXPECT_EQ(Call(ObjectMoveFile, {Str("a.txt"), Str("b.txt")}), 0) << "b.txt is kept";
  EXPECT_EQ(ReadAll(files / "b.txt"), "b");
  EXPECT_EQ(Call(ObjectMoveFile, {Str("a.txt"), Str("c.txt")}), 1);
  EXPECT_EQ(Call(ObjectFileExists, {Str("a.txt")}), 0);
  EXPECT_EQ(Call(ObjectDeleteFile, {Str("c.txt")}), 1);
  EXPECT_EQ(Call(ObjectDeleteFile, {Str("c.txt")}), 0);
  // Deleting a folder or an empty name fails, and the files folder itself still exists afterwards.
  EXPECT_EQ(Call(ObjectDeleteFile, {Str("dir")}), 0);
  EXPECT_EQ(Call(ObjectDeleteFile, {Str("")}), 0);
  EXPECT_TRUE(fs::exists(files));
  EXPECT_EQ(frame.Call(ObjectMoveFile, IntValue(7), {Str("b.txt")}).i, 7) << "needs two";
}

// A carriage return is dropped wherever it stands, not only before a line feed. A final line feed
// adds no empty line, an empty file gives no lines, and a 5000-character line comes back whole.
TEST_F(Files, LinesEndAtLineFeedsWithCarriageReturnsDropped) {
  const std::string longLine(5000, 'x');
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\r\n\n", {"", ""}},
      {"", {}},
      {"a\rb\r\n", {"ab"}},
      {longLine + "\n" + "y", {longLine, "y"}},
  };
  fs::create_directories(files);
  for (const Case& c : cases) {
    WriteAll(files / "lines.txt", c.content);
    TValue r = Reader("lines.txt");
    ASSERT_EQ(r.kind, vtNative);
    std::vector<std::string> lines;
    for (;;) {
      // ReadLn gives a null value at the end of the file, which ends the loop.
      TValue line = frame.Call(InputStreamReadLn, NullValue(), {r});
      if (line.kind == vtNull) break;
      lines.push_back(ValueToText(line));
    }
    EXPECT_EQ(lines, c.lines) << c.content.substr(0, 10);
    // Once the lines are used up, Eof reports 1 and a single-byte Read also gives null.
    EXPECT_EQ(Call(InputStreamEof, {r}), 1);
    EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).kind, vtNull);
    Call(InputStreamClose, {r});
  }
  EXPECT_EQ(Reader("missing.txt").i, 0);
}

// A writer replaces its file whole at the close: until then the old file stays as it was, even
// when the buffer has been flushed many times; a write that fails leaves the old file and no
// stray temporary behind.
TEST_F(Files, AWriterReplacesItsFileWholeAtTheClose) {
  fs::create_directories(files);
  WriteAll(files / "save.txt", "old save");
  TValue w = Writer("save.txt");
  ASSERT_EQ(w.kind, vtNative);
  // Each Write puts one byte, so these 300 writes and the 5000-character line make 5300 bytes; the
  // size also shows that WriteLn adds no line end here.
  for (int i = 0; i < 300; ++i) Call(FileWriterWrite, {w, IntValue(256 + i)});
  Call(FileWriterWriteLn, {w, Str(std::string(5000, 'z'))});
  EXPECT_EQ(ReadAll(files / "save.txt"), "old save");
  Call(OutputStreamClose, {w});
  std::string bytes = ReadAll(files / "save.txt");
  ASSERT_EQ(bytes.size(), 5300u);
  // The last single-byte write was 256 + 299 = 555, whose low byte is 555 - 512 = 43, so only the
  // low eight bits of the integer are kept.
  EXPECT_EQ(static_cast<unsigned char>(bytes[299]), 43);

  // A closed writer's handle is stale: writing and closing again change nothing.
  EXPECT_EQ(frame.Call(FileWriterWrite, IntValue(7), {w, IntValue(1)}).i, 7);
  EXPECT_EQ(frame.Call(OutputStreamClose, IntValue(7), {w}).i, 7);
  EXPECT_EQ(fs::file_size(files / "save.txt"), 5300u);

  // Freed without a close, a writer still hands over what it wrote.
  std::unique_ptr<TFileWriter> direct = TFileWriter::Create((files / "freed.txt").string());
  direct->Write("abc", 3);
  EXPECT_FALSE(fs::exists(files / "freed.txt"));
  direct.reset();
  EXPECT_EQ(ReadAll(files / "freed.txt"), "abc");

  // The disk refuses the bytes (a file size limit stands in for a full disk).
  struct rlimit old_limit;
  // The old limit and signal action are saved so they can be restored once the failing save has
  // been tried.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore = {}, old_action;
  ignore.sa_handler = SIG_IGN;
  // Past RLIMIT_FSIZE a write fails, and SIGXFSZ, whose default action would end the test process,
  // is ignored meanwhile.
  sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit small = old_limit;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  w = Writer("save.txt");
  EXPECT_THROW(Call(FileWriterWriteLn, {w, Str(std::string(5000, 'y'))}), EScriptError);
  EXPECT_THROW(Call(OutputStreamClose, {w}), EScriptError) << "the close says the save failed";
  // Restored before the checks, so nothing after this point runs under the 1000-byte limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(fs::file_size(files / "save.txt"), 5300u) << "the old save survives";
  // Counting directory entries catches a temporary file left behind by the failed save.
  auto entries = std::distance(fs::directory_iterator(files), fs::directory_iterator());
  EXPECT_EQ(entries, 2) << "save.txt and freed.txt, no temporary left";
}

// Each native checks the class of the stream it is given: a binary writer is no input stream, and
// a file writer can be neither read nor closed as one. Refused calls leave the result at 7.
TEST_F(Files, StreamsOfAnotherClassAreNotTaken) {
  TValue bin = frame.Call(BinWriterInit, NullValue(), {});
  TValue w = Writer("w.txt");
  EXPECT_EQ(frame.Call(InputStreamRead, IntValue(7), {bin}).i, 7);
  EXPECT_EQ(frame.Call(InputStreamReadLn, IntValue(7), {w}).i, 7);
  EXPECT_EQ(frame.Call(FileWriterWrite, IntValue(7), {bin, IntValue(1)}).i, 7);
  EXPECT_EQ(frame.Call(InputStreamClose, IntValue(7), {w}).i, 7);
  // The refused InputStreamClose did not close w, so it still writes.
  Call(FileWriterWriteLn, {w, Str("still open")});
  Call(OutputStreamClose, {w});
  EXPECT_EQ(ReadAll(files / "w.txt"), "still open");
}

// The cases follow the standard Base64 alphabet with = padding; the embedded zero bytes need the
// explicit length 4 in the std::string constructor.
TEST(Base64, EncodesAndDecodesWithoutLeavingItsInput) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\x01\0\0\0", 4), "AQAAAA=="}, {"\xff\xfe", "//4="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.text);
    std::vector<uint8_t> back = DecodeBase64(c.text);
    EXPECT_EQ(std::string(back.begin(), back.end()), c.bytes) << c.text;
  }
  // Decoding skips characters outside the alphabet ("!", high bytes, line feeds), decodes a group
  // with no padding as far as it goes, drops a lone trailing character and carries on after
  // padding in the middle.
  struct Broken {
    std::string text, bytes;
  } broken[] = {
      {"Zm9v!YmFy", "foobar"}, {"Zm9vY", "foo"}, {"Zg", "f"},   {"Zm8", "fo"},
      {"====", ""},            {"Z", ""},        {"Zg==Zg==", "ff"},
      {"\x80\xff\nZm9v", "foo"},
  };
  for (const Broken& b : broken) {
    std::vector<uint8_t> out = DecodeBase64(b.text);
    EXPECT_EQ(std::string(out.begin(), out.end()), b.bytes) << b.text;
  }
}

TEST(BinStreams, IntegersThroughBase64Text) {
  StringClassForTests();
  TNativeFrame frame;
  TValue w = frame.Call(BinWriterInit, NullValue(), {});
  frame.Call(BinWriterWriteInt, NullValue(), {w, IntValue(1)});
  // The int 1 is written as the bytes 01 00 00 00, low byte first, which the table above encodes
  // as "AQAAAA==".
  EXPECT_EQ(ValueToText(frame.Call(BinWriterToB64, NullValue(), {w})), "AQAAAA==");
  for (int i = 0; i < 100; ++i) frame.Call(BinWriterWriteInt, NullValue(), {w, IntValue(-i)});
  // The second text is kept in text, because the writer is freed before the reader is built from
  // it.
  TValue text = Held(frame.Call(BinWriterToB64, NullValue(), {w}).u);
  frame.Call(BinWriterFree, NullValue(), {w});
  // After BinWriterFree the handle is refused and the result stays at 7.
  EXPECT_EQ(frame.Call(BinWriterToB64, IntValue(7), {w}).i, 7) << "freed";

  TValue r = frame.Call(BinReaderInit, NullValue(), {text});
  EXPECT_EQ(frame.Call(BinReaderReadInt, NullValue(), {r}).i, 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(frame.Call(BinReaderReadInt, NullValue(), {r}).i, -i);
  // Reading past the end gives 0, not null and not an error.
  EXPECT_EQ(frame.Call(BinReaderReadInt, NullValue(), {r}).i, 0) << "past the end";
  frame.Call(BinReaderFree, NullValue(), {r});
  EXPECT_EQ(frame.Call(BinReaderReadInt, IntValue(7), {r}).i, 7);

  // A broken length reads what there is, then zeros.
  r = frame.Call(BinReaderInit, NullValue(), {Str("AQAA")});
  EXPECT_EQ(frame.Call(BinReaderReadInt, NullValue(), {r}).i, 1);
  frame.Call(BinReaderFree, NullValue(), {r});
}

// ResourceReader and ResourceWriter find their file through `$_tmp_rrdr.getURL()`: the stand-in
// evaluator answers with the path the test chose, and notes are collected.
class ResourceDataFiles : public Files {
protected:
  // Globals are made on first lookup and kept in the map for the whole test. The evaluator records
  // each snippet and answers by storing url in $_tmp_valueOf, the global the snippet assigns the
  // URL to.
  void SetUp() override {
    Files::SetUp();
    SetGlobalResolver([this](std::string_view name) {
      auto& cell = globals[std::string(name)];
      if (!cell) cell = std::make_unique<THeapCell>();
      return &cell->value();
    });
    SetSnippetEvaluator([this](std::string_view text, bool) {
      snippets.emplace_back(text);
      SetStringResult(*ResolveGlobal("$_tmp_valueOf"), url);
      return 0;
    });
    SetProgressNoteSink([this](std::string_view note) { notes.emplace_back(note); });
    fs::create_directories(files);
  }
  // The hooks are removed before Files::TearDown, because each of them captures this.
  void TearDown() override {
    SetGlobalResolver(nullptr);
    SetSnippetEvaluator(nullptr);
    SetProgressNoteSink(nullptr);
    Files::TearDown();
  }

  TValue Open(NativeBody init, const fs::path& file) { return OpenUrl(init, file.string()); }
  // Sets the URL the evaluator will hand back and clears notes, so each open is checked only
  // against its own notes; the starting result 7 would stay visible if an init wrote nothing.
  TValue OpenUrl(NativeBody init, const std::string& text) {
    url = text;
    notes.clear();
    return frame.Call(init, IntValue(7), {});
  }

  std::map<std::string, std::unique_ptr<THeapCell>> globals;
  std::vector<std::string> snippets, notes;
  std::string url;
};

TEST_F(ResourceDataFiles, HeaderRulesForReadingAndWriting) {
  const std::string header(kAccessibleHeader);
  // Only good.dat carries the header; the other three have the same two bytes and differ in their
  // names.
  WriteAll(files / "good.dat", header + "\x05\x01\x02\x03\x04\x09");
  WriteAll(files / "level.map", "\x05\x06");
  WriteAll(files / "plain.dat", "\x05\x06");
  WriteAll(files / "upper.MAP", "\x05\x06");

  TValue r = Open(ResourceReaderInit, files / "good.dat");
  EXPECT_EQ(snippets.back(), "extends Object; $_tmp_valueOf=$_tmp_rrdr.getURL();");
  ASSERT_EQ(r.kind, vtNative);
  EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).i, 5);
  // Four bytes 01 02 03 04 are read low byte first as 0x04030201.
  EXPECT_EQ(frame.Call(InputStreamReadInt, NullValue(), {r}).i, 0x04030201);
  EXPECT_EQ(frame.Call(InputStreamReadInt, NullValue(), {r}).kind, vtNull) << "one byte left";
  // After the short ReadInt a plain Read also gives null, so the last byte cannot be read either.
  EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).kind, vtNull);
  Call(InputStreamClose, {r});
  EXPECT_TRUE(notes.empty());

  // A lowercase .map without the header still opens, with a warning note, and is read from its
  // first byte.
  r = Open(ResourceReaderInit, files / "level.map");
  ASSERT_EQ(r.kind, vtNative);
  EXPECT_EQ(notes, std::vector<std::string>{"warning: not a brova accessible"});
  EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).i, 5) << "read from its first byte";
  Call(InputStreamClose, {r});

  // Without the header, .dat and an upper-case .MAP are refused for both reading and writing, with
  // a note each time and the file unchanged.
  for (const char* name : {"plain.dat", "upper.MAP"}) {
    EXPECT_EQ(Open(ResourceReaderInit, files / name).kind, vtNull) << name << ": no stream";
    EXPECT_EQ(notes.back(), "not a valid file. read aborted");
    EXPECT_EQ(Open(ResourceWriterInit, files / name).kind, vtNull) << name;
    EXPECT_EQ(notes.back(), "not a valid file. not wrote");
    EXPECT_EQ(ReadAll(files / name), "\x05\x06");
  }

  // Written back, a map file gains the header.
  TValue w = Open(ResourceWriterInit, files / "level.map");
  EXPECT_EQ(snippets.back(), "extends Object; $_tmp_valueOf=$_tmp_rwrt.getURL();");
  ASSERT_EQ(w.kind, vtNative);
  // Write keeps only the low byte (0x1ff gives 0xff), and WriteInt stores -2 low byte first as fe
  // ff ff ff after the header it puts in front.
  EXPECT_EQ(frame.Call(ResourceWriterWrite, NullValue(), {w, IntValue(0x1ff)}).i, 0xff);
  EXPECT_EQ(frame.Call(ResourceWriterWriteInt, NullValue(), {w, IntValue(-2)}).i, -2);
  Call(OutputStreamClose, {w});
  EXPECT_EQ(ReadAll(files / "level.map"), header + "\xff\xfe\xff\xff\xff");
  r = Open(ResourceReaderInit, files / "level.map");
  // Now that the file has the header, opening it gives no warning note.
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).i, 0xff);
  Call(InputStreamClose, {r});

  // A missing file throws instead of giving null, and the writer does not create it.
  EXPECT_THROW(Open(ResourceReaderInit, files / "missing.dat"), EScriptError);
  EXPECT_THROW(Open(ResourceWriterInit, files / "missing.map"), EScriptError);
  EXPECT_FALSE(fs::exists(files / "missing.map"));
}

// Resource streams are held to the files folder like every file a script names: absolute
// paths, climbs out of it, a folder named like it in other letter cases and links leading out
// cannot be opened, and nothing outside is read or emptied.
TEST_F(ResourceDataFiles, PathsOutsideTheFilesFolderCannotBeOpened) {
  const std::string header(kAccessibleHeader);
  // Each outside file carries the header, so only the path rules can keep it from opening.
  for (const fs::path& p : {outside / "save.dat", outside / "level.map", root / "page/FILES/x.map"}) {
    fs::create_directories(p.parent_path());
    WriteAll(p, header + "kept");
  }
  fs::create_symlink(outside / "save.dat", files / "link.dat");
  fs::create_directory_symlink(outside, files / "out");
  WriteAll(files / "mine.map", header + "\x01");

  // The list holds an absolute path outside, climbs relative to the page folder, the files
  // folder's name in upper case, a link to a file outside, a path through a linked folder and a
  // system file.
  for (const std::string& url : {(outside / "save.dat").string(), std::string("../outside/level.map"),
                          std::string("files/../../outside/level.map"),
                          std::string("FILES/x.map"), std::string("files/link.dat"),
                          (files / "out/level.map").string(), std::string("/etc/passwd")}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(OpenUrl(ResourceReaderInit, url), EScriptError);
    EXPECT_THROW(OpenUrl(ResourceWriterInit, url), EScriptError);
  }
  EXPECT_EQ(ReadAll(outside / "save.dat"), header + "kept");
  EXPECT_EQ(ReadAll(outside / "level.map"), header + "kept");
  EXPECT_EQ(ReadAll(root / "page/FILES/x.map"), header + "kept");

  // Inside, relative to the folder holding the files folder (the page's), or absolute.
  for (std::string inside : {std::string("files/mine.map"), (files / "mine.map").string()}) {
    // The relative form is resolved against the page folder, which holds files.
    TValue r = OpenUrl(ResourceReaderInit, inside);
    ASSERT_EQ(r.kind, vtNative) << inside;
    EXPECT_EQ(frame.Call(InputStreamRead, NullValue(), {r}).i, 1);
    Call(InputStreamClose, {r});
  }

  // A files folder that is itself a link leads out as a whole.
  fs::remove_all(files);
  // With files itself a link to outside, even a name that exists out there must throw.
  fs::create_directory_symlink(outside, files);
  EXPECT_THROW(OpenUrl(ResourceReaderInit, "files/save.dat"), EScriptError);
  EXPECT_THROW(OpenUrl(ResourceWriterInit, "files/save.dat"), EScriptError);
  EXPECT_EQ(ReadAll(outside / "save.dat"), header + "kept");
}

} // namespace
} // namespace brova
