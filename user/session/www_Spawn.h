// www_Spawn.h: running a program of the session process and waiting for it.
// Programs start with an argument vector (no shell, no PATH search), with
// standard input on /dev/null and output and error inherited.
#ifndef USER_SESSION_WWW_SPAWN_H
#define USER_SESSION_WWW_SPAWN_H

#include <string>
#include <vector>

namespace www_spawn {

// Runs argv[0] with `argv` and waits. The exit status (0 to 255), 128 + the
// signal number when a signal ended it, or -1 when it could not be started
// (`*startError` gets the error number then, when given).
int RunAndWait(const std::vector<std::string>& argv, int* startError = nullptr);

}  // namespace www_spawn

#endif  // USER_SESSION_WWW_SPAWN_H
