// core_LocalDBList: the databases found as files "*.qdb" in the directories
// of the core volume path (coreapi/core_Volume.h; several directories are
// separated by ";"). Unless the volume-path-only mode is on, the directories
// of the configuration item "QDB.LOCALPATH" (same form) are searched after
// it. The path is read when the list is first used, and again by Refresh.
#ifndef COREAPI_CORE_LOCALDBLIST_H
#define COREAPI_CORE_LOCALDBLIST_H

#include <string>

#include "coreapi/core_Config.h"
#include "coreapi/core_DBList.h"

class core_LocalDBList : public core_CoreDBList {
 public:
  // config is read at first use and must outlive the list (or be null);
  // flags is kept for the callers' sake (always 0).
  core_LocalDBList(core_Config* config, int flags);
  ~core_LocalDBList() override;

  bool Refresh() override;

 protected:
  void BeforeFirstUse() override;

 private:
  void UseCurrentPath();
  core_Config* config_;
  std::string path_;
  bool started_ = false;
};

#endif
