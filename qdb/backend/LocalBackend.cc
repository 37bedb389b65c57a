// LocalBackend.cc: the embedded backend over qdb/engine database files.
#include "qdb/backend/LocalBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/Io.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Documents.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/Thesaurus.h"

namespace qdb {
namespace {

// Serves SQLite files from a list of directories: it lists the databases found there and opens one
// as a LocalDatabase, which hands its calls on to the engine. List and ListIfChanged share one
// cached listing under list_mutex_. Both first ask Signature for a text that tells the state of
// the files; when it differs from the stored one, Relist opens the files again, replaces the
// listing and raises the generation. Open works straight from an entry's location, without the
// cache or the lock.
constexpr const char* kExtension = ".qdb";

class LocalDatabase : public OpenDatabase {
 public:
  // The id is read through db_, since the parameter is already moved from by then. This relies on
  // db_ being declared before id_, because members are initialised in the order of their
  // declaration.
  explicit LocalDatabase(std::unique_ptr<Database> db) : db_(std::move(db)), id_(db_->Id()) {}

  const std::string& id() const override { return id_; }
  const ItemList& items() const override { return db_->items(); }
  const FieldTable& fields() const override { return db_->fields(); }

  Status CountRecords(std::uint64_t* count) override { return db_->CountRecords(count); }
  Status MaxRecordId(RecordId* id) override { return db_->MaxRecordId(id); }
  Status Search(std::string_view text, SearchOutcome* out) override {
    return RunSearch(*db_, text, SearchHistory{}, out);
  }
  Status SearchParsed(const ParsedQuery& query, std::string_view /*text*/,
                      SearchOutcome* out) override {
    return RunQuery(*db_, query, SearchHistory{}, out);
  }
  Status Rank(const ParsedQuery& query, std::string_view /*text*/, const ResultSet& records,
              std::vector<RankedRecord>* out) override {
    return RankRecords(*db_, query, records, out);
  }
  Status Fetch(RecordId id, const FetchOptions& options, RecordText* out) override {
    return FetchRecord(*db_, id, options, out);
  }
  Status FetchMany(const std::vector<RecordId>& ids, const FetchOptions& options,
                   std::vector<RecordText>* out) override {
    // One read transaction for the batch instead of one per record.
    ReadSnapshot snapshot(db_->connection());
    // The base class loop calls the virtual Fetch, so each record still comes through this class,
    // on the connection the snapshot covers. After a failure *out holds the records read before
    // it.
    return OpenDatabase::FetchMany(ids, options, out);
  }
  Status Browse(const std::vector<std::string>& fields, std::string_view from,
                BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                bool* exact) override {
    return BrowseIndex(*db_, fields, from, direction, limit, out, exact);
  }
  Status Facets(const ResultSet& set, const std::vector<std::string>& fields, std::size_t limit,
                std::vector<Facet>* out) override {
    return CountFacets(*db_, set, fields, limit, out);
  }
  Status Postings(const std::vector<std::string>& fields, std::string_view term,
                  ResultSet* out) override {
    return TermPostings(*db_, fields, term, out);
  }
  Status AddedSince(std::string_view date, ResultSet* out) override {
    return db_->RecordsAddedSince(date, out);
  }

