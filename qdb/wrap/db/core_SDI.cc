// core_SDI.cc: alert baselines and the records new since them.
#include "coreapi/core_SDI.h"

#include <cstdlib>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Search.h"
#include "qdb/backend/Backend.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

// A failed fetch gives 0, which does not exceed a baseline of 0 or more, so it cannot make a
// record look updated.
long long UpdateNumber(qdb::OpenDatabase* engine, std::uint32_t id) {
  qdb::FetchOptions options;
  options.field_list = "HITS";  // no highlights: no fields, only the record's numbers
  qdb::RecordText text;
  return engine->Fetch(id, options, &text).ok() ? text.update_number : 0;
}

// "ID=n" pieces.
bool SplitPair(const std::string& body, std::string* id, long long* n) {
  // Splits at the last equals sign, so the id may contain one: "A=B=5" gives "A=B" and 5. An empty
  // id, missing digits, trailing characters and negative numbers are refused.
  std::size_t eq = body.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  char* end = nullptr;
  std::string digits = body.substr(eq + 1);
  long long v = std::strtoll(digits.c_str(), &end, 10);
  if (digits.empty() || *end != 0 || v < 0) return false;
  *id = body.substr(0, eq);
  *n = v;
  return true;
}

}  // namespace

core_SDI::core_SDI() = default;
core_SDI::~core_SDI() = default;

// found_ holds plain pointers to databases that belong to opened_, so the two are copied together.
// The text buffers are left out because each getter builds its text anew.
core_SDI::core_SDI(const core_SDI& other)
    : core_RecordArray(other),
      list_(other.list_),
      checksum_(other.checksum_),
      setid_(other.setid_),
      ids_(other.ids_),
      search_(other.search_),
      initial_(other.initial_),
      opened_(other.opened_),
      baseline_(other.baseline_),
      running_(other.running_),
      evaluated_(other.evaluated_),
      changed_(other.changed_),
      count_(other.count_),
      found_(other.found_) {}

core_RecordArray* core_SDI::NewCopy() { return new core_SDI(*this); }

void core_SDI::SetInitialDatabase(core_Database* db) {
  initial_ = db;
  ids_ = db ? db->GetDatabaseInfo()->GetId() : "";
  // Goes back to baseline mode: with both flags false, the next CountRecords() takes a new
  // baseline instead of looking for new records.
  running_ = false;
  evaluated_ = false;
}

void core_SDI::SetInitialSearch(const char* search) {
  search_ = search ? search : "";
  running_ = false;
  evaluated_ = false;
}

// Once an alert has been evaluated, the database it opened takes precedence over the initial one.
core_Database* core_SDI::GetDatabase() { return opened_ ? opened_.get() : initial_; }

const char* core_SDI::GetSetText() const {
  core_DecodeQXUrl url;
  if (!setid_.empty()) {
    url.AddPart('S', setid_.c_str());
  } else {
    url.AddPart('I', ids_.c_str());
  }
  // The text is kept in the object so that the returned pointer outlives the call; the next call
  // replaces it.
  const_cast<core_SDI*>(this)->setText_ = url.GetQXUrl();
  return setText_.c_str();
}

// Notes where each member stands now: its highest record number and, with checksum_, the highest
// update number among the hits. A later Evaluate() measures new records against these. count_ is
// the size of the whole search result, not a number of new records.
void core_SDI::TakeBaseline() {
  baseline_.clear();
  found_.clear();
  count_ = 0;
  core_Database* db = GetDatabase();
  if (!db) return;
  core_Search search(db, search_.c_str());
  count_ = search.CountRecords();
  for (unsigned long m = 0; m < db->Count(); ++m) {
    core_Database* member = db->GetMember(m);
    qdb::OpenDatabase* engine = member->Engine();
    Baseline b;
    b.id = member->GetId();
    qdb::RecordId max = 0;
    if (engine && engine->MaxRecordId(&max).ok()) b.maxRecord = max;
    baseline_.push_back(b);
  }
  if (checksum_) {
    // This fetches once for each hit, and only hits are examined, so updates to other records do
    // not move the baseline.
    for (unsigned long i = 0; i < count_; ++i) {
      core_Record& r = search[i];
      for (Baseline& b : baseline_) {
        if (r.GetDatabase() && b.id == r.GetDatabase()->GetId()) {
          b.maxUpdate = std::max(
              b.maxUpdate, UpdateNumber(r.GetDatabase()->Engine(), r.GetNormalizedRecordNumber()));
        }
      }
    }
  }
}

