// Accounts.cc: the SQLite accounts file. Every statement binds its values.
#include "qdb/accounts/Accounts.h"

#include <sodium.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "qdb/accounts/FileLoginThrottle.h"
#include "qdb/accounts/LoginHolder.h"
#include "qdb/accounts/MemoryLoginThrottle.h"

namespace qdb::server {
namespace {

// Keeps users, their live logins, resumption tokens, database costs and settings in one SQLite
// file, through a connection whose use is serialized by mutex_. Open must succeed before anything
// else, as it creates the tables and the throttle. Statements come in two kinds: those from
// KeptLocked stay prepared and are reset after each use, the others are finalized at the end of
// their scope. Methods ending in Locked expect the caller to hold mutex_, while password hashing
// is done without it because it is slow. A login passes through CheckLogin, then RecordLogin adds
// a live row that RecordLogout removes.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// A kept statement in use: reset, and its parameters cleared, when the use
// ends, so that the next use starts afresh.
class KeptStatement {
 public:
  // Does not own the statement: Accounts keeps it in kept_ and finalizes it in its destructor.
  // Declare this after the lock on mutex_, so that the reset runs before the lock is released.
  explicit KeptStatement(sqlite3_stmt* s) : s_(s) {}
  ~KeptStatement() {
    // Null when KeptLocked could not prepare the statement.
    if (!s_) return;
    // A SELECT left standing on a row would keep its read transaction open. The bindings are
    // cleared separately because sqlite3_reset leaves them in place.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  // A copy would reset the statement a second time, perhaps in the middle of someone else's use.
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;

 private:
  sqlite3_stmt* s_;
};

// Run at each Open, so each part must be harmless when it exists already. IF NOT EXISTS does not
// alter an existing table: a column added to this text would not reach older files. NOCASE makes
// names that differ only in ASCII case the same, so Ann and ann cannot both be users.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " hash TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL, updated INTEGER NOT NULL, update_seq INTEGER NOT NULL DEFAULT 1,"
    " disabled INTEGER NOT NULL DEFAULT 0, permissions INTEGER NOT NULL DEFAULT 0,"
    " expiry INTEGER NOT NULL DEFAULT 0, password_life INTEGER NOT NULL DEFAULT 0,"
    " password_changed INTEGER NOT NULL, max_logins INTEGER NOT NULL DEFAULT 0,"
    " current_logins INTEGER NOT NULL DEFAULT 0, total_logins INTEGER NOT NULL DEFAULT 0,"
    " last_login INTEGER NOT NULL DEFAULT 0, total_charge INTEGER NOT NULL DEFAULT 0,"
    " max_charge INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS costs ("
    " db_id TEXT PRIMARY KEY COLLATE NOCASE, per_record INTEGER NOT NULL, per_abstract INTEGER NOT "
    "NULL,"
    " max_users INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY COLLATE NOCASE, value TEXT NOT "
    "NULL);"
    // One row per live login, named by its holder (LoginHolder.h). The
    // column users.current_logins of older files is no longer read.
    "CREATE TABLE IF NOT EXISTS live_logins (name TEXT NOT NULL COLLATE NOCASE,"
    " holder TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS live_logins_name ON live_logins (name);"
    // Resumption tokens (IssueResumeToken): only their hashes are kept.
    "CREATE TABLE IF NOT EXISTS resume_tokens (hash BLOB PRIMARY KEY,"
    " name TEXT NOT NULL COLLATE NOCASE, expires INTEGER NOT NULL);";

// The order is a contract with ReadAccount, which reads these columns by position from 0 (id) to
// 16 (max_charge). The password hash is left out, so an Account never carries it.
constexpr const char* kUserColumns =
    "id, name, description, created, updated, update_seq, disabled, permissions, expiry, "
    "password_life,"
    " password_changed, max_logins, current_logins, total_logins, last_login, total_charge, "
    "max_charge";

// The setting that holds the hash an unknown name is checked against.
constexpr const char* kUnknownNameHash = "login.unknown-name-hash";

// Seconds since the Unix epoch, the unit of the time columns written here.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Copies the value, since SQLite's pointer dies with the next step or reset of the statement. A
// NULL column reads as an empty string.
std::string Text(sqlite3_stmt* s, int col) {
  const unsigned char* t = sqlite3_column_text(s, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

Account ReadAccount(sqlite3_stmt* s) {
  Account a;
  a.id = sqlite3_column_int64(s, 0);
  a.name = Text(s, 1);
  a.description = Text(s, 2);
  a.created = sqlite3_column_int64(s, 3);
  a.updated = sqlite3_column_int64(s, 4);
  a.update_seq = sqlite3_column_int64(s, 5);
  a.disabled = sqlite3_column_int64(s, 6) != 0;
  a.permissions = sqlite3_column_int64(s, 7);
  a.expiry = sqlite3_column_int64(s, 8);
  a.password_life = sqlite3_column_int64(s, 9);
  a.password_changed = sqlite3_column_int64(s, 10);
  a.max_logins = sqlite3_column_int64(s, 11);
  // Only a placeholder from the old column: Find and List overwrite it with the count from
  // LiveLoginsLocked.
  a.current_logins = sqlite3_column_int64(s, 12);
  a.total_logins = sqlite3_column_int64(s, 13);
  a.last_login = sqlite3_column_int64(s, 14);
  a.total_charge = sqlite3_column_int64(s, 15);
  a.max_charge = sqlite3_column_int64(s, 16);
  return a;
}

}  // namespace

Accounts::~Accounts() {
  // Statements go before the connection, because sqlite3_close refuses to close while any remain
  // unfinalized.
  for (auto& [sql, statement] : kept_) sqlite3_finalize(statement);
  if (db_) sqlite3_close(db_);
}

// Returns the prepared statement for this exact SQL text, preparing it on first use. The caller
// must hold mutex_ until it has finished with the result, because all users of one text share a
// single cursor and set of bindings.
sqlite3_stmt* Accounts::KeptLocked(const std::string& sql) {
  auto it = kept_.find(sql);
  if (it != kept_.end()) return it->second;
  sqlite3_stmt* raw = nullptr;
  // The persistent flag tells SQLite that the statement will live long. A failure is not stored in
  // kept_, so the next call tries again.
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
          SQLITE_OK ||
      raw == nullptr) {
    return nullptr;  // the step of a null statement fails like any other error
  }
  kept_.emplace(sql, raw);
  return raw;
}

// For SQL without parameters. It takes no lock itself, so that RecordLogin can call it while
// holding mutex_.
Status Accounts::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : "unknown error";
    // The message belongs to SQLite and is freed once its text has been copied.
    sqlite3_free(msg);
    return Status::IoError("accounts: " + text);
  }
  return Status::Ok();
}

Status Accounts::Open(const std::string& path, FailureCounts failures) {
  // A repeated start returns 1, which is fine; only a negative result is a failure.
  if (sodium_init() < 0) return Status::IoError("libsodium cannot start");
  // A newly created file is thus readable and writable by its owner alone. The mask belongs to the
  // whole process, so it is put back right after the open, before the result is looked at.
  mode_t old = ::umask(077);
  int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  ::umask(old);
  // db_ may be set even when opening failed; the destructor closes it.
  if (rc != SQLITE_OK) return Status::IoError("cannot open accounts file " + path);
  // Set before the first statement, so that a lock held by another process is waited for, up to 5
  // seconds, instead of failing at once.
  sqlite3_busy_timeout(db_, 5000);
  // With a write-ahead log, readers can go on while another connection writes.
  NM_RETURN_IF_ERROR(Exec("PRAGMA journal_mode=WAL;"));
  NM_RETURN_IF_ERROR(Exec(kSchema));
  // Needs the live_logins table, so it follows the schema.
  NM_RETURN_IF_ERROR(ForgetEndedHolders());
  if (failures == FailureCounts::kInFile) {
    auto file = std::make_unique<FileLoginThrottle>();
    // throttle_ is set only after this has succeeded. CheckLogin uses throttle_ without a test, so
    // a failed Open must not be followed by logins.
    NM_RETURN_IF_ERROR(file->Open(path));
    throttle_ = std::move(file);
  } else {
    throttle_ = std::make_unique<MemoryLoginThrottle>();
  }
  return Status::Ok();
}

Status Accounts::HashPassword(const std::string& password, std::string* hash) {
  char out[crypto_pwhash_STRBYTES];
  int rc = 0;
  {
    // The pass lives in a scope of its own, so it ends with the hash and is not held for the
    // cleanup below.
    HashGate::Pass pass(hashing_, true);
    // The resulting string contains its own random salt and cost limits, so verification needs
    // nothing else, and equal passwords give different strings. It fails when the memory for the
    // hash cannot be had.
    rc = crypto_pwhash_str(out, password.data(), password.size(),
                           crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
  }
  if (rc != 0) return Status::IoError("out of memory while hashing a password");
  *hash = out;
  sodium_memzero(out, sizeof out);
  return Status::Ok();
}

// Works in two steps: an INSERT with the required columns, then ChangeAccount for the rest. As the
// column starts at 1 and that second step adds 1, a new account ends with update_seq 2.
Status Accounts::AddAccount(const std::string& name, const std::string& password,
                            const AccountChange& rest) {
  // Verify has the same limit of 32 and does not look up longer names, so the two must change
  // together.
  if (name.empty() || name.size() > 32)
    return Status::Invalid("a user name has 1 to 32 characters");
  if (password.empty()) return Status::Invalid("a password may not be empty");
  std::string hash;
  NM_RETURN_IF_ERROR(HashPassword(password, &hash));
  {
    // The lock covers this block only: ChangeAccount below locks mutex_ itself, and taking a
    // std::mutex twice in one thread is not allowed.
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(
        db_,
        "INSERT INTO users (name, hash, created, updated, password_changed) VALUES (?, ?, ?, ?, ?)",
        -1, &raw, nullptr);
    Stmt s(raw);
    std::int64_t now = Now();
    sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(raw, 3, now);
    sqlite3_bind_int64(raw, 4, now);
    sqlite3_bind_int64(raw, 5, now);
    int rc = sqlite3_step(raw);
    // The name column is unique without regard to case, so adding ann fails when Ann exists.
    if (rc == SQLITE_CONSTRAINT) return Status::Invalid("user " + name + " exists already");
    if (rc != SQLITE_DONE) return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  }
  AccountChange others = rest;
  // The password is stored already; leaving it in would have ChangeAccount hash it a second time.
  others.password.reset();
  return ChangeAccount(name, others);
}

// Changes only the fields that are set in c. The hash is made before the lock is taken, so other
// calls are not held up by it.
Status Accounts::ChangeAccount(const std::string& name, const AccountChange& c) {
  std::string hash;
  if (c.password) {
    if (c.password->empty()) return Status::Invalid("a password may not be empty");
    NM_RETURN_IF_ERROR(HashPassword(*c.password, &hash));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // One statement; a NULL parameter keeps the column as it is.
  sqlite3_stmt* raw = nullptr;
  // Parameters that are not bound are NULL in SQLite, which is what COALESCE and the CASE rely on.
  // The change time and update_seq move at each call, even when no other field is set.
  sqlite3_prepare_v2(
      db_,
      "UPDATE users SET"
      " hash = COALESCE(?1, hash),"
      " password_changed = CASE WHEN ?2 IS NOT NULL THEN ?2 ELSE password_changed END,"
      " description = COALESCE(?3, description), disabled = COALESCE(?4, disabled),"
      " permissions = COALESCE(?5, permissions), expiry = COALESCE(?6, expiry),"
      " password_life = COALESCE(?7, password_life), max_logins = COALESCE(?8, max_logins),"
      " max_charge = COALESCE(?9, max_charge), total_charge = COALESCE(?10, total_charge),"
      " updated = ?11, update_seq = update_seq + 1"
      " WHERE name = ?12",
      -1, &raw, nullptr);
  Stmt s(raw);
  std::int64_t now = Now();
  if (c.password) sqlite3_bind_text(raw, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
  // Expiring wins over a new password: the time 0 is what PasswordExpired takes as expired. With
  // both set, the new password is stored but counts as expired at once.
  if (c.expire_password)
    sqlite3_bind_int64(raw, 2, 0);
  else if (c.password)
    sqlite3_bind_int64(raw, 2, now);
  if (c.description) sqlite3_bind_text(raw, 3, c.description->c_str(), -1, SQLITE_TRANSIENT);
  if (c.disabled) sqlite3_bind_int64(raw, 4, *c.disabled ? 1 : 0);
  // Tests whether a value is present, not whether it is nonzero, so a 0 is written as 0 and an
  // absent value leaves the column alone.
  auto bind = [&](int i, const std::optional<std::int64_t>& v) {
    if (v) sqlite3_bind_int64(raw, i, *v);
  };
  bind(5, c.permissions);
  bind(6, c.expiry);
  bind(7, c.password_life);
  bind(8, c.max_logins);
  bind(9, c.max_charge);
  bind(10, c.total_charge);
  sqlite3_bind_int64(raw, 11, now);
  sqlite3_bind_text(raw, 12, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE)
    return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  // SQLite counts each row the WHERE matched, even if its values stayed the same, so 0 means that
  // the name does not exist.
  if (sqlite3_changes(db_) == 0) return Status::NotFound("no user " + name);
  // A new password, or an account switched off, ends every resumption.
  if (c.password || (c.disabled && *c.disabled)) ForgetResumeTokensLocked(name);
  return Status::Ok();
}

namespace {

// The stored form of a token: a keyless BLAKE2b hash. A token is random and
// long, so a fast hash is safe here; a stolen file yields no token.
std::string TokenHash(const std::string& token) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // The hash is raw bytes and may contain NULs, so it is built with its length and bound as a
  // blob.
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace

// Hands the caller a random token and stores only its hash with the name and end time. The token
// cannot be had again from the file, and *token is written only on success.
Status Accounts::IssueResumeToken(const std::string& name, std::int64_t lifetime_seconds,
                                  std::string* token) {
  std::string fresh(kResumeTokenBytes, '\0');
  randombytes_buf(fresh.data(), fresh.size());
  const std::string hash = TokenHash(fresh);
  const std::int64_t now = Now();
  std::lock_guard<std::mutex> lock(mutex_);
  {
    sqlite3_stmt* raw = nullptr;
    // Clearing out ended tokens here keeps the table from growing. A failure is ignored, because
    // CheckResumeToken tests the end time itself.
    sqlite3_prepare_v2(db_, "DELETE FROM resume_tokens WHERE expires <= ?", -1, &raw, nullptr);
    Stmt s(raw);
    sqlite3_bind_int64(raw, 1, now);
    sqlite3_step(raw);
  }
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_, "INSERT INTO resume_tokens (hash, name, expires) VALUES (?, ?, ?)", -1,
                     &raw, nullptr);
  Stmt s(raw);
  sqlite3_bind_blob(raw, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  // A token issued at 1000 for 3600 seconds gets 4600: it is accepted at 4599, and at 4600 it is
  // refused and may be deleted.
  sqlite3_bind_int64(raw, 3, now + lifetime_seconds);
  if (sqlite3_step(raw) != SQLITE_DONE) {
    // The token was not stored and is of no use, so its bytes are wiped before the error is
    // returned.
    sodium_memzero(fresh.data(), fresh.size());
    return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  }
  *token = std::move(fresh);
  return Status::Ok();
}

// The token is not used up: it stays good until it expires or ForgetResumeTokensLocked removes it.
bool Accounts::CheckResumeToken(const std::string& name, const std::string& token) {
  // A token of the wrong length is turned down without hashing or touching the file.
  if (token.size() != kResumeTokenBytes || name.empty()) return false;
  const std::string hash = TokenHash(token);
  std::lock_guard<std::mutex> lock(mutex_);
  // The name must be the one the token was issued for, without regard to case. The EXISTS part
  // refuses a token whose user row is gone.
  sqlite3_stmt* raw = KeptLocked(
      "SELECT 1 FROM resume_tokens WHERE hash = ? AND name = ? AND expires > ?"
      " AND EXISTS (SELECT 1 FROM users WHERE users.name = resume_tokens.name)");
  KeptStatement s(raw);
  sqlite3_bind_blob(raw, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(raw, 3, Now());
  // Any error, including a statement that could not be prepared, counts as a refusal.
  return sqlite3_step(raw) == SQLITE_ROW;
}

// The caller holds mutex_, so in ChangeAccount no CheckResumeToken on this object can run between
// the update and this deletion.
void Accounts::ForgetResumeTokensLocked(const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_, "DELETE FROM resume_tokens WHERE name = ?", -1, &raw, nullptr);
  Stmt s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(raw);
}

Status Accounts::Find(const std::string& name, Account* out, bool* found) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Built once and then reused, as the text is also the key under which KeptLocked finds the
  // statement.
  static const std::string sql =
      std::string("SELECT ") + kUserColumns + " FROM users WHERE name = ?";
  sqlite3_stmt* raw = KeptLocked(sql);
  KeptStatement s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(raw);
  *found = rc == SQLITE_ROW;
  // An unknown name is not an error: the call returns Ok with *found false and leaves *out as it
  // was.
  if (rc == SQLITE_ROW) *out = ReadAccount(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  // The outer statement is still on its row here. That works because LiveLoginsLocked uses a
  // different SQL text and so a different kept statement.
  if (*found) out->current_logins = LiveLoginsLocked(out->name);
  return Status::Ok();
}

Status Accounts::List(std::vector<Account>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  std::string sql = std::string("SELECT ") + kUserColumns + " FROM users ORDER BY name";
  sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
  Stmt s(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) out->push_back(ReadAccount(raw));
  // Runs after the rows have been read and goes over the whole vector, so entries the caller had
  // in it before are counted afresh too.
  for (Account& a : *out) a.current_logins = LiveLoginsLocked(a.name);
  return Status::Ok();
}

// Counts a user's logins whose holder is still alive, so rows left by an ended holder do not
// count. Grouping means each holder is tested once: 3 rows of a live holder and 2 of an ended one
// give 3.
std::int64_t Accounts::LiveLoginsLocked(const std::string& name) {
  sqlite3_stmt* raw =
      KeptLocked("SELECT holder, COUNT(*) FROM live_logins WHERE name = ? GROUP BY holder");
  KeptStatement s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::int64_t live = 0;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    if (LoginHolderAlive(Text(raw, 0))) live += sqlite3_column_int64(raw, 1);
  }
  return live;
}

// Deletes the rows of holders that have ended. Open calls it, so leftovers are cleared at each
// start, while LiveLoginsLocked skips those that appear later.
Status Accounts::ForgetEndedHolders() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ended;
  {
    // The ended holders are collected first and the query is finalized before any row is deleted,
    // so the table does not change under a running SELECT.
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_, "SELECT DISTINCT holder FROM live_logins", -1, &raw, nullptr);
    Stmt s(raw);
    while (sqlite3_step(raw) == SQLITE_ROW) {
      std::string holder = Text(raw, 0);
      if (!LoginHolderAlive(holder)) ended.push_back(holder);
    }
  }
  for (const std::string& holder : ended) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_, "DELETE FROM live_logins WHERE holder = ?", -1, &raw, nullptr);
    Stmt s(raw);
    sqlite3_bind_text(raw, 1, holder.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE)
      return Status::IoError(std::string("accounts: ") + sqlite3_errmsg(db_));
  }
  return Status::Ok();
}

// Supplies the hash that Verify uses when there is no account. Do not call it with mutex_ held:
// GetSetting and SetSetting lock it themselves. call_once makes threads that arrive together wait
// for one result.
const std::string& Accounts::UnknownNameHash() {
  // Kept in the file, so that a program that checks one login per process
  // (the session process) does not pay a second hash for its first unknown
  // name. It is the hash of random bytes that no one knows: no secret.
  std::call_once(unknown_once_, [this] {
    std::string stored = GetSetting(kUnknownNameHash, "");
    // The stored hash is reused only if it was made with the current cost limits. An older one
    // would take a different time to check than a real account's hash and so give unknown names
    // away.
    if (!stored.empty() &&
        crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0) {
      unknown_hash_ = stored;
      return;
    }
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, reinterpret_cast<const char*>(secret), sizeof secret,
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0) {
      // Kept in memory before it is saved, so this process can use it even if writing the setting
      // fails.
      unknown_hash_ = out;
      SetSetting(kUnknownNameHash, unknown_hash_);
    }
    sodium_memzero(secret, sizeof secret);
  });
  return unknown_hash_;
}

// Answers on name and password alone; it does not look at whether the account is disabled or
// expired.
bool Accounts::Verify(const std::string& name, const std::string& password) {
  std::string hash;
  if (!name.empty() && name.size() <= 32) {
    // Only the lookup is locked. The lock must be gone before UnknownNameHash, which needs it, and
    // before the slow check.
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_, "SELECT hash FROM users WHERE name = ?", -1, &raw, nullptr);
    Stmt s(raw);
    sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) == SQLITE_ROW) hash = Text(raw, 0);
  }
  // An unknown name, or an empty password, costs the same hash as a wrong
  // password: how long the answer takes tells nothing about the accounts.
  bool known = !hash.empty();
  const std::string& against = known ? hash : UnknownNameHash();
  bool match = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
  return known && match && !password.empty();
}

// Checks without the throttle: nothing is delayed, refused or recorded, unlike in CheckLogin.
PasswordCheck Accounts::CheckPassword(const std::string& name, const std::string& password) {
  HashGate::Pass pass(hashing_, true);
  return Verify(name, password) ? PasswordCheck::kGood : PasswordCheck::kBad;
}

// Asks the throttle, waits if told to, takes a pass for hashing, verifies and records the outcome.
// The loop runs at most twice, since only round 0 can start it again.
LoginCheck Accounts::CheckLogin(const std::string& name, const std::string& password,
                                const std::string& address, const LoginWait& wait) {
  LoginCheck out;
  for (int round = 0;; ++round) {
    Admission a = throttle_->Admit(name, address);
    if (a.wait_ms > 0) {
      // A false result means the wait was broken off, which is handled as a refusal. The full
      // wait_ms is added even then, and the waits of both rounds add up.
      bool waited = wait(a.wait_ms);
      out.waited_ms += a.wait_ms;
      if (!waited) a.refused = true;
    }
    // A refused try neither hashes the password nor records a result.
    if (a.refused) {
      out.result = PasswordCheck::kRefused;
      return out;
    }
    // Belongs to one round: starting again gives the pass back, so it is not held during the wait
    // of the second round.
    HashGate::Pass pass(hashing_, a.first);
    // Tries that were hashing beside this one may have failed meanwhile;
    // then it takes a slot like any slowed-down try (once).
    if (round == 0 && a.clear && !throttle_->StillClear(name, address)) continue;
    bool good = Verify(name, password);
    // Recorded while the pass is still held, so the throttle knows the outcome before the pass is
    // given back.
    throttle_->Record(name, address, good);
    out.result = good ? PasswordCheck::kGood : PasswordCheck::kBad;
    return out;
  }
}

bool Accounts::PasswordExpired(const Account& a, std::int64_t now) const {
  // The value that ChangeAccount stores for expire_password; it counts even when the password life
  // is 0.
  if (a.password_changed == 0) return true;
  // The life is in days, and 0 means no limit. A password changed at 1000000 with a life of 30
  // expires from 1000000 + 2592000 = 3592000 on.
  return a.password_life > 0 && now >= a.password_changed + a.password_life * 86400;
}

Status Accounts::RecordLogin(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes the write lock at the start, so waiting for another process happens here and not between
  // the two changes. The counters and the live row are then stored together or not at all.
  NM_RETURN_IF_ERROR(Exec("BEGIN IMMEDIATE"));
  Status status = Status::Ok();
  {
    sqlite3_stmt* raw = KeptLocked(
        "UPDATE users SET total_logins = total_logins + 1, last_login = ?"
        " WHERE name = ?");
    // Each kept statement has its own scope, so that it is reset before COMMIT or ROLLBACK runs.
    KeptStatement s(raw);
    sqlite3_bind_int64(raw, 1, Now());
    sqlite3_bind_text(raw, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) status = Status::IoError(sqlite3_errmsg(db_));
  }
  if (status.ok()) {
    sqlite3_stmt* raw = KeptLocked("INSERT INTO live_logins (name, holder) VALUES (?, ?)");
    KeptStatement s(raw);
    sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, ThisLoginHolder().c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) status = Status::IoError(sqlite3_errmsg(db_));
  }
  Status end = Exec(status.ok() ? "COMMIT" : "ROLLBACK");
  // The first error is the one reported; the result of COMMIT matters only when both changes
  // worked.
  return status.ok() ? end : status;
}

Status Accounts::RecordLogout(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One user may have several equal rows from the same holder, so a single row is picked by rowid:
  // of 3 logins, 2 remain. Finding no row is not an error.
  sqlite3_stmt* raw = KeptLocked(
      "DELETE FROM live_logins WHERE rowid = (SELECT rowid FROM live_logins"
      " WHERE name = ? AND holder = ? LIMIT 1)");
  KeptStatement s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, ThisLoginHolder().c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_DONE ? Status::Ok() : Status::IoError(sqlite3_errmsg(db_));
}

// The addition is done inside SQL, so charges made at the same time by other processes are not
// lost. An amount of 0 returns without a write.
Status Accounts::AddCharge(const std::string& name, std::int64_t amount) {
  if (amount == 0) return Status::Ok();
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_, "UPDATE users SET total_charge = total_charge + ? WHERE name = ?", -1,
                     &raw, nullptr);
  Stmt s(raw);
  sqlite3_bind_int64(raw, 1, amount);
  sqlite3_bind_text(raw, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_DONE ? Status::Ok() : Status::IoError(sqlite3_errmsg(db_));
}

Status Accounts::SetCost(const DatabaseCost& c) {
  if (c.db_id.empty()) return Status::Invalid("a database identifier is needed");
  // In hundredths, so the upper limit of 65535 is 655.35.
  if (c.per_record < 0 || c.per_record > 65535 || c.per_abstract < 0 || c.per_abstract > 65535)
    return Status::Invalid("costs are 0 to 65535 hundredths");
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  // Adds the row or updates the one already there. db_id ignores case, so a different spelling
  // changes the existing row, which keeps its first spelling.
  sqlite3_prepare_v2(
      db_,
      "INSERT INTO costs (db_id, per_record, per_abstract, max_users) VALUES (?, ?, ?, ?)"
      " ON CONFLICT(db_id) DO UPDATE SET per_record = excluded.per_record,"
      " per_abstract = excluded.per_abstract, max_users = excluded.max_users",
      -1, &raw, nullptr);
  Stmt s(raw);
  sqlite3_bind_text(raw, 1, c.db_id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(raw, 2, c.per_record);
  sqlite3_bind_int64(raw, 3, c.per_abstract);
  sqlite3_bind_int64(raw, 4, c.max_users);
  return sqlite3_step(raw) == SQLITE_DONE ? Status::Ok() : Status::IoError(sqlite3_errmsg(db_));
}

Status Accounts::GetCost(const std::string& db_id, DatabaseCost* out) {
  *out = DatabaseCost{db_id};
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_, "SELECT per_record, per_abstract, max_users FROM costs WHERE db_id = ?",
                     -1, &raw, nullptr);
  Stmt s(raw);
  sqlite3_bind_text(raw, 1, db_id.c_str(), -1, SQLITE_TRANSIENT);
  // A database without a row is not an error: *out was already filled with the identifier and the
  // defaults of DatabaseCost.
  if (sqlite3_step(raw) == SQLITE_ROW) {
    out->per_record = sqlite3_column_int64(raw, 0);
    out->per_abstract = sqlite3_column_int64(raw, 1);
    out->max_users = sqlite3_column_int64(raw, 2);
  }
  return Status::Ok();
}