  Status LookupTerm(std::string_view text, TermInfo* out, bool* found) override {
    // The qdb:: is needed here and in the calls below: inside the class the bare name would find
    // the member function, which hides the engine function of the same name.
    return qdb::LookupTerm(*db_, text, out, found);
  }
  Status RelatedTerms(std::int64_t id, Relation kind, std::vector<std::string>* out) override {
    return qdb::RelatedTerms(*db_, id, kind, out);
  }
  Status NarrowerTree(std::int64_t id, std::vector<std::string>* out) override {
    return qdb::NarrowerTree(*db_, id, out);
  }
  Status Subheadings(int level, std::vector<Subheading>* out) override {
    return qdb::Subheadings(*db_, level, out);
  }
  Status PermutedWords(std::string_view from, bool forward, std::size_t limit,
                       std::vector<std::string>* out) override {
    return qdb::PermutedWords(*db_, from, forward, limit, out);
  }
  Status PermutedTerms(std::string_view word, std::vector<PermutedTerm>* out) override {
    return qdb::PermutedTerms(*db_, word, out);
  }
  Status GuideTopics(std::vector<GuideTopic>* out) override { return qdb::GuideTopics(*db_, out); }
  Status FindNamedDocument(std::string_view name, NamedDocument* out) override {
    return qdb::FindNamedDocument(*db_, name, out);
  }
  Status StructureIndex(std::vector<StructureElement>* out) override {
    return qdb::StructureIndex(*db_, out);
  }
  Status TocChildren(std::int64_t parent, std::vector<TocEntry>* out) override {
    return qdb::TocChildren(*db_, parent, out);
  }
  Status TocEntryById(std::int64_t id, TocEntry* out) override {
    return qdb::TocEntryById(*db_, id, out);
  }
  Status TocEntryOfRecord(RecordId record, TocEntry* out) override {
    return qdb::TocEntryOfRecord(*db_, record, out);
  }
  Status ReadDocument(RecordId record, std::string_view field, std::string* body,
                      std::string* content_type) override {
    return qdb::ReadDocument(*db_, record, field, body, content_type);
  }

 private:
  std::unique_ptr<Database> db_;
  std::string id_;
};

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

LocalBackend::LocalBackend(std::vector<std::string> directories)
    : directories_(std::move(directories)) {}

std::vector<std::string> LocalBackend::SplitVolumePath(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // Blank pieces are dropped: " /a ; ;/b" gives "/a" and "/b". The last piece sets pos to size +
  // 1, which ends the loop; an empty text makes one pass and gives an empty list.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string piece = Trim(text.substr(pos, end - pos));
    if (!piece.empty()) out.push_back(piece);
    pos = end + 1;
  }
  return out;
}

// Gives the full signature, but reuses the last one for up to a second while the directories' own
// stamps stay the same. A file rewritten in place need not touch its directory's time, so such a
// change can go unseen for that second. The caller must hold list_mutex_, because the cached
// members are changed here without a lock.
std::string LocalBackend::Signature() {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  constexpr std::int64_t kSecond = 1000000000;
  std::int64_t now =
      duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::int64_t wall =
      duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string stamps;
  bool old = true;
  for (const std::string& dir : directories_) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      stamps += "!\n";
      continue;
    }
    std::int64_t changed =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * kSecond + st.st_mtim.tv_nsec;
    // A directory changed within the last second may change again without its time visibly moving,
    // so its stamp is not relied on yet. Changed at 10.0 s and looked at by 10.4 s, it makes the
    // next call read in full again; looked at by 11.2 s, it allows reuse. File times are wall
    // times, hence the second clock.
    old = old && wall - changed > kSecond;
    stamps += std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
              std::to_string(changed) + "\n";
  }
  if (stamps_trusted_ && stamps == directory_stamps_ && now - full_read_ns_ < kSecond)
    return full_signature_;
  // The stamps were taken before this read, so a file added in between leaves an older stamp
  // behind and the next call reads again.
  full_signature_ = FullSignature();
  directory_stamps_ = stamps;
  full_read_ns_ = now;
  stamps_trusted_ = old;
  return full_signature_;
}

std::string LocalBackend::FullSignature() const {
  std::string sig;
  std::vector<std::string> lines;
  for (const std::string& dir : directories_) {
    lines.clear();
    platform::UniqueFd dirFd = platform::OpenFile(dir.c_str(), O_RDONLY | O_DIRECTORY);
    DIR* d = dirFd ? ::fdopendir(dirFd.get()) : nullptr;
    if (d) dirFd.release();  // closedir closes it
    if (d) {
      while (const dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        // Readers touch the shared-memory file, never the data: leave it out.
        if (name.find(kExtension) == std::string_view::npos || name.ends_with("-shm")) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
        lines.push_back(std::string(name) + "|" + std::to_string(st.st_size) + "|" +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec));
      }
      ::closedir(d);
    }
    // readdir promises no order; unsorted lines could differ with no file changed and cause a
    // needless relist.
    std::sort(lines.begin(), lines.end());
    // The "!" tells a directory that cannot be read from an empty one, so its coming back changes
    // the signature.
    sig += dir + (d ? "" : "!") + "\n";
    for (const std::string& l : lines) sig += l + "\n";
  }
  return sig;
}

