// ProgramRunner: configured programs only, arguments, big input, time limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FaultInjection.h"
#include "tests/user/session/SessionTestSupport.h"
#include "user/session/ProgramRunner.h"

using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// Runs small shell scripts and system programs through ProgramRunner and compares the result flag,
// the captured output and the error text. A test describes its programs as EXEC.name.* items in a
// core_Config; RunWith then builds a fresh runner for one run and copies the outcome into a
// RunResult, so runs within a test share nothing but the config. The last two tests also count the
// process's open descriptors before and after, to show that neither a finished, a killed nor a
// failed run leaves one behind.
struct RunResult {
  bool ok;
  std::string output;
  std::string error;
};

// Both lengths are passed explicitly, so zero bytes in the input or output would not cut the text
// short. The error text is copied before the runner goes out of scope.
RunResult RunWith(core_Config& config, const char* name, const std::string& input) {
  ProgramRunner runner(prString(name), &config);
  prString in(input.data(), static_cast<unsigned>(input.size()));
  prString out;
  bool ok = runner.Run(in, out);
  return {ok, std::string(out, out.GetSize()),
          std::string(static_cast<const char*>(runner.ErrorText()))};
}

TEST(ProgramRunner, RunsConfiguredProgramsWithTheirArguments) {
  ScratchDir dir;
  // The script puts brackets round each argument and then copies its input, so the output shows
  // where one argument ends and the next begins.
  WriteFile(dir / "args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\ncat\n",
            true);
  core_Config config;
  config.StoreItem("EXEC.args.name", (dir / "args.sh").c_str());
  config.StoreItem("EXEC.args.argv1", "one two");
  // A shell would expand this value; the expected output holds it letter for letter.
  config.StoreItem("EXEC.args.argv2", "$(rm -rf /);");
  config.StoreItem("EXEC.gap.name", (dir / "args.sh").c_str());
  config.StoreItem("EXEC.gap.argv1", "first");
  // argv2 is left out on purpose, so argv3 must not be reached and only "[first]" is printed.
  config.StoreItem("EXEC.gap.argv3", "third");
  config.StoreItem("EXEC.orphan.argv1", "x");  // no name key
  config.StoreItem("EXEC.missing.name", (dir / "no-such-program").c_str());

  const struct {
    const char* label;
    const char* name;
    const char* input;
    bool ok;
    const char* output;
    // Compared as a prefix, so a row may leave out the end of a long message. An empty prefix
    // matches every text.
    const char* errorStart;
  } kCases[] = {
      {"arguments pass unsplit and unexpanded", "args", "in", true, "[one two][$(rm -rf /);]in",
       ""},
      {"numbering stops at the first gap", "gap", "", true, "[first]", ""},
      {"an empty input still runs the program", "gap", "", true, "[first]", ""},
      {"no name key: not allowed", "orphan", "x", false, "",
       "IPC Error: Not allowed to run orphan. See your Administrator for details"},
      {"unknown name: not allowed", "nothing", "x", false, "",
       "IPC Error: Not allowed to run nothing"},
      {"cannot start", "missing", "x", false, "", "IPC Error: cannot start program -- code 2"},
      {"empty short name runs nothing", "", "x", true, "", ""},
  };
  for (const auto& c : kCases) {
    RunResult r = RunWith(config, c.name, c.input);
    EXPECT_EQ(c.ok, r.ok) << c.label;
    EXPECT_EQ(c.output, r.output) << c.label;
    EXPECT_EQ(0u, r.error.find(c.errorStart)) << c.label << ": " << r.error;
  }
}

