// ProgramRunner.h: runs one administrator-configured program for "QX.EXEC",
// feeding it a text on standard input and collecting its standard output.
//
// Only programs named in the configuration may run: for a short name N the
// keys "EXEC." N ".name" (path; empty means N may not run), ".timeout"
// (seconds, -1 none), ".argv1", ".argv2", ... and ".envp1", ... (read in order
// up to the first empty one). Request variables are never consulted.
// The program is started with an argument vector (no shell), before its input
// is written; input and output travel together through poll(), so an input
// larger than a pipe cannot deadlock. A program past its time limit is killed
// and reaped, and the run fails.
#ifndef USER_SESSION_PROGRAMRUNNER_H
#define USER_SESSION_PROGRAMRUNNER_H

#include <string>
#include <vector>

#include "coreapi/core_Config.h"
#include "platform/UniqueFd.h"
#include "prim/prString.h"

class ProgramRunner {
 public:
  static constexpr std::size_t kMaxArguments = 128;  // entry 0 is the path
  static constexpr std::size_t kMaxEnvironment = 256;

  // Copies `configuration` (the environment's loaded configuration file).
  ProgramRunner(const prString& shortName, core_Config* configuration);

  // False when "EXEC." N ".name" is empty. With `full`, also reads the time
  // limit, the arguments and the environment entries.
  bool Lookup(const prString& shortName, bool full);

  // Runs the program with `input` on its standard input; true with its whole
  // standard output in `output`. An empty short name runs nothing and gives
  // true. False with ErrorText() set when the name is not configured ("IPC
  // Error: Not allowed to run ..."), the program cannot be started ("IPC
  // Error: cannot start program -- code " and the errno), a pipe fails, or
  // the time limit passes. The program's exit status is not judged.
  bool Run(const prString& input, prString& output);

  const prString& ErrorText() const { return error_text_; }

  // What Lookup(..., true) read; for callers that show or log the call.
  const std::string& ProgramPath() const { return path_; }
  const std::vector<std::string>& Arguments() const { return argv_; }
  long TimeLimit() const { return timeout_; }

 private:
  std::string Key(const char* suffix) const;
  // Feeds `input` to the child and collects its output; takes both pipe ends
  // and closes them, and always reaps the child.
  bool Exchange(pid_t pid, platform::UniqueFd toChild, platform::UniqueFd fromChild,
                const prString& input, prString& output);

  core_Config config_;
  prString short_name_;
  std::string path_;
  long timeout_ = -1;
  std::vector<std::string> argv_;
  std::vector<std::string> envp_;
  prString error_text_;
};

#endif  // USER_SESSION_PROGRAMRUNNER_H
