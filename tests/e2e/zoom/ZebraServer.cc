// ZebraServer.cc: zebraidx, zebrasrv and yaz-client, each started with an
// argument vector; every wait is bounded.
#include "tests/e2e/zoom/ZebraServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace nimbal::e2e {

// Builds a Zebra index below a test directory, serves it on a loopback port and questions it with
// yaz-client. Start has to succeed before Client or Hits is called, because both depend on the
// port and directory it sets. Hits goes through Client and reads the count out of the printed
// answer. FreePort binds to port 0 so that the kernel picks the number, and gives -1 when that
// fails.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool ZebraServer::Start(const TempDir& dir) {
  dir_ = dir.File("zebra");
  dir.MakeDirectory("zebra");
  dir.MakeDirectory("zebra/reg");
  dir.MakeDirectory("zebra/shadow");
  dir.Write("zebra/zebra.cfg",
            "profilePath: /usr/share/idzebra-2.0/tab\n"
            "modulePath: /usr/lib/x86_64-linux-gnu/idzebra-2.0/modules:/usr/lib/idzebra-2.0/"
            "modules\n"
            "attset: bib1.att\nattset: explain.att\n"
            "recordType: grs.marcxml.marc21\n"
            "register: reg:100M\nshadow: shadow:100M\nencoding: utf-8\n");
  RunResult unzip = Run(
      {.argv = {"/bin/gzip", "-dc", "/usr/share/doc/idzebra-2.0/examples/marc21/sample-marc.gz"},
       .cwd = dir_});
  if (unzip.status != 0) {
    problem_ = "gzip: " + unzip.output;
    return false;
  }
  dir.Write("zebra/sample.mrc", unzip.output);
  // The register has a shadow area, so the update stays invisible to searches until the commit
  // that follows it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/usr/bin/zebraidx", "-c", "zebra.cfg", "update", "sample.mrc"},
        std::vector<std::string>{"/usr/bin/zebraidx", "-c", "zebra.cfg", "commit"}}) {
    RunResult r = Run({.argv = args, .cwd = dir_});
    if (r.status != 0) {
      problem_ = "zebraidx: " + r.output;
      return false;
    }
  }
  // FreePort has already let go of its number, so another process may take it first; a new port is
  // drawn for each attempt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    std::string listen = "tcp:127.0.0.1:" + std::to_string(port_);
    if (!server_.Start({.argv = {"/usr/bin/zebrasrv", "-c", "zebra.cfg", listen},
                        .cwd = dir_,
                        .output = dir_ + "/zebrasrv.log"}))
      continue;
    if (WaitForPort(port_, 10000)) return true;
    server_.Stop();
  }
  problem_ = "zebrasrv did not start: " + ReadFile(dir_ + "/zebrasrv.log");
  return false;
}

std::string ZebraServer::Client(const std::string& commands) const {
  std::string script = dir_ + "/client.txt";
  // The closing quit ends the client, which would otherwise not finish by itself.
  WriteFile(script, "open tcp:127.0.0.1:" + std::to_string(port_) + "\n" + commands + "\nquit\n");
  RunResult r = Run({.argv = {"/usr/bin/yaz-client", "-f", script}, .cwd = dir_}, 30000);
  return r.output;
}

long ZebraServer::Hits(const std::string& pqf) const {
  std::string out = Client("find " + pqf);
  std::size_t at = out.find("Number of hits: ");
  if (at == std::string::npos) return -1;
  // The label is 16 characters long: in "Number of hits: 42, setno 1" the conversion starts at 42
  // and stops at the comma.
  return std::strtol(out.c_str() + at + 16, nullptr, 10);
}

}  // namespace nimbal::e2e
