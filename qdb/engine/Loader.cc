// Loader.cc: batched, resumable record loading.
//
// Per record the writer keeps three structures in step: the record row, its
// full-text index entry (one column per indexed field, repeated values joined
// by LF) and the term counts (documents per field and term). Term counts of a
// batch are summed in memory on a second thread while the first writes the
// rows and index entries, and written once at the end of the batch, in key
// order.
#include "qdb/engine/Loader.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "qdb/engine/TermCounter.h"
#include "qdb/engine/Text.h"

namespace qdb {
namespace {

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

class Writer {
 public:
  explicit Writer(Database& db) : db_(db), conn_(db.connection()) {}
  ~Writer() {
    if (!restore_) return;
    // Back to the connection's everyday settings (see Connection::Open).
    (void)conn_.Exec("PRAGMA wal_autocheckpoint=1000");
    (void)conn_.Exec("PRAGMA cache_size=-32768");
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Status Prepare() {
    // A larger in-memory hash lets the full-text index write fewer, larger
    // segments during a load, which leaves less merging to do.
    NM_RETURN_IF_ERROR(conn_.Exec("INSERT INTO fts(fts, rank) VALUES('hashsize', 25165824)"));
    // Term counts and index merges touch pages all over a large file; a
    // bigger page cache for the loading connection keeps more of them in
    // memory. Hash and cache together bound what a load holds (about 85 MB
    // at the peak, whatever the file's size): four times these sizes held
    // 290 MB and loaded no faster.
    NM_RETURN_IF_ERROR(conn_.Exec("PRAGMA cache_size=-57344"));
    // Checkpointing after every batch would copy the pages of each batch
    // back and wait for two syncs each time; a large write-ahead log lets
    // pages that later batches change again be copied once. Commits stay
    // as durable as before.
    NM_RETURN_IF_ERROR(conn_.Exec("PRAGMA wal_autocheckpoint=65536"));
    restore_ = true;
    const auto& fields = db_.fields().all();
    std::string cols, marks;
    for (const Field& f : fields) {
      if (f.column.empty()) continue;
      columns_.push_back(&f);
      joined_.emplace_back();
      cols += ", " + f.column;
      marks += ",?";
    }
    NM_RETURN_IF_ERROR(
        conn_.Prepare("INSERT INTO fts(rowid" + cols + ") VALUES(?" + marks + ")", &fts_add_));
    NM_RETURN_IF_ERROR(conn_.Prepare(
        "INSERT INTO fts(fts, rowid" + cols + ") VALUES('delete', ?" + marks + ")", &fts_delete_));
    NM_RETURN_IF_ERROR(
        conn_.Prepare("INSERT INTO records(accession, update_no, added, body) VALUES(?,0,?,?) ON "
                      "CONFLICT(accession) DO NOTHING",
                      &insert_));
    NM_RETURN_IF_ERROR(
        conn_.Prepare("UPDATE records SET update_no=update_no+1, body=? WHERE id=?", &update_));
    NM_RETURN_IF_ERROR(conn_.Prepare("UPDATE records SET accession=? WHERE id=?", &set_accession_));
    NM_RETURN_IF_ERROR(conn_.Prepare("SELECT id, body FROM records WHERE accession=?", &find_));
    NM_RETURN_IF_ERROR(conn_.Prepare(
        "INSERT OR IGNORE INTO numbers(field, value, rec) VALUES(?,?,?)", &number_add_));
    NM_RETURN_IF_ERROR(conn_.Prepare("DELETE FROM numbers WHERE rec=?", &number_delete_));
    NM_RETURN_IF_ERROR(
        conn_.Prepare("INSERT INTO terms(field, term, display, postings) VALUES(?,?,?,?) "
                      "ON CONFLICT(field, term) DO UPDATE SET postings=postings+excluded.postings",
                      &term_add_));
    return conn_.Prepare("DELETE FROM terms WHERE postings <= 0", &term_prune_);
  }

  // The values of a record as they are stored: cleaned, empty ones dropped,
  // field names in their short form.
  std::vector<StoredField> Clean(const InputRecord& r) const {
    std::vector<StoredField> clean;
    clean.reserve(r.fields.size());
    for (const StoredField& f : r.fields) {
      std::string v = CleanValue(f.value);
      if (!v.empty()) clean.push_back({db_.fields().Find(f.name)->short_name, std::move(v)});
    }
    return clean;
  }

  // Counts the terms a new record version adds, into `added`; `ordinal`
  // tells the records of a batch apart. Touches no database state, so it
  // may run on another thread while Write runs.
  void CountAdded(TermCounter& added, std::uint64_t ordinal,
                  const std::vector<StoredField>& fields) const {
    CountFields(added, ordinal, fields, +1);
  }

  // Writes one record (already cleaned); the terms it adds are counted by
  // CountAdded, the terms of a version it replaces here.
  Status Write(const std::string& accession, const std::vector<StoredField>& clean,
               const std::string& date, bool* replaced) {
    std::string body = Database::EncodeFields(clean);
    RecordId id = 0;
    *replaced = false;
    if (accession.empty()) {
      // Without an accession number the record id names the record; a
      // placeholder keeps the column unique until the id is known.
      insert_.Bind(1, "\x01pending").Bind(2, date).BindStatic(3, body);
      NM_RETURN_IF_ERROR(insert_.Run());
      if (conn_.Changes() != 1)
        return Status::Invalid("a record without accession number could not be added");
      id = static_cast<RecordId>(conn_.LastRowId());
      set_accession_.Bind(1, std::to_string(id)).Bind(2, std::int64_t{id});
      NM_RETURN_IF_ERROR(set_accession_.Run());
      return Apply(id, clean, +1);
    }
    // Most records of a load are new: the insert that finds the accession
    // number taken is the lookup for the rare replacement.
    insert_.Bind(1, accession).Bind(2, date).BindStatic(3, body);
    NM_RETURN_IF_ERROR(insert_.Run());
    if (conn_.Changes() == 1) {
      id = static_cast<RecordId>(conn_.LastRowId());
      return Apply(id, clean, +1);
    }
    find_.Bind(1, accession);
    if (!find_.Step()) {
      Status s = find_.Done();
      find_.Reset();
      return s.ok() ? Status::IoError("record " + accession + " was neither added nor found") : s;
    }
    id = static_cast<RecordId>(find_.Int(0));
    std::vector<StoredField> old;
    Status s = Database::DecodeFields(find_.View(1), &old);
    find_.Reset();
    NM_RETURN_IF_ERROR(s);
    NM_RETURN_IF_ERROR(Unindex(id, old));
    update_.BindStatic(1, body).Bind(2, std::int64_t{id});
    NM_RETURN_IF_ERROR(update_.Run());
    *replaced = true;
    return Apply(id, clean, +1);
  }

  // Writes the term counts of the batch: `added` (the Changed() entries of
  // the CountAdded counter), then the terms of replaced versions.
  Status Flush(const std::vector<const TermCounter::Entry*>& added) {
    NM_RETURN_IF_ERROR(WriteCounts(added));
    NM_RETURN_IF_ERROR(WriteCounts(removed_.Changed()));
    removed_.Clear();
    if (pruning_) {
      NM_RETURN_IF_ERROR(term_prune_.Run());
      pruning_ = false;
    }
    return Status::Ok();
  }

  void Discard() {
    removed_.Clear();
    pruning_ = false;
  }

 private:
  Status Unindex(RecordId id, const std::vector<StoredField>& fields) {
    number_delete_.Bind(1, std::int64_t{id});
    NM_RETURN_IF_ERROR(number_delete_.Run());
    pruning_ = true;
    CountFields(removed_, id, fields, -1);
    return Apply(id, fields, -1);
  }

  // The full-text entry (sign +1 adds, -1 deletes) and, on adding, the
  // numbers of range fields.
  Status Apply(RecordId id, const std::vector<StoredField>& fields, int sign) {
    Statement& fts = sign > 0 ? fts_add_ : fts_delete_;
    fts.Bind(1, std::int64_t{id});
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const Field* col = columns_[c];
      std::string joined;
      for (const StoredField& f : fields) {
        if (f.name != col->short_name) continue;
        if (!joined.empty()) joined.push_back('\n');
        joined += f.value;
        std::int64_t n;
        if (sign > 0 && col->Has(kFlagRange) && NumberOf(f.value, &n)) {
          number_add_.Bind(1, col->short_name).Bind(2, n).Bind(3, std::int64_t{id});
          NM_RETURN_IF_ERROR(number_add_.Run());
        }
      }
      joined_[c] = std::move(joined);
      fts.BindStatic(static_cast<int>(c) + 2, joined_[c]);
    }
    return fts.Run();
  }

