// core_Search.cc: running searches over databases and selections.
#include "coreapi/core_Search.h"

#include <algorithm>
#include <map>

#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_SearchHistory.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Facets.h"
#include "qdb/engine/Query.h"
#include "qdb/wrap/db/ClientErrors.h"

// Sends one query to each member of a database and presents the separate hit lists as one numbered
// record list. Run parses the text, replaces references to earlier sets, asks each member's engine
// and fills Results with one entry per member. Accessors call Run themselves the first time, so a
// search costs nothing until something is asked of it. RecordAt turns an overall position into a
// member and a record id, directly or through Ranked when ordering by relevance. Results and
// Ranked sit behind shared pointers and are reused by copies; whatever changes the database or the
// text must drop both, along with the error and any preset count.
struct core_Search::Results {
  struct Member {
    std::string id;                  // the member's identifier, for Rebind
    std::vector<std::uint32_t> ids;  // newest first
    core_Record::Highlights highlights;
  };
  std::vector<Member> members;
  unsigned long total = 0;
  std::vector<std::string> failures;  // "ID: reason" of members that failed
};

// The relevance order over all members. It stores positions into Results::members, so it is
// meaningful only beside the results it was built from and must be reset together with them.
struct core_Search::Ranked {
  struct Entry {
    unsigned long member;
    std::uint32_t id;
  };
  std::vector<Entry> entries;
};

core_Search::core_Search(core_Database* db, const char* search, const char* friendly)
    : db_(db), text_(search ? search : ""), friendly_(friendly ? friendly : "") {}

// The copy shares results_ and ranked_ with the original, so copying a finished search does not
// run it again. error_ has a single owner and is therefore duplicated.
core_Search::core_Search(const core_Search& other)
    : core_RecordArray(other),
      db_(other.db_),
      text_(other.text_),
      friendly_(other.friendly_),
      history_(other.history_),
      results_(other.results_),
      ranked_(other.ranked_),
      error_(other.error_ ? std::make_unique<core_SearchError>(*other.error_) : nullptr),
      resolved_(other.resolved_),
      order_(other.order_),
      counted_(other.counted_),
      count_(other.count_) {}

core_Search::~core_Search() = default;

// Results belong to the old database's members, so everything derived from them goes and the next
// accessor runs the search anew. The text and the chosen order stay.
void core_Search::SetDatabase(core_Database* db) {
  db_ = db;
  results_.reset();
  ranked_.reset();
  error_.reset();
  counted_ = false;
  DropHandedOut();
}

void core_Search::SetSearch(const char* search, const char* friendly) {
  text_ = search ? search : "";
  friendly_ = friendly ? friendly : "";
  results_.reset();
  ranked_.reset();
  error_.reset();
  counted_ = false;
  DropHandedOut();
}

// Records a count known beforehand. CountRecords reports it without running the search, until a
// run, a new text or a new database replaces it.
void core_Search::SetResults(unsigned long count) {
  counted_ = true;
  count_ = count;
}

