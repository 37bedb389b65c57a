// ZoomBackend.cc: the target list, and each target's searches, records and
// scans over one ZOOM connection.
#include "qdb/zoom/ZoomBackend.h"

#include <sys/stat.h>
#include <yaz/zoom.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "qdb/engine/Database.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/Search.h"
#include "qdb/engine/Text.h"
#include "qdb/zoom/PqfQuery.h"

namespace qdb::zoom {
namespace {

// Presents a Z39.50 server as an OpenDatabase. The backend turns target files into list entries
// and, on opening, pairs a configuration with a scratch Database that supplies the field table and
// value formatting. A search or posting lookup becomes PQF, runs over one ZOOM connection made on
// demand, and leaves its result set in a numbered slot. Record ids pack slot and position, so a
// later fetch finds its set again. A link failure drops the connection and the held sets together,
// and the next call that needs the target connects anew.
constexpr RecordId kPositionBits = 24;
// The low 24 bits, 16777215. Slot 3, position 5 gives the id 3 * 16777216 + 5 = 50331653; masking
// gives back 5 and shifting gives 3.
constexpr RecordId kPositionMask = (RecordId{1} << kPositionBits) - 1;

struct ConnectionDeleter {
  void operator()(ZOOM_connection c) const { ZOOM_connection_destroy(c); }
};
struct ResultDeleter {
  void operator()(ZOOM_resultset r) const { ZOOM_resultset_destroy(r); }
};
struct ScanDeleter {
  void operator()(ZOOM_scanset s) const { ZOOM_scanset_destroy(s); }
};
struct QueryDeleter {
  void operator()(ZOOM_query q) const { ZOOM_query_destroy(q); }
};
using Connection = std::unique_ptr<ZOOM_connection_p, ConnectionDeleter>;
using Results = std::unique_ptr<ZOOM_resultset_p, ResultDeleter>;

// Server errors go through Failure, which may reset conn_ and clear sets_, so a handle or iterator
// taken from either must not be used after it.
class TargetDatabase : public OpenDatabase {
 public:
  TargetDatabase(TargetConfig config, std::unique_ptr<Database> scratch)
      : config_(std::move(config)), scratch_(std::move(scratch)) {
    // Read from config_, because the config parameter has already been moved from.
    items_ = config_.definition.items;
    items_.emplace_back("target", config_.Address());
  }
  ~TargetDatabase() override {
    sets_.clear();  // result sets go before their connection
  }

  const std::string& id() const override { return config_.Id(); }
  const ItemList& items() const override { return items_; }
  const FieldTable& fields() const override { return scratch_->fields(); }

  // The target is not asked for its size: callers get 0 with an Ok status, not an error.
  Status CountRecords(std::uint64_t* count) override {
    *count = 0;
    return Status::Ok();
  }
  Status MaxRecordId(RecordId* id) override {
    *id = 0;
    return Status::Ok();
  }

  // ToPqf is handed out->error to fill, so the caller can look there beside the failed status.
  // Records and highlights are set only when the query could be written as PQF.
  Status Search(std::string_view text, SearchOutcome* out) override {
    *out = SearchOutcome();
    ParsedQuery parsed = ParseQuery(text);
    std::string pqf;
    Status s = ToPqf(
        parsed, [this](std::string_view f) { return config_.UseOf(f); }, &pqf, &out->error);
    if (!s.ok()) return s;
    NM_RETURN_IF_ERROR(RunPqf(pqf, &out->records));
    // Taken from the local parse tree, since the search itself yields only record positions.
    out->highlights = HighlightsOf(*parsed.root());
    return Status::Ok();
  }

