// Loader.cc: batched, resumable record loading.
//
// Per record the writer keeps three structures in step: the record row, its
// full-text index entry (one column per indexed field, repeated values joined
// by LF) and the term counts (documents per field and term). Term counts of a
// batch are summed in memory and written once at the end of the batch.
#include "qdb/engine/Loader.h"

#include <chrono>
#include <ctime>
#include <algorithm>
#include <unordered_map>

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

// A term of one field, as field + US (31) + term: one flat string hashes and
// compares faster than a pair.
using TermKey = std::string;

struct TermDelta {
  std::string display;
  std::int64_t postings = 0;
  RecordId last_record = 0;  // the record last counted, so each counts once
  int last_sign = 0;
};

class Writer {
 public:
  explicit Writer(Database& db) : db_(db), conn_(db.connection()) {}

  Status Prepare() {
    // A large in-memory hash lets the full-text index write fewer, larger
    // segments during a load, which leaves less merging to do.
    NM_RETURN_IF_ERROR(conn_.Exec("INSERT INTO fts(fts, rank) VALUES('hashsize', 67108864)"));
    // Term counts and index merges touch pages all over a large file; a
    // bigger page cache for the loading connection keeps them in memory.
    NM_RETURN_IF_ERROR(conn_.Exec("PRAGMA cache_size=-262144"));
    const auto& fields = db_.fields().all();
    std::string cols, marks;
    for (const Field& f : fields) {
      if (f.column.empty()) continue;
      columns_.push_back(&f);
      cols += ", " + f.column;
      marks += ",?";
    }
    NM_RETURN_IF_ERROR(conn_.Prepare("INSERT INTO fts(rowid" + cols + ") VALUES(?" + marks + ")", &fts_add_));
    NM_RETURN_IF_ERROR(conn_.Prepare("INSERT INTO fts(fts, rowid" + cols + ") VALUES('delete', ?" + marks + ")",
                                     &fts_delete_));
    NM_RETURN_IF_ERROR(conn_.Prepare("INSERT INTO records(accession, update_no, added, body) VALUES(?,0,?,?)", &insert_));
    NM_RETURN_IF_ERROR(conn_.Prepare("UPDATE records SET update_no=update_no+1, body=? WHERE id=?", &update_));
    NM_RETURN_IF_ERROR(conn_.Prepare("UPDATE records SET accession=? WHERE id=?", &set_accession_));
    NM_RETURN_IF_ERROR(conn_.Prepare("SELECT id, body FROM records WHERE accession=?", &find_));
    NM_RETURN_IF_ERROR(conn_.Prepare("INSERT OR IGNORE INTO numbers(field, value, rec) VALUES(?,?,?)", &number_add_));
    NM_RETURN_IF_ERROR(conn_.Prepare("DELETE FROM numbers WHERE rec=?", &number_delete_));
    NM_RETURN_IF_ERROR(conn_.Prepare(
        "INSERT INTO terms(field, term, display, postings) VALUES(?,?,?,?) "
        "ON CONFLICT(field, term) DO UPDATE SET postings=postings+excluded.postings", &term_add_));
    return conn_.Prepare("DELETE FROM terms WHERE postings <= 0", &term_prune_);
  }

