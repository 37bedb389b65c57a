// Tests of TcpLayer over real loopback sockets; the kernel picks the ports.
#include "weblib/TcpLayer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/FaultInjection.h"

namespace {

// The length is passed along with the pointer, so a zero byte inside a message would not cut the
// text short in a comparison.
std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

// Records what the layer reports.
class Recording : public TcpLayer {
 public:
  void ReportText(const char* text) override { texts.push_back(text); }
  // The text is copied into a std::string, so the record stays valid after the reported prString
  // has gone.
  void ReportMessage(const prString& text) override { messages.push_back(Str(text)); }
  std::vector<std::string> texts;
  std::vector<std::string> messages;
};

// Owns both ends of one connection and the listener. A descriptor of -1 means not open, and the
// destructor closes the rest, so a test that closes one itself and lets the Pair live on must set
// it to -1, or the same number is closed twice.
struct Pair {
  Recording server;
  TcpLayer client;
  int listener = -1;
  int port = 0;
  int clientFd = -1;
  int serverFd = -1;
  ~Pair() {
    for (int fd : {listener, clientFd, serverFd}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// A listener on an ephemeral loopback port and a client connected to it.
void Open(Pair& p) {
  p.server.SetListenLoopbackOnly(true);
  // Listen takes the port by reference: 0 leaves the choice to the kernel, and the number chosen
  // is written back, which Connect needs below.
  p.port = 0;
  p.listener = p.server.Listen(p.port);
  // ASSERT macros leave the function with a plain return, so Open has to return void and hand its
  // results back through the Pair.
  ASSERT_GE(p.listener, 0);
  ASSERT_GT(p.port, 0);
  p.clientFd = p.client.Connect("127.0.0.1", p.port);
  ASSERT_GE(p.clientFd, 0) << p.client.LastError();
}

TEST(WeblibTcpLayer, RegistrationRequestAndResponseTravelWhole) {
  Pair p;
  Open(p);
  // Writing before the server accepts works on one thread, because the kernel completes the
  // connection in the listen queue and buffers these few bytes.
  ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString("REGISTER 42\nQXMSGDONE")));
  prString registration;
  // AcceptAndRead also stores the accepted descriptor in serverFd, which the later steps use and
  // the Pair closes.
  ASSERT_TRUE(p.server.AcceptAndRead(p.listener, p.serverFd, registration)) << p.server.LastError();
  EXPECT_EQ("REGISTER 42\nQXMSGDONE", Str(registration));
  EXPECT_STREQ("127.0.0.1", p.server.PeerAddress());
  // Close-on-exec keeps a program started by exec from inheriting the sockets. It is checked for
  // the accepted, the connecting and the listening socket, since each is made by a different call.
  EXPECT_TRUE(::fcntl(p.serverFd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(p.clientFd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(p.listener, F_GETFD) & FD_CLOEXEC);

  // A request frame and a page much larger than one piece.
  ASSERT_TRUE(p.server.WriteMessage(p.serverFd, prString("a=1&b=2&NMREQUEST")));
  prString request;
  ASSERT_TRUE(p.client.ReadMessage(p.clientFd, request, false));
  EXPECT_EQ("a=1&b=2&NMREQUEST", Str(request));

  const std::string body = "Content-type: text/html\n\n" + std::string(200000, 'p') + "\n";
  // The head announces the size of the body alone; the closing QXMSGDONE is not counted in it.
  std::string page = weblib::ResponseHead(42, body.size()) + body + "QXMSGDONE";
  // A page of 200,000 bytes may not fit in the socket buffers, so writing it on the reading thread
  // could block for good. The writer uses p and page by reference and must be joined before either
  // goes away.
  std::thread writer(
      [&] { EXPECT_TRUE(p.client.WriteMessage(p.clientFd, prString(page.c_str()))); });
  prString response;
  EXPECT_TRUE(p.server.ReadMessage(p.serverFd, response, false));
  writer.join();
  EXPECT_EQ(page, Str(response));
  EXPECT_EQ(weblib::FrameState::Complete, p.server.LastFrameState());
}

TEST(WeblibTcpLayer, PostBodyIsCutToItsContentLength) {
  Pair p;
  Open(p);
  const std::string head = "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
  // Eight body bytes are sent but the head promises five, so "XYZ" must not appear in the message.
  ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString((head + "abcdeXYZ").c_str())));
  prString message;
  ASSERT_TRUE(p.server.AcceptAndRead(p.listener, p.serverFd, message));
  EXPECT_EQ(head + "abcde", Str(message));
}

TEST(WeblibTcpLayer, PeerThatClosesInsideAFrameGivesFalse) {
  Pair p;
  Open(p);
  // The head promises 100 bytes of page and only 11 follow. Shutting down the sending side then
  // gives the reader an end of stream instead of an endless wait.
  ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString("RESPONSE 1 100\nhalf a page")));
  ::shutdown(p.clientFd, SHUT_WR);
  prString message;
  EXPECT_FALSE(p.server.AcceptAndRead(p.listener, p.serverFd, message));
  // The partial text is still handed over, and the frame state says that more was needed.
  EXPECT_EQ("RESPONSE 1 100\nhalf a page", Str(message));
  EXPECT_EQ(weblib::FrameState::NeedMore, p.server.LastFrameState());
}

