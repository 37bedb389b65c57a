// core_TargetDBList.cc: loads the target module beside nm_wrap and lists
// its databases.
#include "coreapi/core_TargetDBList.h"

#include <cstdio>
#include <string>

#include "qdb/backend/BackendModule.h"
#include "qdb/wrap/db/ModuleLoader.h"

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

// Returns null when the module or its symbol cannot be had; the caller then falls back to
// NoTargets.
std::unique_ptr<qdb::Backend> LoadTargets(const std::string& directory) {
  auto factory = reinterpret_cast<qdb::BackendFactory>(
      LoadModuleSymbol(qdb::kZoomModuleFile, qdb::kZoomModuleSymbol));
  if (!factory) return nullptr;
  return std::unique_ptr<qdb::Backend>(factory(directory.c_str()));
}

}  // namespace

core_TargetDBList::core_TargetDBList(core_Config* config) : config_(config) {}

core_TargetDBList::~core_TargetDBList() = default;

bool core_TargetDBList::Configured(core_Config* config) {
  // A missing item and an empty one both count as not configured.
  return config && config->GetItem("QDB.TARGETPATH", "")[0] != '\0';
}

void core_TargetDBList::BeforeFirstUse() {
  if (started_) return;
  // Set before loading, so loading is tried once per list; a path configured later is not picked
  // up by this object.
  started_ = true;
  std::unique_ptr<qdb::Backend> backend;
  if (Configured(config_)) backend = LoadTargets(config_->GetItem("QDB.TARGETPATH", ""));
  // The list gets a backend in every case, so an unconfigured or unloadable module shows up as an
  // empty list.
  if (!backend) backend = std::make_unique<NoTargets>();
  SetBackend(std::move(backend));
}

bool core_TargetDBList::Refresh() {
  // The backend must be in place before the base class refreshes from it.
  BeforeFirstUse();
  return core_CoreDBList::Refresh();
}
