// bench_marker_pages: other users' page time while one user's session sends
// pages that hold the end marker where a read of 16384 bytes ends.
//
// Measured as the probe that found the stall measured it: nimbald with the
// protocol's test peer as session program, a few users asking for pages
// one after another as browsers (connect, HTTP/1.0 request, whole answer),
// first with nothing else going on, then while one attacker asks for marker
// pages back to back. Each marker page is sent in two writes, the first
// ending on "QXMSGDONE" at byte 16384, with a pause between them, so that a
// read of 16384 bytes ends on the marker. Every attacker page is checked to
// arrive whole.
// Goal: the median page time of the other users under attack is within 2x
// of the idle median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace {

using nimbal::e2e::BinDir;
using Clock = std::chrono::steady_clock;

constexpr double kGoalRatio = 2.0;
constexpr int kUsers = 4;
constexpr int kAttackPageSize = 32768;

std::vector<double> g_idle, g_attacked;
std::atomic<long> g_attack_pages{0}, g_attack_broken{0};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Site {
  nimbal::e2e::TempDir dir;
  nimbal::e2e::Process daemon;
  int port = -1;
  std::vector<std::string> users;

  std::string Get(const std::string& url) const {
    return nimbal::e2e::HttpExchange(port, "GET " + url + " HTTP/1.0\r\n\r\n");
  }
  static std::string UserOf(const std::string& answer) {
    std::size_t at = answer.find("\nQX.USERNUMBER.P=");
    if (at == std::string::npos) return {};
    at += 17;
    return answer.substr(at, answer.find('\n', at) - at);
  }
  bool Start() {
    dir.Write("nimbald.cfg",
              "www.port=0\nwww.listen_loopback=yes\nwww.request_port=0\n"
              "www.dispatcher.connection_process=nimbal_test_peer\n");
    dir.Write("mediatypes.cfg", "htm=text/html\n");
    dir.Link("nimbal_test_peer", BinDir() + "/nimbal_test_peer");
    daemon.Start({.argv = {BinDir() + "/nimbald", "-console"},
                  .env = {"NIMBAL_HOME=" + dir.Path()},
                  .cwd = dir.Path(),
                  .output = dir.File("console.out")});
    std::string text = dir.WaitForText("nimbald.port", 10000);
    if (text.empty()) return false;
    port = std::stoi(text);
    for (int i = 0; i <= kUsers; ++i) {  // the last one is the attacker
      users.push_back(UserOf(Get("/?x=1")));
      if (users.back().empty()) return false;
    }
    return true;
  }
};

std::unique_ptr<Site> g_site;

Site* TheSite(benchmark::State& state) {
  if (!g_site) {
    g_site = std::make_unique<Site>();
    if (!g_site->Start()) g_site->port = -1;
  }
  if (g_site->port < 0) {
    state.SkipWithError("nimbald did not start");
    return nullptr;
  }
  return g_site.get();
}

// Asks for marker pages until told to stop.
class Attacker {
 public:
  explicit Attacker(const Site& site) : thread_([this, &site] { Run(site); }) {}
  ~Attacker() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(const Site& site) {
    const std::string url =
        "/?QX.USERNUMBER.P=" + site.users[kUsers] +
        "&peer.marker_at=16384&peer.pause_at=16384&peer.pause_ms=20&peer.size=" +
        std::to_string(kAttackPageSize);
    const std::string tail = std::string(kAttackPageSize, 'x') + "\n</pre></html>\n";
    while (!stop_) {
      std::string answer = site.Get(url);
      bool whole = answer.find("xQXMSGDONE\n") != std::string::npos &&
                   answer.size() >= tail.size() &&
                   answer.compare(answer.size() - tail.size(), tail.size(), tail) == 0;
      ++g_attack_pages;
      if (!whole) ++g_attack_broken;
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Measure(benchmark::State& state, const Site& site, std::vector<double>& into) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string url = "/?QX.USERNUMBER.P=" + site.users[i++ % kUsers];
    auto begin = Clock::now();
    std::string answer = site.Get(url);
    if (answer.compare(0, 15, "HTTP/1.0 200 OK") != 0) {
      state.SkipWithError("no page from nimbald");
      break;
    }
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
}

void BM_OtherUsersIdle(benchmark::State& state) {
  if (Site* site = TheSite(state)) Measure(state, *site, g_idle);
}
BENCHMARK(BM_OtherUsersIdle)->UseRealTime()->MinTime(2.0);

void BM_OtherUsersUnderMarkerPages(benchmark::State& state) {
  Site* site = TheSite(state);
  if (site == nullptr) return;
  Attacker attacker(*site);
  Measure(state, *site, g_attacked);
}
BENCHMARK(BM_OtherUsersUnderMarkerPages)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_site.reset();
  const double idle = Median(g_idle), attacked = Median(g_attacked);
  const double ratio = idle > 0 ? attacked / idle : 0;
  std::printf("other users, idle:                      median %.1f us (%zu pages)\n", idle,
              g_idle.size());
  std::printf("other users, one attacker marker pages: median %.1f us (%zu pages)\n", attacked,
              g_attacked.size());
  std::printf("attacker pages: %ld, of which not whole: %ld\n", g_attack_pages.load(),
              g_attack_broken.load());
  std::printf("ratio %.2f   goal <= %.1f: %s\n", ratio, kGoalRatio,
              ratio > 0 && ratio <= kGoalRatio && g_attack_broken == 0 ? "met" : "NOT met");
  return 0;
}
