// qdbd_admin_e2e_test.cc: what an administrator sees of a running qdbd: its
// log lines, and the live logins that `qdbd user list` counts, also after the
// server was killed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/protocol/Frame.h"
#include "qdb/protocol/Socket.h"
#include "tests/e2e/server/ServerFixture.h"

namespace nimbal::e2e {
namespace {

// A logged-in connection that stays open until it is destroyed.
class OpenLogin {
 public:
  OpenLogin(const std::string& source, int port, const std::string& user,
            const std::string& password) {
    fd_ = ConnectFrom(source, port);
    if (fd_ < 0) return;
    qdb::wire::Envelope request, answer;
    request.set_sequence(1);
    request.mutable_login()->set_user(user);
    request.mutable_login()->set_password(password);
    qdb::wire::FrameDecoder decoder;
    ok_ = qdb::wire::SendEnvelope(fd_, request, 10000) == qdb::wire::IoResult::kOk &&
          qdb::wire::ReceiveEnvelope(fd_, decoder, &answer, 10000) == qdb::wire::IoResult::kOk &&
          answer.login_reply().outcome() == qdb::wire::LoginReply::OK;
  }
  ~OpenLogin() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// True when `text` begins with a local time in RFC 3339 form and a blank:
// "2024-05-06T10:11:12.345+02:00 ".
bool StartsWithRfc3339Time(std::string_view text) {
  const char shape[] = "####-##-##T##:##:##.###+##:## ";
  if (text.size() < sizeof shape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
    char c = text[i], s = shape[i];
    bool ok = s == '#' ? c >= '0' && c <= '9' : s == '+' ? c == '+' || c == '-' : c == s;
    if (!ok) return false;
  }
  return true;
}

// The "logins" column of `qdbd user list` for `user`, or -1.
int LiveLogins(const std::string& dir, const std::string& user) {
  RunResult r = Admin({"user", "list", dir});
  if (r.status != 0) return -1;
  std::istringstream lines(r.output);
  std::string line;
  std::getline(lines, line);  // the head: user state expires password logins max charge limit
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, state, expires, password;
    int logins = -1;
    fields >> name >> state >> expires >> password >> logins;
    if (name == user) return logins;
  }
  return -1;
}

class QdbdAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(MakeOperaDatabase(dir_.Path(), &out)) << out;
    ASSERT_EQ(0,
              Admin({"user", "add", dir_.Path(), "anna", "--max-logins", "3"}, "anna-pw").status);
  }
  TempDir dir_;
};

TEST_F(QdbdAdmin, LogLinesBeginWithAnRfc3339TimeAndTheClientsAddress) {
  std::string log = dir_.File("qdbd.log");
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path(), {"--log-file=" + log}));
  qdb::wire::LoginReply reply;
  ASSERT_TRUE(LoginFrom("127.0.3.7", server.Port(), "anna", "anna-pw", 10000, &reply));
  ASSERT_TRUE(LoginFrom("127.0.3.8", server.Port(), "anna", "wrong", 10000, &reply));
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(log).find("logout anna") != std::string::npos; }, 10000))
      << ReadFile(log);
  server.Stop();
  // After the time: the client ("-" for the server itself), then the event.
  const struct {
    const char* name;
    std::string rest;
    bool whole;  // else `rest` is how the line goes on
  } kExpected[] = {
      {"the start", "- serving " + dir_.Path() + " on 127.0.0.1:", false},
      {"a good login", "127.0.3.7 login anna: ok", true},
      {"its logout", "127.0.3.7 logout anna", true},
      {"a wrong password", "127.0.3.8 login anna: invalid user or password", true},
      {"the stop", "- stopping", true},
  };
  std::string text = ReadFile(log);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(StartsWithRfc3339Time(line)) << line;
    if (StartsWithRfc3339Time(line)) lines.push_back(line.substr(30));
  }
  for (const auto& e : kExpected) {
    bool found = false;
    for (const std::string& line : lines)
      found = found || (e.whole ? line == e.rest : line.rfind(e.rest, 0) == 0);
    EXPECT_TRUE(found) << e.name << "\n" << text;
  }
  EXPECT_EQ(std::string::npos, text.find("anna-pw")) << "no password in the log";
  EXPECT_EQ(std::string::npos, text.find("wrong")) << "no password in the log";
}

TEST_F(QdbdAdmin, UserListCountsTheLiveLoginsAndNoneThatACrashLeftBehind) {
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  EXPECT_EQ(0, LiveLogins(dir_.Path(), "anna"));
  OpenLogin first("127.0.0.1", server.Port(), "anna", "anna-pw");
  OpenLogin second("127.0.0.1", server.Port(), "anna", "anna-pw");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(2, LiveLogins(dir_.Path(), "anna"));
  // Listing opens the file beside the server and must not clear its counts.
  EXPECT_EQ(2, LiveLogins(dir_.Path(), "anna"));
  first.Close();
  EXPECT_TRUE(WaitFor([&] { return LiveLogins(dir_.Path(), "anna") == 1; }, 10000));

  server.Kill();  // no logout is recorded
  EXPECT_EQ(0, LiveLogins(dir_.Path(), "anna")) << "the killed server holds no logins";
  Qdbd again;
  ASSERT_TRUE(again.Start(dir_.Path()));
  OpenLogin third("127.0.0.1", again.Port(), "anna", "anna-pw");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(1, LiveLogins(dir_.Path(), "anna"));
}

}  // namespace
}  // namespace nimbal::e2e
