// bench_reconnect: the server CPU time a login costs qdbd, the first one of a
// user (the memory-hard password check) and a reconnect after it (the
// resumption token), measured from qdbd's own CPU time in /proc.
//
// Goal: a reconnect or fail-over costs the server at most 1 ms of CPU; the
// first login keeps its costly check.
// Usage: bench_reconnect [RECONNECTS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qdb/protocol/ServerLink.h"
#include "tests/e2e/server/ServerFixture.h"

namespace {

// User plus system CPU seconds of process `pid`.
double CpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* p = text.c_str() + close + 2;
  // Fields after the name: state is the 3rd of the line; utime the 14th.
  for (int field = 3; field < 14; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return 0;
    ++p;
  }
  char* end = nullptr;
  double user = std::strtod(p, &end);
  double system = std::strtod(end, nullptr);
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  int reconnects = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (reconnects <= 0) reconnects = 2000;
  constexpr int kFirstLogins = 20;
  nimbal::e2e::TempDir dir;
  std::string out;
  if (!nimbal::e2e::MakeOperaDatabase(dir.Path(), &out)) {
    std::fprintf(stderr, "cannot build the database: %s\n", out.c_str());
    return 1;
  }
  nimbal::e2e::Admin({"user", "add", dir.Path(), "bench"}, "bench-pw");
  nimbal::e2e::Qdbd server;
  if (!server.Start(dir.Path())) {
    std::fprintf(stderr, "cannot start qdbd\n");
    return 1;
  }
  qdb::wire::LoginReply reply;

  // First logins: a new link each, with no token.
  double before = CpuSeconds(server.Pid());
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kFirstLogins; ++i) {
    qdb::remote::ServerLink link(server.Address(), 10000);
    if (link.Login("bench", "bench-pw", "", "bench", &reply) != qdb::remote::LinkError::kNone ||
        reply.outcome() != qdb::wire::LoginReply::OK) {
      std::fprintf(stderr, "a login failed\n");
      return 1;
    }
  }
  double firstCpu = (CpuSeconds(server.Pid()) - before) / kFirstLogins;
  double firstWall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
      kFirstLogins;

  // Reconnects: the connection drops, the next request connects and logs in
  // again with the token.
  qdb::remote::ServerLink link(server.Address(), 10000);
  link.Login("bench", "bench-pw", "", "bench", &reply);
  qdb::wire::Envelope request, answer;
  before = CpuSeconds(server.Pid());
  started = std::chrono::steady_clock::now();
  for (int i = 0; i < reconnects; ++i) {
    link.Drop();
    request.Clear();
    request.mutable_server_info();
    if (link.Exchange(request, &answer) != qdb::remote::LinkError::kNone) {
      std::fprintf(stderr, "a reconnect failed: %s\n", link.error_text().c_str());
      return 1;
    }
  }
  double againCpu = (CpuSeconds(server.Pid()) - before) / reconnects;
  double againWall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
      reconnects;

  std::printf("qdbd server CPU per login (%d first logins, %d reconnects)\n", kFirstLogins,
              reconnects);
  std::printf("  first login (password check)   %8.3f ms CPU, %8.3f ms wall\n", firstCpu * 1e3,
              firstWall * 1e3);
  std::printf(
      "  reconnect (resumption token)   %8.3f ms CPU, %8.3f ms wall"
      "   (goal <= 1 ms CPU: %s, %.2f of the goal)\n",
      againCpu * 1e3, againWall * 1e3, againCpu <= 1e-3 ? "met" : "NOT met", againCpu / 1e-3);
  std::printf("  100 users reconnecting at once: %.2f CPU-seconds (first logins: %.2f)\n",
              100 * againCpu, 100 * firstCpu);
  return 0;
}
