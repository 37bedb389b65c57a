// ProgramRunner.cc: one run of a configured external program.
// Invariants:
//  (1) every descriptor opened by Run is closed before Run returns.
//  (2) a started child is always reaped, killed first when the time limit
//      has passed.
#include "user/session/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "coreapi/core_Debug.h"
#include "platform/Io.h"
#include "platform/Process.h"

namespace {

// A program's answer goes into a page; more than this is refused so that a
// runaway program cannot exhaust the session's memory.
constexpr size_t kMaxOutput = 16u << 20;

// Joins the parts without adding blanks, so callers put the spacing into their texts: a start
// failure with code 2 gives "IPC Error: cannot start program -- code 2".
prString WithCode(const char* head, const char* reason, const char* codeSep, int code) {
  prString text(head);
  text += reason;
  text += codeSep;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%d", code);
  text += digits;
  return text;
}

// EMFILE is this process's own descriptor limit, ENFILE the system-wide one; other codes get the C
// library's text.
const char* PipeReason(int err) {
  if (err == EMFILE) return "no more file handles available";
  if (err == ENFILE) return "system file table overflow";
  return std::strerror(err);
}

}  // namespace

ProgramRunner::ProgramRunner(const prString& shortName, core_Config* configuration)
    : short_name_(shortName) {
  if (configuration) config_ = *configuration;
}

// For the short name "sort" and ".name" this gives "EXEC.sort.name". Lookup() appends the number
// itself for the argument and environment keys, as in "EXEC.sort.argv1".
std::string ProgramRunner::Key(const char* suffix) const {
  std::string key = "EXEC.";
  key += static_cast<const char*>(short_name_);
  key += suffix;
  return key;
}

// Replaces the stored short name and clears the results of an earlier lookup before it can fail,
// so a refused name does not leave another program's arguments behind.
bool ProgramRunner::Lookup(const prString& shortName, bool full) {
  short_name_ = shortName;
  path_ = config_.GetItem(Key(".name").c_str(), "");
  argv_.clear();
  envp_.clear();
  timeout_ = -1;
  if (path_.empty()) return false;
  if (!full) return true;
  timeout_ = config_.GetItem(Key(".timeout").c_str(), -1L);
  argv_.push_back(path_);
  // The path already fills entry 0, so at most 127 configured arguments follow. A gap ends the
  // list: with argv1 and argv3 set but no argv2, just argv1 is passed.
  for (size_t i = 1; argv_.size() < kMaxArguments; ++i) {
    std::string value = config_.GetItem((Key(".argv") + std::to_string(i)).c_str(), "");
    if (value.empty()) break;
    argv_.push_back(value);
  }
  for (size_t i = 1; envp_.size() < kMaxEnvironment; ++i) {
    std::string value = config_.GetItem((Key(".envp") + std::to_string(i)).c_str(), "");
    if (value.empty()) break;
    envp_.push_back(value);
  }
  return true;
}

bool ProgramRunner::Run(const prString& input, prString& output) {
  // Emptied before the input is read, so `input` and `output` must be different objects.
  output = "";
  error_text_ = "";
  if (short_name_.GetSize() == 0) return true;
  // Looks the name up afresh on each run, which also reloads the time limit, arguments and
  // environment that are used below.
  if (!Lookup(short_name_, true)) {
    error_text_ = prString("IPC Error: Not allowed to run ") + short_name_ +
                  ". See your Administrator for details";
    return false;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (CoreDebug) std::fputs("\nIPC Started: vvvvvvvvvvvvvvvvvvvvvvvvv", stdout);

  int toChild[2], fromChild[2];
  // Close-on-exec keeps the child from inheriting the session's pipe ends. A child holding the
  // write end of its own input would never see that input end.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    error_text_ = WithCode("IPC Error: pipe error --", PipeReason(errno), " -- code", errno);
    return false;
  }
  // Wrapped at once, so that the early returns below close the descriptors.
  platform::UniqueFd toRead(toChild[0]), toWrite(toChild[1]);
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    error_text_ = WithCode("IPC Error: pipe error --", PipeReason(errno), " -- code", errno);
    return false;
  }
  platform::UniqueFd fromRead(fromChild[0]), fromWrite(fromChild[1]);

  platform::ProgramStart start;
  start.argv = argv_;
  // With no configured entries the program inherits the session's
  // environment, which holds no secrets; configured entries replace it.
  if (!envp_.empty()) start.environment = &envp_;
  start.stdin_fd = toRead.get();
  start.stdout_fd = fromWrite.get();
  // This process ignores SIGPIPE, and an ignored signal stays ignored across exec. The child gets
  // the default action back, so it ends normally when nobody reads its output.
  start.default_signals = {SIGPIPE};
  // A child that stops reading must give EPIPE in Exchange(), not a signal that ends the session.
  platform::IgnoreBrokenPipes();
  pid_t pid = -1;
  int rc = platform::StartProgram(start, &pid);
  if (rc != 0) {
    error_text_ = WithCode("IPC Error: cannot start program -- code ", "", "", rc);
    return false;
  }
  // The child has its own copies now. If the session kept the write end of the output pipe, its
  // reads would never reach end of file; if it kept the read end of the input pipe, a vanished
  // reader would not show as EPIPE.
  toRead.reset();
  fromWrite.reset();
  ::fcntl(toWrite.get(), F_SETFL, ::fcntl(toWrite.get(), F_GETFL) | O_NONBLOCK);
  // The write end has just been made non-blocking: a full pipe gives EAGAIN, so the loop can go on
  // draining the child's output. Both ends are handed over, and Exchange() closes them.
  bool ok = Exchange(pid, std::move(toWrite), std::move(fromRead), input, output);
  if (ok && CoreDebug) std::fputs("\nIPC Ended: ^^^^^^^^^^^^^^^^^^^^^^^^^^^", stdout);
  return ok;
}

