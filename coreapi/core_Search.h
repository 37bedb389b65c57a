// core_Search: a search over a database or a selection, and the array of
// the records it found: member by member in the selection's order, newest
// record first within a member.
// "#n" in the text refers to set n of the search history given with
// SetHistory, else of the history made last (core_SearchHistory::Current);
// it is replaced by that set's text in parentheses before the search runs.
// Invariants:
//  (1) the search runs at most once per text and database, when its
//      results are first asked for (CountRecords, operator[], GetParseError)
//      or on Run; SetSearch and SetDatabase make it run again;
//  (2) after SetResults(n) the count is n until the search runs;
//  (3) the text is parsed once per run (a text with "#n" once more,
//      resolved); the members' engines run the parsed query.
#ifndef COREAPI_CORE_SEARCH_H
#define COREAPI_CORE_SEARCH_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Pipe.h"
#include "coreapi/core_RecordArray.h"

class core_SearchHistory;

// A search text the database could not read: the reason, and the bytes of
// the search text at fault.
class core_SearchError : public core_Pipe {
 public:
  core_SearchError(std::string text, unsigned long start, unsigned long length)
      : text_(std::move(text)), start_(start), length_(length) {}
  prString GetAll(void* /*unused*/ = nullptr) override { return prString(text_.c_str()); }
  const char* GetText() const { return text_.c_str(); }
  unsigned long GetStart() const { return start_; }
  unsigned long GetLength() const { return length_; }

 private:
  std::string text_;
  unsigned long start_;
  unsigned long length_;
};

class core_Search : public core_RecordArray {
 public:
  // The order of the records: record order (member by member in the
  // selection's order, newest first within a member), or relevance (best
  // first over all members, by the engine's ranking of the search's text
  // parts; records it cannot rank follow in record order).
  enum class Order { kRecord, kRelevance };

  core_Search(core_Database* db, const char* search, const char* friendly = nullptr);
  ~core_Search() override;

  void SetDatabase(core_Database* db);
  void SetSearch(const char* search, const char* friendly = nullptr);
  void SetHistory(core_SearchHistory* history) { history_ = history; }
  const char* GetSearch() const { return text_.c_str(); }
  const char* GetFriendly() const { return friendly_.c_str(); }

  // Points the search at `db`, a new open of the same selection (a request
  // opens its selection anew): when db has the same members, in the same
  // order, as the results were found in, the results are kept and true is
  // returned; otherwise it is SetDatabase(db) and false.
  bool Rebind(core_Database* db);

  // Runs the search now (again when already run); false on a parse error
  // or when the database failed (the core error status says which).
  bool Run();
  // Null when the text was good (runs the search first).
  core_SearchError* GetParseError();
  // Sets the count without running the search.
  void SetResults(unsigned long count);
  // Applies to the records handed out from now on; the count and the
  // records found stay the same.
  void SetOrder(Order order);
  Order GetOrder() const { return order_; }

  unsigned long CountRecords() override;
  core_RecordArray* NewCopy() override;
  core_Database* GetDatabase() override { return db_; }
  // The records found in member i of the selection (0 for a single
  // database); 0 when out of range.
  unsigned long GetMemberCount(unsigned long i);

  // The members that could not be searched while others could (a target
  // that failed or fell silent), one "ID: reason" each; empty when every
  // member answered. Runs the search first.
  std::vector<std::string> MemberFailures();

  // One value of a field over the records found, and how many hold it.
  struct FacetValue {
    std::string field;  // short name
    std::string label;  // the field's long name (else its short name)
    std::string value;  // as shown
    std::string query;  // the search that narrows to it ("\"x\" in AU")
    unsigned long count = 0;
  };
  // The values of each field of the comma list `fields` (empty: the fields
  // each member flags facet) over the records found (runs the search
  // first), added up over the members, at most `limit` per field, larger
  // counts first; grouped by field in the order the fields first appear.
  // Members that count nothing (a remote database) add nothing.
  std::vector<FacetValue> CountFacets(const char* fields, unsigned long limit);

 protected:
  core_Search(const core_Search& other);
  bool RecordAt(unsigned long i, core_Record* out) override;

 private:
  struct Results;
  struct Ranked;
  void EnsureRun();
  void EnsureRanked();

  core_Database* db_;
  std::string text_;
  std::string friendly_;
  core_SearchHistory* history_ = nullptr;
  std::shared_ptr<const Results> results_;  // null until run
  std::shared_ptr<const Ranked> ranked_;    // null until ranked
  std::unique_ptr<core_SearchError> error_;
  std::string resolved_;  // the text the members ran
  Order order_ = Order::kRecord;
  bool counted_ = false;
  unsigned long count_ = 0;
};

#endif