TEST(WeblibTcpLayer, SilentPeerWithNoWaitDoesNotBlock) {
  Pair p;
  Open(p);
  // Accepting directly gives a connected socket without the read that AcceptAndRead would do.
  p.serverFd = ::accept4(p.listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(p.serverFd, 0);
  // The peer sends nothing: with noWait the read gives up at once, keeping
  // what the caller already held.
  prString message("RESPONSE 1 100\nstart");
  EXPECT_FALSE(p.server.ReadMessage(p.serverFd, message, true));
  EXPECT_EQ("RESPONSE 1 100\nstart", Str(message));
  // Giving up reports one warning and then the partial message itself, one entry in each record.
  EXPECT_EQ((std::vector<std::string>{"Warning: couldn't read all of message"}), p.server.texts);
  EXPECT_EQ((std::vector<std::string>{"RESPONSE 1 100\nstart"}), p.server.messages);
  EXPECT_EQ("isThereDataToRead(" + std::to_string(p.serverFd) + ") no",
            std::string(p.server.LastError()));
}

// True once the socket has something to read (bytes or the peer's close),
// waiting at most five seconds.
bool Readable(int fd) {
  // poll gives the number of ready descriptors, so a timeout (0) and an error (-1) both come out
  // as false.
  struct pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

// The daemon's loop reads session connections with ReceiveNow: it takes what
// is there, never waits, and tells an empty socket from a closed one.
TEST(WeblibTcpLayer, ReceiveNowNeverWaits) {
  Pair p;
  Open(p);
  p.serverFd = ::accept4(p.listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(p.serverFd, 0);
  // Text already in the buffer shows that ReceiveNow appends, and that an empty socket leaves the
  // buffer alone.
  std::string buffer = "kept";
  EXPECT_EQ(TcpLayer::Received::Empty, p.server.ReceiveNow(p.serverFd, buffer, 100));
  EXPECT_EQ("kept", buffer);
  EXPECT_FALSE(p.server.PeerHasClosed(p.serverFd));

  ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString("REGISTER 1\nQXMSGDONE")));
  // ReceiveNow does not wait for bytes on their way, so the test itself waits until they have
  // arrived.
  ASSERT_TRUE(Readable(p.serverFd));
  EXPECT_FALSE(p.server.PeerHasClosed(p.serverFd)) << "bytes wait: the peer is there";
  // The limit of 8 takes exactly "REGISTER"; the rest stays in the socket for the next call.
  EXPECT_EQ(TcpLayer::Received::Data, p.server.ReceiveNow(p.serverFd, buffer, 8));
  EXPECT_EQ("keptREGISTER", buffer) << "at most the limit";
  EXPECT_EQ(TcpLayer::Received::Data, p.server.ReceiveNow(p.serverFd, buffer, 100));
  EXPECT_EQ("keptREGISTER 1\nQXMSGDONE", buffer);
  EXPECT_EQ(TcpLayer::Received::Empty, p.server.ReceiveNow(p.serverFd, buffer, 100));

  ::shutdown(p.clientFd, SHUT_WR);
  ASSERT_TRUE(Readable(p.serverFd));
  EXPECT_TRUE(p.server.PeerHasClosed(p.serverFd));
  EXPECT_EQ(TcpLayer::Received::Closed, p.server.ReceiveNow(p.serverFd, buffer, 100));
  EXPECT_EQ("keptREGISTER 1\nQXMSGDONE", buffer);
  // A bad descriptor is told apart from a closed peer here, while PeerHasClosed below answers true
  // for it.
  EXPECT_EQ(TcpLayer::Received::Failed, p.server.ReceiveNow(-1, buffer, 100));
  EXPECT_NE(std::string::npos,
            std::string(p.server.LastError()).find("encountered when reading socket"));
  EXPECT_TRUE(p.server.PeerHasClosed(-1));
}

TEST(WeblibTcpLayer, MessageOverTheCapIsRefused) {
  Pair p;
  Open(p);
  p.server.SetMessageCap(1000);
  std::string flood = "GET /" + std::string(5000, 'a');
  // The result of the write is ignored on purpose: the server stops reading and closes early, so
  // the write may rightly fail.
  std::thread writer([&] { p.client.WriteMessage(p.clientFd, prString(flood.c_str())); });
  prString message;
  EXPECT_FALSE(p.server.AcceptAndRead(p.listener, p.serverFd, message));
  EXPECT_EQ(weblib::FrameState::TooLarge, p.server.LastFrameState());
  // The flood is 5005 bytes, but no more than the cap plus one byte may be held: 1000 + 1.
  EXPECT_LE(message.GetSize(), 1001u);
  ::close(p.serverFd);
  // The socket is closed before the join, so a writer blocked on a full buffer is released. The -1
  // keeps the destructor from closing the number again.
  p.serverFd = -1;
  writer.join();
}

TEST(WeblibTcpLayer, BadContentLengthIsTold) {
  Pair p;
  Open(p);
  ASSERT_TRUE(
      p.client.WriteMessage(p.clientFd, prString("POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n")));
  prString message;
  EXPECT_FALSE(p.server.AcceptAndRead(p.listener, p.serverFd, message));
  EXPECT_EQ(weblib::FrameState::Bad, p.server.LastFrameState());
}

TEST(WeblibTcpLayer, WritingToAClosedPeerFailsWithoutSignal) {
  Pair p;
  Open(p);
  ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString("REGISTER 1\nQXMSGDONE")));
  prString message;
  ASSERT_TRUE(p.server.AcceptAndRead(p.listener, p.serverFd, message));
  ::close(p.serverFd);
  p.serverFd = -1;
  prString big(std::string(100000, 'z').c_str());
  bool failed = false;
  // The first writes can succeed, because they only fill kernel buffers before the peer's reset is
  // noticed. Up to 50 rounds of 100,000 bytes leave room for the failure to show.
  for (int i = 0; i < 50 && !failed; ++i) failed = !p.client.WriteMessage(p.clientFd, big);
  EXPECT_TRUE(failed);  // and the process is still here: no SIGPIPE
  EXPECT_NE(std::string::npos,
            std::string(p.client.LastError()).find("encountered when writing socket"));
  EXPECT_FALSE(p.client.WriteMessage(-1, big));
}