  void CountFields(TermCounter& counter, std::uint64_t record,
                   const std::vector<StoredField>& fields, int sign) const {
    for (const Field* col : columns_) {
      for (const StoredField& f : fields) {
        if (f.name == col->short_name) Count(counter, *col, f.value, record, sign);
      }
    }
  }

  static void Count(TermCounter& counter, const Field& field, const std::string& value,
                    std::uint64_t record, int sign) {
    if (field.index_type == kIndexHeadings) {
      std::string key = HeadingKey(value);
      if (!key.empty())
        counter.Note(field.short_name, key, std::string_view(value).substr(0, 200), record, sign);
      return;
    }
    ForEachWord(value, [&](const Token& t) {
      counter.Note(field.short_name, t.folded, t.folded, record, sign);
    });
  }

  Status WriteCounts(const std::vector<const TermCounter::Entry*>& entries) {
    for (const TermCounter::Entry* e : entries) {
      term_add_.Bind(1, e->field()).Bind(2, e->term()).Bind(3, e->shown()).Bind(4, e->postings);
      NM_RETURN_IF_ERROR(term_add_.Run());
    }
    return Status::Ok();
  }

  Database& db_;
  Connection& conn_;
  std::vector<const Field*> columns_;
  std::vector<std::string> joined_;  // column texts bound to the full-text statement until it runs
  Statement fts_add_, fts_delete_, insert_, update_, set_accession_, find_, number_add_,
      number_delete_;
  Statement term_add_, term_prune_;
  TermCounter removed_;  // terms of the versions replaced in this batch
  bool pruning_ = false;
  bool restore_ = false;  // load-time connection settings to undo
};

Status ReadResumePoint(Database& db, const std::string& key, std::uint64_t* done) {
  *done = 0;
  if (key.empty()) return Status::Ok();
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT records, finished FROM loads WHERE source=?", &q));
  q.Bind(1, key);
  if (q.Step() && q.Int(1) == 0) *done = static_cast<std::uint64_t>(q.Int(0));
  return q.Done();
}

Status WriteResumePoint(Database& db, const std::string& key, std::uint64_t records,
                        bool finished) {
  if (key.empty()) return Status::Ok();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "INSERT INTO loads(source, records, finished, updated) VALUES(?,?,?,datetime('now')) "
      "ON CONFLICT(source) DO UPDATE SET records=excluded.records, finished=excluded.finished, "
      "updated=excluded.updated",
      &q));
  q.Bind(1, key)
      .Bind(2, static_cast<std::int64_t>(records))
      .Bind(3, std::int64_t{finished ? 1 : 0});
  return q.Run();
}

