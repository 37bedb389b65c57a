// Sqlite.h: thin RAII owners for an SQLite connection and its statements.
// Every value reaches SQL through a bound parameter; statement texts are
// constants of this library.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qdb/engine/Status.h"

namespace qdb {

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Prepares `sql` on `db`; a failure names the statement's first words.
  Status Prepare(sqlite3* db, std::string_view sql);

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, std::int64_t value);
  // Binds without copying: `text` must stay unchanged until the statement
  // has run (Run, or Reset after the last Step).
  Statement& BindStatic(int index, std::string_view text);
  Statement& BindBlob(int index, const void* data, int size);
  Statement& BindNull(int index);

  // True while a row is ready; false at the end or on error (see Done()).
  bool Step();
  // The outcome of the last Step: ok at the end of rows, else the error.
  Status Done() const;
  // Runs to completion, ignoring rows.
  Status Run();
  void Reset();

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const;
  std::string_view View(int column) const;
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int last_ = SQLITE_OK;
};

// A statement lent from a connection's cache for one scope. It is reset
// (bindings cleared, read transaction ended) when the scope ends, so a
// cached statement never holds a snapshot between calls.
class CachedStatement {
 public:
  CachedStatement() = default;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement* operator->() { return stmt_; }
  Statement& operator*() { return *stmt_; }

 private:
  friend class Connection;
  Statement* stmt_ = nullptr;
  bool* busy_ = nullptr;  // the cache slot's flag, null for a private statement
  Statement own_;         // used when the cached one is already lent out
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (create: or creates) the file; WAL journal, foreign keys off.
  Status Open(const std::string& path, bool create, bool read_only);
  void Close();
  Status Exec(std::string_view sql);
  Status Prepare(std::string_view sql, Statement* out) const { return out->Prepare(db_, sql); }
  // Lends the statement for `sql`, prepared on first use and kept until
  // Close. A statement still lent out (a nested use of the same text) is
  // not shared: the second borrower gets a statement of its own.
  Status Cached(std::string_view sql, CachedStatement* out);
  Status Error(std::string_view what) const;
  sqlite3* get() const { return db_; }
  std::int64_t LastRowId() const { return sqlite3_last_insert_rowid(db_); }
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const { return sqlite3_changes(db_); }

 private:
  struct Slot {
    Statement stmt;
    bool busy = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Slot>, TextHash, std::equal_to<>> cache_;
};

// Holds one read transaction for a scope, so that the statements run in it
// see one snapshot and share the cost of starting a transaction. Does
// nothing when a transaction is open already; a failure to begin leaves
// each statement in its own transaction, as without it.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Connection& db_;
  bool open_ = false;
};

// Begins a write transaction; rolls back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& db) : db_(db) {}
  ~Transaction();
  Status Begin();
  Status Commit();

 private:
  Connection& db_;
  bool open_ = false;
};

}  // namespace qdb
