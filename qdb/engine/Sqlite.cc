// Sqlite.cc: statement and connection owners.
#include "qdb/engine/Sqlite.h"

namespace qdb {

// Wraps SQLite handles in owners that release them on scope exit and turns SQLite result codes
// into Status. A statement is bound, stepped until Step gives false, then asked through Done
// whether the rows ended or an error stopped them. A connection lends prepared statements from a
// map keyed by SQL text, and a busy flag shared by slot and borrower keeps one statement from
// serving two scopes. Borrowed statements, snapshots and transactions all point into their
// connection, so they must end before it is closed.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The old statement is finalized first, so an object can be prepared again without a leak; after a
// failure it holds no statement.
Status Statement::Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    return Status::IoError("cannot prepare \"" + std::string(sql.substr(0, 40)) +
                           "\": " + sqlite3_errmsg(db));
  }
  return Status::Ok();
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before Step.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindStatic(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, int size) {
  sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::Step() {
  last_ = sqlite3_step(stmt_);
  return last_ == SQLITE_ROW;
}

Status Statement::Done() const {
  // SQLITE_ROW counts as success because a caller may stop before the last row; SQLITE_OK is the
  // state after Reset.
  if (last_ == SQLITE_DONE || last_ == SQLITE_ROW || last_ == SQLITE_OK) return Status::Ok();
  sqlite3* db = sqlite3_db_handle(stmt_);
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(last_);
  if (last_ == SQLITE_CORRUPT || last_ == SQLITE_NOTADB) return Status::Corrupt(text);
  return Status::IoError(text);
}

Status Statement::Run() {
  while (Step()) {
  }
  Status s = Done();
  // Reset sets last_ back to SQLITE_OK, so the outcome has to be taken before it. It also clears
  // the bindings: bind again before another Run.
  Reset();
  return s;
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  last_ = SQLITE_OK;
}

std::string Statement::Text(int column) const { return std::string(View(column)); }

// The view points into SQLite's memory and ends with the next Step or Reset. NULL and an empty
// text both give an empty view; IsNull tells them apart.
std::string_view Statement::View(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column));
}

CachedStatement::~CachedStatement() {
  // The reset comes before the flag is cleared, so the next borrower finds no old bindings. own_
  // is destroyed after this body, so stmt_ may still point to it here.
  if (stmt_) stmt_->Reset();
  if (busy_) *busy_ = false;
}

Status Connection::Cached(std::string_view sql, CachedStatement* out) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto slot = std::make_unique<Slot>();
    // Preparing before the insert means that a text that fails leaves no slot behind.
    NM_RETURN_IF_ERROR(slot->stmt.Prepare(db_, sql));
    it = cache_.emplace(std::string(sql), std::move(slot)).first;
  }
  Slot& slot = *it->second;
  if (slot.busy) {
    NM_RETURN_IF_ERROR(out->own_.Prepare(db_, sql));
    out->stmt_ = &out->own_;
    return Status::Ok();
  }
  slot.busy = true;
  out->busy_ = &slot.busy;
  out->stmt_ = &slot.stmt;
  return Status::Ok();
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  // Cached statements are finalized before the connection closes; sqlite3_close_v2 would otherwise
  // keep it alive until the last one is gone.
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Connection::Open(const std::string& path, bool create, bool read_only) {
  Close();
  int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // Without SQLite's connection mutex, two threads must not use this connection at the same time.
  flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails; its message is copied before Close
    // frees it.
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    if (rc == SQLITE_CANTOPEN)
      return Status::NotFound("cannot open database " + path + ": " + text);
    return Status::IoError("cannot open database " + path + ": " + text);
  }
  sqlite3_busy_timeout(db_, 5000);
  if (!read_only) {
    NM_RETURN_IF_ERROR(Exec("PRAGMA journal_mode=WAL"));
    NM_RETURN_IF_ERROR(Exec("PRAGMA synchronous=NORMAL"));
  }
  // A negative cache size counts KiB, so this is 32 MiB.
  return Exec("PRAGMA cache_size=-32768");
}

Status Connection::Exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string m = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) return Status::Corrupt(m);
    return Status::IoError(m);
  }
  return Status::Ok();
}

Status Connection::Error(std::string_view what) const {
  return Status::IoError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

ReadSnapshot::ReadSnapshot(Connection& db) : db_(db) {
  // Autocommit is off while a transaction is open, and BEGIN would fail inside one.
  if (!db_.get() || !sqlite3_get_autocommit(db_.get())) return;
  CachedStatement begin;
  open_ = db_.Cached("BEGIN", &begin).ok() && begin->Run().ok();
}

ReadSnapshot::~ReadSnapshot() {
  if (!open_) return;
  CachedStatement end;
  // A COMMIT that fails can leave the transaction open, so it is rolled back to free the
  // connection.
  if (db_.Cached("COMMIT", &end).ok() && end->Run().ok()) return;
  db_.Exec("ROLLBACK");
}

Transaction::~Transaction() {
  if (open_) db_.Exec("ROLLBACK");
}

Status Transaction::Begin() {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the changes.
  NM_RETURN_IF_ERROR(db_.Exec("BEGIN IMMEDIATE"));
  open_ = true;
  return Status::Ok();
}

Status Transaction::Commit() {
  Status s = db_.Exec("COMMIT");
  // After a failed COMMIT open_ stays true, so the destructor still rolls back.
  if (s.ok()) open_ = false;
  return s;
}

}  // namespace qdb
