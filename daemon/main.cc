// main.cc: nimbald's entry point.
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "daemon/DaemonService.h"
#include "daemon/WebServer.h"

int main(int argc, char** argv) {
  bool serves = argc < 2 || strcasecmp(argv[1], "-console") == 0;
  // Signals are blocked before any thread starts, so that only the main
  // loop's wait takes them.
  if (serves) {
    nimbald::WebServer::InstallSignalHandlers();
    // Every browser holds a descriptor while it is served: allow as many as
    // the system lets this process have.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  // The service's files live in the program directory, for every command.
  std::string directory = nimbald::CNTService::ProgramDirectory();
  // Programs started from here (the service itself, for -start) find it too.
  if (std::getenv("NIMBAL_HOME") != nullptr) ::setenv("NIMBAL_HOME", directory.c_str(), 1);
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
    std::perror(directory.c_str());
  }
  nimbald::DaemonService service;
  int code = service.ParseStandardArgs(argc, argv);
  std::fflush(stdout);
  return code & 0xFF;
}
