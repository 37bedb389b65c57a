// core_DBList: a list of databases, addressed by position 0 .. Count()-1 and
// by identifier; it opens single databases and selections of several.
// core_CoreDBList is the list over one backend (local files now, a database
// server later); core_LocalDBList and core_GroupDBList are in their own
// headers.
// Invariants:
//  (1) positions are stable between two Refresh calls;
//  (2) GetDbInfo(i) is the same object as the GetDatabaseInfo() of every
//      database opened from entry i, for the life of the list;
//  (3) a list outlives the databases opened from it.
#ifndef COREAPI_CORE_DBLIST_H
#define COREAPI_CORE_DBLIST_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DBListInfo.h"
#include "prim/prString.h"

class core_Database;
namespace qdb {
class Backend;
}

// Called for every database a list opens, before CreateDB returns it.
using core_DatabaseInitFunction = void (*)(core_Database* db);

class core_DBList {
 public:
  virtual ~core_DBList();

  virtual unsigned long Count() = 0;
  // Null when i is out of range.
  virtual core_DBListInfo* GetDbInfo(unsigned long i) = 0;
  // Opens the databases of a comma list of identifiers (blanks around each
  // removed, empty pieces skipped). One identifier gives that database;
  // several give a selection of type 2 whose members keep the order asked.
  // Identifiers that fail are listed in the selection's information item
  // "qx.remove.dbs" (comma list). Null, with the core error status set, when
  // nothing could be opened; null without an error when ids names nothing
  // (empty, or only commas and blanks). The caller owns the result.
  virtual core_Database* CreateDB(const char* ids);
  // The same by a comma list of positions; a position out of range or not
  // a number counts as a failed database.
  virtual core_Database* CreateMultipleDBs(const char* positions);
  // The position of an identifier (case-blind), -1 when absent.
  virtual long LocateDB(const char* id);
  // The comma list of the positions of a comma list of identifiers; empty
  // when any identifier is unknown, so that CreateDB reports it.
  virtual prString LocateMultipleDBs(const char* ids);

  // Reads the list again; entries already known keep their information.
  virtual bool Refresh() { return true; }
  virtual void Disconnect() {}
  virtual void Reset() {}
  // True when answering needs a server connection.
  virtual bool NeedsServer() const { return false; }

  // How selections order their members; 0 keeps the order asked.
  void SetGroupDatabaseSort(int sort) { groupSort_ = sort; }
  int GetGroupDatabaseSort() const { return groupSort_; }

  static void SetDatabaseInitFunction(core_DatabaseInitFunction fn);
  static core_DatabaseInitFunction GetDatabaseInitFunction();

  // Opens the single database at position i, without the init function;
  // null (core error set) when it cannot be opened. The caller owns it.
  virtual core_Database* OpenEntry(unsigned long i) = 0;

 protected:
  core_Database* OpenPositions(const std::vector<long>& positions,
                               const std::vector<std::string>& asked);

 private:
  int groupSort_ = 0;
};

// The list over one backend.
class core_CoreDBList : public core_DBList {
 public:
  // REQUIRES: backend not null.
  explicit core_CoreDBList(std::unique_ptr<qdb::Backend> backend);
  ~core_CoreDBList() override;

  unsigned long Count() override;
  core_DBListInfo* GetDbInfo(unsigned long i) override;
  bool Refresh() override;
  void Disconnect() override;
  bool NeedsServer() const override;

 protected:
  core_CoreDBList();
  void SetBackend(std::unique_ptr<qdb::Backend> backend);

 public:
  core_Database* OpenEntry(unsigned long i) override;

 protected:
  // Lets subclasses read the list lazily (core_LocalDBList takes the volume
  // path at first use).
  virtual void BeforeFirstUse() {}

 private:
  void EnsureListed();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif
