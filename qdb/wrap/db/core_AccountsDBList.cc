// core_AccountsDBList.cc: local databases behind a login against a qdbd
// accounts file.
#include "coreapi/core_AccountsDBList.h"

#include <fcntl.h>
#include <sodium.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "coreapi/core_Error.h"
#include "platform/Io.h"
#include "qdb/accounts/Accounts.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

using qdb::server::Account;
using qdb::server::Accounts;

// The 0x13xx values are codes for the core error status. The three unsigned numbers below are
// passed to ReportError instead, whose default puts them in the text and sets kErrServer as the
// code.
constexpr long kErrInvalidUser = 0x1301;
constexpr long kErrPasswordExpired = 0x1302;
constexpr long kErrMaxLogins = 0x1303;
constexpr long kErrServer = 0x1304;
constexpr unsigned kErrResources = 10;
constexpr unsigned kErrAccountExpired = 14;
constexpr unsigned kErrAccountDisabled = 18;
// The number of lock bytes set aside for each account in the slot file, and so the highest number
// of logins TakeSlot can grant to one account.
constexpr long long kMaxSlots = 1024;
constexpr std::int64_t kPermissionAdministrator = 1;

const char* Safe(const char* s) { return s ? s : ""; }

// clear() alone would leave the characters in memory; sodium_memzero is a write the compiler may
// not drop. It covers the current buffer only, so it must run before the string is assigned or
// destroyed.
void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// True only for a regular file; a directory or an empty path counts as missing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the accounts file, which must exist: a file named but missing
// refuses logins instead of becoming an empty accounts file.
bool OpenAccounts(const std::string& path, Accounts* accounts, std::string* why) {
  if (!FileExists(path)) {
    *why = "the accounts file cannot be read";
    return false;
  }
  qdb::Status s = accounts->Open(path, qdb::server::FailureCounts::kInFile);
  if (!s.ok()) {
    *why = "the accounts file cannot be read";
    return false;
  }
  return true;
}

// The one place where a local login asks whether a password is good: the
// accounts' own check, with its slow-down of repeated failures (kept in the
// file, since every session is a process of its own) and the same cost for
// an unknown name as for a wrong password.
qdb::server::PasswordCheck CheckLocalLogin(Accounts& accounts, const std::string& name,
                                           const std::string& password,
                                           const std::string& address) {
  // The length is in bytes: a name of 33 bytes gives kBad without reaching the accounts.
  if (name.empty() || name.size() > 32) return qdb::server::PasswordCheck::kBad;
  return accounts
      .CheckLogin(name, password, address,
                  [](std::int64_t ms) {
                    // The delay blocks the calling thread, so LogIn does not return until it is
                    // over.
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    return true;
                  })
      .result;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A lock on one byte of the slot file, taken (F_WRLCK) or asked about.
struct flock Byte(short type, long long offset) {
  // The braces zero the whole structure. Open file description locks need l_pid to be 0, or fcntl
  // refuses the call.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  return lock;
}

}  // namespace

// sodium_init gives 1 when the library is already started, so only a negative result is a failure.
// The object is still built then, and the caller learns of it from the core error status.
core_AccountsDBList::core_AccountsDBList(core_Config* config, const char* accountsFile)
    : core_LocalDBList(config, 0), file_(Safe(accountsFile)) {
  if (sodium_init() < 0) core_ErrorSet(kErrServer, "libsodium cannot start");
}

// LogOut must come while file_ and loggedUser_ still exist, since it records the logout in the
// accounts file.
core_AccountsDBList::~core_AccountsDBList() {
  core_RequestUnbindServer(this);
  LogOut();
  Wipe(password_);
}

void core_AccountsDBList::SetUserName(const char* name) { user_ = Safe(name); }

void core_AccountsDBList::SetClientAddress(const char* address) { address_ = Safe(address); }

void core_AccountsDBList::SetPassword(const char* password) {
  // The old password is wiped first, because the assignment could free its buffer or overwrite
  // only part of it.
  Wipe(password_);
  password_ = Safe(password);
}

// The name is read from the accounts file once. While the file cannot be opened the answer is
// "local" and the flag stays false, so a later call tries again.
const std::string& core_AccountsDBList::GetServerName() {
  if (!serverNameRead_) {
    Accounts accounts;
    std::string why;
    serverName_ = "local";
    if (OpenAccounts(file_, &accounts, &why)) {
      serverName_ = accounts.GetSetting("server.name", "local");
      serverNameRead_ = true;
    }
  }
  return serverName_;
}