  // Unpacks the id, takes the record from its held set, parses it as MARC, maps tags to fields and
  // formats the chosen ones. *out is first written after the MARC parse has succeeded, so an error
  // leaves the caller's record as it was.
  Status Fetch(RecordId id, const FetchOptions& options, RecordText* out) override {
    RecordId slot = id >> kPositionBits, position = id & kPositionMask;
    auto it = sets_.find(slot);
    if (it == sets_.end() || position == 0)
      return Status::NotFound("record " + std::to_string(id) + " of " + config_.Id() +
                              " is no longer held; search again");
    // A held set implies a live conn_, since both are dropped together. This therefore returns at
    // once and cannot clear sets_ under the iterator.
    NM_RETURN_IF_ERROR(Connect());
    // ZOOM counts records from 0, ids count from 1. The record belongs to the result set and is
    // not destroyed here.
    ZOOM_record record = ZOOM_resultset_record(it->second.get(), position - 1);
    if (!record) return Failure("present");
    const char *message = nullptr, *addinfo = nullptr, *set = nullptr;
    // A diagnostic sent in place of one record concerns that record alone, so it is reported
    // without Failure and the connection and set stay.
    if (ZOOM_record_error(record, &message, &addinfo, &set))
      return Status::NotFound(Named("record " + std::to_string(position) + ": " +
                                    (message ? message : "") + (addinfo ? " " : "") +
                                    (addinfo ? addinfo : "")));
    int length = 0;
    const char* raw = ZOOM_record_get(record, "raw", &length);
    if (!raw || length <= 0) return Status::Corrupt(Named("an empty record"));
    MarcReader reader(std::string(raw, static_cast<std::size_t>(length)), config_.Id());
    MarcRecord marc;
    bool end = false;
    Status s = reader.Next(&marc, &end);
    if (!s.ok()) return Status::Corrupt(Named(s.message()));
    if (end) return Status::Corrupt(Named("an empty record"));
    InputRecord fields = ApplyFieldMap(marc, config_.field_map);
    *out = RecordText();
    out->id = id;
    out->accession = CleanValue(fields.accession);
    for (StoredField& f : fields.fields) f.value = CleanValue(f.value);
    Format(fields.fields, options, out);
    return Status::Ok();
  }

  // Runs one scan on the first field that has a use attribute, keeps the terms on the wanted side
  // of the start and cuts the list to limit. At most 200 terms are asked for (201 backward), so a
  // larger limit does not bring a longer list.
  Status Browse(const std::vector<std::string>& fields, std::string_view from,
                BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                bool* exact) override {
    out->clear();
    *exact = false;
    int use = 0;
    for (const Field* f : scratch_->fields().Expand(JoinNames(fields))) {
      use = config_.UseOf(f->short_name);
      if (use > 0) break;
    }
    if (use <= 0) return Status::Invalid(Named("no field to scan"));
    // Comes after the field check, so a field that cannot be scanned is an error even with limit
    // 0.
    if (limit == 0) return Status::Ok();
    NM_RETURN_IF_ERROR(Connect());
    bool backward = direction == BrowseDirection::kBackward;
    // Backward asks for one more because the start term may itself come back, and the filter below
    // removes it. Limit 10 asks for 11 terms with the start placed at position 11.
    std::size_t number = std::min<std::size_t>(limit, 200) + (backward ? 1 : 0);
    ZOOM_connection_option_set(conn_.get(), "number", std::to_string(number).c_str());
    ZOOM_connection_option_set(conn_.get(), "position",
                               backward ? std::to_string(number).c_str() : "1");
    std::unique_ptr<ZOOM_query_p, QueryDeleter> query(ZOOM_query_create());
    std::string start = ScanTerm(use, from.empty() ? std::string_view("0") : from);
    ZOOM_query_prefix(query.get(), start.c_str());
    std::unique_ptr<ZOOM_scanset_p, ScanDeleter> scan(
        ZOOM_connection_scan1(conn_.get(), query.get()));
    if (ZOOM_connection_errcode(conn_.get())) return Failure("scan");
    // The start and the returned terms go through the same HeadingKey, so the comparisons do not
    // depend on the form the target sends.
    std::string key = HeadingKey(from);
    std::size_t n = ZOOM_scanset_size(scan.get());
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t occ = 0, len = 0;
      const char* t = ZOOM_scanset_term(scan.get(), i, &occ, &len);
      if (!t) continue;
      std::string display;
      std::size_t dlen = 0, docc = 0;
      if (const char* d = ZOOM_scanset_display_term(scan.get(), i, &docc, &dlen))
        display = CleanValue(std::string_view(d, dlen));
      IndexTerm term{HeadingKey(std::string_view(t, len)), display, occ};
      // Covers both a missing display term and one that cleaning left empty.
      if (term.display.empty()) term.display = CleanValue(std::string_view(t, len));
      if (term.term == key) *exact = true;
      // The start term belongs to the forward list only. The from.empty() test applies to the
      // forward case alone, since || binds tighter than ?: here.
      bool wanted = backward ? term.term < key : term.term >= key || from.empty();
      if (wanted) out->push_back(std::move(term));
    }
    // Reversing puts the term nearest the start first. It must precede the cut, which would
    // otherwise drop the nearest terms and keep the farthest.
    if (backward) std::reverse(out->begin(), out->end());
    if (out->size() > limit) out->resize(limit);
    return Status::Ok();
  }

