// core_SDI: an alert (a standing search) and the records it finds that are
// new since its baseline.
//
// Making an alert: SetDatabaseList, SetInitialSetid, SetInitialDatabase,
// SetInitialSearch, then CountRecords gives the baseline count and
// GetAlertString the text to keep. Running it later: SetDatabaseList,
// SetAlertString, then CountRecords / operator[] give the records added to
// the databases since the string was made, GetDatabasesChanged whether any
// database gained records, and GetAlertString the string with the new
// baseline (to be stored again).
// The alert string is a QX URL: I(ids) S(set) F(search) C(0|1) and one
// B(id=n) per database, n the highest record number at the baseline.
// A record is new when its number is above its database's baseline; a
// record loaded again under its accession number keeps its number, so with
// checksums on (C(1)) a record whose update number grew since the baseline
// counts as new too (the baseline then also keeps U(id=n), the highest
// update number seen).
#ifndef COREAPI_CORE_SDI_H
#define COREAPI_CORE_SDI_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_RecordArray.h"

class core_DBList;
class core_Database;

class core_SDI : public core_RecordArray {
 public:
  core_SDI();
  ~core_SDI() override;

  void SetUseChecksum(bool on) { checksum_ = on; }
  bool GetUseChecksum() const { return checksum_; }
  // REQUIRES before a run: the list the alert's databases are opened from.
  void SetDatabaseList(core_DBList* list) { list_ = list; }
  void SetInitialSetid(const char* setid) { setid_ = setid ? setid : ""; }
  // Not owned; it must outlive the baseline count.
  void SetInitialDatabase(core_Database* db);
  void SetInitialSearch(const char* search);
  // Reads a kept alert string; false when it is not one (nothing changes).
  bool SetAlertString(const char* text);
  const char* GetAlertString();

  // Baseline mode: the search's count. Run mode: the new records' count.
  unsigned long CountRecords() override;
  core_RecordArray* NewCopy() override;
  // Whether a run found that some database gained records (false: no
  // records); false before a run.
  bool GetDatabasesChanged();
  // The database the alert searches (opened by a run, else the initial one).
  core_Database* GetDatabase() override;
  // "S(set)" for an alert over a set identifier, else "I(ids)".
  const char* GetSetText() const;
  const char* GetSearch() const { return search_.c_str(); }

 protected:
  core_SDI(const core_SDI& other);
  bool RecordAt(unsigned long i, core_Record* out) override;

 private:
  struct Baseline {
    std::string id;
    unsigned long maxRecord = 0;
    long long maxUpdate = 0;
  };
  void Evaluate();
  void TakeBaseline();

  core_DBList* list_ = nullptr;
  bool checksum_ = true;
  std::string setid_;
  std::string ids_;
  std::string search_;
  core_Database* initial_ = nullptr;
  std::shared_ptr<core_Database> opened_;
  std::vector<Baseline> baseline_;
  bool running_ = false;
  bool evaluated_ = false;
  bool changed_ = false;
  unsigned long count_ = 0;
  struct Found {
    core_Database* db;
    std::uint32_t id;
  };
  std::vector<Found> found_;
  std::string setText_;
  std::string text_;
};

#endif
