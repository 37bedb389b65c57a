// Database.cc: the file layout, opening, information items and raw records.
#include "qdb/engine/Database.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

namespace qdb {
namespace {

// Creates and opens the SQLite file and reads records out of it. Creation writes the tables, field
// rows and information items in one transaction together with a version number, which Open checks
// before it trusts the tables. Both then go through Load, which fills the in-memory items and
// field table that later lookups use. A record's fields travel as one encoded text column:
// decoding yields views into the current row, which ReadRecordFields passes to a callback and
// ReadRecord copies into strings.
constexpr int kSchemaVersion = 1;

// Tables every database has; the full-text table is made from the fields.
constexpr const char* kSchema = R"sql(
CREATE TABLE info(seq INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, value TEXT NOT NULL);
CREATE TABLE fields(pos INTEGER PRIMARY KEY, short_name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  long_name TEXT NOT NULL, type INTEGER NOT NULL, index_type INTEGER NOT NULL, flags INTEGER NOT NULL,
  members TEXT NOT NULL, display_level INTEGER NOT NULL, col TEXT NOT NULL);
CREATE TABLE records(id INTEGER PRIMARY KEY, accession TEXT NOT NULL UNIQUE, update_no INTEGER NOT NULL,
  added TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX records_added ON records(added);
CREATE TABLE terms(field TEXT NOT NULL, term TEXT NOT NULL, display TEXT NOT NULL, postings INTEGER NOT NULL,
  PRIMARY KEY(field, term)) WITHOUT ROWID;
CREATE TABLE numbers(field TEXT NOT NULL, value INTEGER NOT NULL, rec INTEGER NOT NULL,
  PRIMARY KEY(field, value, rec)) WITHOUT ROWID;
CREATE TABLE loads(source TEXT PRIMARY KEY, records INTEGER NOT NULL, finished INTEGER NOT NULL, updated TEXT NOT NULL);
CREATE TABLE thes_terms(id INTEGER PRIMARY KEY, term TEXT NOT NULL, norm TEXT NOT NULL UNIQUE,
  search_field TEXT NOT NULL, preferred INTEGER NOT NULL);
CREATE TABLE thes_notes(term_id INTEGER NOT NULL, seq INTEGER NOT NULL, label TEXT NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY(term_id, seq));
CREATE TABLE thes_rel(from_id INTEGER NOT NULL, kind TEXT NOT NULL, to_id INTEGER NOT NULL, seq INTEGER NOT NULL,
  PRIMARY KEY(from_id, kind, to_id));
CREATE TABLE thes_tree(position TEXT PRIMARY KEY, term_id INTEGER NOT NULL);
CREATE INDEX thes_tree_term ON thes_tree(term_id);
CREATE TABLE subheadings(level INTEGER NOT NULL, seq INTEGER NOT NULL, type INTEGER NOT NULL,
  abbreviation TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(level, seq));
CREATE TABLE permuted(word TEXT NOT NULL, term_id INTEGER NOT NULL, PRIMARY KEY(word, term_id)) WITHOUT ROWID;
CREATE TABLE guide(num INTEGER PRIMARY KEY, type INTEGER NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL);
CREATE TABLE named_docs(name TEXT PRIMARY KEY, content_type TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE structure(seq INTEGER PRIMARY KEY, element TEXT NOT NULL UNIQUE, long_name TEXT NOT NULL);
CREATE TABLE toc(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL, type INTEGER NOT NULL,
  text TEXT NOT NULL, rec INTEGER NOT NULL, field_span TEXT NOT NULL);
CREATE INDEX toc_parent ON toc(parent, position);
CREATE INDEX toc_rec ON toc(rec);
)sql";

// Dropping characters such as "*" could make two short names alike, so the position keeps the
// columns distinct: "T*I" at position 3 becomes "c3_TI". The leading letter and the ASCII filter
// let the name stand unquoted in the SQL that CreateTables builds.
std::string ColumnName(const Field& f, int pos) {
  std::string c = "c" + std::to_string(pos) + "_";
  for (char ch : f.short_name) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
      c.push_back(ch);
  }
  return c;
}

// Works on its own copy of the definition because it fills in each indexed field's column name;
// the second loop then stores that name, and Load reads it back. The caller must have begun the
// transaction and must commit it.
Status CreateTables(Connection& db, Definition def) {
  NM_RETURN_IF_ERROR(db.Exec(kSchema));
  std::string fts = "CREATE VIRTUAL TABLE fts USING fts5(";
  int columns = 0;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    Field& f = def.fields[i];
    if (f.IsSet() || f.index_type == kIndexNone) continue;
    f.column = ColumnName(f, static_cast<int>(i));
    fts += (columns++ ? ", " : "") + f.column;
  }
  // The options appended next start with a comma, so something has to stand before them; a
  // definition without indexed fields gets this placeholder column.
  if (columns == 0) fts += "unused_";
  // With content='' FTS5 keeps the index but not the text, so field values have to be read from
  // the records table. The tokenizer folds case and removes diacritics.
  fts += ", content='', tokenize='unicode61 remove_diacritics 2')";
  NM_RETURN_IF_ERROR(db.Exec(fts));