  Status Write(const InputRecord& r, const std::string& date, bool* replaced) {
    std::vector<StoredField> clean;
    clean.reserve(r.fields.size());
    for (const StoredField& f : r.fields) {
      std::string v = CleanValue(f.value);
      if (!v.empty()) clean.push_back({db_.fields().Find(f.name)->short_name, std::move(v)});
    }
    std::string body = Database::EncodeFields(clean);
    RecordId id = 0;
    *replaced = false;
    if (!r.accession.empty()) {
      find_.Bind(1, r.accession);
      if (find_.Step()) {
        id = static_cast<RecordId>(find_.Int(0));
        std::vector<StoredField> old;
        Status s = Database::DecodeFields(find_.View(1), &old);
        find_.Reset();
        NM_RETURN_IF_ERROR(s);
        NM_RETURN_IF_ERROR(Unindex(id, old));
        update_.Bind(1, body).Bind(2, std::int64_t{id});
        NM_RETURN_IF_ERROR(update_.Run());
        *replaced = true;
      } else {
        find_.Reset();
      }
    }
    if (id == 0) {
      // Without an accession number the record id names the record; a
      // placeholder keeps the column unique until the id is known.
      insert_.Bind(1, r.accession.empty() ? "\x01pending" : r.accession).Bind(2, date).Bind(3, body);
      NM_RETURN_IF_ERROR(insert_.Run());
      id = static_cast<RecordId>(conn_.LastRowId());
      if (r.accession.empty()) {
        set_accession_.Bind(1, std::to_string(id)).Bind(2, std::int64_t{id});
        NM_RETURN_IF_ERROR(set_accession_.Run());
      }
    }
    return Index(id, clean);
  }

  Status Flush() {
    for (auto& [key, d] : terms_) {
      if (d.postings == 0) continue;
      std::size_t us = key.find('\x1f');
      term_add_.Bind(1, std::string_view(key).substr(0, us)).Bind(2, std::string_view(key).substr(us + 1));
      term_add_.Bind(3, d.display).Bind(4, d.postings);
      NM_RETURN_IF_ERROR(term_add_.Run());
    }
    terms_.clear();
    if (pruning_) {
      NM_RETURN_IF_ERROR(term_prune_.Run());
      pruning_ = false;
    }
    return Status::Ok();
  }

  void Discard() { terms_.clear(); }

 private:
  Status Index(RecordId id, const std::vector<StoredField>& fields) { return Apply(id, fields, +1); }
  Status Unindex(RecordId id, const std::vector<StoredField>& fields) {
    number_delete_.Bind(1, std::int64_t{id});
    NM_RETURN_IF_ERROR(number_delete_.Run());
    pruning_ = true;
    return Apply(id, fields, -1);
  }

  Status Apply(RecordId id, const std::vector<StoredField>& fields, int sign) {
    Statement& fts = sign > 0 ? fts_add_ : fts_delete_;
    fts.Bind(1, std::int64_t{id});
    record_ = id;
    sign_ = sign;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const Field* col = columns_[c];
      std::string joined;
      for (const StoredField& f : fields) {
        if (f.name != col->short_name) continue;
        if (!joined.empty()) joined.push_back('\n');
        joined += f.value;
        Count(*col, f.value);
        std::int64_t n;
        if (sign > 0 && col->Has(kFlagRange) && NumberOf(f.value, &n)) {
          number_add_.Bind(1, col->short_name).Bind(2, n).Bind(3, std::int64_t{id});
          NM_RETURN_IF_ERROR(number_add_.Run());
        }
      }
      fts.Bind(static_cast<int>(c) + 2, joined);
    }
    return fts.Run();
  }

  void Count(const Field& field, const std::string& value) {
    // A record counts once per field and term, however often the term occurs.
    auto note = [&](const std::string& key, std::string_view display) {
      key_.assign(field.short_name);
      key_.push_back('\x1f');
      key_ += key;
      TermDelta& d = terms_[key_];
      if (d.last_record == record_ && d.last_sign == sign_) return;
      d.last_record = record_;
      d.last_sign = sign_;
      if (d.display.empty()) d.display = std::string(display);
      d.postings += sign_;
    };
    if (field.index_type == kIndexHeadings) {
      std::string key = HeadingKey(value);
      if (!key.empty()) note(key, std::string_view(value).substr(0, 200));
      return;
    }
    ForEachWord(value, [&](const Token& t) { note(t.folded, t.folded); });
  }



  Database& db_;
  Connection& conn_;
  std::vector<const Field*> columns_;
  Statement fts_add_, fts_delete_, insert_, update_, set_accession_, find_, number_add_, number_delete_;
  Statement term_add_, term_prune_;
  std::unordered_map<TermKey, TermDelta> terms_;
  TermKey key_;         // scratch for Count
  RecordId record_ = 0;  // the record Apply is counting
  int sign_ = 0;
  bool pruning_ = false;
};

