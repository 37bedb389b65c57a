// Process.h: starting programs with an argument vector, and reaping them.
// No shell and no PATH search ever see the arguments: argv[0] is the path of
// the program, used as it stands. Every start passes the fault seam (Spawn).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ProgramStart {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // The child's environment; null: the caller's own.
  const std::vector<std::string>* environment = nullptr;
  std::string directory;  // where the child starts; empty: the caller's
  int stdin_fd = -1;      // -1: /dev/null
  int stdout_fd = -1;     // -1: inherited
  int stderr_fd = -1;     // -1: inherited
  bool new_session = false;
  // Signals set back to their default action in the child (a caller that
  // ignores SIGPIPE must not pass that on). The child's signal mask is empty.
  std::vector<int> default_signals;
};

// Starts the program: 0 with `*pid` set, or the error number (nothing runs
// then). The caller reaps the child.
int StartProgram(const ProgramStart& start, pid_t* pid);

// Starts the program detached: in a new session, as a child of init, with
// its standard streams on /dev/null. 0 once it is running (exec succeeded),
// or the error number. Nothing is left to reap.
int StartDetached(const ProgramStart& start);

enum class ChildState { Running, Ended, Unknown };
// Looks without waiting: Ended (and `*status` set) when it has ended and is
// now reaped; Unknown when `pid` is not a child of ours (already reaped).
ChildState ReapIfEnded(pid_t pid, int* status);

// Waits for the child to end: 0 with `*status` set, or the errno.
int WaitForChild(pid_t pid, int* status);

// Sends SIGKILL and reaps the child.
void KillAndReap(pid_t pid);

// The exit status 0 to 255, 128 + the signal number when a signal ended the
// child, or -1 for a status that is neither.
int ExitCode(int status);

// A program that stops reading from a pipe must give its writer EPIPE, not
// end the writing process: sets SIGPIPE to ignored for the whole process.
void IgnoreBrokenPipes();

}  // namespace platform
