// accounts_test.cc: the accounts file: passwords, changes, expiry, costs.
#include "qdb/accounts/Accounts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "qdb/accounts/FileLoginThrottle.h"
#include "qdb/accounts/LoginHolder.h"
#include "qdb/accounts/MemoryLoginThrottle.h"

namespace qdb::server {
namespace {

// Exercises an accounts database in a real file: each test gets its own directory and an open
// Accounts object over a new file there, and the directory goes when the test ends. Tests add the
// accounts they need, then log in, issue tokens or change them. The path is kept beside the object
// so that a test can open the same file a second time, through another Accounts or plain SQLite,
// to see what was stored or to leave rows as another process would. Tests of waiting swap in a
// throttle on a clock they control.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "accounts-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/accounts.db";
    ASSERT_TRUE(accounts_.Open(path_).ok());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
  Accounts accounts_;
};

TEST_F(AccountsTest, OnlyTheRightPasswordPassesAndNoneIsStoredInTheClear) {
  ASSERT_TRUE(accounts_.AddAccount("Alice", "s3cret-word", {}).ok());
  const struct {
    const char* user;
    const char* password;
    PasswordCheck result;
  } kCases[] = {
      {"Alice", "s3cret-word", PasswordCheck::kGood},
      {"alice", "s3cret-word", PasswordCheck::kGood},
      {"Alice", "s3cret-wor", PasswordCheck::kBad},
      {"Alice", "", PasswordCheck::kBad},
      {"Bob", "s3cret-word", PasswordCheck::kBad},
  };
  // Bob has no account, yet he gets the same answer as a wrong password, so the result does not
  // tell which names exist.
  for (const auto& c : kCases)
    EXPECT_EQ(c.result, accounts_.CheckPassword(c.user, c.password)) << c.user << c.password;
  EXPECT_FALSE(accounts_.AddAccount("ALICE", "other", {}).ok()) << "names are case-blind";
  EXPECT_FALSE(accounts_.AddAccount("", "x", {}).ok());
  EXPECT_FALSE(accounts_.AddAccount("carol", "", {}).ok());

  std::ifstream in(path_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(std::string::npos, bytes.str().find("s3cret-word"));
  struct stat st {};
  ASSERT_EQ(0, ::stat(path_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

// A resumption token stands for one user's password until it ends: it is
// stored only as a hash, names its user, expires, and a new password or a
// disabled account ends it.
TEST_F(AccountsTest, ResumptionTokensAreBoundToTheirUserAndEnd) {
  ASSERT_TRUE(accounts_.AddAccount("Alice", "s3cret-word", {}).ok());
  ASSERT_TRUE(accounts_.AddAccount("bob", "bobs-word", {}).ok());
  std::string token, other, old;
  ASSERT_TRUE(accounts_.IssueResumeToken("Alice", 3600, &token).ok());
  ASSERT_TRUE(accounts_.IssueResumeToken("Alice", 3600, &other).ok());
  // A life of -1 second makes the token expired from the start, so expiry is tested without
  // waiting.
  ASSERT_TRUE(accounts_.IssueResumeToken("Alice", -1, &old).ok());
  EXPECT_EQ(Accounts::kResumeTokenBytes, token.size());
  EXPECT_NE(token, other) << "every token is new";
  std::string flipped = token;
  flipped[0] = static_cast<char>(flipped[0] ^ 1);
  const struct {
    const char* label;
    const char* user;
    std::string token;
    bool good;
  } kCases[] = {
      {"its user", "Alice", token, true},
      {"its user in another case", "ALICE", token, true},
      {"a second token of the user", "Alice", other, true},
      {"another user", "bob", token, false},
      {"no user", "", token, false},
      {"one bit changed", "Alice", flipped, false},
      {"cut short", "Alice", token.substr(0, 31), false},
      {"empty", "Alice", "", false},
      {"expired", "Alice", old, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.good, accounts_.CheckResumeToken(c.user, c.token)) << c.label;

  std::ifstream in(path_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(std::string::npos, bytes.str().find(token)) << "only the hash is stored";

  AccountChange password;
  password.password = "new-word";
  ASSERT_TRUE(accounts_.ChangeAccount("alice", password).ok());
  EXPECT_FALSE(accounts_.CheckResumeToken("Alice", token)) << "a new password ends it";
  EXPECT_FALSE(accounts_.CheckResumeToken("Alice", other));
  std::string bobs;
  // Issued while the account is enabled, and the password is left alone afterwards, so only the
  // disabled flag can end it.
  ASSERT_TRUE(accounts_.IssueResumeToken("bob", 3600, &bobs).ok());
  AccountChange off;
  off.disabled = true;
  ASSERT_TRUE(accounts_.ChangeAccount("bob", off).ok());
  EXPECT_FALSE(accounts_.CheckResumeToken("bob", bobs)) << "a disabled account ends it";
}

TEST_F(AccountsTest, ChangesTouchOnlyWhatTheyName) {
  AccountChange init;
  init.max_logins = 2;
  init.max_charge = 500;
  ASSERT_TRUE(accounts_.AddAccount("dave", "pw-one", init).ok());
  // Only the password and the disabled flag are named; the limits of 2 and 500 set at creation
  // must survive the change.
  AccountChange c;
  c.password = "pw-two";
  c.disabled = true;
  ASSERT_TRUE(accounts_.ChangeAccount("dave", c).ok());
  Account a;
  bool found = false;
  ASSERT_TRUE(accounts_.Find("DAVE", &a, &found).ok());
  ASSERT_TRUE(found);
  EXPECT_TRUE(a.disabled);
  EXPECT_EQ(2, a.max_logins);
  EXPECT_EQ(500, a.max_charge);
  EXPECT_EQ(PasswordCheck::kBad, accounts_.CheckPassword("dave", "pw-one"));
  // The account is disabled by now, and the password still checks as good: CheckPassword judges
  // the password alone, and the flag has to be looked at separately.
  EXPECT_EQ(PasswordCheck::kGood, accounts_.CheckPassword("dave", "pw-two"));
  EXPECT_EQ(StatusCode::kNotFound, accounts_.ChangeAccount("nobody", c).code());
}

TEST_F(AccountsTest, PasswordsExpireByLifeOrOnDemand) {
  Account a;
  a.password_changed = 1000;
  const struct {
    // Life counts in days and the times in seconds, with the last moment included: changed at 1000
    // with a life of 30, the password is expired at 1000 + 30 * 86400 = 2593000. A change time of
    // 0 means expired, although only 1000 seconds have passed.
    std::int64_t life_days, changed, now;
    bool expired;
  } kCases[] = {
      {0, 1000, 1000 + 999 * 86400, false},  // no life: never
      {30, 1000, 1000 + 29 * 86400, false},
      {30, 1000, 1000 + 30 * 86400, true},
      {30, 0, 1000, true},  // forced
  };
  for (const auto& c : kCases) {
    a.password_life = c.life_days;
    a.password_changed = c.changed;
    EXPECT_EQ(c.expired, accounts_.PasswordExpired(a, c.now)) << c.life_days << " " << c.now;
  }
}

TEST_F(AccountsTest, CostsAndServerSettings) {
  EXPECT_TRUE(accounts_.SetCost({"OPERA", 125, 40, 3}).ok());
  // The refused cost must leave the earlier one in place, as the 125 read back below shows.
  EXPECT_FALSE(accounts_.SetCost({"OPERA", 70000, 0, 0}).ok());
  DatabaseCost c;
  ASSERT_TRUE(accounts_.GetCost("opera", &c).ok());
  EXPECT_EQ(125, c.per_record);
  EXPECT_EQ(40, c.per_abstract);
  EXPECT_EQ(3, c.max_users);
  // An unknown database is no error but gives zeros; c still holds 125 from above, so the call has
  // to overwrite it.
  ASSERT_TRUE(accounts_.GetCost("OTHER", &c).ok());
  EXPECT_EQ(0, c.per_record);

  EXPECT_EQ("qdbd", accounts_.GetSetting("server.name", "qdbd"));
  ASSERT_TRUE(accounts_.SetSetting("server.name", "Main Library").ok());
  EXPECT_EQ("Main Library", accounts_.GetSetting("SERVER.NAME", "qdbd"));
}

// The holder text of a process that has ended: a child that exits at once.
std::string EndedHolder() {
  int ready[2];
  if (::pipe(ready) != 0) return "";
  pid_t child = ::fork();
  if (child == 0) {
    // The child must drop its copy of the write end: while any copy is open, read would not see
    // the end of the pipe and would block for good. It leaves by _exit, so the exit handlers
    // inherited from the test program do not run in it.
    char c;
    ::close(ready[1]);
    ssize_t n = ::read(ready[0], &c, 1);  // waits until the parent has its holder
    ::_exit(n < 0 ? 1 : 0);
  }
  ::close(ready[0]);
  std::string holder = LoginHolderOf(child);
  ::close(ready[1]);
  // Waiting reaps the child, so when the holder is returned its process is gone and not left as a
  // zombie with the same id.
  int status = 0;
  ::waitpid(child, &status, 0);
  return holder;
}

// Adds a login row as another program would have left it.
void InsertLoginRow(const std::string& path, const std::string& name, const std::string& holder) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO live_logins (name, holder) VALUES (?, ?)", -1, &s, nullptr);
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the statement does not rely on
  // the string staying unchanged.
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, holder.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(SQLITE_DONE, sqlite3_step(s));
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// Reads the count through Find and checks that List reports the same one. The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void. The name is compared exactly
// with the listed ones, so it must be given in its stored case or the comparison with List is
// skipped.
std::int64_t CurrentLogins(Accounts& accounts, const std::string& name) {
  Account a;
  bool found = false;
  EXPECT_TRUE(accounts.Find(name, &a, &found).ok());
  EXPECT_TRUE(found) << name;
  std::vector<Account> all;
  EXPECT_TRUE(accounts.List(&all).ok());
  for (const Account& listed : all) {
    if (listed.name == name) {
      EXPECT_EQ(a.current_logins, listed.current_logins) << name;
    }
  }
  return a.current_logins;
}

TEST_F(AccountsTest, OnlyLoginsOfProcessesThatStillRunCount) {
  ASSERT_TRUE(accounts_.AddAccount("erin", "pw", {}).ok());
  ASSERT_TRUE(accounts_.RecordLogin("erin").ok());
  ASSERT_TRUE(accounts_.RecordLogin("ERIN").ok());
  EXPECT_EQ(2, CurrentLogins(accounts_, "erin"));
  // A second reader of the file (`qdbd user list` beside the server) sees
  // the live logins and leaves them alone.
  {
    Accounts beside;
    ASSERT_TRUE(beside.Open(path_).ok());
    EXPECT_EQ(2, CurrentLogins(beside, "erin"));
  }
  EXPECT_EQ(2, CurrentLogins(accounts_, "erin"));
  ASSERT_TRUE(accounts_.RecordLogout("erin").ok());
  EXPECT_EQ(1, CurrentLogins(accounts_, "erin"));

  std::string own = ThisLoginHolder();
  ASSERT_FALSE(own.empty());
  // A holder is made of the boot, the process id and a third part, with colons between them. Two
  // of the cases below change just one part and keep the others, so a row that matches on the
  // process id alone must not count.
  std::string boot = own.substr(0, own.find(':'));
  std::string pid = std::to_string(::getpid());
  const struct {
    const char* name;
    std::string holder;
  } kLeftBehind[] = {
      {"a process that crashed", EndedHolder()},
      {"a process id used again by a later process", boot + ":" + pid + ":1"},
      {"a process of an earlier boot", "0000-earlier-boot" + own.substr(own.find(':'))},
      {"a text that names no process", "not a holder"},
      {"an empty holder", ""},
  };
  for (const auto& c : kLeftBehind) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(own, c.holder);
    EXPECT_FALSE(LoginHolderAlive(c.holder)) << c.holder;
    // The rows pile up under erin from case to case, so the count must stay at 1 beside a growing
    // number of dead ones.
    InsertLoginRow(path_, "erin", c.holder);
    EXPECT_EQ(1, CurrentLogins(accounts_, "erin")) << "only this process's login is live";
  }
  Account a;
  bool found = false;
  ASSERT_TRUE(accounts_.Find("erin", &a, &found).ok());
  // The total counts the two recorded logins; neither the logout nor the rows inserted by hand
  // change it.
  EXPECT_EQ(2, a.total_logins);

  // Opening the file forgets the rows of ended holders, and keeps the live one.
  Accounts reopened;
  ASSERT_TRUE(reopened.Open(path_).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT holder FROM live_logins", -1, &s, nullptr);
  std::vector<std::string> rows;
  while (sqlite3_step(s) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_EQ(std::vector<std::string>{own}, rows);
}

TEST_F(AccountsTest, EveryLoginCostsOneHashWhateverTheName) {
  ASSERT_TRUE(accounts_.AddAccount("Alice", "s3cret-word", {}).ok());
  const struct {
    const char* user;
    std::string password;
    PasswordCheck result;
  } kCases[] = {
      {"Alice", "s3cret-word", PasswordCheck::kGood},
      {"Alice", "wrong", PasswordCheck::kBad},
      {"Bob", "s3cret-word", PasswordCheck::kBad},
      {"", "s3cret-word", PasswordCheck::kBad},
      {"a-name-longer-than-thirty-two-bytes", "s3cret-word", PasswordCheck::kBad},
      {"Alice", "", PasswordCheck::kBad},
  };
  // Numbers a new address for every case, so failures do not add up at one address and set off a
  // wait.
  int n = 0;
  for (const auto& c : kCases) {
    std::uint64_t before = accounts_.hashes();
    bool waited = false;
    LoginCheck r = accounts_.CheckLogin(c.user, c.password, "10.0.0." + std::to_string(++n),
                                        [&](std::int64_t) { return waited = true; });
    EXPECT_EQ(c.result, r.result) << c.user << "/" << c.password;
    // An unknown, empty or overlong name costs the same one hash as a real one, so the amount of
    // hashing does not give away which accounts exist.
    EXPECT_EQ(before + 1, accounts_.hashes()) << c.user << "/" << c.password;
    EXPECT_FALSE(waited) << c.user;
  }
  // The hash unknown names are checked against is made once per file, so
  // the next process pays no second hash for its first unknown name.
  std::string made = accounts_.GetSetting("login.unknown-name-hash", "");
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(0u, made.rfind("$argon2id$", 0)) << made;
  Accounts next;
  ASSERT_TRUE(next.Open(path_).ok());
  EXPECT_EQ(PasswordCheck::kBad,
            next.CheckLogin("Nobody", "x", "10.0.0.99", [](std::int64_t) { return true; }).result);
  EXPECT_EQ(made, next.GetSetting("login.unknown-name-hash", "")) << "used, not made again";
}

TEST_F(AccountsTest, RepeatedFailuresWaitAndAGivenUpWaitIsARefusalWithoutAHash) {
  ASSERT_TRUE(accounts_.AddAccount("victim", "right", {}).ok());
  ASSERT_TRUE(accounts_.AddAccount("bob", "bobs-pw", {}).ok());
  std::int64_t now = 5'000'000;
  // The throttle reads the test's own clock by reference, so time moves only where now is changed.
  accounts_.UseThrottle(std::make_unique<MemoryLoginThrottle>(LoginRules{}, [&] { return now; }));
  std::vector<std::int64_t> waits;
  // A wait that moves the clock on, as a real one would.
  LoginWait wait = [&](std::int64_t ms) {
    waits.push_back(ms);
    now += ms;
    return true;
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(PasswordCheck::kBad,
              accounts_.CheckLogin("victim", "guess", "10.0.0.1", wait).result);
    now += 100;
  }
  EXPECT_TRUE(waits.empty());
  LoginCheck slowed = accounts_.CheckLogin("victim", "right", "10.0.0.1", wait);
  EXPECT_EQ(PasswordCheck::kGood, slowed.result) << "slowed down, yet checked";
  ASSERT_EQ(1u, waits.size());
  // The last failure came at 400 ms and the clock stands at 500, so 900 of the 1000 ms between
  // tries remain.
  EXPECT_EQ(900, waits[0]);
  EXPECT_EQ(900, slowed.waited_ms);

  // Another user from another address is not held back.
  waits.clear();
  EXPECT_EQ(PasswordCheck::kGood, accounts_.CheckLogin("bob", "bobs-pw", "10.0.0.2", wait).result);
  EXPECT_TRUE(waits.empty());

  // A wait given up (the server stops) is a refusal, and nothing is hashed.
  std::uint64_t before = accounts_.hashes();
  LoginCheck stopped =
      accounts_.CheckLogin("victim", "right", "10.0.0.1", [](std::int64_t) { return false; });
  // The password is right, and the answer is still kRefused, not kBad: it was never looked at.
  EXPECT_EQ(PasswordCheck::kRefused, stopped.result);
  EXPECT_EQ(before, accounts_.hashes());
}

TEST_F(AccountsTest, AccountsFilesOpenedApartShareTheSlowDownWhenItIsKeptInTheFile) {
  ASSERT_TRUE(accounts_.AddAccount("victim", "right", {}).ok());
  Accounts one, other;
  ASSERT_TRUE(one.Open(path_, FailureCounts::kInFile).ok());
  ASSERT_TRUE(other.Open(path_, FailureCounts::kInFile).ok());
  // One still clock for both: the slow-down is weighed against the time of
  // the last failure, and a slow machine must not let it run out meanwhile.
  const std::int64_t now = 1'800'000'000'000;
  for (Accounts* a : {&one, &other}) {
    auto throttle = std::make_unique<FileLoginThrottle>(LoginRules{}, [now] { return now; });
    ASSERT_TRUE(throttle->Open(path_).ok());
    a->UseThrottle(std::move(throttle));
  }
  std::int64_t waited = 0;
  LoginWait wait = [&](std::int64_t ms) {
    waited = ms;
    return true;
  };
  // The turns alternate, three failures through other and two through one, so neither reaches five
  // by itself.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(PasswordCheck::kBad,
              (i % 2 ? one : other).CheckLogin("victim", "guess", "10.0.0.1", wait).result);
  EXPECT_EQ(0, waited);
  // A new address, so the wait can come only from failures counted against the name.
  EXPECT_EQ(PasswordCheck::kBad, one.CheckLogin("victim", "guess", "10.0.0.7", wait).result);
  EXPECT_GT(waited, 0) << "the failures seen through the other were counted";
  EXPECT_LE(waited, 1000);
  // Kept in memory, the other's failures are not seen.
  Accounts apart;
  ASSERT_TRUE(apart.Open(path_).ok());
  waited = 0;
  // Even the name and address that failed five times pass at once, as this object starts with no
  // failures of its own.
  EXPECT_EQ(PasswordCheck::kGood, apart.CheckLogin("victim", "right", "10.0.0.1", wait).result);
  EXPECT_EQ(0, waited);
}

}  // namespace
}  // namespace qdb::server
