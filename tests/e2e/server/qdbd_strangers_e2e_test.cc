// qdbd_strangers_e2e_test.cc: connections that have not logged in. Their
// frames are capped at 64 KiB, they are dropped when they have not logged in
// within the login time-out, and connections beyond the cap are closed at
// once; logged-in sessions keep the large frames and the long idle time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "qdb/protocol/Frame.h"
#include "qdb/protocol/ServerLink.h"
#include "qdb/protocol/Socket.h"
#include "tests/e2e/server/ServerFixture.h"

namespace nimbal::e2e {
namespace {

using qdb::wire::Envelope;
using qdb::wire::IoResult;

std::string LengthOf(std::size_t n) {
  std::string f;
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>(n >> shift));
  return f;
}

// A server-information request whose frame body is exactly `size` bytes:
// the request and an unknown field of padding, which the server skips.
std::string PaddedRequest(std::size_t size) {
  Envelope e;
  e.set_sequence(5);
  e.mutable_server_info();
  std::string body;
  e.SerializeToString(&body);
  // Field 111, length-delimited; its length as a 3-byte varint.
  std::size_t pad = size - body.size() - 5;
  body += std::string("\xfa\x06", 2);
  body.push_back(static_cast<char>(0x80 | (pad & 0x7f)));
  body.push_back(static_cast<char>(0x80 | ((pad >> 7) & 0x7f)));
  body.push_back(static_cast<char>(pad >> 14));
  body.append(pad, 'p');
  return LengthOf(body.size()) + body;
}

// What came back on `fd` within timeoutMs.
IoResult Answer(int fd, int timeoutMs, Envelope* answer) {
  qdb::wire::FrameDecoder decoder;
  return qdb::wire::ReceiveEnvelope(fd, decoder, answer, timeoutMs);
}

bool LogIn(int fd) {
  Envelope login, answer;
  login.set_sequence(1);
  login.mutable_login()->set_user("good");
  login.mutable_login()->set_password("right-pw");
  return qdb::wire::SendEnvelope(fd, login, 5000) == IoResult::kOk &&
         Answer(fd, 10000, &answer) == IoResult::kOk &&
         answer.login_reply().outcome() == qdb::wire::LoginReply::OK;
}

bool ServerInfoAnswered(int fd) {
  Envelope request, answer;
  request.set_sequence(2);
  request.mutable_server_info();
  return qdb::wire::SendEnvelope(fd, request, 5000) == IoResult::kOk &&
         Answer(fd, 10000, &answer) == IoResult::kOk && answer.has_server_info_reply();
}

bool GoodClientWorks(const std::string& address) {
  qdb::remote::ServerLink link(address, 10000);
  qdb::wire::LoginReply reply;
  return link.Login("good", "right-pw", "", "test", &reply) == qdb::remote::LinkError::kNone &&
         reply.outcome() == qdb::wire::LoginReply::OK;
}

class QdbdStrangers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(MakeOperaDatabase(dir_.Path(), &out)) << out;
    ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "good"}, "right-pw").status);
  }
  std::string Log() const { return ReadFile(dir_.File("qdbd.out")); }
  TempDir dir_;
};

TEST_F(QdbdStrangers, FramesPast64KiBAreRefusedUntilTheLogin) {
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  const struct {
    const char* name;
    bool logInFirst;
    std::string bytes;
    bool answered;  // else the server closes the connection
  } kCases[] = {
      {"64 KiB before the login", false, PaddedRequest(64u << 10), true},
      {"one byte more", false, PaddedRequest((64u << 10) + 1), false},
      {"only the length of 8 MiB", false, LengthOf(8u << 20), false},
      {"8 MiB claimed, 100 KiB sent", false, LengthOf(8u << 20) + std::string(100u << 10, 'x'),
       false},
      {"a megabyte after the login", true, PaddedRequest(1u << 20), true},
  };
  for (const auto& c : kCases) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0) << c.name;
    if (c.logInFirst) {
      ASSERT_TRUE(LogIn(fd)) << c.name;
    }
    // The server may close while the bytes still go out.
    SendAll(fd, c.bytes);
    Envelope answer;
    IoResult r = Answer(fd, 10000, &answer);
    if (c.answered) {
      ASSERT_EQ(IoResult::kOk, r) << c.name;
      EXPECT_TRUE(answer.has_server_info_reply()) << c.name;
    } else {
      EXPECT_TRUE(r == IoResult::kClosed || r == IoResult::kError)
          << c.name << ": " << IoResultText(r);
    }
    ::close(fd);
    EXPECT_TRUE(GoodClientWorks(server.Address())) << c.name;
  }
}

