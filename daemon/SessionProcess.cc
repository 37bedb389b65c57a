// SessionProcess.cc: posix_spawn with an argument vector; no shell sees the
// argument.
#include "daemon/SessionProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>

extern char** environ;

namespace nimbald {
namespace {

std::vector<pid_t>& Forgotten() {
  static std::vector<pid_t> pids;
  return pids;
}

std::atomic<unsigned long> g_child_signals{0};
std::atomic<bool> g_child_signals_noted{false};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "counted inside a signal handler");

}  // namespace

int SessionProcess::Start(const std::string& program, const std::string& argument,
                          const std::string& directory) {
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
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error;
  pid_ = pid;
  exited_ = false;
  seen_running_ = false;
  return 0;
}

void SessionProcess::NoteChildSignal() { g_child_signals.fetch_add(1, std::memory_order_relaxed); }

void SessionProcess::SetChildSignalsNoted() { g_child_signals_noted.store(true); }

bool SessionProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  // The count is read before the wait: a child that ends after the wait
  // raises it, so the next call asks again.
  unsigned long count = g_child_signals.load(std::memory_order_acquire);
  if (seen_running_ && count == seen_count_ &&
      g_child_signals_noted.load(std::memory_order_relaxed)) {
    return true;
  }
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) {
    seen_running_ = true;
    seen_count_ = count;
    return true;
  }
  exited_ = true;  // reaped now, or no longer our child
  seen_running_ = false;
  return false;
}

void SessionProcess::Forget() {
  if (pid_ > 0 && !exited_) Forgotten().push_back(pid_);
  pid_ = -1;
  exited_ = false;
  seen_running_ = false;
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
