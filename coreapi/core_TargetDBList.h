// core_TargetDBList: the Z39.50 targets of a site as a list of databases:
// the files "*.target" of the directory named by the configuration item
// "QDB.TARGETPATH". The target module (libnm_zoom.so, beside nm_wrap) is
// loaded at first use; without the module, or without the setting, the
// list is empty and says why on standard error once.
#ifndef COREAPI_CORE_TARGETDBLIST_H
#define COREAPI_CORE_TARGETDBLIST_H

#include "coreapi/core_Config.h"
#include "coreapi/core_DBList.h"

class core_TargetDBList : public core_CoreDBList {
 public:
  // config is read at first use and must outlive the list (or be null).
  explicit core_TargetDBList(core_Config* config);
  ~core_TargetDBList() override;

  // True when the configuration names a target directory.
  static bool Configured(core_Config* config);

  bool Refresh() override;

 protected:
  void BeforeFirstUse() override;

 private:
  core_Config* config_;
  bool started_ = false;
};

#endif
