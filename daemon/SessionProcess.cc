// SessionProcess.cc: posix_spawn with an argument vector; no shell sees the
// argument.
#include "daemon/SessionProcess.h"

#include <signal.h>

#include <atomic>

#include "platform/Process.h"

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
  platform::ProgramStart start;
  start.argv = {program, argument};
  start.directory = directory;
  start.new_session = true;
  start.default_signals = {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGUSR1};
  pid_t pid = -1;
  int error = platform::StartProgram(start, &pid);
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
  if (platform::ReapIfEnded(pid_, &status) == platform::ChildState::Running) {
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
    if (platform::ReapIfEnded(pids[i], &status) != platform::ChildState::Running) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace nimbald
