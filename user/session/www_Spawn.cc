// www_Spawn.cc: one program run to its end.
#include "user/session/www_Spawn.h"

#include <signal.h>

#include <cerrno>

#include "platform/Process.h"

namespace www_spawn {

int RunAndWait(const std::vector<std::string>& argv, int* startError) {
  platform::ProgramStart start;
  start.argv = argv;
  // The session ignores SIGPIPE; its programs get the usual action back.
  start.default_signals = {SIGPIPE};
  pid_t pid = -1;
  int rc = platform::StartProgram(start, &pid);
  if (rc != 0) {
    if (startError) *startError = rc;
    return -1;
  }
  int status = 0;
  if (platform::WaitForChild(pid, &status) != 0) return -1;
  return platform::ExitCode(status);
}

}  // namespace www_spawn
