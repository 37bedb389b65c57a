// qdbd_guessing_e2e_test.cc: password guessing against a real qdbd. After
// five failures within a minute for one name or from one address the next
// tries are slowed down to one a second, and those that would wait longer
// are refused unchecked; an unknown name goes exactly the way of a wrong
// password; and while guessers run, a good login of another user is
// answered at once. Clients speak from several loopback addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/server/ServerFixture.h"

namespace nimbal::e2e {
namespace {

using qdb::wire::LoginReply;

// The log lines of qdbd that name `user`.
std::vector<std::string> LinesFor(const std::string& log, const std::string& user) {
  std::vector<std::string> lines;
  std::string key = " login " + user + ":";
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

class QdbdGuessing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(MakeOperaDatabase(dir_.Path(), &out)) << out;
    for (const char* user : {"good", "victim"})
      ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), user}, std::string(user) + "-pw").status);
    ASSERT_TRUE(server_.Start(dir_.Path()));
  }
  std::string Log() const { return ReadFile(dir_.File("qdbd.out")); }

  TempDir dir_;
  Qdbd server_;
};

TEST_F(QdbdGuessing, AfterFiveFailuresTriesAreSlowedAndAnUnknownNameGoesTheSameWay) {
  const struct {
    const char* name;
    const char* user;
    const char* from;
  } kCases[] = {
      {"a known name, a wrong password", "victim", "127.0.1.1"},
      {"an unknown name", "nobody", "127.0.1.2"},
  };
  for (const auto& c : kCases) {
    for (int i = 0; i < 5; ++i) {
      LoginReply reply;
      ASSERT_TRUE(LoginFrom(c.from, server_.Port(), c.user, "guess", 20000, &reply)) << c.name;
      EXPECT_EQ(LoginReply::INVALID_USER, reply.outcome()) << c.name << " " << i;
    }
    // Eight more at once: they are checked one a second, and those that
    // would wait more than five seconds are refused without a check.
    std::vector<std::thread> tries;
    std::atomic<int> invalid{0}, refused{0}, other{0};
    for (int i = 0; i < 8; ++i) {
      tries.emplace_back([&] {
        LoginReply reply;
        if (!LoginFrom(c.from, server_.Port(), c.user, "guess", 20000, &reply))
          ++other;
        else if (reply.outcome() == LoginReply::INVALID_USER)
          ++invalid;
        else if (reply.outcome() == LoginReply::ERROR && reply.error_number() == 10 &&
                 reply.text1() == "Too many failed logins; try again in a minute.")
          ++refused;
        else
          ++other;
      });
    }
    for (std::thread& t : tries) t.join();
    EXPECT_EQ(0, other) << c.name;
    EXPECT_GE(invalid, 1) << c.name;
    EXPECT_GE(refused, 1) << c.name;
    std::vector<std::string> lines = LinesFor(Log(), c.user);
    EXPECT_EQ(5, Count(lines, "invalid user or password") - Count(lines, "slowed down")) << c.name;
    EXPECT_EQ(invalid, Count(lines, "slowed down")) << c.name;
    EXPECT_GE(Count(lines, "refused, too many failed logins"), 1) << c.name;
  }
}

TEST_F(QdbdGuessing, AGoodLoginOfAnotherUserIsAnsweredAtOnceWhileGuessersRun) {
  const struct {
    const char* name;
    const char* from;      // the guessers' address
    bool newNameEachTime;  // else they guess the victim's password
  } kCases[] = {
      {"guessing one name from the good user's own address", "127.0.0.1", false},
      {"a new name each time from the good user's own address", "127.0.0.1", true},
      {"guessing from another address", "127.0.2.1", false},
  };
  // The good user has logged in from its address before (as the users of a
  // gateway have, all from the gateway's one address).
  LoginReply first;
  ASSERT_TRUE(LoginFrom("127.0.0.1", server_.Port(), "good", "good-pw", 20000, &first));
  ASSERT_EQ(LoginReply::OK, first.outcome());
  for (const auto& c : kCases) {
    std::size_t logFrom = Log().size();
    auto newLog = [&] { return Log().substr(logFrom); };
    std::atomic<bool> stop{false};
    std::atomic<long> answers{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 16; ++g) {
      guessers.emplace_back([&, g] {
        for (long i = 0; !stop; ++i) {
          std::string user = c.newNameEachTime
                                 ? "guess" + std::to_string(g) + "-" + std::to_string(i)
                                 : std::string("victim");
          LoginReply reply;
          if (LoginFrom(c.from, server_.Port(), user, "pw" + std::to_string(i), 20000, &reply))
            ++answers;
        }
      });
    }
    // The guessers are slowed down by now.
    ASSERT_TRUE(WaitFor(
        [&] { return newLog().find("refused, too many failed logins") != std::string::npos; },
        30000))
        << c.name;
    int good = 0;
    for (int i = 0; i < 5; ++i) {
      LoginReply reply;
      // An answer within five seconds: a try that queued behind the
      // guessers' hashes or slots would take longer, or be refused.
      good += LoginFrom("127.0.0.1", server_.Port(), "good", "good-pw", 5000, &reply) &&
              reply.outcome() == LoginReply::OK;
    }
    stop = true;
    for (std::thread& t : guessers) t.join();
    EXPECT_EQ(5, good) << c.name;
    EXPECT_GT(answers, 0) << c.name;
    std::vector<std::string> lines = LinesFor(newLog(), "good");
    EXPECT_EQ(5, Count(lines, ": ok")) << c.name;
    EXPECT_EQ(0, Count(lines, "slowed down")) << c.name;
    EXPECT_EQ(0, Count(lines, "refused")) << c.name;
    // Start the next case with a fresh server: no failures left over.
    server_.Stop();
    ASSERT_TRUE(server_.Start(dir_.Path()));
    ASSERT_TRUE(LoginFrom("127.0.0.1", server_.Port(), "good", "good-pw", 20000, &first));
  }
}

}  // namespace
}  // namespace nimbal::e2e
