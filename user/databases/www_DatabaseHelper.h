// www_DatabaseHelper.h: the macro group "Database List & Database Macros":
// the list of available databases (a tree of headings and databases, or a
// flat list with hit counts), the reader's choice in "QX.DBID.P" and
// "qx.dbindex.p", the one opened selection of a request, and the macros that
// report on it.
//
// The opened selection lives for one request: the per-request reset closes
// it. Its database files stay open in the process-wide database cache while
// the requests use them (checked in here, released by the cache when a
// request has not used them), so a choice does not reopen its files on
// every page.
// Invariants:
//  (1) at most one opened selection, checked in while held;
//  (2) the database array holds the answer of the last build of this
//      request, for the criteria it was built for.
#pragma once

#include <string>

#include "coreapi/prStringArray.h"
#include "user/macro/www_MacroHelper.h"

class core_DBList;
class core_DBListInfo;

class www_DatabaseHelper : public www_MacroHelper {
 public:
  explicit www_DatabaseHelper(www_Session* session);
  ~www_DatabaseHelper() override;

  // The opened selection (GetDatabase): the helpers' answer for the
  // session's database set.
  core_Database* GetDatabaseSet() override { return GetDatabase(); }
  // Closes the selection and empties the array.
  void ResetForRequest() override { Close(); }

  // The selection of the request, opened on first use: "QX.DBID.P" /
  // "qx.dbindex.p", else the criteria "QX.AVAIL.DBS.CRITERIA", else the
  // set "QX.SETID.P". Null, with the reason as the session's error, when
  // nothing can be opened.
  core_Database* GetDatabase();
  // The selection if one is open in this request; never opens one.
  core_Database* Opened() const { return db_; }
  core_Database* OpenSelectedDatabases();
  core_Database* OpenByCriteria(const prString& criteria);
  // The identifiers the criteria select ("SETID=..." set identifiers with
  // an optional "(n)", else "SEARCH=..." or the whole text as a search that
  // each database must answer with a record); with counts each item is the
  // sort key "%10.10u\n@position\nidentifier". Empty when the login fails.
  prStringArray& BuildDatabaseArray(const prString& criteria, bool withCounts);
  // The identifiers of every entry of the sets that "SETID" of the criteria
  // names, in list order.
  prStringArray& SetMembers(const prString& criteria);
  // Closes the selection (checked out of the cache) and empties the array.
  void Close();
  const prStringArray& Array() const { return array_; }

  // The database list of the session (null when none can be made).
  static core_DBList* List();
  // Coverage message, else name and " (dates covered)".
  static prString DisplayName(const core_DBListInfo* info);
  // Whether an entry may be listed (type, hidden, pseudo entries).
  bool Listed(const core_DBListInfo* info) const;
  // The same with "www_ConnShowPseudoMem" read already.
  static bool Listed(const core_DBListInfo* info, long showPseudo);

 private:
  core_Database* db_ = nullptr;
  prStringArray array_{0x201};
  bool filled_ = false;
  std::string filled_for_;  // the criteria and kind the array answers
};

// Registry factory: helper 1 of the fixed search order.
www_MacroHelper* NewDatabaseHelper(www_Session* session);

// The value of attribute `name` in a criteria text of NAME=VALUE pairs
// separated by blanks (values may be double-quoted); "" when absent.
std::string CriteriaValue(const std::string& criteria, const char* name);
