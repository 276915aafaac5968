/*
 * Turns markup elements into resources. Create picks a resource type by tag name, builds lists by
 * recursing over their children, and follows "link" elements through loadResourceFile. Two pieces
 * of shared state guard that recursion. A depth counter, raised by TListLevel, counts the lists
 * being built. A stack of files being read, pushed by TReadingFile inside createResourceOfFile,
 * lets loadResourceFile refuse a link back into an open file and lets an invalid-tag message name
 * its file and line. CloneResource copies a resource by saving it to text and parsing that text
 * back.
 */
#include "resources/resource_reader.h"

#include <vector>

#include "platform/message_sink.h"
#include "resources/custom_resource.h"
#include "resources/generator.h"
#include "resources/module_resource.h"
#include "resources/param.h"
#include "resources/pattern_resource.h"
#include "runtime/class_record.h"
#include "runtime/global_value.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// Lists (and links within them) nest by recursion; deeper than this a file is taken as
// damaged rather than risk the host stack.
constexpr int kMaxListDepth = 200;
// Kept exact by TListLevel being a scope guard, so an early return or an exception inside a list
// still lowers it.
int g_listDepth = 0;

class TListLevel {
public:
  TListLevel() { ++g_listDepth; }
  ~TListLevel() { --g_listDepth; }
  TListLevel(const TListLevel&) = delete;
  TListLevel& operator=(const TListLevel&) = delete;
};

// The files whose reading is under way, outermost first.
std::vector<std::string>& FilesBeingRead() {
  static std::vector<std::string> files;
  return files;
}

// Lifetimes of these guards nest, so the stack's order always matches the nesting of linked files.
class TReadingFile {
public:
  explicit TReadingFile(std::string file) { FilesBeingRead().push_back(std::move(file)); }
  ~TReadingFile() { FilesBeingRead().pop_back(); }
  TReadingFile(const TReadingFile&) = delete;
  TReadingFile& operator=(const TReadingFile&) = delete;
};

template <class T>
std::unique_ptr<TResource> Make(const TSGML& element, const std::string& baseDir) {
  auto r = std::make_unique<T>();
  r->readFrom(element, baseDir);
  return r;
}

std::unique_ptr<TResource> Create(const TSGML& element, const std::string& baseDir) {
  const std::string& tag = element.getTagName();
  if (tag == "resourcelist" || tag == "classlist") {
    // The level is counted before the test. The outermost list is depth 1, so the 201st nested
    // level is the first one refused.
    TListLevel level;
    if (g_listDepth > kMaxListDepth) {
      platform::ShowMessage(element.getAttr("name") +
                            Translate(": Resource lists nested too deeply; skipped."));
      return nullptr;
    }
    auto list = std::make_unique<TResourceList>();
    list->readFrom(element, baseDir);
    // A child that yields null (bad tag, cyclic link, list too deep) is skipped; the rest are
    // added in document order.
    if (const TSGML::SubItems* items = element.getSubItems())
      for (const auto& item : *items)
        if (auto child = Create(*item, baseDir)) list->add(std::move(child));
    return list;
  }
  if (tag == "class") return Make<TRTTI>(element, baseDir);
  if (tag == "globalvalue") return Make<TGlobalValue>(element, baseDir);
  // The src is joined with the current file's folder, so a link inside a linked file is relative
  // to that file.
  if (tag == "link") return loadResourceFile(JoinPath(element.getAttr("src"), baseDir));
  if (tag == "param") return Make<TfParam>(element, baseDir);
  if (tag == "generator") return Make<TGenerator>(element, baseDir);
  if (tag == "cpattern") return Make<TCPat>(element, baseDir);
  if (tag == "module") return Make<TModuleRes>(element, baseDir);
  // Any tag for which a class "classes.customres.<tag>" exists becomes a custom resource.
  if (findClass("classes.customres." + tag)) return Make<TCustomResource>(element, baseDir);
  std::string place;
  // Text read from no file gets no file-and-line prefix.
  if (!FilesBeingRead().empty())
    place = FilesBeingRead().back() + Translate(", line ") + std::to_string(element.line) + ": ";
  platform::ShowMessage(place + tag + Translate(": Invalid Tag Name"));
  return nullptr;
}

} // namespace

std::string FileBeingRead() {
  return FilesBeingRead().empty() ? std::string() : FilesBeingRead().back();
}

std::unique_ptr<TResource> createResource(const TSGML& element, const std::string& baseDir) {
  return Create(element, baseDir);
}

std::unique_ptr<TResource> loadResourceText(std::string_view text, const std::string& baseDir) {
  std::unique_ptr<TSGML> element = readElement(text);
  if (!element) {
    platform::ShowMessage(Translate("The resource text holds no element."));
    // An empty list rather than null, so the caller always gets a resource.
    return std::make_unique<TResourceList>();
  }
  return createResource(*element, baseDir);
}

std::unique_ptr<TResource> parseResource(std::string_view text) {
  return loadResourceText(text, ResourceBaseDir());
}

std::unique_ptr<TResource> loadResourceFile(const std::string& path) {
  std::string file = ResolveExistingPath(JoinPath(path, ResourceBaseDir()));
  // Every open file is compared, not just the innermost. With A linking B and B linking A, B's
  // link finds A still on the stack and is skipped.
  for (const std::string& open : FilesBeingRead()) {
    if (SamePath(open, file)) {
      platform::ShowMessage(
          file + Translate(" links back to a file that is being read; the link is skipped."));
      return nullptr;
    }
  }
  std::unique_ptr<TSGML> element = readMarkupFile(file);
  return createResourceOfFile(*element, file);
}

std::unique_ptr<TResource> createResourceOfFile(const TSGML& element, const std::string& file) {
  // The file stays on the stack for the whole createResource call, so nested links and messages
  // see it.
  TReadingFile reading(file);
  std::unique_ptr<TResource> resource = createResource(element, ParentFolder(file));
  if (resource) resource->src = file;
  return resource;
}

// Saving and parsing both go against the current resource folder, so relative paths written by
// save resolve back to the same files.
std::unique_ptr<TResource> CloneResource(TResource& resource) {
  std::vector<std::string> lines;
  resource.save(lines, "");
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  return parseResource(text);
}

} // namespace brova