// cat writes while it is still being fed. A runner that sent all 3 MiB before reading would fill
// the output pipe, cat would stop reading, and both would wait for each other until the time
// limit.
TEST(ProgramRunner, InputLargerThanAPipeDoesNotDeadlock) {
  core_Config config;
  config.StoreItem("EXEC.cat.name", "/bin/cat");
  config.StoreItem("EXEC.cat.timeout", "60");
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  RunResult r = RunWith(config, "cat", big);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(big.size(), r.output.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes; the size check above
  // gives the numbers.
  EXPECT_TRUE(r.output == big);
}

// head exits after five bytes with most of the 1 MiB unsent, so later writes meet a pipe without a
// reader. That must not turn the run into a failure or lose the output.
TEST(ProgramRunner, ProgramThatStopsReadingKeepsItsAnswer) {
  ScratchDir dir;
  WriteFile(dir / "head.sh", "#!/bin/sh\nhead -c 5\n", true);
  core_Config config;
  config.StoreItem("EXEC.head.name", (dir / "head.sh").c_str());
  RunResult r = RunWith(config, "head", std::string(1 << 20, 'y'));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ("yyyyy", r.output);
}

TEST(ProgramRunner, TimeLimitKillsTheProgram) {
  ScratchDir dir;
  WriteFile(dir / "sleepy.sh", "#!/bin/sh\nexec sleep 30\n", true);
  // This one closes its output first, so the runner sees end of file at once while the program
  // lives on: the limit must also cover the wait for its exit. With exec, sleep takes the shell's
  // place and is itself the process to kill.
  WriteFile(dir / "closer.sh", "#!/bin/sh\nexec >&-\nexec sleep 30\n", true);
  core_Config config;
  for (const char* name : {"sleepy", "closer"}) {
    config.StoreItem((std::string("EXEC.") + name + ".name").c_str(),
                     (dir / (std::string(name) + ".sh")).c_str());
    config.StoreItem((std::string("EXEC.") + name + ".timeout").c_str(), "1");
  }
  for (const char* name : {"sleepy", "closer"}) {
    RunResult r = RunWith(config, name, "");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(0u, r.error.find("IPC Error: time limit of 1 seconds exceeded")) << r.error;
  }
}

// env prints its whole environment, so a single inherited variable would add a line and break the
// exact comparison.
TEST(ProgramRunner, ConfiguredEnvironmentReplacesTheSessions) {
  core_Config config;
  config.StoreItem("EXEC.env.name", "/usr/bin/env");
  config.StoreItem("EXEC.env.envp1", "ONLY=this");
  RunResult r = RunWith(config, "env", "");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ("ONLY=this\n", r.output);
}

}  // namespace

namespace {

// The iterator's own descriptor is counted too, but equally in each call, so comparing two counts
// still works.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Each run closes every pipe end it opened exactly once: a second close would
// hit EBADF, which the descriptor owner reports as a fault (and a debug build
// aborts on), and a missing one would leave descriptors behind.
TEST(ProgramRunner, EveryRunClosesWhatItOpenedExactlyOnce) {
  ScratchDir dir;
  WriteFile(dir / "echo.sh", "#!/bin/sh\ncat\n", true);
  core_Config config;
  config.StoreItem("EXEC.echo.name", (dir / "echo.sh").c_str());
  config.StoreItem("EXEC.slow.name", "/bin/sleep");
  config.StoreItem("EXEC.slow.argv1", "5");
  // Zero is a limit that runs out, not "no limit": the five-second sleep must fail, which takes
  // the kill path through the descriptor count.
  config.StoreItem("EXEC.slow.timeout", "0");
  int before = OpenDescriptors();
  EXPECT_EQ("abc", RunWith(config, "echo", "abc").output);
  EXPECT_EQ("", RunWith(config, "echo", "").output);
  EXPECT_FALSE(RunWith(config, "slow", "").ok);
  EXPECT_EQ(before, OpenDescriptors());
}

TEST(ProgramRunner, AFailedStartGivesItsErrorAndLeavesNothingOpen) {
  core_Config config;
  config.StoreItem("EXEC.true.name", "/bin/true");
  int before = OpenDescriptors();
  // Spawning fails with EAGAIN, which is 11 on Linux and so the code in the expected text. The
  // fault lasts until the end of the test.
  platform::ScopedFault noProcesses(platform::Fault{platform::FaultPoint::Spawn, 1, 1, EAGAIN, 0});
  RunResult r = RunWith(config, "true", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("IPC Error: cannot start program -- code 11", r.error);
  EXPECT_EQ(before, OpenDescriptors());
}

}  // namespace
