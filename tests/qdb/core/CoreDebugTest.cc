// CoreDebug: read from NIMBAL_DEBUG when the library loads.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "coreapi/core_Debug.h"

// Starts the probe program afresh for every case, because a value read at load can't be changed
// later in the same process. Probe hands the child its setting, collects its standard output
// through a pipe, and the test compares that text with the number expected.
extern char** environ;

namespace {

// Runs the probe program (prints CoreDebug) with NIMBAL_DEBUG set to value
// (null: unset) and returns what it printed.
std::string Probe(const char* value) {
  std::string probe = std::string(NIMBAL_BINARY_DIR) + "/bin/coreapi_debug_probe";
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string setting = std::string("NIMBAL_DEBUG=") + (value ? value : "");
  char* env[] = {const_cast<char*>(setting.c_str()), nullptr};
  char* noEnv[] = {nullptr};
  char* argv[] = {const_cast<char*>(probe.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, value ? env : noEnv);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read loop below would wait forever for end of
  // file.
  close(out[1]);
  std::string text;
  char buf[64];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  // A failed spawn leaves no child to wait for, and the loop has already met end of file.
  if (rc != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST(CoreDebug, ReadFromTheEnvironmentAtLoad) {
  // Leading digits count, so 7x gives 7; a negative number or text without digits gives 0.
  const struct {
    const char* value;
    const char* want;
  } kCases[] = {
      {"12", "12"}, {"0", "0"}, {"abc", "0"}, {"-4", "0"}, {"", "0"}, {nullptr, "0"}, {"7x", "7"},
  };
  for (const auto& k : kCases) EXPECT_EQ(Probe(k.value), k.want) << (k.value ? k.value : "(unset)");
}

}  // namespace