  // Joins one term per searchable field with @or. PQF operators stand before their operands, so
  // each round wraps the query so far: A, then "@or A B", then "@or @or A B C".
  Status Postings(const std::vector<std::string>& fields, std::string_view term,
                  ResultSet* out) override {
    std::string pqf;
    int terms = 0;
    for (const Field* f : scratch_->fields().Expand(JoinNames(fields))) {
      int use = config_.UseOf(f->short_name);
      if (use <= 0) continue;
      pqf = (terms++ ? "@or " + pqf + " " : "") + ScanTerm(use, term);
    }
    // With no mapped field the search still runs, under use attribute 1016 alone, where Browse
    // would return an error.
    if (terms == 0) pqf = ScanTerm(1016, term);
    return RunPqf(pqf, out);
  }

  Status AddedSince(std::string_view, ResultSet* out) override {
    out->clear();
    return Status::Ok();
  }

  // From here on the calls do not contact the target. Lists come back empty with Ok, LookupTerm
  // reports not found through its flag, and requests for one document or contents entry give
  // NotFound.
  Status LookupTerm(std::string_view, TermInfo*, bool* found) override {
    *found = false;
    return Status::Ok();
  }
  Status RelatedTerms(std::int64_t, Relation, std::vector<std::string>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status NarrowerTree(std::int64_t, std::vector<std::string>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status Subheadings(int, std::vector<Subheading>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status PermutedWords(std::string_view, bool, std::size_t,
                       std::vector<std::string>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status PermutedTerms(std::string_view, std::vector<PermutedTerm>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status GuideTopics(std::vector<GuideTopic>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status FindNamedDocument(std::string_view name, NamedDocument*) override {
    return Status::NotFound("no document " + std::string(name));
  }
  Status StructureIndex(std::vector<StructureElement>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status TocChildren(std::int64_t, std::vector<TocEntry>* out) override {
    out->clear();
    return Status::Ok();
  }
  Status TocEntryById(std::int64_t id, TocEntry*) override {
    return Status::NotFound("no contents entry " + std::to_string(id));
  }
  Status TocEntryOfRecord(RecordId record, TocEntry*) override {
    return Status::NotFound("no contents entry for record " + std::to_string(record));
  }
  Status ReadDocument(RecordId record, std::string_view, std::string*, std::string*) override {
    return Status::NotFound("no document in record " + std::to_string(record));
  }

 private:
  // Commas go only between names, so TI and AU give "TI,AU", the form handed to Expand.
  static std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  }

  std::string Named(const std::string& text) const {
    return "target " + config_.Id() + " (" + config_.Address() + "): " + text;
  }

  // The connection's error as a Status; a broken or silent connection is
  // dropped with its result sets, so the next call connects again.
  Status Failure(const char* operation) {
    const char *message = nullptr, *addinfo = nullptr;
    int code = conn_ ? ZOOM_connection_error(conn_.get(), &message, &addinfo) : ZOOM_ERROR_CONNECT;
    // The error strings may live in the connection, so they are copied into text before conn_ is
    // reset below.
    std::string text = std::string(operation) + " failed: ";
    if (code == ZOOM_ERROR_TIMEOUT)
      text += "no answer within " + std::to_string(config_.timeout_seconds) + " seconds";
    else
      text += message ? message : "error " + std::to_string(code);
    if (addinfo && *addinfo) text += " (" + CleanValue(addinfo) + ")";
    // Code 0 means a caller missed something although ZOOM recorded no error; it is treated as a
    // lost link. Codes outside the range, such as a diagnostic about a query, leave the connection
    // and its sets in place.
    bool link_failed = code == 0 || (code >= ZOOM_ERROR_CONNECT && code <= ZOOM_ERROR_TIMEOUT);
    if (link_failed) {
      // Sets go before their connection. order_ keeps the old slot numbers; later searches push
      // them out, and erasing an absent slot does nothing.
      sets_.clear();
      conn_.reset();
      return Status::IoError(Named(text));
    }
    return Status::Invalid(Named(text));
  }

  Status Connect() {
    if (conn_) return Status::Ok();
    ZOOM_options options = ZOOM_options_create();
    ZOOM_options_set(options, "databaseName", config_.database.c_str());
    ZOOM_options_set(options, "preferredRecordSyntax",
                     config_.syntax == RecordSyntax::kMarcXml ? "xml" : "usmarc");
    // Asks for full records, so that mapped tags are not missing merely because a brief form was
    // sent.
    ZOOM_options_set(options, "elementSetName", "F");
    ZOOM_options_set(options, "timeout", std::to_string(config_.timeout_seconds).c_str());
    ZOOM_options_set(options, "implementationName", "Nimbal");
    conn_.reset(ZOOM_connection_create(options));
    // The connection holds its own reference to the options, so this gives up only ours.
    ZOOM_options_destroy(options);
    ZOOM_connection_connect(conn_.get(), config_.host.c_str(), config_.port);
    if (ZOOM_connection_errcode(conn_.get())) return Failure("connect");
    return Status::Ok();
  }

  // Runs one query, keeps its result set in the next slot and fills out with ids. No record is
  // read here; that is left to Fetch.
  Status RunPqf(const std::string& pqf, ResultSet* out) {
    out->clear();
    NM_RETURN_IF_ERROR(Connect());
    RecordId slot = next_slot_;
    // Runs from 1 to 255 and round again: 254 % 255 + 1 = 255, then 255 % 255 + 1 = 1. Slot 0 is
    // not used.
    next_slot_ = next_slot_ % 255 + 1;
    // A failed search uses up a slot number without evicting anything, so after a full round the
    // slot may still hold an old set.
    sets_.erase(slot);
    std::string name = "nimbal" + std::to_string(slot);
    // Each slot has its own set name on the server. Under one shared name a new search would
    // replace sets that can still be fetched from.
    ZOOM_connection_option_set(conn_.get(), "setname", name.c_str());
    Results results(ZOOM_connection_search_pqf(conn_.get(), pqf.c_str()));
    if (ZOOM_connection_errcode(conn_.get())) return Failure("search");
    std::size_t hits = std::min(ZOOM_resultset_size(results.get()), config_.max_hits);
    // A position above the mask would carry into the slot bits and name another search's record,
    // so hits beyond it get no id.
    hits = std::min<std::size_t>(hits, kPositionMask);
    out->reserve(hits);
    for (std::size_t p = 1; p <= hits; ++p)
      out->push_back((slot << kPositionBits) | static_cast<RecordId>(p));
    sets_[slot] = std::move(results);
    order_.push_back(slot);
    while (order_.size() > kKeptSets) {
      RecordId old = order_.front();
      order_.erase(order_.begin());
      // A reused slot can stand in order_ twice. When the older entry leaves, the set stays if the
      // number occurs again, because it then belongs to the newer search.
      if (std::find(order_.begin(), order_.end(), old) == order_.end()) sets_.erase(old);
    }
    return Status::Ok();
  }

  // The record's values as FetchRecord shapes a local record's.
  void Format(const std::vector<StoredField>& values, const FetchOptions& options,
              RecordText* out) const {
    // Without a field list, sets and hidden fields are left out; an explicit list goes through
    // Expand without that test.
    std::vector<const Field*> chosen;
    if (options.field_list.empty()) {
      for (const Field& f : scratch_->fields().all())
        if (!f.IsSet() && !f.Has(kFlagHidden)) chosen.push_back(&f);
    } else {
      chosen = scratch_->fields().Expand(options.field_list);
    }
    for (const Field* f : chosen) {
      RecordFieldText text{f->short_name, f->long_name, ""};
      bool any = false;
      for (const StoredField& v : values) {
        // Names match without regard to case. Sizes are compared first because std::equal reads as
        // many characters from the second range as the first one has.
        if (v.name.size() != f->short_name.size() ||
            !std::equal(v.name.begin(), v.name.end(), f->short_name.begin(),
                        [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
          continue;
        // Repeated values become lines of one text. The flag decides on the break, not the text's
        // length, so an empty first value still gets its line.
        if (any) text.text += '\n';
        any = true;
        text.text += FormatValue(*scratch_, *f, v.value, options.markup, options.highlights);
      }
      if (any) out->fields.push_back(std::move(text));
    }
  }

  TargetConfig config_;
  std::unique_ptr<Database> scratch_;  // in memory: the field table and value formatting
  ItemList items_;
  // Null until a call needs the target, and again after a link failure. Declared before sets_, so
  // it is also destroyed after them.
  Connection conn_;
  std::map<RecordId, Results> sets_;
  std::vector<RecordId> order_;  // slots of sets_, oldest first
  RecordId next_slot_ = 1;
};

}  // namespace

// Makes no connection. A definition that Database::Create refuses is reported under the target
// file's path, and *out is then left alone.
Status OpenTarget(const TargetConfig& config, std::shared_ptr<OpenDatabase>* out) {
  std::unique_ptr<Database> scratch;
  Status s = Database::Create(":memory:", config.definition, &scratch);
  if (!s.ok()) return Status::Invalid(config.path + ": " + s.message());
  *out = std::make_shared<TargetDatabase>(config, std::move(scratch));
  return Status::Ok();
}

ZoomBackend::ZoomBackend(std::string directory) : directory_(std::move(directory)) {}

Status ZoomBackend::List(std::vector<DatabaseEntry>* out) {
  out->clear();
  std::vector<std::string> files;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty loop instead of an exception; the
  // error is returned at the end, after problems_ has been replaced.
  for (const auto& e : std::filesystem::directory_iterator(directory_, ec)) {
    std::string name = e.path().filename().string();
    // The name must be longer than the suffix, so a file called just ".target" is passed over.
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".target") == 0)
      files.push_back(e.path().string());
  }
  // Directory order is unspecified. Sorting fixes the listing and decides which of two files with
  // the same id is kept: the first.
  std::sort(files.begin(), files.end());
  std::string problems;
  for (const std::string& path : files) {
    TargetConfig config;
    Status s = LoadTargetConfig(path, &config);
    bool repeated = false;
    for (const DatabaseEntry& d : *out) repeated = repeated || d.id == config.Id();
    if (!s.ok() || repeated) {
      problems += (s.ok() ? path + ": a second target " + config.Id() : s.message()) + "\n";
      continue;
    }
    DatabaseEntry entry;
    entry.id = config.Id();
    entry.location = path;
    entry.items = config.definition.items;
    entry.items.emplace_back("target", config.Address());
    out->push_back(std::move(entry));
  }
  // The text is gathered without the lock and stored in one step, so problems() sees the old list
  // or the new one, never a part.
  std::lock_guard<std::mutex> lock(mutex_);
  problems_ = problems;
  if (ec) return Status::IoError("target directory " + directory_ + ": " + ec.message());
  return Status::Ok();
}

Status ZoomBackend::Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) {
  TargetConfig config;
  NM_RETURN_IF_ERROR(LoadTargetConfig(entry.location, &config));
  return OpenTarget(config, out);
}

// Tells only that the file exists, not that the target answers.
bool ZoomBackend::Available(const std::string& location) const {
  struct stat st;
  return ::stat(location.c_str(), &st) == 0;
}

std::string ZoomBackend::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

}  // namespace qdb::zoom
