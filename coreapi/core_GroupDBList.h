// core_GroupDBList: several lists seen as one, members in the order added;
// positions run through the first member's entries, then the second's.
// A selection may mix databases of different members.
#ifndef COREAPI_CORE_GROUPDBLIST_H
#define COREAPI_CORE_GROUPDBLIST_H

#include <vector>

#include "coreapi/core_DBList.h"

class core_GroupDBList : public core_DBList {
 public:
  core_GroupDBList() = default;
  // Members are not owned and must outlive the group.
  void AddMember(core_DBList* list);
  unsigned long CountMembers() const { return members_.size(); }

  unsigned long Count() override;
  core_DBListInfo* GetDbInfo(unsigned long i) override;
  bool Refresh() override;     // refreshes every member; false when any fails
  void Disconnect() override;  // every member
  void Reset() override;       // every member
  bool NeedsServer() const override;

  core_Database* OpenEntry(unsigned long i) override;

 private:
  std::vector<core_DBList*> members_;
};

#endif
