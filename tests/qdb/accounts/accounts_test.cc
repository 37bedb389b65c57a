// accounts_test.cc: the accounts file: passwords, changes, expiry, costs.
#include "qdb/accounts/Accounts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qdb::server {
namespace {

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(AccountsTest, ChangesTouchOnlyWhatTheyName) {
  AccountChange init;
  init.max_logins = 2;
  init.max_charge = 500;
  ASSERT_TRUE(accounts_.AddAccount("dave", "pw-one", init).ok());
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
  EXPECT_EQ(PasswordCheck::kGood, accounts_.CheckPassword("dave", "pw-two"));
  EXPECT_EQ(StatusCode::kNotFound, accounts_.ChangeAccount("nobody", c).code());
}

TEST_F(AccountsTest, PasswordsExpireByLifeOrOnDemand) {
  Account a;
  a.password_changed = 1000;
  const struct {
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

TEST_F(AccountsTest, CostsSettingsAndStaleLoginCounts) {
  EXPECT_TRUE(accounts_.SetCost({"OPERA", 125, 40, 3}).ok());
  EXPECT_FALSE(accounts_.SetCost({"OPERA", 70000, 0, 0}).ok());
  DatabaseCost c;
  ASSERT_TRUE(accounts_.GetCost("opera", &c).ok());
  EXPECT_EQ(125, c.per_record);
  EXPECT_EQ(40, c.per_abstract);
  EXPECT_EQ(3, c.max_users);
  ASSERT_TRUE(accounts_.GetCost("OTHER", &c).ok());
  EXPECT_EQ(0, c.per_record);

  EXPECT_EQ("qdbd", accounts_.GetSetting("server.name", "qdbd"));
  ASSERT_TRUE(accounts_.SetSetting("server.name", "Main Library").ok());
  EXPECT_EQ("Main Library", accounts_.GetSetting("SERVER.NAME", "qdbd"));

  ASSERT_TRUE(accounts_.AddAccount("erin", "pw", {}).ok());
  ASSERT_TRUE(accounts_.RecordLogin("erin", 1).ok());
  Accounts reopened;
  ASSERT_TRUE(reopened.Open(path_).ok());
  Account a;
  bool found = false;
  ASSERT_TRUE(reopened.Find("erin", &a, &found).ok());
  EXPECT_EQ(0, a.current_logins) << "a crashed server leaves no stale logins";
  EXPECT_EQ(1, a.total_logins);
}

}  // namespace
}  // namespace qdb::server
