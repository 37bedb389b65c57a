// qdbd_input_e2e_test.cc: bytes no client should send. Each gets an error
// answer or a closed connection; the server lives on and serves others.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "qdb/protocol/Frame.h"
#include "qdb/protocol/ServerLink.h"
#include "qdb/protocol/Socket.h"
#include "tests/e2e/server/ServerFixture.h"

namespace nimbal::e2e {
namespace {

// Prefixes the body with its size as four bytes, most significant first: a 5-byte body gets 00 00
// 00 05. The size is taken from the body, so cases that need a false length write their bytes by
// hand or cut the result.
std::string Frame(const std::string& body) {
  std::string f;
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>(n >> shift));
  return f + body;
}

std::string Serialized(const qdb::wire::Envelope& e) {
  std::string s;
  e.SerializeToString(&s);
  return s;
}

// Opens a connection of its own, logs in and lists the databases. Exactly one must come back, the
// one each test creates, so a login that succeeds without a working list still counts as failure.
bool GoodClientWorks(const std::string& address) {
  qdb::remote::ServerLink link(address, 5000);
  qdb::wire::LoginReply reply;
  if (link.Login("good", "right-pw", "", "test", &reply) != qdb::remote::LinkError::kNone)
    return false;
  qdb::wire::Envelope request, answer;
  // Touching the mutable accessor is what marks the envelope as a list request; no field needs
  // setting.
  request.mutable_list();
  return reply.outcome() == qdb::wire::LoginReply::OK &&
         link.Exchange(request, &answer) == qdb::remote::LinkError::kNone &&
         answer.list_reply().databases_size() == 1;
}

// One server takes all the cases in turn, so harm done by one input also shows in the cases after
// it.
TEST(QdbdInput, BadFramesGetAnErrorOrACloseAndOthersAreStillServed) {
  TempDir dir;
  std::string out;
  ASSERT_TRUE(MakeOperaDatabase(dir.Path(), &out)) << out;
  ASSERT_EQ(0, Admin({"user", "add", dir.Path(), "good"}, "right-pw").status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir.Path(), {"--idle-timeout", "3"}));

  qdb::wire::Envelope empty;
  empty.set_sequence(7);
  qdb::wire::Envelope wrongWay;
  wrongWay.mutable_login_reply()->set_server_name("me");
  qdb::wire::Envelope callFirst;  // a database call before any login
  callFirst.mutable_call()->set_handle(1);
  // The tag is 111 * 8 + 0 = 888 = 6 * 128 + 120, which as a varint is f8 06; the value 1 follows.
  std::string unknownField =
      Serialized(empty) + std::string("\xf8\x06\x01", 3);  // field 111, varint 1

  // Literals holding zero bytes need the explicit length, or the string would end at the first
  // one. 00 80 00 01 is 8388609, one byte more than 8 MiB. The truncated case keeps the four
  // length bytes and a single byte of the body.
  const struct {
    const char* name;
    std::string bytes;
    bool answered;  // an error answer comes back; otherwise the server closes
  } kCases[] = {
      {"oversized length", std::string("\xff\xff\xff\xff", 4) + "xxxx", false},
      {"length past the cap", std::string("\x00\x80\x00\x01", 4), false},
      {"not a message", Frame("\xff\xff\xff\xff\xff"), false},
      {"truncated then closed", Frame(Serialized(callFirst)).substr(0, 5), false},
      {"no body", Frame(Serialized(empty)), true},
      {"unknown field", Frame(unknownField), true},
      {"an answer sent as a request", Frame(Serialized(wrongWay)), true},
      {"a call before login", Frame(Serialized(callFirst)), true},
  };
  for (const auto& c : kCases) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_TRUE(SendAll(fd, c.bytes)) << c.name;
    // Closes only the sending half: the server sees the end of input in mid-frame, while this side
    // can still read how it reacts.
    if (std::string(c.name) == "truncated then closed") ::shutdown(fd, SHUT_WR);
    qdb::wire::FrameDecoder decoder;
    qdb::wire::Envelope answer;
    qdb::wire::IoResult r = qdb::wire::ReceiveEnvelope(fd, decoder, &answer, 10000);
    if (c.answered) {
      ASSERT_EQ(qdb::wire::IoResult::kOk, r) << c.name;
      EXPECT_TRUE(answer.has_failure()) << c.name;
      EXPECT_FALSE(answer.failure().message().empty()) << c.name;
    } else {
      EXPECT_EQ(qdb::wire::IoResult::kClosed, r) << c.name;
    }
    ::close(fd);
    EXPECT_TRUE(server.Running()) << c.name;
    EXPECT_TRUE(GoodClientWorks(server.Address())) << c.name;
  }
}

TEST(QdbdInput, ASilentOrTricklingClientHoldsNoOneElseUp) {
  TempDir dir;
  std::string out;
  ASSERT_TRUE(MakeOperaDatabase(dir.Path(), &out)) << out;
  ASSERT_EQ(0, Admin({"user", "add", dir.Path(), "good"}, "right-pw").status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir.Path(), {"--idle-timeout", "2"}));
  int silent = Connect(server.Port());
  int trickle = Connect(server.Port());
  // Three of the four length bytes, so the server can't even know the frame's size.
  ASSERT_TRUE(SendAll(trickle, std::string("\x00\x00\x10", 3)));
  // Both connections are still open here, so the login and the list have to get through beside
  // them.
  EXPECT_TRUE(GoodClientWorks(server.Address()));
  // Both are dropped once their time is up.
  for (int fd : {silent, trickle}) {
    qdb::wire::FrameDecoder decoder;
    qdb::wire::Envelope answer;
    // The wait is far longer than the 2-second idle time-out. The second connection may be dropped
    // during the wait for the first; the read still reports it closed.
    EXPECT_EQ(qdb::wire::IoResult::kClosed,
              qdb::wire::ReceiveEnvelope(fd, decoder, &answer, 20000));
    ::close(fd);
  }
}

}  // namespace
}  // namespace nimbal::e2e