bool core_SDI::SetAlertString(const char* text) {
  core_DecodeQXUrl url(text);
  // A usable alert needs a search and either a database or a set. Refused text returns before
  // anything is assigned, so the current alert stays in force.
  if (!text || !url.IsValid() || !url.HasCode('F') || (!url.HasCode('I') && !url.HasCode('S')))
    return false;
  ids_ = url.GetBodyOf('I');
  setid_ = url.GetBodyOf('S');
  search_ = url.GetBodyOf('F');
  // Only "0" turns update checking off; an alert string without a C part has it on.
  checksum_ = std::string_view(url.GetBodyOf('C')) != "0";
  baseline_.clear();
  while (url.NextPart()) {
    std::string id;
    long long n = 0;
    if (!SplitPair(url.GetBody(), &id, &n)) continue;
    auto it = std::find_if(baseline_.begin(), baseline_.end(),
                           [&](const Baseline& b) { return b.id == id; });
    // The B and U parts of a database meet in one entry, whichever comes first: "AB=120" under B
    // and "AB=7" under U give maxRecord 120 and maxUpdate 7.
    if (it == baseline_.end()) {
      baseline_.push_back(Baseline{id, 0, 0});
      it = baseline_.end() - 1;
    }
    if (url.GetCodeId() == 'B') it->maxRecord = static_cast<unsigned long>(n);
    if (url.GetCodeId() == 'U') it->maxUpdate = n;
  }
  // From here on, counting means comparing with this baseline, and the cleared evaluated_ makes
  // the next count do so.
  running_ = true;
  evaluated_ = false;
  opened_.reset();
  // Records handed out earlier refer to the database just released.
  DropHandedOut();
  return true;
}

