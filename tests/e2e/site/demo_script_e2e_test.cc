// demo_script_e2e_test.cc: what `./nimbal demo` says when it serves and
// when it cannot (scripts/demo.sh run for real, in a private run directory).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// Runs scripts/demo.sh through bash as a child process and checks its exit status and what it
// prints: when asked for help, when its port is in use, and when it picks a free port. The first
// two tests wait for the script to end. The third leaves it running, polls its output file for the
// address it announces, asks that address for a page and then stops it. Each test has its own
// temporary directory, so runs share no state.
const std::string kScript = std::string(NIMBAL_SOURCE_DIR) + "/scripts/demo.sh";

// A listening socket on a loopback port the kernel chose; -1 on failure.
int HoldAPort(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The zeroed sin_port makes the kernel pick a free port, which getsockname reads back.
  // INADDR_ANY takes that port on all local IPv4 addresses.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  // The caller owns the descriptor: the port stays taken only until it is closed.
  return fd;
}

TEST(DemoScript, HelpComesBeforeAnyWorkAndGoesToStandardOutput) {
  e2e::TempDir dir;
  // The build directory does not exist, so a script that needed it before reading its options
  // would fail here.
  e2e::SeparateRunResult r = e2e::RunSeparately(
      {.argv = {"/bin/bash", kScript, "/nonexistent-build", "--help"}, .cwd = dir.Path()});
  EXPECT_EQ(0, r.status) << r.errors;
  // A position of 0 means nothing is printed ahead of the usage text.
  EXPECT_EQ(0u, r.output.find("Usage: ./nimbal demo [options]")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("--port N")) << r.output;
  EXPECT_EQ("", r.errors);
}

TEST(DemoScript, APortThatIsTakenFailsTheDemoBeforeItSaysItServes) {
  e2e::TempDir dir;
  int port = 0;
  int held = HoldAPort(&port);
  ASSERT_GE(held, 0);
  // The port must stay held until the script has ended, so the socket is closed only after this
  // call returns.
  e2e::RunResult r =
      e2e::Run({.argv = {"/bin/bash", kScript, NIMBAL_BINARY_DIR, "--run-dir", dir.File("run"),
                         "--port", std::to_string(port), "--request-port", "0"}},
               120000);
  ::close(held);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Cannot listen to port " + std::to_string(port)))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("demo: nimbald did not start: is port " +
                                             std::to_string(port) + " taken?"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("serving http://")) << r.output;
}

TEST(DemoScript, ItAnnouncesThePortItServesAndStopsWithItsDaemon) {
  e2e::TempDir dir;
  e2e::Process demo;
  ASSERT_TRUE(demo.Start({.argv = {"/bin/bash", kScript, NIMBAL_BINARY_DIR, "--run-dir",
                                   dir.File("run"), "--port", "0"},
                          .output = dir.File("demo.out")}));
  std::string shown;
  ASSERT_TRUE(e2e::WaitFor(
      [&] {
        // The text is kept outside the lambda for the checks below. The wait also ends when the
        // script exits, so a failed start shows its output at once.
        shown = e2e::ReadFile(dir.File("demo.out"));
        return shown.find("demo: serving http://localhost:") != std::string::npos ||
               !demo.Running();
      },
      120000))
      << shown;
  std::size_t at = shown.find("demo: serving http://localhost:");
  ASSERT_NE(std::string::npos, at) << shown;
  // stoi stops at the first character that is not a digit, so text after the port number does no
  // harm.
  int port = std::stoi(shown.substr(at + std::string("demo: serving http://localhost:").size()));
  EXPECT_EQ(std::to_string(port) + "\n", dir.Read("run/nimbald.port"));
  EXPECT_EQ(
      "HTTP/1.0 200 OK",
      e2e::SplitAnswer(e2e::HttpExchange(port, "GET /nimbal.css HTTP/1.0\r\n\r\n")).statusLine);
  EXPECT_NE(-1, demo.Stop());
  EXPECT_FALSE(e2e::WaitForPort(port, 200)) << "the daemon stopped with the script";
}

}  // namespace
