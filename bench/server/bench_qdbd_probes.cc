// bench_qdbd_probes.cc: qdbd under the probes of a hostile client, measured
// from outside as the probe measured it.
//
//   memory: qdbd's resident size while 30 clients send partial 8 MiB frames
//           without logging in (goal: at most 50 MB), and after they close;
//           then the same with 30 clients that have logged in (their frames
//           may be that large), and after they close (goal: back within
//           50 MB).
//   logins: the time of a good login, idle and while 64 connections guess
//           passwords (goal: within 2x of idle); a wrong password for a
//           known name against an unknown name (goal: the same cost); and 10
//           wrong logins in a row for one name (the first 5 at full speed,
//           then one a second).
// Usage: bench_qdbd_probes [memory|logins]   (both without an argument)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "qdb/protocol/Frame.h"
#include "qdb/protocol/Socket.h"
#include "tests/e2e/server/ServerFixture.h"

namespace {

namespace e2e = nimbal::e2e;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Site {
  e2e::TempDir dir;
  bool ready = false;
};

bool MakeSite(Site* site) {
  std::string out;
  if (!e2e::MakeOperaDatabase(site->dir.Path(), &out)) {
    std::fprintf(stderr, "cannot build the database: %s\n", out.c_str());
    return false;
  }
  for (const char* user : {"good", "victim", "known", "serial"})
    if (e2e::Admin({"user", "add", site->dir.Path(), user}, std::string(user) + "-pw").status != 0)
      return false;
  return true;
}

// ---- memory ----------------------------------------------------------------

// Logs in on an open connection; true on OK.
bool LoginOn(int fd, const std::string& user, const std::string& password) {
  qdb::wire::Envelope request, answer;
  request.set_sequence(1);
  request.mutable_login()->set_user(user);
  request.mutable_login()->set_password(password);
  qdb::wire::FrameDecoder decoder;
  return qdb::wire::SendEnvelope(fd, request, 30000) == qdb::wire::IoResult::kOk &&
         qdb::wire::ReceiveEnvelope(fd, decoder, &answer, 30000) == qdb::wire::IoResult::kOk &&
         answer.login_reply().outcome() == qdb::wire::LoginReply::OK;
}

// 30 clients send the length of an 8 MiB frame and all of it but the last
// byte, then hold their connections; the figures while they hold and after
// they close.
void PartialFrames(Site& site, bool logIn) {
  constexpr int kClients = 30;
  e2e::Qdbd server;
  if (!server.Start(site.dir.Path())) {
    std::printf("memory: qdbd did not start\n");
    return;
  }
  double idle = ResidentMb(server.Pid());
  std::vector<int> fds(kClients, -1);
  std::atomic<int> sending{kClients};
  std::atomic<long long> accepted{0};
  // The logins come first: their hashing is not what is measured here.
  std::latch ready(kClients + 1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      int fd = e2e::Connect(server.Port());
      fds[i] = fd;
      bool in = fd >= 0 && (!logIn || LoginOn(fd, "good", "good-pw"));
      ready.arrive_and_wait();
      if (in) {
        std::string head(4, '\0');
        std::uint32_t n = qdb::wire::kMaxFrameBytes;
        for (int b = 0; b < 4; ++b) head[b] = static_cast<char>(n >> (24 - 8 * b));
        std::string chunk(64u << 10, 'x');
        if (e2e::SendAll(fd, head)) {
          for (std::uint32_t sent = 0; sent + 1 < n;) {
            std::size_t piece = std::min<std::size_t>(chunk.size(), n - 1 - sent);
            if (!e2e::SendAll(fd, std::string_view(chunk).substr(0, piece))) break;
            sent += static_cast<std::uint32_t>(piece);
            accepted += static_cast<long long>(piece);
          }
        }
      }
      --sending;
    });
  }
  ready.arrive_and_wait();
  double before = ResidentMb(server.Pid()), peak = before;
  while (sending > 0) {
    peak = std::max(peak, ResidentMb(server.Pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : clients) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double holding = ResidentMb(server.Pid());
  peak = std::max(peak, holding);
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double after = ResidentMb(server.Pid());
  const char* who = logIn ? "logged-in" : "not logged-in";
  std::printf(
      "memory, %d %s clients sending partial 8 MiB frames (%.1f MiB went into the sockets):\n"
      "  idle %.1f MB, connected %.1f MB, peak %.1f MB, while they hold %.1f MB "
      "(goal <= 50 MB%s: %s), after they close %.1f MB (goal <= 50 MB: %s)\n",
      kClients, who, static_cast<double>(accepted.load()) / (1 << 20), idle, before, peak, holding,
      logIn ? " is not asked of logged-in clients" : "",
      logIn ? "-" : (peak <= 50 ? "met" : "MISSED"), after, after <= 50 ? "met" : "MISSED");
  server.Stop();
}

// ---- logins ----------------------------------------------------------------

// Times one login from `source`; its outcome in *outcome (-1: no answer).
double TimedLogin(const Site&, int port, const std::string& source, const std::string& user,
                  const std::string& password, int* outcome) {
  qdb::wire::LoginReply reply;
  auto start = Clock::now();
  bool answered = e2e::LoginFrom(source, port, user, password, 60000, &reply);
  double ms = Ms(Clock::now() - start);
  *outcome = answered ? static_cast<int>(reply.outcome()) : -1;
  return ms;
}

std::vector<double> GoodLogins(const Site& site, int port, int count, int* failures) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    int outcome = 0;
    ms.push_back(TimedLogin(site, port, "127.0.0.1", "good", "good-pw", &outcome));
    if (outcome != qdb::wire::LoginReply::OK) ++*failures;
  }
  return ms;
}

