// core_GroupDBList.cc: positions run through the members in order.
#include "coreapi/core_GroupDBList.h"

#include "coreapi/core_Database.h"

// Presents several lists as one, numbering entries through the members in the order they were
// added. Members are kept as plain pointers and must outlive their use here; a null one is
// ignored.
void core_GroupDBList::AddMember(core_DBList* list) {
  if (list) members_.push_back(list);
}

unsigned long core_GroupDBList::Count() {
  unsigned long n = 0;
  for (core_DBList* m : members_) n += m->Count();
  return n;
}

core_DBListInfo* core_GroupDBList::GetDbInfo(unsigned long i) {
  for (core_DBList* m : members_) {
    unsigned long n = m->Count();
    if (i < n) return m->GetDbInfo(i);
    // With members of 3 and 2 entries, position 4 becomes 1 here and selects the second member's
    // entry 1.
    i -= n;
  }
  return nullptr;
}

core_Database* core_GroupDBList::OpenEntry(unsigned long i) {
  for (core_DBList* m : members_) {
    unsigned long n = m->Count();
    if (i < n) return m->OpenEntry(i);
    i -= n;
  }
  return nullptr;
}

bool core_GroupDBList::Refresh() {
  bool ok = true;
  // Refresh stands before the &&, so later members are refreshed even after one fails.
  for (core_DBList* m : members_) ok = m->Refresh() && ok;
  return ok;
}

void core_GroupDBList::Disconnect() {
  for (core_DBList* m : members_) m->Disconnect();
}

void core_GroupDBList::Reset() {
  for (core_DBList* m : members_) m->Reset();
}

bool core_GroupDBList::NeedsServer() const {
  for (core_DBList* m : members_) {
    if (m->NeedsServer()) return true;
  }
  return false;
}
