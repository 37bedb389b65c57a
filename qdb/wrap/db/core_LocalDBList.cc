// core_LocalDBList.cc: the local list takes its directories from the volume
// path when it is first used.
#include "coreapi/core_LocalDBList.h"

#include "coreapi/core_Volume.h"
#include "qdb/backend/LocalBackend.h"

core_LocalDBList::core_LocalDBList(core_Config* config, int /*flags*/) : config_(config) {}

core_LocalDBList::~core_LocalDBList() = default;

void core_LocalDBList::UseCurrentPath() {
  std::string path = core_GetVolumePath();
  if (!core_IsVolumePathOnly() && config_) {
    const char* more = config_->GetItem("QDB.LOCALPATH", "");
    if (more[0]) path += std::string(path.empty() ? "" : ";") + more;
  }
  if (started_ && path == path_) return;
  started_ = true;
  path_ = path;
  SetBackend(std::make_unique<qdb::LocalBackend>(qdb::LocalBackend::SplitVolumePath(path)));
}

void core_LocalDBList::BeforeFirstUse() { UseCurrentPath(); }

bool core_LocalDBList::Refresh() {
  UseCurrentPath();
  return core_CoreDBList::Refresh();
}
