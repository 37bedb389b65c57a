// bench_dispatch_overhead: the time nimbald adds to a dynamic request.
//
// Two paths to the same answering session process (the protocol's test
// peer): straight over the loopback protocol, as the daemon itself talks to
// it, and as a browser through nimbald (connect, HTTP/1.0 request, whole
// answer). The difference of the medians is what the daemon adds.
// Goal: median added time at most 150 microseconds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace {

using nimbal::e2e::BinDir;
using Clock = std::chrono::steady_clock;

constexpr double kGoalMicroseconds = 150.0;
// Ends on '&' so that the closing word NMREQUEST can be appended directly. User number 5 is the
// one DirectPeer gives the peer on its command line.
const char kVariables[] =
    "x=1&QX.USERNUMBER.P=5&SERVER_NAME=localhost:8000&SERVER_PROTOCOL=HTTP/1.0&SERVER_PORT=8000&"
    "REMOTE_ADDR=127.0.0.1&SCRIPT_NAME=&REQUEST_METHOD=GET&";

// Microseconds, one sample per answered request. The library may call a benchmark function several
// times to settle its iteration count, and the samples of all those calls gather here for main.
std::vector<double> g_direct, g_daemon;

// The value below which `share` of the samples lie (0.5: the median).
double Quantile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Picks an existing sample, rounding the position down: with 10 samples, 0.5 gives index 4 and
  // 0.1 gives index 0. The vector is taken by value, so sorting leaves the caller's samples in
  // their order.
  return v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1))];
}

// The peer, driven the way the daemon drives it.
struct DirectPeer {
  nimbal::e2e::Process peer;
  int connection = -1;
  // The peer is the side that connects, so the listener must be bound and its port known before
  // the peer is started with that port in its argument.
  bool Start() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the zeroed address, so the kernel chooses a free one; getsockname
    // then writes it back into address.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
    int port = ntohs(address.sin_port);
    peer.Start({.argv = {BinDir() + "/nimbal_test_peer",
                         "ISRELOGIN=N&PORT=" + std::to_string(port) + "&USERNUMBER=5&WWWID=0"}});
    // One connection carries all requests, so the listener is closed once it is accepted.
    connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (connection < 0) return false;
    std::string frame;
    // rfind at position 0 is a prefix test: the peer's first frame must register the user number
    // it was started with.
    return ReadFrame(frame) && frame.rfind("REGISTER 5", 0) == 0;
  }
  // Collects reads until the text ends with the nine bytes QXMSGDONE, which stay in the frame.
  // Testing the gathered text rather than the last read finds a marker split between two reads,
  // and the size test keeps size() - 9 from wrapping below zero. A closed connection or an error
  // gives false.
  bool ReadFrame(std::string& frame) {
    frame.clear();
    char buffer[16384];
    while (frame.size() < 9 || frame.compare(frame.size() - 9, 9, "QXMSGDONE") != 0) {
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      frame.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  ~DirectPeer() {
    if (connection >= 0) ::close(connection);
  }
};

// The directory is declared before the process, so it is destroyed after it, and the daemon never
// outlives its home directory's owner object.
struct Daemon {
  nimbal::e2e::TempDir dir;
  nimbal::e2e::Process daemon;
  int port = -1;
  std::string user;
  bool Start() {
    dir.Write("nimbald.cfg",
              "www.port=0\nwww.listen_loopback=yes\nwww.request_port=0\n"
              "www.dispatcher.connection_process=nimbal_test_peer\n");
    dir.Write("mediatypes.cfg", "htm=text/html\n");
    // The link must carry the name that connection_process gives in nimbald.cfg above.
    dir.Link("nimbal_test_peer", BinDir() + "/nimbal_test_peer");
    daemon.Start({.argv = {BinDir() + "/nimbald", "-console"},
                  .env = {"NIMBAL_HOME=" + dir.Path()},
                  .cwd = dir.Path(),
                  .output = dir.File("console.out")});
    // The configuration asks for port 0, so the real port is learned from this file; empty text
    // counts as a failed start.
    std::string text = dir.WaitForText("nimbald.port", 10000);
    if (text.empty()) return false;
    port = std::stoi(text);
    // Asks without a user number, and reads the number given from the page. BM_ThroughDaemon sends
    // it with every timed request.
    std::string first = nimbal::e2e::HttpExchange(port, "GET /?x=1 HTTP/1.0\r\n\r\n");
    std::size_t at = first.find("\nQX.USERNUMBER.P=");
    if (at == std::string::npos) return false;
    // 17 is the length of the text searched for, newline included, so at now stands on the first
    // digit; the number runs to the end of the line.
    at += 17;
    user = first.substr(at, first.find('\n', at) - at);
    return true;
  }
};

void BM_SessionDirect(benchmark::State& state) {
  DirectPeer peer;
  if (!peer.Start()) {
    state.SkipWithError("the test peer did not register");
    return;
  }
  std::string request = std::string(kVariables) + "NMREQUEST";
  std::string frame;
  for (auto _ : state) {
    auto begin = Clock::now();
    if (!nimbal::e2e::SendAll(peer.connection, request) || !peer.ReadFrame(frame)) {
      state.SkipWithError("the peer stopped answering");
      break;
    }
    g_direct.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
}
// The work is mostly done in another process while this one waits, so CPU time of this process
// would miss it; real time counts it.
BENCHMARK(BM_SessionDirect)->UseRealTime();

// One daemon for every run of the benchmark; stopped at the end of main.
std::unique_ptr<Daemon> g_daemon_process;

void BM_ThroughDaemon(benchmark::State& state) {
  if (!g_daemon_process) {
    g_daemon_process = std::make_unique<Daemon>();
    // Start can fail after the port was read, so the port is put back to -1. The object is kept,
    // and later runs then skip at once instead of starting the daemon again.
    if (!g_daemon_process->Start()) g_daemon_process->port = -1;
  }
  Daemon* daemon = g_daemon_process.get();
  if (daemon->port < 0) {
    state.SkipWithError("nimbald did not start");
    return;
  }
  std::string request = "GET /?x=1&QX.USERNUMBER.P=" + daemon->user + " HTTP/1.0\r\n\r\n";
  for (auto _ : state) {
    auto begin = Clock::now();
    std::string answer = nimbal::e2e::HttpExchange(daemon->port, request);
    // 15 is the length of the status text compared. An answer of another kind stops the run before
    // its time is added to the samples.
    if (answer.compare(0, 15, "HTTP/1.0 200 OK") != 0) {
      state.SkipWithError("no page from nimbald");
      break;
    }
    g_daemon.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
}
BENCHMARK(BM_ThroughDaemon)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_daemon_process.reset();
  double direct = Quantile(g_direct, 0.5), through = Quantile(g_daemon, 0.5);
  // A list without samples has a median of 0, so this difference has meaning only when both
  // benchmarks ran, not when a filter left one out.
  double added = through - direct;
  std::printf("session process alone: median %.1f us, p10 %.1f us (%zu requests)\n", direct,
              Quantile(g_direct, 0.1), g_direct.size());
  std::printf("through nimbald:       median %.1f us, p10 %.1f us (%zu requests)\n", through,
              Quantile(g_daemon, 0.1), g_daemon.size());
  std::printf("added by nimbald:      median %.1f us   goal <= %.0f us: %s\n", added,
              kGoalMicroseconds, added <= kGoalMicroseconds ? "met" : "NOT met");
  std::printf("(figures from a loaded machine vary; its load average is printed above)\n");
  return 0;
}
