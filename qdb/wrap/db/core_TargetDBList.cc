// core_TargetDBList.cc: loads the target module beside nm_wrap and lists
// its databases.
#include "coreapi/core_TargetDBList.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "qdb/backend/BackendModule.h"

namespace {

// Lists nothing: the list of a site whose targets cannot be reached.
class NoTargets : public qdb::Backend {
 public:
  qdb::Status List(std::vector<qdb::DatabaseEntry>* out) override {
    out->clear();
    return qdb::Status::Ok();
  }
  qdb::Status Open(const qdb::DatabaseEntry& entry, std::shared_ptr<qdb::OpenDatabase>*) override {
    return qdb::Status::NotFound("no target " + entry.id);
  }
  bool Available(const std::string&) const override { return false; }
  bool NeedsServer() const override { return false; }
};

// The directory nm_wrap was loaded from, with its final "/".
std::string OwnDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::unique_ptr<qdb::Backend> LoadTargets(const std::string& directory) {
  std::string module = OwnDirectory() + qdb::kZoomModuleFile;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "targets: %s\n", dlerror());
    return nullptr;
  }
  auto factory = reinterpret_cast<qdb::BackendFactory>(dlsym(handle, qdb::kZoomModuleSymbol));
  if (!factory) {
    std::fprintf(stderr, "targets: %s lacks %s\n", module.c_str(), qdb::kZoomModuleSymbol);
    return nullptr;
  }
  return std::unique_ptr<qdb::Backend>(factory(directory.c_str()));
}

}  // namespace

core_TargetDBList::core_TargetDBList(core_Config* config) : config_(config) {}

core_TargetDBList::~core_TargetDBList() = default;

bool core_TargetDBList::Configured(core_Config* config) {
  return config && config->GetItem("QDB.TARGETPATH", "")[0] != '\0';
}

void core_TargetDBList::BeforeFirstUse() {
  if (started_) return;
  started_ = true;
  std::unique_ptr<qdb::Backend> backend;
  if (Configured(config_)) backend = LoadTargets(config_->GetItem("QDB.TARGETPATH", ""));
  if (!backend) backend = std::make_unique<NoTargets>();
  SetBackend(std::move(backend));
}

bool core_TargetDBList::Refresh() {
  BeforeFirstUse();
  return core_CoreDBList::Refresh();
}