  Statement put;
  NM_RETURN_IF_ERROR(
      db.Prepare("INSERT INTO fields(pos, short_name, long_name, type, index_type, flags, members, "
                 "display_level, col) "
                 "VALUES(?,?,?,?,?,?,?,?,?)",
                 &put));
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const Field& f = def.fields[i];
    std::string members;
    for (const std::string& m : f.members) members += (members.empty() ? "" : ",") + m;
    put.Bind(1, static_cast<std::int64_t>(i)).Bind(2, f.short_name).Bind(3, f.long_name);
    put.Bind(4, std::int64_t{f.type})
        .Bind(5, std::int64_t{f.index_type})
        .Bind(6, std::int64_t{f.flags});
    put.Bind(7, members).Bind(8, std::int64_t{f.display_level}).Bind(9, f.column);
    NM_RETURN_IF_ERROR(put.Run());
  }
  Statement item;
  // The omitted seq is an INTEGER PRIMARY KEY, which SQLite numbers upwards here, so Load's ORDER
  // BY seq returns the items in definition order.
  NM_RETURN_IF_ERROR(db.Prepare("INSERT INTO info(name, value) VALUES(?,?)", &item));
  for (const auto& [name, value] : def.items) {
    item.Bind(1, name).Bind(2, value);
    NM_RETURN_IF_ERROR(item.Run());
  }
  return db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
}

}  // namespace

Database::~Database() = default;

Status Database::Create(const std::string& path, const Definition& def,
                        std::unique_ptr<Database>* out) {
  struct stat st;
  // The failure branch further down deletes `path`, so an existing file has to be turned away
  // before anything is opened.
  if (::stat(path.c_str(), &st) == 0)
    return Status::Invalid("database " + path + " already exists");
  std::unique_ptr<Database> d(new Database());
  d->path_ = path;
  NM_RETURN_IF_ERROR(d->db_.Open(path, true, false));
  Definition full = def;
  // Adds a default only where the definition has no such item in any letter case. The name column
  // is UNIQUE COLLATE NOCASE, so adding "name" beside "Name" would make the insert fail.
  auto ensure = [&](const char* name, const std::string& value) {
    for (const auto& it : full.items) {
      if (strcasecmp(it.first.c_str(), name) == 0) return;
    }
    full.items.emplace_back(name, value);
  };
  std::string id, name;
  for (const auto& it : def.items) {
    if (it.first == "id") id = it.second;
    if (it.first == "name") name = it.second;
  }
  // With id OPERA and name "Opera collection", setid and L01 become OPERA and L03 becomes "Opera
  // collection". Without a name, both name and L03 fall back to OPERA.
  ensure("name", id);
  ensure("setid", id);
  ensure("L01", id);
  ensure("L03", name.empty() ? id : name);
  ensure("C00.ALL", "utf-8");
  Transaction t(d->db_);
  Status s = t.Begin();
  if (s.ok()) s = CreateTables(d->db_, full);
  if (s.ok()) s = t.Commit();
  if (!s.ok()) {
    d.reset();
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    return s;
  }
  NM_RETURN_IF_ERROR(d->Load());
  *out = std::move(d);
  return Status::Ok();
}

Status Database::Open(const std::string& path, bool read_only, std::unique_ptr<Database>* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::NotFound("no database file " + path);
  std::unique_ptr<Database> d(new Database());
  d->path_ = path;
  Status opened = d->db_.Open(path, false, read_only);
  if (opened.code() == StatusCode::kCorrupt) {
    return Status::Corrupt(path + " is not a database of this engine (" + opened.message() + ")");
  }
  if (!opened.ok())
    return Status(opened.code(), "cannot open database " + path + ": " + opened.message());
  Statement v;
  Status s = d->db_.Prepare("PRAGMA user_version", &v);
  // SQLite reports user_version 0 for a file in which it was never set, so an ordinary SQLite file
  // of another program gets through the open above but is refused here.
  if (!s.ok() || !v.Step() || v.Int(0) != kSchemaVersion) {
    return Status::Corrupt(path + " is not a database of this engine");
  }
  NM_RETURN_IF_ERROR(d->Load());
  *out = std::move(d);
  return Status::Ok();
}