TEST_F(QdbdStrangers, AConnectionThatDoesNotLogInIsDroppedAfterTheLoginTimeOut) {
  Qdbd server;
  // The idle time-out between requests stays long: it is the login
  // time-out that ends these connections.
  ASSERT_TRUE(server.Start(dir_.Path(), {"--login-timeout", "1", "--idle-timeout", "600"}));
  Envelope info;
  info.mutable_server_info();
  const struct {
    const char* name;
    std::string bytes;
    bool answered;  // one answer comes before the connection is dropped
  } kCases[] = {
      {"silent", "", false},
      {"half a length", LengthOf(1000).substr(0, 2), false},
      {"a frame that stalls", LengthOf(1000) + std::string(10, 'x'), false},
      {"a request answered, then silence", qdb::wire::EncodeFrame(info), true},
  };
  std::vector<int> fds;
  for (const auto& c : kCases) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_TRUE(SendAll(fd, c.bytes)) << c.name;
    fds.push_back(fd);
  }
  // A session that has logged in outlives the login time-out.
  int loggedIn = Connect(server.Port());
  ASSERT_TRUE(LogIn(loggedIn));
  for (std::size_t i = 0; i < fds.size(); ++i) {
    Envelope answer;
    if (kCases[i].answered) {
      ASSERT_EQ(IoResult::kOk, Answer(fds[i], 10000, &answer)) << kCases[i].name;
    }
    EXPECT_EQ(IoResult::kClosed, Answer(fds[i], 30000, &answer)) << kCases[i].name;
    ::close(fds[i]);
  }
  EXPECT_TRUE(ServerInfoAnswered(loggedIn));
  Envelope list, answer;
  list.set_sequence(9);
  list.mutable_list();
  ASSERT_EQ(IoResult::kOk, qdb::wire::SendEnvelope(loggedIn, list, 5000));
  ASSERT_EQ(IoResult::kOk, Answer(loggedIn, 10000, &answer));
  EXPECT_EQ(1, answer.list_reply().databases_size());
  ::close(loggedIn);
}

TEST_F(QdbdStrangers, ConnectionsPastTheCapAreClosedAtOnce) {
  RaiseOpenFileLimit(4096);
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::size_t cap;
  } kCases[] = {
      {"the default", {}, 256},
      {"a cap of 3", {"--max-connections", "3"}, 3},
  };
  for (const auto& c : kCases) {
    Qdbd server;
    ASSERT_TRUE(server.Start(dir_.Path(), c.options)) << c.name;
    // A served connection is a counted one. The connection that found the
    // port open counts too until the server has seen it close: try again.
    auto served = [&] {
      int fd = Connect(server.Port());
      if (ServerInfoAnswered(fd)) return fd;
      ::close(fd);
      return -1;
    };
    std::vector<int> open;
    for (std::size_t i = 0; i < c.cap; ++i) {
      int fd = -1;
      ASSERT_TRUE(WaitFor([&] { return (fd = served()) >= 0; }, 10000)) << c.name << " " << i;
      open.push_back(fd);
    }
    int extra = Connect(server.Port());
    ASSERT_GE(extra, 0) << c.name;
    EXPECT_FALSE(ServerInfoAnswered(extra)) << c.name;
    ::close(extra);
    for (int fd : open) EXPECT_TRUE(ServerInfoAnswered(fd)) << c.name << ": still served";
    // Once one has gone, a new one is served again.
    ::close(open.back());
    open.pop_back();
    int again = -1;
    EXPECT_TRUE(WaitFor([&] { return (again = served()) >= 0; }, 10000)) << c.name;
    ::close(again);
    for (int fd : open) ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return GoodClientWorks(server.Address()); }, 10000)) << c.name;
    server.Stop();
    EXPECT_NE(std::string::npos, Log().find("connection refused")) << c.name << "\n" << Log();
  }
}

}  // namespace
}  // namespace nimbal::e2e