TEST(WeblibTcpLayer, ShortSocketWritesStillDeliverTheWholeFrame) {
  Pair p;
  Open(p);
  const std::string frame =
      "POST /x HTTP/1.0\r\nContent-Length: 40000\r\n\r\n" + std::string(40000, 'b');
  {
    // The fault lives only inside this block, so it is gone before the server reads. Nobody reads
    // during the write, so the frame has to fit in the socket buffers.
    platform::ScopedFault shortSends(platform::Fault{platform::FaultPoint::Send, 1, 1000, 0, 1000});
    ASSERT_TRUE(p.client.WriteMessage(p.clientFd, prString(frame.c_str())));
  }
  prString message;
  // The cap is raised to 1,048,576 bytes before the read, well above the frame of just over
  // 40,000.
  p.server.SetMessageCap(1 << 20);
  ASSERT_TRUE(p.server.AcceptAndRead(p.listener, p.serverFd, message)) << p.server.LastError();
  EXPECT_EQ(frame, Str(message));
}

TEST(WeblibTcpLayer, AFailedSocketWriteGivesItsErrorText) {
  Pair p;
  Open(p);
  platform::ScopedFault reset(platform::Fault{platform::FaultPoint::Send, 1, 1, ECONNRESET, 0});
  EXPECT_FALSE(p.client.WriteMessage(p.clientFd, prString("REGISTER 1\nQXMSGDONE")));
  // 104 is the Linux number of ECONNRESET, so this expected text is tied to that platform.
  EXPECT_EQ("Error: 104 (Connection reset by peer) encountered when writing socket " +
                std::to_string(p.clientFd),
            std::string(p.client.LastError()));
}

TEST(WeblibTcpLayer, ConnectFailuresGiveMinusOne) {
  // A port that was just free: nobody listens there.
  TcpLayer layer;
  int port = 0;
  int fd = layer.Listen(port);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(-1, layer.Connect("127.0.0.1", port));
  EXPECT_NE(std::string::npos,
            std::string(layer.LastError()).find("encountered when connecting to port"));
  // Text that is no address ends in the same -1 as a refused connection.
  EXPECT_EQ(-1, layer.Connect("not an address", 80));
}

TEST(WeblibTcpLayer, ListenCountsDownFromBelow50000) {
  Recording layer;
  // Hold 49999 ourselves; if another program has it, the count-down must
  // still land below it.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address means any local interface, so the port is held on loopback too.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(49999);
  ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Starting from -1 asks for the count-down, unlike the 0 that leaves the choice to the kernel.
  int port = -1;
  int fd = layer.Listen(port);
  ASSERT_GE(fd, 0);
  EXPECT_LT(port, 49999);
  EXPECT_GT(port, 40000);
  ::close(fd);
  ::close(holder);

  // After the first Listen, busy holds the port the kernel chose, so the second call asks for
  // exactly that port and its bind fails.
  int busy = 0;
  int first = layer.Listen(busy);
  ASSERT_GE(first, 0);
  EXPECT_EQ(-1, layer.Listen(busy));  // the same port again
  EXPECT_EQ("bind failed on port " + std::to_string(busy), layer.texts.back());
  ::close(first);
}

TEST(WeblibTcpLayer, InitTcpSucceeds) {
  Recording layer;
  EXPECT_TRUE(layer.InitTcp());
  EXPECT_TRUE(layer.texts.empty());
}

}  // namespace
