/*
 * Finds the module folders under kernel/modules, links each one's resource file into the `modules`
 * list, then initialises the loaded libraries by handing each the service table. The table's
 * functions let native code bind bodies to script classes and read or write BrovaValue slots,
 * which are reinterpreted as TValue on the strength of the layout checks. initModules walks the
 * list once, calling each library's init entry and collecting class names, so loadModules must run
 * before it, and ModuleServices and ModuleClassNames reflect the latest initModules.
 */
#include "resources/modules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dynamic_library.h"
#include "platform/message_sink.h"
#include "resources/module_resource.h"
#include "resources/tree_operations.h"
#include "runtime/class_record.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/value.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// The casts in V rely on BrovaValue matching TValue in size, alignment and payload position; a
// change to either layout stops compilation here.
static_assert(sizeof(BrovaValue) == sizeof(TValue) && alignof(BrovaValue) == alignof(TValue));
static_assert(offsetof(BrovaValue, payload) == offsetof(TValue, i));

TValue* V(BrovaValue* v) { return reinterpret_cast<TValue*>(v); }
const TValue* V(const BrovaValue* v) { return reinterpret_cast<const TValue*>(v); }

void ServiceBindNative(const char* classPath, const char* nativeName, BrovaNativeBody body) {
  if (!classPath || !nativeName || !body) return;
  TRTTI* cls = findClass(classPath);
  // Both signatures pass a pointer to an 8-byte value and two 32-bit integers.
  if (cls) BindNative(cls, nativeName, reinterpret_cast<NativeBody>(body));
}

BrovaValue* ServiceReceiver(BrovaValue* block) { return block; }

// Arguments lie below the receiver in the block: argument n is n values before it.
BrovaValue* ServiceArgument(BrovaValue* block, int32_t n) { return block ? block - n : nullptr; }

uint8_t ServiceKind(const BrovaValue* v) { return v ? v->kind : uint8_t(vtNull); }

int32_t ServiceToInteger(const BrovaValue* v) { return v ? ValueToInt(*V(v)) : 0; }

// With a usable buffer, copies at most size-1 bytes and ends them with a NUL: for size 4 and
// "hello" the buffer holds "hel" and 3 is returned.
int32_t ServiceToText(const BrovaValue* v, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  std::string text = v ? ValueToText(*V(v)) : std::string();
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

BrovaValue* ServiceCopy(BrovaValue* destination, const BrovaValue* source) {
  if (!destination) return destination;
  // A null source assigns the null value.
  AssignValue(*V(destination), source ? *V(source) : NullValue());
  return destination;
}

int32_t ServiceSetInteger(BrovaValue* v, int32_t integer) {
  if (v) SetInt(*V(v), integer);
  return integer;
}

BrovaServices& Table() {
  static BrovaServices table{};
  return table;
}

std::vector<std::string>& ClassNames() {
  static std::vector<std::string> names;
  return names;
}

class TModuleInitializer final : public TResourceIterator {
public:
  void visit(TResource& resource) override {
    if (auto* module = dynamic_cast<TModuleRes*>(&resource)) {
      if (!module->library) return; // its load failure has been reported
      void* entry = platform::FindSymbol(module->library, BROVA_INIT_MODULE_SYMBOL);
      if (!entry) {
        platform::ShowMessage(module->src +
                              Translate(": the module library has no initModule; it is not "
                                        "initialised."));
        return;
      }
      reinterpret_cast<BrovaInitModule>(entry)(&Table());
    } else if (auto* cls = dynamic_cast<TRTTI*>(&resource)) {
      // Classes met while walking the list are recorded by name in visit order.
      ClassNames().push_back(cls->name);
    }
  }
};

} // namespace

std::vector<std::string> SubfolderNames(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the loop without a message; the sort gives a fixed module order whatever
  // order the directory lists.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (it->is_directory(kindError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void loadModules(const std::string& programDir) {
  TResourceList* modules = findList("modules");
  if (!modules) return;
  std::string folder = ResolveExistingPath(JoinPath("kernel/modules", programDir));
  for (const std::string& name : SubfolderNames(folder)) {
    std::string file = ResolveExistingPath(JoinPath(name + "/" + name + ".brovares", folder));
    std::error_code ec;
    // Only folders holding a <name>/<name>.brovares file are linked, each as the node
    // modules.<name>.
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    newResourceNode(file, "modules." + name, TNodeKind::Link);
  }
  modules->initialize();
}

void initModules() {
  // Refilled before any library is called, so every init entry sees the same complete table.
  Table() = BrovaServices{ServiceBindNative, ServiceReceiver, ServiceArgument, ServiceKind,
                          ServiceToInteger,  ServiceToText,   ServiceCopy,     ServiceSetInteger};
  // Names from an earlier call are dropped so repeated initialisation does not accumulate them.
  ClassNames().clear();
  TResource* modules = findList("modules");
  if (!modules) return;
  TModuleInitializer initializer;
  modules->accept(initializer);
}

const BrovaServices& ModuleServices() { return Table(); }

const std::vector<std::string>& ModuleClassNames() { return ClassNames(); }

} // namespace brova
