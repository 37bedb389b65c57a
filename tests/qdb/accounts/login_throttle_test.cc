// login_throttle_test.cc: the slow-down of failed logins, on a clock the
// test moves, with the failures kept in memory and in the accounts file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qdb/accounts/Accounts.h"
#include "qdb/accounts/FileLoginThrottle.h"
#include "qdb/accounts/MemoryLoginThrottle.h"

namespace qdb::server {
namespace {

// Plays scripted login tries against a throttle and checks the wait each is given. A script is a
// list of Try entries built by small helpers; for each entry the runner sets the clock, asks
// Admit, and then records a failure or success if the step calls for one and the try was not
// refused. A step can also ask StillClear, which bypasses Admit. The same scripts run against the
// throttle in memory and the one in a file, so both have to give the same answers. Further tests
// put several throttles over one file and look at its rows.
enum class Step { kBad, kGood, kAdmitOnly, kStillClear };

struct Try {
  // Milliseconds from the start of the case; the runner adds a base time.
  std::int64_t at_ms;
  const char* name;
  const char* address;
  Step step;
  // Checked when `check` is set.
  bool check = false;
  // Without check, the runner ignores the expected wait, so the failures that merely build up a
  // case say nothing about it.
  std::int64_t wait_ms = 0;
  bool refused = false;
  bool first = false;
  bool clear = true;  // for kStillClear
};

// n failed tries of `name` from `address`, 10 ms apart from `at`.
std::vector<Try> Failures(int n, std::int64_t at, const char* name, const char* address) {
  std::vector<Try> t;
  // Five failures from 0 thus end at 40, the time from which the expected waits are reckoned.
  for (int i = 0; i < n; ++i) t.push_back({at + 10 * i, name, address, Step::kBad});
  return t;
}

Try Expect(std::int64_t at, const char* name, const char* address, std::int64_t wait,
           bool first = false) {
  // Admits without recording a result, so the try takes its place in the queue but adds no
  // failure.
  return {at, name, address, Step::kAdmitOnly, true, wait, false, first};
}

Try Refused(std::int64_t at, const char* name, const char* address) {
  // A refusal is answered after one spacing.
  return {at, name, address, Step::kAdmitOnly, true, 1000, true, false};
}

std::vector<Try> Join(std::vector<std::vector<Try>> parts) {
  std::vector<Try> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

constexpr std::int64_t kDay = 24 * 3600 * 1000;

struct Case {
  const char* name;
  std::vector<Try> tries;
};

// The fifth failure comes at 40 and tries are spaced 1000 ms apart, so one at 50 waits until 1040,
// which is 990. Each admitted try takes a slot even without a result: the next ones get 1990,
// 2990, 3990 and 4990. The sixth would wait 5990, over the limit of five seconds, and is refused.
// In the case of the stranger the address's last failure is at 50, so a try at 70 waits 980.
std::vector<Case> Cases() {
  return {
      {"four failures hold nothing back",
       Join({Failures(4, 0, "victim", "10.0.0.1"), {Expect(50, "victim", "10.0.0.1", 0)}})},
      {"after five, the next try waits for a second after the last",
       Join({Failures(5, 0, "victim", "10.0.0.1"), {Expect(50, "victim", "10.0.0.1", 990)}})},
      {"tries queue one second apart and past five seconds are refused",
       Join({Failures(5, 0, "victim", "10.0.0.1"),
             {Expect(50, "victim", "10.0.0.1", 990), Expect(50, "victim", "10.0.0.1", 1990),
              Expect(50, "victim", "10.0.0.1", 2990), Expect(50, "victim", "10.0.0.1", 3990),
              Expect(50, "victim", "10.0.0.1", 4990), Refused(50, "victim", "10.0.0.1"),
              Refused(60, "victim", "10.0.0.1")}})},
      {"failures older than a minute are forgotten",
       Join(
           {Failures(5, 0, "victim", "10.0.0.1"), {Expect(60041, "victim", "10.0.0.1", 0, true)}})},
      {"names are compared without regard to case",
       Join({Failures(5, 0, "Victim", "10.0.0.1"), {Expect(50, "VICTIM", "10.0.0.2", 990)}})},
      {"one address trying five names is slowed down, for every name",
       {{0, "n1", "10.0.0.1", Step::kBad},
        {10, "n2", "10.0.0.1", Step::kBad},
        {20, "n3", "10.0.0.1", Step::kBad},
        {30, "n4", "10.0.0.1", Step::kBad},
        {40, "n5", "10.0.0.1", Step::kBad},
        Expect(50, "n6", "10.0.0.1", 990),
        Expect(60, "n7", "10.0.0.2", 0, true)}},
      {"one name tried from five addresses is slowed down, from every address",
       {{0, "victim", "10.0.0.1", Step::kBad},
        {10, "victim", "10.0.0.2", Step::kBad},
        {20, "victim", "10.0.0.3", Step::kBad},
        {30, "victim", "10.0.0.4", Step::kBad},
        {40, "victim", "10.0.0.5", Step::kBad},
        Expect(50, "victim", "10.0.0.6", 990),
        Expect(60, "other", "10.0.0.6", 0, true)}},
      {"a name known at an address passes the address's failures, a stranger does not",
       Join({{{0, "good", "10.0.0.1", Step::kGood}},
             {{10, "n1", "10.0.0.1", Step::kBad},
              {20, "n2", "10.0.0.1", Step::kBad},
              {30, "n3", "10.0.0.1", Step::kBad},
              {40, "n4", "10.0.0.1", Step::kBad},
              {50, "n5", "10.0.0.1", Step::kBad}},
             {Expect(60, "good", "10.0.0.1", 0, true), Expect(70, "stranger", "10.0.0.1", 980)}})},
      {"a known name is still slowed down by its own failures",
       Join({{{0, "victim", "10.0.0.1", Step::kGood}},
             Failures(5, 10, "victim", "10.0.0.1"),
             {Expect(60, "victim", "10.0.0.1", 990)}})},
      {"a name is known at an address for a day",
       Join({{{0, "good", "10.0.0.1", Step::kGood}},
             {{kDay + 10, "n1", "10.0.0.1", Step::kBad},
              {kDay + 20, "n2", "10.0.0.1", Step::kBad},
              {kDay + 30, "n3", "10.0.0.1", Step::kBad},
              {kDay + 40, "n4", "10.0.0.1", Step::kBad},
              {kDay + 50, "n5", "10.0.0.1", Step::kBad}},
             {Expect(kDay + 60, "good", "10.0.0.1", 990)}})},
      {"a try with a failure behind its name or address does not go first",
       {{0, "victim", "10.0.0.1", Step::kBad},
        Expect(10, "victim", "10.0.0.2", 0, false),
        Expect(20, "other", "10.0.0.1", 0, false),
        Expect(30, "other", "10.0.0.2", 0, true)}},
      {"tries admitted together look again once their failures are in",
       Join({{{0, "victim", "10.0.0.1", Step::kStillClear, true, 0, false, false, true}},
             Failures(5, 10, "victim", "10.0.0.1"),
             {{70, "victim", "10.0.0.1", Step::kStillClear, true, 0, false, false, false},
              {80, "other", "10.0.0.2", Step::kStillClear, true, 0, false, false, true}}})},
  };
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "throttle-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A fresh throttle of the kind asked for, on the test's clock.
  std::unique_ptr<LoginThrottle> Make(bool inFile, const std::string& file = "accounts.db") {
    // The clock reads now_ through this at each call, so moving now_ also moves the time of
    // throttles already made.
    LoginClock clock = [this] { return now_; };
    if (!inFile) return std::make_unique<MemoryLoginThrottle>(LoginRules{}, clock);
    std::string path = dir_ + "/" + file;
    Accounts create;
    EXPECT_TRUE(create.Open(path).ok());
    auto t = std::make_unique<FileLoginThrottle>(LoginRules{}, clock);
    EXPECT_TRUE(t->Open(path).ok());
    return t;
  }

  std::string dir_;
  std::int64_t now_ = 0;
};

TEST_F(LoginThrottleTest, FailuresSlowDownTheirNameAndAddressInMemoryAndInTheFile) {
  const std::int64_t base = 1'700'000'000'000;
  int fileNumber = 0;
  for (const Case& c : Cases()) {
    for (bool inFile : {false, true}) {
      std::string where = inFile ? " (file)" : " (memory)";
      // Each case and kind gets a throttle and file of its own, so failures do not carry over
      // between scripts.
      auto throttle = Make(inFile, "accounts" + std::to_string(++fileNumber) + ".db");
      for (std::size_t i = 0; i < c.tries.size(); ++i) {
        const Try& t = c.tries[i];
        now_ = base + t.at_ms;
        std::string label = std::string(c.name) + where + ", try " + std::to_string(i + 1);
        // The runner skips Admit and Record here, so the question is put without taking a slot.
        if (t.step == Step::kStillClear) {
          EXPECT_EQ(t.clear, throttle->StillClear(t.name, t.address)) << label;
          continue;
        }
        Admission a = throttle->Admit(t.name, t.address);
        if (t.check) {
          EXPECT_EQ(t.refused, a.refused) << label;
          EXPECT_EQ(t.wait_ms, a.wait_ms) << label;
          if (!t.refused) {
            EXPECT_EQ(t.first, a.first) << label;
          }
        }
        // A refused login does not get as far as a password check, so no result is recorded for
        // it.
        if (t.step != Step::kAdmitOnly && !a.refused)
          throttle->Record(t.name, t.address, t.step == Step::kGood);
      }
    }
  }
}

TEST_F(LoginThrottleTest, ProcessesOverOneFileCountTheirFailuresTogether) {
  now_ = 1'700'000'000'000;
  // Both use the default file name and so open the same file.
  auto one = Make(true), other = Make(true);
  for (int i = 0; i < 5; ++i) {
    // Three failures go through other and two through one, so five are reached only by adding them
    // up.
    auto& t = i % 2 ? one : other;
    ASSERT_FALSE(t->Admit("victim", "10.0.0.1").refused);
    t->Record("victim", "10.0.0.1", false);
    now_ += 10;
  }
  Admission a = one->Admit("victim", "10.0.0.9");
  // The last failure was at 40 ms and the clock stands at 50, so 990 remain, counted against the
  // name since the address is new. The slot this try takes moves the next one to 1990.
  EXPECT_EQ(990, a.wait_ms);
  EXPECT_EQ(1990, other->Admit("victim", "10.0.0.9").wait_ms) << "the slot taken is seen";
  // A fresh throttle on the file, as a new process would open it.
  EXPECT_EQ(2990, Make(true)->Admit("victim", "10.0.0.9").wait_ms);
}

TEST_F(LoginThrottleTest, TheTablesForgetWhatNoLongerCounts) {
  now_ = 1'700'000'000'000;
  auto file = Make(true);
  // The names differ but the address is shared, and the clock stands still. Admit's answer is
  // ignored, so Record is called for every name even if its try was refused.
  for (int i = 0; i < 300; ++i) {
    std::string name = "n" + std::to_string(i);
    file->Admit(name, "10.0.0.1");
    file->Record(name, "10.0.0.1", false);
  }
  // A minute later one more failure sweeps the others out: only its own two
  // keys (name and address) are left.
  now_ += 61000;
  file->Record("last", "10.0.0.2", false);
  sqlite3* db = nullptr;
  // The rows are counted through SQLite itself, since Admit could not tell a row that is gone from
  // one that is merely too old to count.
  ASSERT_EQ(SQLITE_OK, sqlite3_open((dir_ + "/accounts.db").c_str(), &db));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM login_failures", -1, &s, nullptr);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s));
  EXPECT_EQ(2, sqlite3_column_int(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qdb::server
