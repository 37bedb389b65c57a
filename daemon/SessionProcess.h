// SessionProcess.h: starting a session program and telling whether it still
// runs. The daemon never ends a session process; it only forgets it, and reaps
// it once it has exited so that no zombie stays behind.
#ifndef DAEMON_SESSIONPROCESS_H
#define DAEMON_SESSIONPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbald {

class SessionProcess {
 public:
  // Starts `program` with the single argument `argument`, in `directory`, as
  // the leader of a new session, with standard input on /dev/null and no other
  // descriptor than the standard ones. 0 on success, else the error number.
  int Start(const std::string& program, const std::string& argument, const std::string& directory);

  // True while the process has not exited (a process never started is not
  // running). Reaps it when it has.
  bool Running();
  pid_t Pid() const { return pid_; }

  // Gives up the process: it is reaped later by ReapForgotten.
  void Forget();
  // Reaps every forgotten process that has exited.
  static void ReapForgotten();

  // For a SIGCHLD handler: counts a change of state of some child.
  // Async-signal-safe.
  static void NoteChildSignal();
  // Tells that a SIGCHLD handler calls NoteChildSignal. From then on Running()
  // asks the system only after a child has changed state since it last saw
  // this process running: a request then costs no wait call.
  static void SetChildSignalsNoted();

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  bool seen_running_ = false;  // seen running when the count was seen_count_
  unsigned long seen_count_ = 0;
};

}  // namespace nimbald

#endif