Status Database::Load() {
  Statement q;
  NM_RETURN_IF_ERROR(db_.Prepare("SELECT name, value FROM info ORDER BY seq", &q));
  items_.clear();
  while (q.Step()) items_.emplace_back(q.Text(0), q.Text(1));
  // The loop ends in the same way after the last row and after a failed step; Done tells the two
  // apart. Without it a read error would pass for a short list.
  NM_RETURN_IF_ERROR(q.Done());
  Statement f;
  NM_RETURN_IF_ERROR(
      db_.Prepare("SELECT short_name, long_name, type, index_type, flags, members, display_level, "
                  "col FROM fields ORDER BY pos",
                  &f));
  std::vector<Field> fields;
  while (f.Step()) {
    Field x;
    x.short_name = f.Text(0);
    x.long_name = f.Text(1);
    x.type = static_cast<int>(f.Int(2));
    x.index_type = static_cast<int>(f.Int(3));
    x.flags = static_cast<std::uint32_t>(f.Int(4));
    x.members = SplitList(f.View(5));
    x.display_level = static_cast<int>(f.Int(6));
    x.column = f.Text(7);
    fields.push_back(std::move(x));
  }
  NM_RETURN_IF_ERROR(f.Done());
  fields_ = FieldTable(std::move(fields));
  // Item searches items_, so this has to follow the loop that fills them.
  id_ = Item("id");
  return Status::Ok();
}

std::string Database::Item(std::string_view name) const {
  for (const auto& [n, v] : items_) {
    // The length test comes first because strncasecmp looks at no more than name.size()
    // characters: asked for "set", it would accept "setid". A string_view also need not end in a
    // null byte, which rules out plain strcasecmp.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), name.size()) == 0) return v;
  }
  return {};
}

bool Database::HasItem(std::string_view name) const {
  for (const auto& it : items_) {
    if (it.first.size() == name.size() &&
        strncasecmp(it.first.data(), name.data(), name.size()) == 0)
      return true;
  }
  return false;
}

// The file is written before the memory copy, so a failed write leaves items_ and id_ as they
// were. On a conflict the row keeps its seq, and the loop below likewise changes the entry in
// place, so the item's position is the same in both.
Status Database::SetItem(std::string_view name, std::string_view value) {
  Statement q;
  NM_RETURN_IF_ERROR(
      db_.Prepare("INSERT INTO info(name, value) VALUES(?,?) ON CONFLICT(name) DO UPDATE SET "
                  "value=excluded.value",
                  &q));
  q.Bind(1, name).Bind(2, value);
  NM_RETURN_IF_ERROR(q.Run());
  for (auto& it : items_) {
    if (it.first.size() == name.size() &&
        strncasecmp(it.first.data(), name.data(), name.size()) == 0) {
      it.second = std::string(value);
      // The item just changed may be "id" itself, so the separate copy is refreshed.
      id_ = Item("id");
      return Status::Ok();
    }
  }
  items_.emplace_back(std::string(name), std::string(value));
  id_ = Item("id");
  return Status::Ok();
}

Status Database::CountRecords(std::uint64_t* count) {
  CachedStatement q;
  NM_RETURN_IF_ERROR(db_.Cached("SELECT count(*) FROM records", &q));
  if (!q->Step()) return q->Done();
  *count = static_cast<std::uint64_t>(q->Int(0));
  return Status::Ok();
}

Status Database::MaxRecordId(RecordId* id) {
  CachedStatement q;
  // max() over an empty table is NULL; coalesce turns that into 0, which no record uses.
  NM_RETURN_IF_ERROR(db_.Cached("SELECT coalesce(max(id), 0) FROM records", &q));
  if (!q->Step()) return q->Done();
  *id = static_cast<RecordId>(q->Int(0));
  return Status::Ok();
}

Status Database::ReadRecord(RecordId id, StoredRecord* out) {
  // `out` also serves as the head, and the callback adds the fields, copying the views while the
  // row is still current. If the read fails before the callback runs, out->fields keeps its
  // earlier content.
  return ReadRecordFields(id, out, [&](const std::vector<StoredFieldView>& fields) {
    out->fields.clear();
    out->fields.reserve(fields.size());
    for (const StoredFieldView& f : fields)
      out->fields.push_back({std::string(f.name), std::string(f.value)});
    return Status::Ok();
  });
}

Status Database::ReadRecordFields(
    RecordId id, StoredRecord* head,
    const std::function<Status(const std::vector<StoredFieldView>&)>& use) {
  CachedStatement q;
  NM_RETURN_IF_ERROR(
      db_.Cached("SELECT accession, update_no, added, body FROM records WHERE id=?", &q));
  q->Bind(1, std::int64_t{id});
  if (!q->Step()) {
    // A failed step must be reported as itself, not as a missing record.
    NM_RETURN_IF_ERROR(q->Done());
    return Status::NotFound("no record " + std::to_string(id));
  }
  head->id = id;
  head->accession = q->Text(0);
  head->update_number = q->Int(1);
  head->date_added = q->Text(2);
  std::vector<StoredFieldView> fields;
  // The views point into the statement's row, so `q` must neither be stepped nor released until
  // `use` returns. The head is already filled at this point, so a damaged body returns kCorrupt
  // with *head changed.
  NM_RETURN_IF_ERROR(DecodeFields(q->View(3), &fields));
  return use(fields);
}

