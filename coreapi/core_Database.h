// core_Database: an opened database, or a selection of several (type 2,
// core_GroupDatabase) whose members are reached by position.
// Types: 0 a local database, 1 a server database, 2 a selection.
// Invariants:
//  (1) a single database is its own only member: Count() is 1 and
//      GetMember(0) is the database itself;
//  (2) GetDatabaseInfo() of a single database is its list entry's
//      information (shared by every open of it); a selection has its own;
//  (3) a selection owns its members.
#ifndef COREAPI_CORE_DATABASE_H
#define COREAPI_CORE_DATABASE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "coreapi/core_DBListInfo.h"

class core_DBList;
namespace qdb {
class OpenDatabase;
class Backend;
}  // namespace qdb

class core_Database {
 public:
  virtual ~core_Database();
  core_Database(const core_Database&) = delete;
  core_Database& operator=(const core_Database&) = delete;

  int GetType() const { return type_; }
  unsigned long Count() const;
  // Member i (from 0); null when out of range.
  core_Database* GetMember(unsigned long i);
  core_Database* operator[](unsigned long i) { return GetMember(i); }
  // The member with that identifier (exact), null when none.
  core_Database* FindMember(const char* id);

  core_DBListInfo* GetDatabaseInfo() { return info_; }
  const core_DBListInfo* GetDatabaseInfo() const { return info_; }
  // The list the database was opened from.
  core_DBList* GetDatabaseList() const { return list_; }

  // Single: its file or server is still there. Selection: every member is.
  bool IsOnline() const;
  // Puts the database into the process-wide cache (core_DatabaseSanctuary)
  // and takes it out again; unbalanced check-outs are ignored.
  void ShareCheckIn();
  void ShareCheckOut();

  // From the information; a selection answers for its first member
  // (HasFulltext, HasSGML, HasTableofcontents: any member).
  bool HasFulltext() const;
  bool HasSGML() const;
  bool HasTableofcontents() const;  // entries in its table, or "SGML.TOC.DBID" set
  const char* GetFulltextFieldname() const;
  const char* GetId() const { return info_->GetId(); }
  const char* GetSetid() const { return info_->GetSetid(); }
  const char* GetName() const { return info_->GetName(); }

  // The database's own default field lists: the items "defaultshow",
  // "defaultprint", "defaultdownload"; when empty "*R,HITS" for a database
  // with full text and "*A,HITS" otherwise. A selection: its first member's.
  const char* DefaultShowFields() const;
  const char* DefaultPrintFields() const;
  const char* DefaultDownloadFields() const;

  // The byte map for text sent to the database (search texts); map syntax:
  // comma list of XX=YY, XX=YYZZ, XX:YY>ZZ, XX:YY=ZZ (two-digit hex). An
  // entry that does not fit is skipped. Only applied when the database's
  // character set (item "C00.ALL", default "pc-437") is the target set.
  void SetClientTransformation(const char* from, const char* to, const char* map);
  void SetCurrentCharset(const char* charset);
  const char* GetCurrentCharset() const { return charset_.c_str(); }
  // text as the database receives it.
  std::string TransformToDatabase(std::string_view text) const;

  // The core object (opaque to callers): what core-level calls such as
  // core_RegisterFieldGroups take to reach the database.
  void* GetCoreObject() const;

  // For the client classes: the engine handle of a single database (null
  // for a selection).
  qdb::OpenDatabase* Engine() const { return engine_.get(); }

 protected:
  core_Database(int type, core_DBList* list, core_DBListInfo* info);

 private:
  friend class core_CoreDBList;
  friend class core_DBList;
  friend class core_GroupDatabase;
  void AttachEngine(std::shared_ptr<qdb::OpenDatabase> engine, const qdb::Backend* backend,
                    std::string location);
  const core_Database* First() const;

  int type_;
  core_DBList* list_;
  core_DBListInfo* info_;
  std::shared_ptr<qdb::OpenDatabase> engine_;
  const qdb::Backend* backend_ = nullptr;
  std::string location_;
  std::vector<std::unique_ptr<core_Database>> members_;
  std::string map_[256];
  bool mapped_ = false;
  std::string charset_ = "ISO-8859-1";
  int checkIns_ = 0;
  mutable std::string defaults_[3];
};

class core_GroupDatabase : public core_Database {
 public:
  // Member orders for core_DBList::SetGroupDatabaseSort. Descending date in
  // set order: members of one set identifier stay together, in the order
  // their set first appears, newest (largest "dates" / identifier) first.
  static constexpr int DescendingDateInSetOrder = 1;

  core_GroupDatabase(core_DBList* list);
  ~core_GroupDatabase() override;
  // Takes ownership.
  void AddMember(core_Database* member);
  void SortMembers(int sort);

 private:
  core_DBListInfo ownInfo_;
};

#endif