Status LocalBackend::List(std::vector<DatabaseEntry>* out) {
  std::lock_guard<std::mutex> lock(list_mutex_);
  std::string signature = Signature();
  if (signature_.empty() || signature != signature_) {
    Status s = Relist(signature);
    if (!s.ok()) {
      out->clear();
      return s;
    }
  }
  *out = listed_;
  return Status::Ok();
}

Status LocalBackend::ListIfChanged(std::uint64_t* generation, bool* changed,
                                   std::vector<DatabaseEntry>* out) {
  std::lock_guard<std::mutex> lock(list_mutex_);
  std::string signature = Signature();
  if (signature_.empty() || signature != signature_) {
    Status s = Relist(signature);
    if (!s.ok()) {
      out->clear();
      *changed = true;
      return s;
    }
  }
  *changed = *generation != generation_;
  // The listing may have been renewed by another caller's call, so the generations are compared,
  // not whether this call relisted. A caller holding 3 while generation_ is 5 gets one copy and
  // the name 5.
  if (*changed) {
    *out = listed_;
    *generation = generation_;
  }
  return Status::Ok();
}

// Builds the new listing aside and replaces the old one at the end. The signature was taken before
// the files are opened, so a change during the listing shows as a difference at the next call.
// Directories and files that fail are noted in problems_ and skipped. The caller must hold
// list_mutex_.
Status LocalBackend::Relist(const std::string& signature) {
  std::vector<DatabaseEntry> fresh;
  std::vector<DatabaseEntry>* out = &fresh;
  problems_.clear();
  for (const std::string& dir : directories_) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() == kExtension && e.is_regular_file(ec)) files.push_back(e.path());
    }
    if (ec) {
      problems_ += dir + ": " + ec.message() + "\n";
      continue;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::unique_ptr<Database> db;
      Status s = Database::Open(file.string(), true, &db);
      if (!s.ok()) {
        problems_ += file.string() + ": " + s.message() + "\n";
        continue;
      }
      DatabaseEntry entry;
      entry.id = db->Id();
      // Ids are compared without regard to case, and the first file wins: earlier directories come
      // first, then file names in sorted order. With "MED" listed, a later "med" is only noted as
      // a problem.
      bool seen = std::any_of(out->begin(), out->end(), [&](const DatabaseEntry& x) {
        return strcasecmp(x.id.c_str(), entry.id.c_str()) == 0;
      });
      if (seen) {
        problems_ += file.string() + ": database " + entry.id + " is already listed\n";
        continue;
      }
      entry.location = file.string();
      entry.items = db->items();
      // A database whose records cannot be counted is still listed, with 0.
      if (!db->CountRecords(&entry.records).ok()) entry.records = 0;
      for (const Field& f : db->fields().all()) {
        if (f.Has(kFlagFullText) && !entry.has_fulltext) {
          entry.has_fulltext = true;
          if (entry.fulltext_field.empty()) entry.fulltext_field = f.short_name;
        }
        // The first SGML field takes fulltext_field over from a plain full-text field, whichever
        // comes first. With AB full-text and TX SGML the result is TX: TX replaces AB, or, when TX
        // came first, the empty() test above keeps it.
        if (f.Has(kFlagSgml) && !entry.has_sgml) {
          entry.has_sgml = true;
          entry.fulltext_field = f.short_name;
        }
      }
      std::uint64_t terms = 0;
      entry.has_thesaurus = CountTerms(*db, &terms).ok() && terms > 0;
      out->push_back(std::move(entry));
    }
  }
  signature_ = signature;
  listed_ = std::move(fresh);
  ++generation_;
  return Status::Ok();
}

bool LocalBackend::Available(const std::string& location) const {
  std::error_code ec;
  // With the error code a missing or unreachable path gives false instead of an exception. The
  // file is not opened, so true does not promise that Open succeeds.
  return std::filesystem::is_regular_file(location, ec);
}

Status LocalBackend::Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) {
  std::unique_ptr<Database> db;
  NM_RETURN_IF_ERROR(Database::Open(entry.location, true, &db));
  *out = std::make_shared<LocalDatabase>(std::move(db));
  return Status::Ok();
}

}  // namespace qdb