// Writes the records of a batch; `tally` counts them as added or replaced.
Status WriteBatch(Writer& writer, const std::vector<InputRecord>& batch,
                  const std::vector<std::vector<StoredField>>& clean, const std::string& date,
                  LoadResult* tally) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    bool was_replaced = false;
    NM_RETURN_IF_ERROR(writer.Write(batch[i].accession, clean[i], date, &was_replaced));
    (was_replaced ? tally->replaced : tally->added)++;
    if (batch[i].content_key) ++tally->content_keyed;
  }
  return Status::Ok();
}

// A damaged record passed over: told, and counted by its number in the input.
void NoteBad(const LoadOptions& options, const std::string& why, std::uint64_t number,
             LoadResult* result) {
  result->bad.push_back(number);
  if (options.bad_record) options.bad_record(why);
}

// The next record of a batch. *taken counts every record the source gave,
// good or passed over; *good is false for a damaged record passed over (with
// skip_bad), which is then already told.
Status TakeRecord(Database& db, RecordSource& source, const LoadOptions& options,
                  std::uint64_t number, InputRecord* record, bool* good, bool* end,
                  LoadResult* result) {
  *good = false;
  Status read = source.Next(record, end);
  if (!read.ok()) {
    if (!options.skip_bad || !source.SkipDamaged()) return read;
    NoteBad(options, read.message(), number, result);
    return Status::Ok();
  }
  if (*end) return Status::Ok();
  Status check = CheckRecord(db, *record);
  if (!check.ok()) {
    Status bad = Status::Invalid(source.Where() + ": " + check.message());
    if (!options.skip_bad) return bad;
    NoteBad(options, bad.message(), number, result);
    return Status::Ok();
  }
  *good = true;
  return Status::Ok();
}

}  // namespace