std::string core_AccountsDBList::GetMessageOfTheDay() {
  Accounts accounts;
  std::string why;
  if (!OpenAccounts(file_, &accounts, &why)) return "";
  return accounts.GetSetting("server.motd", "");
}

// Takes one login slot by locking one byte of the file beside the accounts file. Gives 1 when a
// slot is taken, 0 when all slots within the limit are held, and -1 when the slot file cannot be
// opened. *current is written only on 1. The lock lives as long as slotFile_, so it also ends when
// the process does.
int core_AccountsDBList::TakeSlot(long long account, long long limit, long long* current) {
  if (!slotFile_) {
    std::string path = file_ + ".logins";
    // Opened read and write because a write lock needs a descriptor that can write. O_NOFOLLOW
    // refuses a symbolic link in that place, and a file created here gets owner access only.
    slotFile_ = platform::OpenFile(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!slotFile_) return -1;
  }
  // A limit of 0 or less means no limit of its own, which here is 1024 slots. The cap also keeps
  // the search inside the account's own bytes.
  if (limit <= 0 || limit > kMaxSlots) limit = kMaxSlots;
  // Each account has its own run of bytes: account 3 uses 3072 to 4095 and account 4 starts at
  // 4096. The file need not be that long, as locks may lie beyond its end.
  long long base = account * kMaxSlots;
  long long taken = -1;
  for (long long slot = 0; slot < limit && taken < 0; ++slot) {
    struct flock lock = Byte(F_WRLCK, base + slot);
    // F_OFD_SETLK does not wait: a byte locked through another open of the file fails at once and
    // the loop tries the next. Such locks belong to the open file, not the process, so two lists
    // in one process count as two logins.
    if (::fcntl(slotFile_.get(), F_OFD_SETLK, &lock) == 0) taken = slot;
  }
  if (taken < 0) return 0;
  // Starts at 1 for the slot just taken, which the loop skips because a query does not report
  // locks held through the same open file.
  long long held = 1;
  // Runs over all 1024 slots and not just up to limit, so that logins made under a higher limit
  // are counted too.
  for (long long slot = 0; slot < kMaxSlots; ++slot) {
    if (slot == taken) continue;
    struct flock probe = Byte(F_WRLCK, base + slot);
    // F_OFD_GETLK sets l_type to F_UNLCK when the byte is free; any other type means that another
    // login holds it.
    if (::fcntl(slotFile_.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) ++held;
  }
  *current = held;
  return 1;
}

// May be called at any time, also with nobody logged in: then no logout is recorded, but a slot
// file left open is still closed.
void core_AccountsDBList::LogOut() {
  if (loggedIn_) {
    // The accounts file counts this process's live login (for `qdbd user
    // list`) until the logout; a crash leaves a row that names an ended
    // process, which is not counted.
    Accounts accounts;
    std::string why;
    // Uses the name stored at login, not user_, which SetUserName may have changed since.
    if (OpenAccounts(file_, &accounts, &why)) accounts.RecordLogout(loggedUser_);
  }
  loggedIn_ = false;
  loggedUser_.clear();
  // Closing the descriptor releases the login's lock.
  slotFile_.reset();
}

// Ends any earlier login, then checks the password, the account's state, the password's age and
// the number of logins, in that order. Success shows in loggedIn_ alone; failures go out through
// the notification methods. A refused login holds no slot, since the slot is the last thing asked
// for.
void core_AccountsDBList::LogIn() {
  LogOut();
  Accounts accounts;
  std::string why;
  const std::string& server = GetServerName();
  if (!OpenAccounts(file_, &accounts, &why)) {
    ReportError(server.c_str(), "Login", "", 0, true, kErrResources, why.c_str(), "");
    return;
  }
  std::string newPassword;
  // The second round is for an expired password. Round 0 accepts the old password, finds it
  // expired and obtains a new one. Round 1 checks the old one again, stores the new one and goes
  // on to the slot. Every path but that one leaves the loop with break.
  for (int round = 0; round < 2; ++round) {
    qdb::server::PasswordCheck check = CheckLocalLogin(accounts, user_, password_, address_);
    if (check == qdb::server::PasswordCheck::kRefused) {
      ReportError(server.c_str(), "Login", "", 0, true, kErrResources,
                  "Too many failed logins; try again in a minute.", "");
      break;
    }
    if (check != qdb::server::PasswordCheck::kGood) {
      // A wrong password and an account that is not found give the same notification, so the
      // caller cannot tell them apart.
      InvalidUser(0, 0);
      break;
    }
    Account a;
    bool found = false;
    if (!accounts.Find(user_, &a, &found).ok() || !found) {
      InvalidUser(0, 0);
      break;
    }
    std::int64_t now = Now();
    // Disabled and expired are told only after the password was found good, so someone without it
    // does not learn the account's state.
    if (a.disabled) {
      ReportError(server.c_str(), "Login", "", 0, true, kErrAccountDisabled,
                  ("Account " + a.name + " is disabled.").c_str(), "");
      break;
    }
    // An expiry of 0 or less means that the account does not expire; otherwise it ends at the very
    // second given.
    if (a.expiry > 0 && now >= a.expiry) {
      ReportError(server.c_str(), "Login", "", 0, true, kErrAccountExpired,
                  ("Account " + a.name + " has expired.").c_str(), "");
      break;
    }
    if (accounts.PasswordExpired(a, now)) {
      // True in round 0, where no new password is known yet. In round 1 newPassword is set and
      // differs from password_, so the change below is made without asking again.
      if (newPassword.empty() || newPassword == password_) {
        // The notification may overwrite password_, so the old one is kept for the comparison and
        // for round 1.
        std::string before = password_;
        bool stillExpired = PasswordExpired(server.c_str(), 0);
        // PasswordExpired hands a new password over through SetPassword.
        bool handed = !stillExpired && !password_.empty() && password_ != before;
        if (handed && round == 0) {
          newPassword = password_;
          // The accounts file still holds the old password, so the next round must check that one.
          password_ = before;
          Wipe(before);
          continue;
        }
        Wipe(before);
        break;
      }
      qdb::server::AccountChange change;
      change.password = newPassword;
      if (!accounts.ChangeAccount(a.name, change).ok()) {
        ReportError(server.c_str(), "Login", "", 0, true, kErrResources,
                    "the new password could not be stored", "");
        break;
      }
      // From here on password_ is the new one, so a later LogIn of this object uses what the file
      // now holds.
      Wipe(password_);
      password_ = newPassword;
    }
    long long current = 0;
    int slot = TakeSlot(a.id, a.max_logins, &current);
    if (slot <= 0) {
      // Closes the slot file before the notification; loggedIn_ is still false, so no logout is
      // recorded.
      LogOut();
      if (slot == 0) {
        MaxLoginsExceeded(server.c_str(), 0);
      } else {
        ReportError(server.c_str(), "Login", "", 0, true, kErrResources,
                    "the logins cannot be counted", "");
      }
      break;
    }
    // Recorded only once the slot is held. From here LogOut has to record the matching logout,
    // which it does when loggedIn_ is true.
    accounts.RecordLogin(a.name);
    loggedIn_ = true;
    loggedUser_ = a.name;
    std::string message = accounts.GetSetting("server.message", "");
    if (!message.empty()) ShowMessage(server.c_str(), message.c_str());
    break;
  }
  Wipe(newPassword);
}

// Logs in when a user name is set and nobody is logged in, so after a failed login each call tries
// again. The result is true even when the login failed: callers must look at the core error status
// or the notifications.
bool core_AccountsDBList::Refresh() {
  if (!loggedIn_ && !user_.empty()) LogIn();
  if (!loggedIn_) return true;
  return core_LocalDBList::Refresh();
}

void core_AccountsDBList::Disconnect() { LogOut(); }

void core_AccountsDBList::Reset() {
  LogOut();
  core_ErrorReset();
}

// Unlike Refresh, drops a working login first, so the password and the account's state are checked
// afresh.
void core_AccountsDBList::ForceRefresh() {
  LogOut();
  Refresh();
}

// Without a login the list looks empty: no entries are counted, GetDbInfo gives null and OpenEntry
// fails with an error.
unsigned long core_AccountsDBList::Count() { return loggedIn_ ? core_LocalDBList::Count() : 0; }

core_DBListInfo* core_AccountsDBList::GetDbInfo(unsigned long i) {
  return loggedIn_ ? core_LocalDBList::GetDbInfo(i) : nullptr;
}

core_Database* core_AccountsDBList::OpenEntry(unsigned long i) {
  if (!loggedIn_) {
    core_ErrorSet(qdb::kErrDatabaseOpen, "Not logged in");
    return nullptr;
  }
  return core_LocalDBList::OpenEntry(i);
}

// Answers two requests from the accounts file, picked by message number and block kind together;
// all others fail as unknown. Returns 0 with the answer appended to *reply, or kErrServer with the
// reason in *error. The checks come before the first put, so a failed request leaves *reply as it
// was.
long core_AccountsDBList::SendRawRequest(unsigned messageNumber, const core_RequestBlock& block,
                                         std::vector<std::pair<std::string, std::string>>* reply,
                                         std::string* error) {
  // The first field with the tag wins, whatever its case. A missing tag and an empty value both
  // give "".
  auto field = [&](const char* tag) -> std::string {
    for (const core_RequestField& f : block.Fields())
      if (strcasecmp(f.tag.c_str(), tag) == 0) return f.value;
    return "";
  };
  auto put = [&](const char* tag, const std::string& value) { reply->emplace_back(tag, value); };
  auto number = [&](const char* tag, std::int64_t value) { put(tag, std::to_string(value)); };
  if (!loggedIn_) {
    *error = "Not logged in";
    return kErrServer;
  }
  Accounts accounts;
  if (!OpenAccounts(file_, &accounts, error)) return kErrServer;
  if (messageNumber == 10007 && block.Kind() == 21) {
    std::string id = field("DI");
    qdb::server::DatabaseCost c;
    if (!accounts.GetCost(id, &c).ok()) {
      *error = "the costs cannot be read";
      return kErrServer;
    }
    put("DI", id);
    number("DR", c.per_record);
    number("DA", c.per_abstract);
    return 0;
  }
  if (messageNumber == 10004 && block.Kind() == 26) {
    std::string name = field("UN");
    Account self, a;
    bool found = false;
    // The caller's own account is read again for each request, so a change of permissions counts
    // at once and not only at the next login.
    if (!accounts.Find(loggedUser_, &self, &found).ok() || !found) {
      *error = "the account cannot be read";
      return kErrServer;
    }
    // Anyone may ask about their own account, in any case of letters; other accounts need the
    // administrator bit. Permissions of 3 have it, 2 does not.
    if (strcasecmp(name.c_str(), self.name.c_str()) != 0 &&
        !(self.permissions & kPermissionAdministrator)) {
      *error = "no access to the account " + name;
      return kErrServer;
    }
    if (!accounts.Find(name, &a, &found).ok() || !found) {
      *error = "no user " + name;
      return kErrServer;
    }
    number("UI", a.id);
    put("UN", a.name);
    number("US", a.update_seq);
    number("CR", a.created);
    number("UP", a.updated);
    put("UD", a.description);
    // UR, ND, LT and TT are sent with fixed values; they are not read from the account.
    put("UR", "");
    number("DL", a.disabled ? 1 : 0);
    number("ND", 0);
    number("PE", a.permissions);
    number("EX", a.expiry);
    number("PL", a.password_life);
    number("PS", a.password_changed);
    number("LD", a.last_login);
    number("LT", 0);
    number("TL", a.total_logins);
    number("TT", 0);
    number("TD", a.total_charge);
    number("TC", a.total_charge);
    number("MC", a.max_charge);
    number("ML", a.max_logins);
    number("CL", a.current_logins);
    return 0;
  }
  *error = "unknown request " + std::to_string(messageNumber);
  return kErrServer;
}

// ---- default notifications: they set the core error status ----

void core_AccountsDBList::ShowMessage(const char*, const char*) {}

// LogIn ignores this result; what counts is the error status set here.
bool core_AccountsDBList::InvalidUser(long, long) {
  core_ErrorSet(kErrInvalidUser, "Invalid user or password");
  return true;
}

// True means that the password is still expired, and ends the login. To go on, an override calls
// SetPassword with a new password and returns false.
bool core_AccountsDBList::PasswordExpired(const char* server, long) {
  core_ErrorSet(kErrPasswordExpired,
                (std::string("The password has expired on ") + Safe(server)).c_str());
  return true;
}

bool core_AccountsDBList::MaxLoginsExceeded(const char* server, long) {
  core_ErrorSet(
      kErrMaxLogins,
      (std::string("The maximum number of logins is reached on ") + Safe(server)).c_str());
  return true;
}

// The number goes into the text only; the status code is kErrServer for every report. With server
// "local", operation "Login", no database and number 10 the text starts "Server local Login  error
// 10: ".
void core_AccountsDBList::ReportError(const char* server, const char* operation,
                                      const char* database, long, bool, unsigned number,
                                      const char* text1, const char* text2) {
  std::string text = std::string("Server ") + Safe(server) + " " + Safe(operation) + " " +
                     Safe(database) + " error " + std::to_string(number) + ": " + Safe(text1) +
                     " " + Safe(text2);
  core_ErrorSet(kErrServer, text.c_str());
}