Status Database::FindAccession(std::string_view accession, RecordId* id) {
  CachedStatement q;
  NM_RETURN_IF_ERROR(db_.Cached("SELECT id FROM records WHERE accession=?", &q));
  q->Bind(1, accession);
  *id = q->Step() ? static_cast<RecordId>(q->Int(0)) : 0;
  // An unknown accession number is no error: the id is 0 and the status is OK. Callers have to
  // test both.
  return q->Done();
}

Status Database::RecordsAddedSince(std::string_view date, ResultSet* out) {
  CachedStatement q;
  // Dates written as YYYY-MM-DD compare as text in calendar order, so the index on `added` can
  // serve the range. That index runs by date, hence the explicit order by id.
  NM_RETURN_IF_ERROR(db_.Cached("SELECT id FROM records WHERE added >= ? ORDER BY id", &q));
  q->Bind(1, date);
  out->clear();
  while (q->Step()) out->push_back(static_cast<RecordId>(q->Int(0)));
  return q->Done();
}

Status Database::Sizes(std::uint64_t* file_bytes, std::uint64_t* index_terms) {
  // Best effort: moving what the log holds into the file makes the file's
  // size tell more, but a read-only connection cannot write it (the step
  // fails with a write error whenever a writer has left frames behind), and
  // the log's size is counted below either way.
  (void)db_.Exec("PRAGMA wal_checkpoint(PASSIVE)");
  struct stat st;
  *file_bytes = 0;
  if (::stat(path_.c_str(), &st) == 0) *file_bytes += static_cast<std::uint64_t>(st.st_size);
  // Commits may still sit in the log beside the file, so its bytes count as well; when there is no
  // log, stat fails and nothing is added.
  if (::stat((path_ + "-wal").c_str(), &st) == 0)
    *file_bytes += static_cast<std::uint64_t>(st.st_size);
  Statement q;
  NM_RETURN_IF_ERROR(db_.Prepare("SELECT count(*) FROM terms", &q));
  if (!q.Step()) return q.Done();
  *index_terms = static_cast<std::uint64_t>(q.Int(0));
  return Status::Ok();
}

// Fields are stored as: name, US (31), value, RS (30), in record order.
// Stored values never hold control bytes other than LF and TAB.
std::string Database::EncodeFields(const std::vector<StoredField>& fields) {
  std::string out;
  for (const StoredField& f : fields) {
    out += f.name;
    out.push_back('\x1f');
    out += f.value;
    out.push_back('\x1e');
  }
  return out;
}

// Decodes to views first and copies them only on success; `out` is emptied either way, so a
// damaged body never leaves old fields behind.
Status Database::DecodeFields(std::string_view body, std::vector<StoredField>* out) {
  std::vector<StoredFieldView> views;
  Status s = DecodeFields(body, &views);
  out->clear();
  if (!s.ok()) return s;
  out->reserve(views.size());
  for (const StoredFieldView& f : views)
    out->push_back({std::string(f.name), std::string(f.value)});
  return Status::Ok();
}

Status Database::DecodeFields(std::string_view body, std::vector<StoredFieldView>* out) {
  out->clear();
  out->reserve(16);
  std::size_t pos = 0;
  while (pos < body.size()) {
    // For a body holding TI with the value "Aida", US is at 2 and RS at 7: the name is bytes 0 to
    // 1, the value bytes 3 to 6, and the next field starts at 8. An empty body never enters the
    // loop and gives no fields and OK.
    std::size_t us = body.find('\x1f', pos);
    std::size_t rs = us == std::string_view::npos ? us : body.find('\x1e', us + 1);
    // The second test catches a field that ended without its US. Without it, "TI", RS, "AU", US,
    // "Verdi", RS would pass as one field whose name contains an RS. When US is missing, the first
    // test is already true, so the subtraction is not reached.
    if (rs == std::string_view::npos ||
        body.substr(pos, us - pos).find('\x1e') != std::string_view::npos) {
      // Fields decoded before the damage are dropped, so callers get the whole record or nothing.
      out->clear();
      return Status::Corrupt("record body is damaged");
    }
    out->push_back({body.substr(pos, us - pos), body.substr(us + 1, rs - us - 1)});
    pos = rs + 1;
  }
  return Status::Ok();
}

}  // namespace qdb
