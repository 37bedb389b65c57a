// FileLoginThrottle.cc: LoginRules over two tables of the accounts file.
// Every statement binds its values.
#include "qdb/accounts/FileLoginThrottle.h"

#include <chrono>
#include <memory>
#include <sstream>

namespace qdb::server {
namespace {

// Slows down repeated failed logins by keeping their history in SQLite tables, so that processes
// sharing the file see the same counts. Admit and Record each read, decide and write inside one
// immediate transaction, while StillClear only reads. The decisions come from the shared rule
// functions; the code here loads a KeyState for the name and one for the address, hands them over
// and stores the result. One mutex serialises the threads that use the single connection, and Open
// must succeed before the other calls.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS login_failures (key TEXT PRIMARY KEY, failures TEXT NOT NULL,"
    " last_failure INTEGER NOT NULL, next_try INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS login_known (key TEXT PRIMARY KEY, at INTEGER NOT NULL);";

std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  return Stmt(raw);
}

// Stores times as decimal text with single spaces, so {1000, 2500} becomes "1000 2500" and an
// empty list becomes "". Split reads the same form back and stops at the first thing that is not a
// number.
std::string Join(const std::vector<std::int64_t>& times) {
  std::string text;
  for (std::int64_t t : times) text += (text.empty() ? "" : " ") + std::to_string(t);
  return text;
}

std::vector<std::int64_t> Split(const std::string& text) {
  std::vector<std::int64_t> times;
  std::istringstream in(text);
  for (std::int64_t t = 0; in >> t;) times.push_back(t);
  return times;
}

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock before the first read. With a plain BEGIN, two processes
    // could both load the same failures and one would lose its update.
    ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  bool Commit() {
    done_ = true;
    return ok_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  bool ok_ = false, done_ = false;
};

}  // namespace

// The default is wall time because the stored times are compared by other processes and after
// restarts, where a steady clock would have no common starting point.
FileLoginThrottle::FileLoginThrottle(LoginRules rules, LoginClock clock)
    : rules_(rules), clock_(clock ? std::move(clock) : LoginClock(WallMs)) {}

FileLoginThrottle::~FileLoginThrottle() {
  if (db_) sqlite3_close(db_);
}

bool FileLoginThrottle::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Status FileLoginThrottle::Open(const std::string& path) {
  // Without the CREATE flag a missing file is an error, so the accounts file has to exist already.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK)
    return Status::IoError("cannot open accounts file " + path);
  // Set before the schema runs, so that this statement too waits up to five seconds for another
  // process's lock instead of failing at once.
  sqlite3_busy_timeout(db_, 5000);
  if (!Exec(kSchema)) return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  return Status::Ok();
}

bool FileLoginThrottle::Load(const std::string& key, KeyState* out, bool* found) {
  Stmt s = Prepare(db_, "SELECT failures, next_try FROM login_failures WHERE key = ?");
  sqlite3_bind_text(s.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  *found = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    out->failures = Split(text ? reinterpret_cast<const char*>(text) : "");
    out->next_try_ms = sqlite3_column_int64(s.get(), 1);
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool FileLoginThrottle::Save(const std::string& key, const KeyState& state) {
  Stmt s = Prepare(db_,
                   "INSERT INTO login_failures (key, failures, last_failure, next_try)"
                   " VALUES (?1, ?2, ?3, ?4) ON CONFLICT(key) DO UPDATE SET"
                   " failures = ?2, last_failure = ?3, next_try = ?4");
  std::string failures = Join(state.failures);
  sqlite3_bind_text(s.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, failures.c_str(), -1, SQLITE_TRANSIENT);
  // Relies on the newest failure being last in the list; the sweep in Record judges a row's age by
  // this column.
  sqlite3_bind_int64(s.get(), 3, state.failures.empty() ? 0 : state.failures.back());
  sqlite3_bind_int64(s.get(), 4, state.next_try_ms);
  return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool FileLoginThrottle::Known(const std::string& name, const std::string& address,
                              std::int64_t now) {
  Stmt s = Prepare(db_, "SELECT at FROM login_known WHERE key = ?");
  std::string key = KnownKey(name, address);
  sqlite3_bind_text(s.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(s.get()) == SQLITE_ROW &&
         sqlite3_column_int64(s.get(), 0) > now - rules_.known_ms;
}

Admission FileLoginThrottle::Admit(const std::string& name, const std::string& address) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction t(db_);
  KeyState ns, as;
  bool have_name = false, have_address = false;
  if (!t.ok() || !Load(NameKey(name), &ns, &have_name) ||
      !Load(AddressKey(address), &as, &have_address))
    return Admission{};
  // The qualified name is needed because the member Admit hides the free function. That function
  // gets both states by pointer, and the saves below keep what it changed; a refused try saves
  // nothing.
  Admission a = qdb::server::Admit(rules_, &ns, &as, Known(name, address, now), now);
  // As in memory, only keys with failures have rows.
  if (!a.refused &&
      ((have_name && !Save(NameKey(name), ns)) || (have_address && !Save(AddressKey(address), as))))
    return Admission{};
  t.Commit();
  return a;
}

bool FileLoginThrottle::StillClear(const std::string& name, const std::string& address) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  KeyState ns, as;
  bool found = false;
  // A key without a row still loads successfully and leaves its KeyState at the defaults, so found
  // is not consulted.
  if (!Load(NameKey(name), &ns, &found) || !Load(AddressKey(address), &as, &found)) return true;
  return Clear(rules_, ns, as, Known(name, address, now), now);
}

void FileLoginThrottle::Record(const std::string& name, const std::string& address, bool good) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction t(db_);
  if (!t.ok()) return;
  // A good login only renews the time for this pair of name and address; it leaves the failure
  // rows of both keys as they are.
  if (good) {
    Stmt s = Prepare(db_,
                     "INSERT INTO login_known (key, at) VALUES (?1, ?2)"
                     " ON CONFLICT(key) DO UPDATE SET at = ?2");
    std::string key = KnownKey(name, address);
    sqlite3_bind_text(s.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, now);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return;
  } else {
    for (const std::string& key : {NameKey(name), AddressKey(address)}) {
      KeyState k;
      bool found = false;
      // Returning early rolls everything back, so a failure is never stored for the name without
      // the address.
      if (!Load(key, &k, &found)) return;
      RecordFailure(rules_, &k, now);
      if (!Save(key, k)) return;
    }
  }
  Stmt sweep =
      Prepare(db_, "DELETE FROM login_failures WHERE last_failure <= ?1 AND next_try <= ?2");
  // A row goes only when its last failure has left the window and its next try is due. With now
  // 100000 and a window of 60000, a last failure at 40000 qualifies and one at 40001 does not.
  sqlite3_bind_int64(sweep.get(), 1, now - rules_.window_ms);
  sqlite3_bind_int64(sweep.get(), 2, now);
  sqlite3_step(sweep.get());
  Stmt old = Prepare(db_, "DELETE FROM login_known WHERE at <= ?");
  // The same boundary as in Known, so only rows that no longer count there are deleted.
  sqlite3_bind_int64(old.get(), 1, now - rules_.known_ms);
  sqlite3_step(old.get());
  t.Commit();
}

}  // namespace qdb::server