Status ReadResumePoint(Database& db, const std::string& key, std::uint64_t* done) {
  *done = 0;
  if (key.empty()) return Status::Ok();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare("SELECT records, finished FROM loads WHERE source=?", &q));
  q.Bind(1, key);
  if (q.Step() && q.Int(1) == 0) *done = static_cast<std::uint64_t>(q.Int(0));
  return q.Done();
}

Status WriteResumePoint(Database& db, const std::string& key, std::uint64_t records, bool finished) {
  if (key.empty()) return Status::Ok();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "INSERT INTO loads(source, records, finished, updated) VALUES(?,?,?,datetime('now')) "
      "ON CONFLICT(source) DO UPDATE SET records=excluded.records, finished=excluded.finished, "
      "updated=excluded.updated", &q));
  q.Bind(1, key).Bind(2, static_cast<std::int64_t>(records)).Bind(3, std::int64_t{finished ? 1 : 0});
  return q.Run();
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
    if (f.value.size() > (1u << 24)) return Status::Invalid("field " + f.name + " is longer than 16 MB");
  }
  return Status::Ok();
}

Status LoadRecords(Database& db, RecordSource& source, const LoadOptions& options, LoadResult* result) {
  *result = LoadResult();
  const auto started = std::chrono::steady_clock::now();
  std::string date = options.date_added.empty() ? Today() : options.date_added;
  std::uint64_t done = 0;
  if (!options.restart) NM_RETURN_IF_ERROR(ReadResumePoint(db, options.source_key, &done));

  LoadProgress progress;
  auto report = [&] {
    if (!options.progress) return;
    progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    options.progress(progress);
  };
  bool end = false;
  InputRecord record;
  while (progress.records < done) {
    NM_RETURN_IF_ERROR(source.Next(&record, &end));
    if (end) break;
    ++progress.records;
    ++result->skipped;
  }

  Writer writer(db);
  NM_RETURN_IF_ERROR(writer.Prepare());
  std::size_t batch_size = options.batch_size ? options.batch_size : 1;
  std::uint64_t batches = 0;
  std::vector<InputRecord> batch;
  while (!end) {
    batch.clear();
    while (batch.size() < batch_size) {
      InputRecord r;
      NM_RETURN_IF_ERROR(source.Next(&r, &end));
      if (end) break;
      Status check = CheckRecord(db, r);
      if (!check.ok()) return Status::Invalid(source.Where() + ": " + check.message());
      batch.push_back(std::move(r));
    }
    Transaction t(db.connection());
    NM_RETURN_IF_ERROR(t.Begin());
    std::uint64_t added = 0, replaced = 0;
    for (const InputRecord& r : batch) {
      bool was_replaced = false;
      Status s = writer.Write(r, date, &was_replaced);
      if (!s.ok()) {
        writer.Discard();
        return s;
      }
      (was_replaced ? replaced : added)++;
    }
    Status s = writer.Flush();
    if (s.ok()) s = WriteResumePoint(db, options.source_key, progress.records + batch.size(), end);
    if (s.ok()) s = t.Commit();
    if (!s.ok()) {
      writer.Discard();
      return s;
    }
    progress.records += batch.size();
    progress.written += batch.size();
    result->added += added;
    result->replaced += replaced;
    report();
    if (options.max_batches && ++batches >= options.max_batches && !end) {
      return Status::Aborted("load stopped after " + std::to_string(batches) + " batches");
    }
  }
  if (batch.empty()) NM_RETURN_IF_ERROR(WriteResumePoint(db, options.source_key, progress.records, true));
  return Status::Ok();
}

}  // namespace qdb
