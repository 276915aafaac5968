// Runs every example of one docs/*.md file and checks what it printed, so the docs cannot
// drift from the player. Fences:
//   ```brova       a script run by `brova --run`
//   ```brova-page  the class Example of a one-page project, run headless for `// frames: N`
//                  frames (60 by default) with --console
// with the expectation comments of tests/expectations.h. Other fences are shown, not run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "expectations.h"

namespace {

namespace fs = std::filesystem;
using namespace brova::testing;

struct TExample {
  std::string kind; // "brova" or "brova-page"
  int line = 0;     // of the opening fence
  std::string text;
};

std::vector<TExample> Examples(const std::string& markdown) {
  std::vector<TExample> found;
  bool inFence = false, kept = false;
  int number = 0;
  for (const std::string& line : SplitLines(markdown)) {
    ++number;
    if (line.rfind("```", 0) != 0) {
      if (inFence && kept) found.back().text += line + "\n";
      continue;
    }
    if (inFence) {
      inFence = false;
      continue;
    }
    inFence = true;
    std::string info = line.substr(3);
    while (!info.empty() && info.back() == ' ') info.pop_back();
    kept = info == "brova" || info == "brova-page";
    if (kept) found.push_back({info, number, ""});
  }
  return found;
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

int FramesOf(const std::string& text) {
  for (const std::string& line : SplitLines(text)) {
    std::string rest;
    if (TakeAfter(line, "// frames: ", rest)) return std::atoi(rest.c_str());
  }
  return 60;
}

// The project of a brova-page example: one page with one object of class Example.
void MakeProject(const fs::path& dir, const std::string& source) {
  Write(dir / "default.brovaprj",
        "<resourcelist name=\"project\">\r\n <resourcelist name=\"pages\">\r\n"
        "  <page name=\"$page_index\" src=\"index.cmml\"/>\r\n </resourcelist>\r\n"
        "</resourcelist>\r\n");
  Write(dir / "index.cmml",
        "<resourcelist name=\"usr\">\r\n <resourcelist name=\"classes\">\r\n"
        "  <class name=\"Example\" src=\"classes/Example.brova\"/>\r\n </resourcelist>\r\n"
        " <resourcelist name=\"gen\">\r\n  <generator className=\"Example\" name=\"$example\"/>\r\n"
        " </resourcelist>\r\n</resourcelist>\r\n");
  Write(dir / "classes/Example.brova", source);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: doc_runner BROVA HOME DOC.md WORK_DIR\n");
    return 2;
  }
  const std::string brova = argv[1], home = argv[2], doc = argv[3];
  const fs::path work = fs::path(argv[4]) / fs::path(doc).stem();
  std::vector<TExample> examples = Examples(ReadAll(doc));
  int failed = 0;
  for (const TExample& example : examples) {
    // A folder per example, named by its line, so that the player's caches stay few.
    fs::path dir = work / ("line" + std::to_string(example.line));
    TExpectations expected = ReadExpectations(example.text);
    std::vector<std::string> args;
    if (example.kind == "brova") {
      Write(dir / "example.brova", example.text);
      args = {brova, "--run", (dir / "example.brova").string(), "--home", home};
    } else {
      MakeProject(dir, example.text);
      args = {brova,     "--headless", "--frames", std::to_string(FramesOf(example.text)),
              "--console", "--home",   home,       dir.string() + "/"};
      // A page that does not build ends its headless run with status 1.
      if (expected.exit == 2) expected.exit = 0;
    }
    args.insert(args.end(), expected.args.begin(), expected.args.end());
    std::fprintf(stderr, "%s:%d: ```%s\n", doc.c_str(), example.line, example.kind.c_str());
    if (!CheckRun(expected, RunProgram(args))) ++failed;
  }
  std::fprintf(stderr, "%zu examples, %d failed\n", examples.size(), failed);
  return failed == 0 ? 0 : 1;
}