// Finds the hits that are new or updated since the baseline. evaluated_ is set first, so the work
// is done once and a failure is not repeated until a setter clears the flag.
void core_SDI::Evaluate() {
  if (evaluated_) return;
  evaluated_ = true;
  found_.clear();
  changed_ = false;
  count_ = 0;
  if (!list_) {
    core_ErrorSet(qdb::kErrDatabaseUnknown, "The alert has no database list");
    return;
  }
  std::string ids = ids_;
  if (!setid_.empty()) {
    // The set as it is now, so that parts added since are searched too.
    ids.clear();
    for (unsigned long i = 0; i < list_->Count(); ++i) {
      core_DBListInfo* info = list_->GetDbInfo(i);
      if (info && !info->IsHideFromDBList() && qdb::SameTextNoCase(info->GetSetid(), setid_)) {
        ids += (ids.empty() ? "" : ",") + std::string(info->GetId());
      }
    }
  }
  // found_ was emptied above, so no entry is left pointing into the database replaced here.
  opened_.reset(list_->CreateDB(ids.c_str()));
  if (!opened_) return;
  core_Search search(opened_.get(), search_.c_str());
  unsigned long n = search.CountRecords();
  std::vector<Baseline> now;
  for (unsigned long m = 0; m < opened_->Count(); ++m) {
    core_Database* member = opened_->GetMember(m);
    Baseline b;
    b.id = member->GetId();
    qdb::RecordId max = 0;
    if (member->Engine() && member->Engine()->MaxRecordId(&max).ok()) b.maxRecord = max;
    auto old = std::find_if(baseline_.begin(), baseline_.end(),
                            [&](const Baseline& x) { return x.id == b.id; });
    // A database new to the alert starts from its present records.
    Baseline before = old != baseline_.end() ? *old : Baseline{b.id, b.maxRecord, 0};
    // Growth alone counts as a change, even if none of the added records matches the search.
    if (b.maxRecord > before.maxRecord) changed_ = true;
    // The old update number is carried over and raised further down only by hits that were
    // examined.
    b.maxUpdate = before.maxUpdate;
    now.push_back(b);
  }
  for (unsigned long i = 0; i < n; ++i) {
    core_Record& r = search[i];
    core_Database* db = r.GetDatabase();
    if (!db) continue;
    auto it = std::find_if(now.begin(), now.end(),
                           [&](const Baseline& x) { return x.id == db->GetId(); });
    auto old = std::find_if(baseline_.begin(), baseline_.end(),
                            [&](const Baseline& x) { return x.id == db->GetId(); });
    if (it == now.end()) continue;
    // For a database without a baseline the limit is its present highest number, so none of its
    // existing records is reported.
    unsigned long baseMax = old != baseline_.end() ? old->maxRecord : it->maxRecord;
    // With a baseline of 120 and a present maximum of 125, hits numbered 121 to 125 are new.
    bool isNew = r.GetNormalizedRecordNumber() > baseMax;
    // Records up to the limit are checked for updates at the cost of one fetch each. With a
    // baseline update number of 7, hit 80 now at 9 is reported and maxUpdate becomes 9.
    if (!isNew && checksum_ && old != baseline_.end()) {
      long long u = UpdateNumber(db->Engine(), r.GetNormalizedRecordNumber());
      if (u > old->maxUpdate) {
        isNew = true;
        changed_ = true;
      }
      it->maxUpdate = std::max(it->maxUpdate, u);
    }
    if (isNew) found_.push_back({db, static_cast<std::uint32_t>(r.GetNormalizedRecordNumber())});
  }
  if (!changed_) found_.clear();
  count_ = found_.size();
  // Replaced only after the comparisons that need the old values. GetAlertString() then writes the
  // advanced baseline, so an alert restored from it reports only what came later.
  baseline_ = now;
}

// Does the pending work of either mode: a running alert is evaluated, otherwise the baseline is
// taken. Both happen once, until a setter clears evaluated_.
unsigned long core_SDI::CountRecords() {
  if (running_) {
    Evaluate();
  } else if (!evaluated_) {
    evaluated_ = true;
    TakeBaseline();
  }
  return count_;
}

bool core_SDI::GetDatabasesChanged() {
  if (!running_) return false;
  Evaluate();
  return changed_;
}

bool core_SDI::RecordAt(unsigned long i, core_Record* out) {
  // While only a baseline is being taken no records are handed out, although CountRecords()
  // reports the search's hits.
  if (!running_ || i >= found_.size()) return false;
  *out = core_Record(found_[i].db, found_[i].id);
  return true;
}

const char* core_SDI::GetAlertString() {
  // Brings baseline_ up to date before it is written; the count itself is not used.
  CountRecords();
  core_DecodeQXUrl url;
  if (!ids_.empty()) url.AddPart('I', ids_.c_str());
  if (!setid_.empty()) url.AddPart('S', setid_.c_str());
  url.AddPart('F', search_.c_str());
  url.AddPart('C', checksum_ ? "1" : "0");
  for (const Baseline& b : baseline_) {
    // One B part for each database, such as "AB=125", in the form SetAlertString() reads back; U
    // parts are added only while update checking is on.
    url.AddPart('B', (b.id + "=" + std::to_string(b.maxRecord)).c_str());
    if (checksum_) url.AddPart('U', (b.id + "=" + std::to_string(b.maxUpdate)).c_str());
  }
  text_ = url.GetQXUrl();
  return text_.c_str();
}
