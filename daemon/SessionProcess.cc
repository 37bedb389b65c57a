// SessionProcess.cc: posix_spawn with an argument vector; no shell sees the
// argument.
#include "daemon/SessionProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nimbald {
namespace {

std::vector<pid_t>& Forgotten() {
  static std::vector<pid_t> pids;
  return pids;
}

}  // namespace

int SessionProcess::Start(const std::string& program, const std::string& argument, const std::string& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGUSR1}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error;
  pid_ = pid;
  exited_ = false;
  return 0;
}

bool SessionProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  exited_ = true;  // reaped now, or no longer our child
  return false;
}

void SessionProcess::Forget() {
  if (pid_ > 0 && !exited_) Forgotten().push_back(pid_);
  pid_ = -1;
  exited_ = false;
}

void SessionProcess::ReapForgotten() {
  std::vector<pid_t>& pids = Forgotten();
  for (std::size_t i = 0; i < pids.size();) {
    int status = 0;
    if (::waitpid(pids[i], &status, WNOHANG) != 0) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace nimbald