Status Accounts::ListCosts(std::vector<DatabaseCost>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_,
                     "SELECT db_id, per_record, per_abstract, max_users FROM costs ORDER BY db_id",
                     -1, &raw, nullptr);
  Stmt s(raw);
  // The braces fill DatabaseCost by position, so the selected columns must stay in the order of
  // its members. Rows are added to what *out already holds.
  while (sqlite3_step(raw) == SQLITE_ROW)
    out->push_back(DatabaseCost{Text(raw, 0), sqlite3_column_int64(raw, 1),
                                sqlite3_column_int64(raw, 2), sqlite3_column_int64(raw, 3)});
  return Status::Ok();
}

Status Accounts::SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  // A setting that exists is replaced, and its name is matched without regard to case.
  sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)", -1, &raw,
                     nullptr);
  Stmt s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, value.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_DONE ? Status::Ok() : Status::IoError(sqlite3_errmsg(db_));
}

std::string Accounts::GetSetting(const std::string& name, const std::string& fallback) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = KeptLocked("SELECT value FROM settings WHERE name = ?");
  KeptStatement s(raw);
  sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  // The value is copied into the result before s resets the statement. A stored empty value is
  // returned as such; the fallback is for a missing setting or a failed read.
  if (sqlite3_step(raw) == SQLITE_ROW) return Text(raw, 0);
  return fallback;
}

}  // namespace qdb::server
