// www_Spawn.h: starting a program of the session process and waiting for it.
// Programs start with an argument vector through posix_spawn: no shell, no
// PATH search. Standard input is /dev/null; output and error are inherited.
#ifndef USER_SESSION_WWW_SPAWN_H
#define USER_SESSION_WWW_SPAWN_H

#include <spawn.h>

#include <string>
#include <vector>

namespace www_spawn {

// Runs argv[0] with `argv` and waits. The exit status (0 to 255), 128 + the
// signal number when a signal ended it, or -1 when it could not be started
// (`*startError` gets the error number then, when given).
int RunAndWait(const std::vector<std::string>& argv, int* startError = nullptr);

// Spawn attributes for every program of the session: SIGPIPE back to its
// default (the session ignores it) and no signal blocked.
class SpawnAttributes {
 public:
  SpawnAttributes();
  ~SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// A program that stops reading its input must give the writer EPIPE, not end
// the session process.
void IgnoreBrokenPipes();

// argv as the NULL-terminated array posix_spawn takes; points into `args`.
std::vector<char*> ArgvOf(const std::vector<std::string>& args);

}  // namespace www_spawn

#endif  // USER_SESSION_WWW_SPAWN_H
