// Browsers that misbehave get a clear answer or are let go, and the daemon
// keeps serving everyone else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.Start()); }
  void ExpectStillServing() {
    EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(site_.Get("/index.htm")).statusLine);
    EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(site_.Get("/?still=1")).statusLine);
  }
  DaemonSite site_;
};

TEST_F(BadInput, OversizedRequestsAreRefusedWith413) {
  const std::string big(100 * 1024, 'a');
  const std::string kRequests[] = {
      "GET /?x=" + big + " HTTP/1.0\r\n\r\n",
      "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
      "POST / HTTP/1.0\r\nContent-Length: 99999999999999\r\n\r\nx=1",
      "GET /index.htm HTTP/1.0\r\nX-Filler: " + big + "\r\n\r\n",
  };
  for (const std::string& request : kRequests) {
    Answer a = SplitAnswer(HttpExchange(site_.Port(), request));
    EXPECT_EQ("HTTP/1.0 413 Request Entity Too Large", a.statusLine) << request.substr(0, 60);
    EXPECT_NE(std::string::npos, a.body.find("A problem has occurred."));
  }
  Answer negative =
      SplitAnswer(HttpExchange(site_.Port(), "POST / HTTP/1.0\r\nContent-Length: -5\r\n\r\nx=1"));
  EXPECT_EQ("HTTP/1.0 400 Bad Request", negative.statusLine);
  ExpectStillServing();
}

TEST_F(BadInput, SilentAndUnfinishedBrowsersAreLetGoAfterTenSeconds) {
  const char* kStarts[] = {"", "GET /index.htm HTTP/1.0\r\n",
                           "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"};
  std::vector<int> sockets;
  for (const char* start : kStarts) {
    int fd = Connect(site_.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(start[0] == '\0' || SendAll(fd, start));
    sockets.push_back(fd);
  }
  ExpectStillServing();
  auto begin = std::chrono::steady_clock::now();
  for (int fd : sockets) {
    EXPECT_EQ("", ReadAll(fd, 25000)) << "closed without an answer";
    ::close(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(25));
  ExpectStillServing();
}

TEST_F(BadInput, NonHttpTextFromABrowserGetsTheBadRequestPage) {
  const char* kRequests[] = {
      "REGISTER 5\nQXMSGDONE\r\n\r\n",
      "RESPONSE 5\npage\nQXMSGDONE\r\n\r\n",
      "HELLO\r\n\r\n",
      "\r\n\r\n",
  };
  for (const char* request : kRequests) {
    Answer a = SplitAnswer(HttpExchange(site_.Port(), request));
    EXPECT_EQ("HTTP/1.0 400 Bad Request", a.statusLine) << request;
    EXPECT_NE(std::string::npos, a.body.find("A problem has occurred.")) << request;
  }
  ExpectStillServing();
}

// Out of descriptors, the daemon rests its listener instead of spinning on
// it, says so once, and serves again as soon as descriptors come free.
TEST(AcceptFailures, AtTheDescriptorLimitTheDaemonBacksOffAndLogsOnce) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker tests memory through a pipe of its own: a
  // process out of descriptors fails every such check.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  DaemonSite site;
  ASSERT_TRUE(site.Start({"/usr/bin/prlimit", "--nofile=40:40"}));
  std::vector<int> held;
  for (int i = 0; i < 60; ++i) {
    int fd = Connect(site.Port());
    ASSERT_GE(fd, 0) << i;
    SendAll(fd, "GET /index.htm HTTP/1.0\r\n");  // unfinished: its reader waits
    held.push_back(fd);
  }
  ASSERT_TRUE(site.LogShows("Bad accept on socket", 10000)) << site.Dir().Read("nimbald.log");
  // Every try in the next seconds fails the same way; the log has the first.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::string log = site.Dir().Read("nimbald.log");
  std::size_t first = log.find("Bad accept on socket");
  EXPECT_NE(std::string::npos, log.find("error=24 (", first)) << log;  // EMFILE
  EXPECT_EQ(std::string::npos, log.find("Bad accept on socket", first + 1)) << log;
  for (int fd : held) ::close(fd);
  std::string answer;
  EXPECT_TRUE(WaitFor(
      [&] {
        answer = site.Get("/index.htm");
        return SplitAnswer(answer).statusLine == "HTTP/1.0 200 OK";
      },
      20000))
      << answer;
}

TEST_F(BadInput, FiveHundredOpenConnectionsDoNotStopOtherBrowsers) {
  ASSERT_GE(RaiseOpenFileLimit(4096), 1100) << "the test needs room for 500 sockets on each side";
  // The daemon inherited the old limit: run a second one with the raised limit.
  DaemonSite crowded;
  ASSERT_TRUE(crowded.Start());
  std::vector<int> held;
  for (int i = 0; i < 500; ++i) {
    int fd = Connect(crowded.Port());
    ASSERT_GE(fd, 0) << i;
    if (i % 2 == 0) SendAll(fd, "GET /index.htm HTTP/1.0\r\n");  // half of them unfinished
    held.push_back(fd);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(crowded.Get("/index.htm")).statusLine) << i;
    EXPECT_EQ("HTTP/1.0 200 OK",
              SplitAnswer(crowded.Get("/?crowd=" + std::to_string(i))).statusLine)
        << i;
  }
  for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace nimbal::e2e
