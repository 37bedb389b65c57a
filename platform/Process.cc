// Process.cc: posix_spawn for ordinary starts, a double fork for detached ones.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FaultInjection.h"
#include "platform/UniqueFd.h"

// Runs programs from an argument vector and collects how they ended. An ordinary start gathers
// descriptors, signals and directory in a SpawnSetup for posix_spawn and leaves the caller a pid
// to reap with ReapIfEnded, WaitForChild or KillAndReap; ExitCode decodes the status that the
// first two fill in. A detached start forks twice, reaps the middle process itself and learns over
// a pipe whether exec failed. Both starts refuse an empty program path and pass the fault seam
// before they create anything.
extern char** environ;

namespace platform {
namespace {

// The result points into the strings of `texts`, which must stay alive and unchanged while it is
// used. The null entry at the end is how exec finds the end of the list.
std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Holds the two posix_spawn objects from init to destroy. Copying is deleted because a second
// owner would destroy the same objects again.
class SpawnSetup {
 public:
  explicit SpawnSetup(const ProgramStart& start) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    if (!start.directory.empty()) {
      // The child changes directory before exec, so a relative argv[0] is looked up from here, not
      // from the caller's directory.
      posix_spawn_file_actions_addchdir_np(&actions_, start.directory.c_str());
    }
    if (start.stdin_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions_, start.stdin_fd, 0);
    else
      posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (start.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions_, start.stdout_fd, 1);
    // The actions run in the order they were added: with stderr_fd 1, stderr follows the stdout
    // that was just set.
    if (start.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions_, start.stderr_fd, 2);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal stays blocked across exec, so without this the program would inherit the
    // mask of the calling thread.
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : start.default_signals) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (start.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

int StartProgram(const ProgramStart& start, pid_t* pid) {
  if (start.argv.empty() || start.argv[0].empty()) return EINVAL;
  int error = 0;
  std::size_t unused = 0;
  if (TakeFault(FaultPoint::Spawn, &error, &unused)) return error;
  SpawnSetup setup(start);
  std::vector<char*> argv = PointersTo(start.argv);
  std::vector<char*> env;
  char** envp = environ;
  if (start.environment) {
    env = PointersTo(*start.environment);
    envp = env.data();
  }
  return posix_spawn(pid, start.argv[0].c_str(), setup.actions(), setup.attributes(), argv.data(),
                     envp);
}

int StartDetached(const ProgramStart& start) {
  if (start.argv.empty() || start.argv[0].empty()) return EINVAL;
  int error = 0;
  std::size_t unused = 0;
  if (TakeFault(FaultPoint::Spawn, &error, &unused)) return error;
  // Everything the children need is built before the fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<char*> argv = PointersTo(start.argv);
  std::vector<char*> env;
  char** envp = environ;
  if (start.environment) {
    env = PointersTo(*start.environment);
    envp = env.data();
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  UniqueFd reader(report[0]), writer(report[1]);
  pid_t middle = ::fork();
  if (middle < 0) return errno;
  if (middle == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int s : start.default_signals) ::sigaction(s, &standard, nullptr);
    if (!start.directory.empty() && ::chdir(start.directory.c_str()) != 0) {
      int e = errno;
      ssize_t ignored = ::write(writer.get(), &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    }
    ::execve(start.argv[0].c_str(), argv.data(), envp);
    int e = errno;
    ssize_t ignored = ::write(writer.get(), &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  // The parent must drop its own write end first: while that is open, the read below would never
  // see the end of the pipe.
  writer.reset();
  int status = 0;
  WaitForChild(middle, &status);
  // The pipe closes on exec (O_CLOEXEC): no bytes means the program runs.
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(reader.get(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  // A failed chdir or exec sends its errno as one whole int, so a missing program gives ENOENT
  // here; end of file reads 0 bytes and gives 0.
  return n == static_cast<ssize_t>(sizeof childError) ? childError : 0;
}

ChildState ReapIfEnded(pid_t pid, int* status) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == 0) return ChildState::Running;
    if (r == pid) return ChildState::Ended;
    // An interrupted call is repeated; any other error, such as ECHILD for a pid already reaped,
    // leaves `*status` without a meaning.
    if (errno != EINTR) return ChildState::Unknown;
  }
}

int WaitForChild(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) > 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void KillAndReap(pid_t pid) {
  // kill(2) takes 0 as the caller's own process group and -1 as every process it may signal, so
  // neither may reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  WaitForChild(pid, &status);
}

// Death by SIGKILL (9) gives 128 + 9 = 137. A program that itself exits with 137 gives the same
// number, so the result alone cannot tell the two apart.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void IgnoreBrokenPipes() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace platform
