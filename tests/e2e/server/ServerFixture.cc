// ServerFixture.cc: databases, accounts and qdbd processes for the tests.
#include "tests/e2e/server/ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "qdb/protocol/Socket.h"

namespace nimbal::e2e {

// Builds the sample database, runs administration commands, starts servers and speaks the raw
// login protocol for the end-to-end tests. The database and the accounts must be in a directory
// before a server is started on it. A started server reports its port through a file, and that
// port is what the two connection helpers take. LoginFrom is built on ConnectFrom and closes its
// socket before it returns, so it leaves no session open.
bool MakeOperaDatabase(const std::string& dir, std::string* output) {
  std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
  std::string def = dir + "/opera.def";
  {
    std::ofstream out(def);
    for (const char* part : {"loc-opera.def", "loc-fields.inc"}) {
      std::ifstream in(site + part);
      out << in.rdbuf();
    }
  }
  std::string db = dir + "/opera.qdb";
  RunResult r = Run({.argv = {BinDir() + "/nimbal-db", "create", db, def}});
  if (r.status != 0) {
    *output = r.output;
    return false;
  }
  r = Run({.argv = {BinDir() + "/nimbal-db", "load", db,
                    "/usr/share/doc/idzebra-2.0/examples/marcxml/collection-opera-43.xml.gz",
                    "--map", site + "loc-marc.fieldmap"}});
  *output = r.output;
  ::unlink(def.c_str());
  return r.status == 0;
}

RunResult Admin(const std::vector<std::string>& args, const std::string& password) {
  std::vector<std::string> argv = {BinDir() + "/qdbd"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Declared outside the if so that the password file still exists while Run waits for the
  // command; it goes away on return.
  TempDir secret;
  if (!password.empty()) {
    secret.Write("pw", password + "\n", 0600);
    argv.push_back("--password-file");
    argv.push_back(secret.File("pw"));
  }
  return Run({.argv = argv});
}

bool Qdbd::Start(const std::string& dir, const std::vector<std::string>& extra) {
  // The process id and the object's address keep two servers on one directory from reading each
  // other's port file.
  std::string portFile = dir + "/port." + std::to_string(::getpid()) + "." +
                         std::to_string(reinterpret_cast<long>(this));
  ::unlink(portFile.c_str());
  std::vector<std::string> argv = {BinDir() + "/qdbd", "serve", dir, "--port-file", portFile};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!process_.Start({.argv = argv, .output = dir + "/qdbd.out"})) return false;
  std::string text;
  // Ends as soon as the port is written or the process has exited, so a server that fails at once
  // does not cost the full 15 seconds.
  WaitFor(
      [&] {
        text = ReadFile(portFile);
        return !text.empty() || !process_.Running();
      },
      15000);
  ::unlink(portFile.c_str());
  if (text.empty()) return false;
  port_ = std::stoi(text);
  return WaitForPort(port_, 10000);
}

int ConnectFrom(const std::string& source, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port stays 0, so the kernel picks the source port and only the address is fixed.
  sockaddr_in own{};
  own.sin_family = AF_INET;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::inet_pton(AF_INET, source.c_str(), &own.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool LoginFrom(const std::string& source, int port, const std::string& user,
               const std::string& password, int timeoutMs, qdb::wire::LoginReply* reply) {
  int fd = ConnectFrom(source, port);
  if (fd < 0) return false;
  qdb::wire::Envelope request, answer;
  request.set_sequence(1);
  request.mutable_login()->set_user(user);
  request.mutable_login()->set_password(password);
  qdb::wire::FrameDecoder decoder;
  // The steps stop at the first failure, and *reply is written only when a login reply arrived; a
  // refused login still returns true.
  bool ok =
      qdb::wire::SendEnvelope(fd, request, timeoutMs) == qdb::wire::IoResult::kOk &&
      qdb::wire::ReceiveEnvelope(fd, decoder, &answer, timeoutMs) == qdb::wire::IoResult::kOk &&
      answer.has_login_reply();
  ::close(fd);
  if (ok) *reply = answer.login_reply();
  return ok;
}

}  // namespace nimbal::e2e