// 64 connections guess passwords (of one name, or of a new name each time)
// while the good user logs in; from the good user's own address, or each
// from an address of its own.
void GuessersAgainstAGoodLogin(const Site& site, bool sprayNames, bool ownAddresses) {
  constexpr int kGuessers = 64, kLogins = 10;
  e2e::Qdbd server;
  if (!server.Start(site.dir.Path())) return;
  int failed = 0;
  double idle = Median(GoodLogins(site, server.Port(), kLogins, &failed));
  std::atomic<bool> stop{false};
  std::atomic<long> checked{0}, refused{0}, unanswered{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < kGuessers; ++g) {
    guessers.emplace_back([&, g] {
      for (long i = 0; !stop; ++i) {
        std::string user = sprayNames ? "user" + std::to_string(g) + "x" + std::to_string(i)
                                      : std::string("victim");
        qdb::wire::LoginReply reply;
        std::string from = ownAddresses ? "127.0.5." + std::to_string(g + 1) : "127.0.0.1";
        if (!e2e::LoginFrom(from, server.Port(), user, "guess" + std::to_string(i), 30000, &reply))
          ++unanswered;
        else if (reply.outcome() == qdb::wire::LoginReply::INVALID_USER)
          ++checked;
        else
          ++refused;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long checkedBefore = checked;
  auto start = Clock::now();
  double busy = Median(GoodLogins(site, server.Port(), kLogins, &failed));
  double seconds = Ms(Clock::now() - start) / 1000;
  long checkedDuring = checked - checkedBefore;
  stop = true;
  for (std::thread& t : guessers) t.join();
  std::printf(
      "logins, 64 connections guessing %s from %s:\n"
      "  good login median idle %.1f ms, while guessing %.1f ms, ratio %.2f (goal <= 2: %s); "
      "%d good logins failed\n"
      "  guesses checked %ld (%.1f a second while measured), refused unchecked %ld, "
      "unanswered %ld\n",
      sprayNames ? "a new name each time" : "one name's password",
      ownAddresses ? "64 addresses" : "the good user's address", idle, busy, busy / idle,
      busy <= 2 * idle && failed == 0 ? "met" : "MISSED", failed, checked.load(),
      static_cast<double>(checkedDuring) / seconds, refused.load(), unanswered.load());
  server.Stop();
}

void WrongLoginCosts(const Site& site) {
  e2e::Qdbd server;
  if (!server.Start(site.dir.Path())) return;
  // Each try from its own address and, for unknown names, its own name, so
  // that no try is slowed down by the ones before.
  std::vector<double> known, unknown;
  int outcome = 0;
  for (int i = 0; i < 9; ++i) {
    known.push_back(TimedLogin(site, server.Port(), "127.0.2." + std::to_string(i + 1), "known",
                               "wrong", &outcome));
    unknown.push_back(TimedLogin(site, server.Port(), "127.0.3." + std::to_string(i + 1),
                                 "nobody" + std::to_string(i), "wrong", &outcome));
  }
  double k = Median(known), u = Median(unknown);
  std::printf(
      "logins, a wrong password: known name %.1f ms, unknown name %.1f ms, ratio %.2f "
      "(goal: 0.8 to 1.25: %s)\n",
      k, u, u / k, u / k >= 0.8 && u / k <= 1.25 ? "met" : "MISSED");

  auto start = Clock::now();
  std::vector<double> each;
  for (int i = 0; i < 10; ++i)
    each.push_back(TimedLogin(site, server.Port(), "127.0.4.1", "serial", "wrong", &outcome));
  std::printf("logins, 10 wrong passwords in a row for one name: %.1f s in all;",
              Ms(Clock::now() - start) / 1000);
  for (double ms : each) std::printf(" %.0f", ms);
  std::printf(" ms (goal: 5 at full speed, then about 1000 ms each)\n");
  server.Stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  e2e::RaiseOpenFileLimit(4096);
  Site site;
  if (!MakeSite(&site)) return 1;
  if (what.empty() || what == "memory") {
    PartialFrames(site, false);
    PartialFrames(site, true);
  }
  if (what.empty() || what == "logins") {
    WrongLoginCosts(site);
    GuessersAgainstAGoodLogin(site, false, false);
    GuessersAgainstAGoodLogin(site, true, false);
    GuessersAgainstAGoodLogin(site, true, true);
  }
  return 0;
}