// Runs in two stages: a poll loop until the child closes its output, an error occurs or time runs
// out, then the reaping. The flags failed and timedOut carry the loop's outcome into the second
// stage.
bool ProgramRunner::Exchange(pid_t pid, platform::UniqueFd toChild, platform::UniqueFd fromChild,
                             const prString& input, prString& output) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout means no limit, but zero is a limit: the deadline is then already reached
  // on the first pass and the run times out.
  const bool limited = timeout_ >= 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeout_ : 0);
  const char* data = input;
  size_t left = input.GetSize();
  // With nothing to send, closing the pipe gives the child end of file at once.
  if (left == 0) toChild.reset();
  bool failed = false;
  bool timedOut = false;
  char buffer[16384];
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {fromChild.get(), POLLIN, 0};
    // Entry 0 is the child's output; entry 1 exists just while input remains, which is why fds[1]
    // is read below only when n is 2.
    if (toChild) fds[n++] = {toChild.get(), POLLOUT, 0};
    int wait = -1;
    if (limited) {
      // Worked out anew on each pass, so a program that keeps printing cannot extend its time. The
      // cast drops fractions: 0.6 ms left becomes 0 and counts as expired.
      auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (rest.count() <= 0) {
        timedOut = true;
        break;
      }
      wait = static_cast<int>(rest.count());
    }
    int ready = platform::PollFor(fds, n, wait);
    if (ready < 0) {
      error_text_ = WithCode("IPC Error: read error --",
                             "invalid handle, or the file is not open for reading, or the file "
                             "is locked",
                             " -- code", errno);
      failed = true;
      break;
    }
    if (ready == 0) continue;  // the deadline check above ends the run
    // Tests for any event, not just POLLOUT: a closed reader is reported as an error event, and
    // the write then yields EPIPE.
    if (n == 2 && fds[1].revents) {
      platform::IoResult written = platform::WriteAll(toChild.get(), data, left);
      // Progress counts even if the write ended with an error; -1 stands for no bytes at all, and
      // errno then takes the reported error for the tests below.
      ssize_t put = written.bytes > 0 ? static_cast<ssize_t>(written.bytes) : -1;
      if (written.bytes == 0) errno = written.error;
      if (put > 0) {
        if (CoreDebug) {
          std::fputs("\nServer >>:", stdout);
          std::fwrite(data, 1, static_cast<size_t>(put), stdout);
        }
        // A partial write is normal: of 100000 bytes the pipe may take 65536, and the remaining
        // 34464 wait for the next POLLOUT.
        data += put;
        left -= static_cast<size_t>(put);
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        if (errno != EPIPE) {  // EPIPE: the program stopped reading; keep its answer
          error_text_ = WithCode("IPC Error: write error --",
                                 errno == ENOSPC ? "run out of disk space"
                                                 : "invalid file handle or the file is not open",
                                 " -- code", errno);
          failed = true;
          break;
        }
        // Gives up the unsent input by way of the normal end below, which closes the pipe while
        // the loop goes on reading the answer.
        left = 0;
      }
      // Closing is what tells the child that its input is complete; a program that reads to the
      // end before answering would otherwise wait forever.
      if (left == 0) toChild.reset();
    }
    // A hang-up can arrive without POLLIN. Reading on any event turns it into a zero-byte read,
    // which ends the loop.
    if (fds[0].revents) {
      ssize_t got = platform::ReadSome(fromChild.get(), buffer, sizeof buffer);
      if (got > 0) {
        if (CoreDebug) {
          std::fputs("\nServer <<:", stdout);
          std::fwrite(buffer, 1, static_cast<size_t>(got), stdout);
        }
        // Checked before appending, so the stored answer stays within 16777216 bytes; exactly that
        // many is still accepted.
        if (output.GetSize() + static_cast<size_t>(got) > kMaxOutput) {
          error_text_ = "IPC Error: read error -- the program's answer is too large";
          failed = true;
          break;
        }
        output.Append(buffer, static_cast<unsigned>(got));
      } else if (got == 0) {
        break;  // the program closed its output
      } else if (errno != EINTR && errno != EAGAIN) {
        error_text_ = WithCode("IPC Error: read error --",
                               "invalid handle, or the file is not open for reading, or the file "
                               "is locked",
                               " -- code", errno);
        failed = true;
        break;
      }
    }
  }
  // Closed before any waiting: a child still reading gets end of file and one still writing loses
  // its reader, so neither keeps the wait below blocked on these pipes.
  toChild.reset();
  fromChild.reset();
  int status = 0;
  if (timedOut || failed) {
    platform::KillAndReap(pid);
  } else if (!limited) {
    platform::WaitForChild(pid, &status);
  } else {
    // Output closed: the program normally exits now, but one that closed its
    // output and goes on must still stop at the time limit.
    while (platform::ReapIfEnded(pid, &status) == platform::ChildState::Running) {
      // Polled about every 2 ms. A program killed here loses its answer even though the output was
      // read completely, because the run then counts as timed out.
      if (Clock::now() >= deadline) {
        timedOut = true;
        platform::KillAndReap(pid);
        break;
      }
      ::usleep(2000);
    }
  }
  if (timedOut) {
    char text[96];
    std::snprintf(text, sizeof text, "IPC Error: time limit of %ld seconds exceeded", timeout_);
    error_text_ = text;
    output = "";
    return false;
  }
  // A partial answer is not handed out; the error text was set where the failure occurred.
  if (failed) output = "";
  return !failed;
}