bool NumberOf(std::string_view value, std::int64_t* number) {
  std::size_t i = 0;
  while (i < value.size() && !(value[i] >= '0' && value[i] <= '9')) ++i;
  if (i == value.size()) return false;
  std::int64_t n = 0;
  int digits = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < 9) {
    n = n * 10 + (value[i] - '0');
    ++i;
    ++digits;
  }
  *number = n;
  return true;
}

Status CheckRecord(const Database& db, const InputRecord& record) {
  if (record.accession.size() > 64) return Status::Invalid("accession number longer than 64 bytes");
  for (const StoredField& f : record.fields) {
    const Field* field = db.fields().Find(f.name);
    if (!field) return Status::Invalid("unknown field \"" + f.name + "\"");
    if (field->IsSet()) return Status::Invalid("field set \"" + f.name + "\" cannot hold a value");
    if (f.value.size() > (1u << 24))
      return Status::Invalid("field " + f.name + " is longer than 16 MB");
  }
  return Status::Ok();
}

Status LoadRecords(Database& db, RecordSource& source, const LoadOptions& options,
                   LoadResult* result) {
  *result = LoadResult();
  const auto started = std::chrono::steady_clock::now();
  std::string date = options.date_added.empty() ? Today() : options.date_added;
  std::uint64_t done = 0;
  if (!options.restart) NM_RETURN_IF_ERROR(ReadResumePoint(db, options.source_key, &done));

  LoadProgress progress;
  auto report = [&] {
    if (!options.progress) return;
    progress.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    options.progress(progress);
  };
  bool end = false;
  InputRecord record;
  while (progress.records < done) {
    Status read = source.Next(&record, &end);
    // A damaged record before the resume point was passed over (and told)
    // by the run that committed the records after it.
    if (!read.ok() && !source.SkipDamaged()) return read;
    if (end) break;
    ++progress.records;
    if (read.ok()) ++result->skipped;
  }

  Writer writer(db);
  NM_RETURN_IF_ERROR(writer.Prepare());
  std::size_t batch_size = options.batch_size ? options.batch_size : 1;
  std::uint64_t batches = 0;
  std::vector<InputRecord> batch;
  while (!end) {
    batch.clear();
    std::uint64_t taken = 0;  // records of the source this batch covers, damaged ones too
    while (batch.size() < batch_size) {
      InputRecord r;
      bool good = false;
      NM_RETURN_IF_ERROR(
          TakeRecord(db, source, options, progress.records + taken + 1, &r, &good, &end, result));
      if (end) break;
      ++taken;
      if (good) batch.push_back(std::move(r));
    }
    Transaction t(db.connection());
    NM_RETURN_IF_ERROR(t.Begin());
    // Term counting needs only the cleaned values, so it runs on a second
    // core while SQLite writes the records and their full-text entries.
    std::vector<std::vector<StoredField>> clean(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) clean[i] = writer.Clean(batch[i]);
    TermCounter added;
    std::vector<const TermCounter::Entry*> changed;
    std::thread counting([&] {
      for (std::size_t i = 0; i < clean.size(); ++i) writer.CountAdded(added, i + 1, clean[i]);
      changed = added.Changed();
    });
    LoadResult tally;
    Status s = WriteBatch(writer, batch, clean, date, &tally);
    counting.join();
    if (s.ok()) s = writer.Flush(changed);
    if (s.ok()) s = WriteResumePoint(db, options.source_key, progress.records + taken, end);
    if (s.ok()) s = t.Commit();
    if (!s.ok()) {
      writer.Discard();
      return s;
    }
    progress.records += taken;
    progress.written += batch.size();
    result->added += tally.added;
    result->replaced += tally.replaced;
    result->content_keyed += tally.content_keyed;
    report();
    if (options.max_batches && ++batches >= options.max_batches && !end) {
      return Status::Aborted("load stopped after " + std::to_string(batches) + " batches");
    }
  }
  if (batch.empty())
    NM_RETURN_IF_ERROR(WriteResumePoint(db, options.source_key, progress.records, true));
  return Status::Ok();
}

}  // namespace qdb