// Returns true when at least one member answered, even if others failed; those failures stay
// readable through MemberFailures.
bool core_Search::Run() {
  results_.reset();
  ranked_.reset();
  error_.reset();
  counted_ = false;
  DropHandedOut();
  auto results = std::make_shared<Results>();
  // Installed before anything can fail, so that a failed run also leaves results_ set. EnsureRun
  // then takes the search as done instead of repeating the failure at each accessor.
  results_ = results;
  if (!db_) {
    core_ErrorSet(qdb::kErrDatabaseUnknown, "No database to search");
    return false;
  }
  // The text is parsed here once; the members run the parsed query. Only a
  // text with "#n" references is parsed a second time, resolved, since the
  // members run the resolved text.
  qdb::ParsedQuery parsed = qdb::ParseQuery(text_);
  if (!parsed.ok()) {
    error_ = std::make_unique<core_SearchError>(parsed.error().text, parsed.error().start,
                                                parsed.error().length);
    return false;
  }
  // A history set on this search wins over the most recently created one.
  core_SearchHistory* history = history_ ? history_ : core_SearchHistory::Current();
  std::string resolved = text_;
  if (history) {
    // An entry of the history refers only to the sets made before it.
    unsigned long before = history->SetNumberOf(this);
    resolved = history->Resolve(text_, before);
  }
  // Kept because EnsureRanked needs the text that was really run, with references replaced.
  resolved_ = resolved;
  qdb::ParsedQuery resolvedParse;
  const qdb::ParsedQuery* query = &parsed;
  if (resolved != text_) {
    resolvedParse = qdb::ParseQuery(resolved);
    query = &resolvedParse;
  }

  bool anyGood = false;
  std::unique_ptr<core_SearchError> firstError;
  std::string failure;
  for (unsigned long m = 0; m < db_->Count(); ++m) {
    core_Database* member = db_->GetMember(m);
    Results::Member out;
    if (member) out.id = member->GetId();
    qdb::OpenDatabase* engine = member ? member->Engine() : nullptr;
    if (engine) {
      qdb::SearchOutcome outcome;
      std::string sent = member->TransformToDatabase(resolved);
      // The parsed query fits only the text it came from. If the member's transformation changed
      // the text, the engine gets the changed text to parse itself.
      qdb::Status s = sent == resolved ? engine->SearchParsed(*query, sent, &outcome)
                                       : engine->Search(sent, &outcome);
      if (s.ok()) {
        anyGood = true;
        // Reverses the engine's order for display: 3, 8, 12 is stored as 12, 8, 3. EnsureRanked
        // and CountFacets reverse it back before handing ids to an engine.
        out.ids.assign(outcome.records.rbegin(), outcome.records.rend());
        out.highlights =
            std::make_shared<const std::vector<qdb::HighlightTerm>>(std::move(outcome.highlights));
      } else if (s.code() == qdb::StatusCode::kInvalidArgument && !outcome.error.text.empty()) {
        // A complaint about the query itself, as opposed to a failure of the member. The first one
        // is kept, and it is reported only if no member succeeds.
        if (!firstError) {
          // Once references are replaced, the engine's offsets no longer count in the text the
          // user typed, so the error then covers the whole typed text.
          bool same = resolved == text_;
          firstError =
              std::make_unique<core_SearchError>(outcome.error.text, same ? outcome.error.start : 0,
                                                 same ? outcome.error.length : text_.size());
        }
      } else {
        std::string why = std::string(member->GetId()) + ": " + s.message();
        if (failure.empty()) failure = why;
        results->failures.push_back(std::move(why));
      }
    }
    results->total += out.ids.size();
    // Added even when the member is null, has no engine or failed, because index m here must stay
    // equal to index m in db_->GetMember.
    results->members.push_back(std::move(out));
  }
  if (!anyGood) {
    // A query error takes precedence over read failures and goes to error_; otherwise the first
    // failure message is raised through core_ErrorSet.
    if (firstError) {
      error_ = std::move(firstError);
      return false;
    }
    core_ErrorSet(qdb::kErrDatabaseRead,
                  failure.empty() ? "The search could not be run" : failure.c_str());
    return false;
  }
  return true;
}

// Moves the search to another database object without running it again, provided that object has
// the same member ids in the same order. Otherwise it acts as SetDatabase and returns false, and
// the next accessor runs the search.
bool core_Search::Rebind(core_Database* db) {
  if (db == db_) return results_ != nullptr;
  bool same = results_ && db && db->Count() == results_->members.size();
  for (unsigned long m = 0; same && m < db->Count(); ++m) {
    core_Database* member = db->GetMember(m);
    same = member && results_->members[m].id == member->GetId();
  }
  if (!same) {
    SetDatabase(db);
    return false;
  }
  db_ = db;
  // Records built by RecordAt were given members of the previous database object, although the ids
  // in the results still hold.
  DropHandedOut();
  return true;
}

void core_Search::EnsureRun() {
  if (!results_ && !error_) Run();
}

core_SearchError* core_Search::GetParseError() {
  EnsureRun();
  return error_.get();
}

unsigned long core_Search::CountRecords() {
  // The preset count serves only while nothing has been run; after that the real total counts.
  if (counted_ && !results_ && !error_) return count_;
  EnsureRun();
  return results_ ? results_->total : 0;
}

unsigned long core_Search::GetMemberCount(unsigned long i) {
  EnsureRun();
  if (!results_ || i >= results_->members.size()) return 0;
  return results_->members[i].ids.size();
}

core_RecordArray* core_Search::NewCopy() { return new core_Search(*this); }

// Only the mapping from positions to records changes. ranked_ is kept, so switching back to
// relevance does not score again.
void core_Search::SetOrder(Order order) {
  if (order == order_) return;
  order_ = order;
  DropHandedOut();
}

