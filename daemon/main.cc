// main.cc: nimbald's entry point.
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "daemon/DaemonService.h"
#include "daemon/WebServer.h"

namespace {

constexpr const char* kUsage =
    "usage: nimbald [-console | -i | -u | -start | -stop | -pause | -continue | -q | -v]\n"
    "The Nimbal front end: an HTTP/1.0 server that serves the static documents and starts\n"
    "one nimbal_user session process per browser user. It works in its own directory, or\n"
    "in the one named by NIMBAL_HOME (nimbald.cfg, mediatypes.cfg, the logs).\n"
    "\n"
    "  (none)              run as the service that -start starts\n"
    "  -console            run in the foreground; Ctrl-C or SIGTERM stops it (systemd runs this)\n"
    "  -i, -u              install or remove the service (and a systemd unit beside it)\n"
    "  -start, -s          start the service and wait until it runs\n"
    "  -stop, -o           stop it\n"
    "  -pause, -p          pause it (it keeps serving)\n"
    "  -continue, -c       continue it\n"
    "  -q                  the service's state\n"
    "  -v                  the version, and whether the service is installed\n"
    "  -h, --help          this text\n"
    "Only the first argument counts, in any case. Exit status: 0 done (or nothing to do),\n"
    "255 the action failed or the argument is unknown.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcasecmp(argv[1], "--help") == 0 || strcasecmp(argv[1], "-h") == 0 ||
                    strcasecmp(argv[1], "-help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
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
