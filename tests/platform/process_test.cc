// Starting programs with an argument vector, reaping, and detached starts.
#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/FaultInjection.h"
#include "platform/Io.h"

namespace {

// Starts real programs through the platform layer and checks their arguments, environment, exit
// codes, reaping and start failures. Program wraps an argument vector for the start calls, and
// RunForOutput joins a child's standard output to a pipe, reads it to the end and then collects
// the exit code. Where a result arrives later, the tests poll every 10 ms for at most 500 rounds.
platform::ProgramStart Program(std::vector<std::string> argv) {
  platform::ProgramStart start;
  start.argv = std::move(argv);
  return start;
}

std::string RunForOutput(platform::ProgramStart start, int* exitCode) {
  int fds[2];
  EXPECT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  platform::UniqueFd read(fds[0]), write(fds[1]);
  start.stdout_fd = write.get();
  pid_t pid = -1;
  EXPECT_EQ(0, platform::StartProgram(start, &pid));
  // The parent's copy of the write end has to go before the read, or the pipe would never reach
  // its end.
  write.reset();
  std::string out;
  // Reading comes before waiting: a child that fills the pipe blocks until someone drains it and
  // would never exit.
  platform::ReadToEnd(read.get(), out, 1 << 20);
  int status = 0;
  EXPECT_EQ(0, platform::WaitForChild(pid, &status));
  *exitCode = platform::ExitCode(status);
  return out;
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithNoShell) {
  int code = -1;
  std::string out = RunForOutput(Program({"/bin/echo", "$(id)", "a;b", "`x`"}), &code);
  EXPECT_EQ("$(id) a;b `x`\n", out);
  EXPECT_EQ(0, code);
}

TEST(Process, EnvironmentAndDirectoryAreTheOnesGiven) {
  std::vector<std::string> env = {"ONLY=this"};
  int code = -1;
  // The script uses only shell built-ins, so it needs no PATH from the one-entry environment.
  platform::ProgramStart start = Program({"/bin/sh", "-c", "pwd; echo $ONLY; exit 3"});
  start.environment = &env;
  start.directory = "/";
  std::string out = RunForOutput(start, &code);
  EXPECT_EQ("/\nthis\n", out);
  EXPECT_EQ(3, code);
}

TEST(Process, AMissingProgramOrAnInjectedFailureStartsNothing) {
  pid_t pid = -1;
  EXPECT_EQ(ENOENT, platform::StartProgram(Program({"/no/such/program"}), &pid));
  EXPECT_EQ(EINVAL, platform::StartProgram(Program({}), &pid));
  // Armed after the two real failures, so the /bin/true start is the first call it counts.
  platform::ScopedFault fail(platform::Fault{platform::FaultPoint::Spawn, 1, 1, EAGAIN, 0});
  EXPECT_EQ(EAGAIN, platform::StartProgram(Program({"/bin/true"}), &pid));
}

TEST(Process, ReapingSeesRunningThenEndedThenUnknown) {
  pid_t pid = -1;
  ASSERT_EQ(0, platform::StartProgram(Program({"/bin/sleep", "5"}), &pid));
  int status = 0;
  EXPECT_EQ(platform::ChildState::Running, platform::ReapIfEnded(pid, &status));
  ::kill(pid, SIGTERM);
  platform::ChildState state = platform::ChildState::Running;
  for (int i = 0; i < 500 && state == platform::ChildState::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = platform::ReapIfEnded(pid, &status);
  }
  EXPECT_EQ(platform::ChildState::Ended, state);
  // A child ended by a signal has no exit status of its own; SIGTERM is 15, so this gives 143.
  EXPECT_EQ(128 + SIGTERM, platform::ExitCode(status));
  // The child was collected in the loop, so its pid no longer names a child of this process.
  EXPECT_EQ(platform::ChildState::Unknown, platform::ReapIfEnded(pid, &status));
}

TEST(Process, DetachedStartReportsExecFailuresAndLeavesNothingToReap) {
  EXPECT_EQ(ENOENT, platform::StartDetached(Program({"/no/such/program"})));
  char dir[] = "/tmp/platform_detached_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  std::string mark = std::string(dir) + "/ran";
  // The shell writes down its parent's pid, which the last check compares with this process.
  EXPECT_EQ(0, platform::StartDetached(Program({"/bin/sh", "-c", "echo $PPID > " + mark})));
  std::string text;
  // Waits for text and not just for the file, since the shell creates the file before echo fills
  // it.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::UniqueFd f = platform::OpenFile(mark.c_str(), O_RDONLY);
    if (f) platform::ReadToEnd(f.get(), text, 100);
  }
  EXPECT_FALSE(text.empty());
  EXPECT_NE(std::to_string(::getpid()) + "\n", text);  // not our child
  ::unlink(mark.c_str());
  ::rmdir(dir);
}

}  // namespace