void core_Search::EnsureRanked() {
  EnsureRun();
  if (ranked_ || !results_ || !db_) return;
  struct Scored {
    double score;
    bool scored;
    unsigned long member;
    std::uint32_t id;
  };
  std::vector<Scored> all;
  // Run keeps the resolved text but not its parsed form, and Rank takes both.
  qdb::ParsedQuery query = qdb::ParseQuery(resolved_);
  for (unsigned long m = 0; m < results_->members.size(); ++m) {
    const Results::Member& member = results_->members[m];
    core_Database* db = db_->GetMember(m);
    qdb::OpenDatabase* engine = db ? db->Engine() : nullptr;
    std::vector<qdb::RankedRecord> ranked;
    qdb::ResultSet ascending(member.ids.rbegin(), member.ids.rend());
    // If a member cannot rank, or returns a different number of records, all of its records enter
    // unscored and newest first. None is lost, and the ranked list stays as long as the total.
    if (!engine || !engine->Rank(query, resolved_, ascending, &ranked).ok() ||
        ranked.size() != ascending.size()) {
      ranked.clear();
      for (std::uint32_t id : member.ids) ranked.push_back({id, 0, false});
    }
    for (const qdb::RankedRecord& r : ranked) all.push_back({r.score, r.scored, m, r.id});
  }
  // Best first over all members; unscored records after them in record
  // order (the order they were added in, member by member).
  std::stable_sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) {
    // Two unscored records compare as equal, so the stable sort leaves them as added. With scores
    // 0.5 for record 9 and 0.8 for record 4, and record 7 unscored, the order is 4, 9, 7.
    if (a.scored != b.scored) return a.scored;
    return a.scored && a.score > b.score;
  });
  auto ranked = std::make_shared<Ranked>();
  ranked->entries.reserve(all.size());
  for (const Scored& s : all) ranked->entries.push_back({s.member, s.id});
  ranked_ = std::move(ranked);
}

bool core_Search::RecordAt(unsigned long i, core_Record* out) {
  EnsureRun();
  if (!results_) return false;
  if (order_ == Order::kRelevance) {
    EnsureRanked();
    if (!ranked_ || i >= ranked_->entries.size()) return false;
    const Ranked::Entry& e = ranked_->entries[i];
    *out = core_Record(db_ ? db_->GetMember(e.member) : nullptr, e.id,
                       results_->members[e.member].highlights);
    return true;
  }
  for (unsigned long mi = 0; mi < results_->members.size(); ++mi) {
    const Results::Member& m = results_->members[mi];
    if (i < m.ids.size()) {
      *out = core_Record(db_ ? db_->GetMember(mi) : nullptr, m.ids[i], m.highlights);
      return true;
    }
    // Makes i relative to the next member. With members of 3 and 5 records, position 4 becomes 1,
    // the second record of the second member.
    i -= m.ids.size();
  }
  return false;
}

std::vector<core_Search::FacetValue> core_Search::CountFacets(const char* fields,
                                                              unsigned long limit) {
  std::vector<FacetValue> out;
  if (!results_ && !Run()) return out;
  if (!results_ || !db_) return out;
  std::vector<std::string> names = qdb::SplitList(fields ? fields : "");
  // By field, then by grouping key: the value shown first and the count.
  struct Sum {
    FacetValue value;
    std::string key;
  };
  std::vector<std::string> order;
  std::map<std::string, std::map<std::string, Sum>> sums;
  for (std::size_t m = 0; m < results_->members.size() && m < db_->Count(); ++m) {
    core_Database* member = db_->GetMember(static_cast<unsigned long>(m));
    qdb::OpenDatabase* engine = member ? member->Engine() : nullptr;
    const Results::Member& found = results_->members[m];
    if (!engine || found.ids.empty()) continue;
    qdb::ResultSet set(found.ids.rbegin(), found.ids.rend());  // ascending again
    std::vector<qdb::Facet> facets;
    // Every value is needed to add the members up; the limit applies after.
    if (!engine->Facets(set, names, 100000, &facets).ok()) continue;
    for (const qdb::Facet& f : facets) {
      const qdb::Field* field = engine->fields().Find(f.field);
      if (!field) continue;
      // The map sorts fields by name, so this list remembers the order in which they first
      // appeared, which is the order of the output.
      if (!sums.count(f.field)) order.push_back(f.field);
      auto& byKey = sums[f.field];
      for (const qdb::FacetValue& v : f.values) {
        Sum& sum = byKey[v.key];
        // A count of zero marks a key not met before. The first member to report it supplies the
        // displayed value and the query; later members only add to the count, so 12 and 5 give 17.
        if (sum.value.count == 0) {
          sum.key = v.key;
          sum.value = {f.field, f.long_name.empty() ? f.field : f.long_name, v.value,
                       qdb::FacetQuery(*field, v.value), 0};
        }
        sum.value.count += v.count;
      }
    }
  }
  for (const std::string& field : order) {
    std::vector<Sum> all;
    for (auto& [key, sum] : sums[field]) all.push_back(std::move(sum));
    std::sort(all.begin(), all.end(), [](const Sum& a, const Sum& b) {
      // Equal counts fall back to the key, which is unique within a field, so the order is the
      // same on every call.
      return a.value.count != b.value.count ? a.value.count > b.value.count : a.key < b.key;
    });
    // The limit holds for each field separately and is applied before values without a query are
    // left out, so a field may give fewer than limit values.
    for (std::size_t i = 0; i < all.size() && i < limit; ++i)
      if (!all[i].value.query.empty()) out.push_back(std::move(all[i].value));
  }
  return out;
}

std::vector<std::string> core_Search::MemberFailures() {
  if (!results_) Run();
  return results_ ? results_->failures : std::vector<std::string>();
}
