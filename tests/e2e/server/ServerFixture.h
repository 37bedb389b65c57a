// ServerFixture.h: a database directory with the opera sample database and
// accounts, and qdbd processes serving it on loopback.
#ifndef TESTS_E2E_SERVER_SERVERFIXTURE_H
#define TESTS_E2E_SERVER_SERVERFIXTURE_H

#include <string>
#include <vector>

#include "qdb/protocol/qdb.pb.h"
#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {

// Builds DIR/opera.qdb once per directory; false (with the tool's output in
// *output) when that fails.
bool MakeOperaDatabase(const std::string& dir, std::string* output);

// Runs "qdbd ARGS..." for an administration command; the password, when
// given, goes through a file of mode 0600 that is removed afterwards.
RunResult Admin(const std::vector<std::string>& args, const std::string& password = "");

// A qdbd serving `dir` on a kernel-chosen port.
class Qdbd {
 public:
  ~Qdbd() { Stop(); }
  bool Start(const std::string& dir, const std::vector<std::string>& extra = {});
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  void Kill() {
    process_.Signal(9);
    process_.Wait(10000);
  }
  int Stop() { return process_.Stop(); }
  bool Running() { return process_.Running(); }
  pid_t Pid() const { return process_.Pid(); }

 private:
  Process process_;
  int port_ = 0;
};

// A TCP connection to 127.0.0.1:port whose own end is bound to `source`
// (any address of 127.0.0.0/8, so that a test can speak from several
// addresses), or -1.
int ConnectFrom(const std::string& source, int port);

// One login on a fresh connection from `source`. False when no answer came
// within timeoutMs (or the connection failed or was closed); *reply holds
// the answer otherwise.
bool LoginFrom(const std::string& source, int port, const std::string& user,
               const std::string& password, int timeoutMs, qdb::wire::LoginReply* reply);

}  // namespace nimbal::e2e

#endif
