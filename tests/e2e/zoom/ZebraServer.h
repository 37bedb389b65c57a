// ZebraServer.h: a real Zebra (Debian's idzebra-2.0) on a loopback port over
// the Library of Congress MARC sample, for the tests of the target backend.
#pragma once

#include <string>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {

class ZebraServer {
 public:
  // Indexes the sample into `dir` and starts zebrasrv; false on failure
  // (`problem` says why).
  bool Start(const TempDir& dir);
  void Stop() { server_.Stop(); }
  int Port() const { return port_; }
  const std::string& Problem() const { return problem_; }

  // The hit count yaz-client reports for a PQF query, -1 when it reports none.
  long Hits(const std::string& pqf) const;
  // yaz-client's whole answer to a list of commands after "open".
  std::string Client(const std::string& commands) const;

 private:
  Process server_;
  int port_ = 0;
  std::string dir_;
  std::string problem_;
};

// A port nothing listens on now (bound and released at once).
int FreePort();

}  // namespace nimbal::e2e
