// E2e.h: a small harness for tests that run the real programs.
//
// Everything here is loopback-only and private to one test: a temporary
// directory per test, programs started with an argument vector (never a
// shell), raw HTTP/1.0 exchanges, and processes that are always stopped and
// reaped. Nothing throws; failures come back as empty texts, -1 or false.
//
//   nimbal::e2e::TempDir dir;                       // removed with everything in it
//   dir.Write("nimbald.cfg", "www.port=0\n");
//   nimbal::e2e::Process p;
//   p.Start({.argv = {BinDir() + "/nimbald", "-console"},
//            .env = {"NIMBAL_HOME=" + dir.Path()}, .cwd = dir.Path()});
//   int port = std::stoi(dir.WaitForText("nimbald.port", 10000));
//   std::string answer = HttpExchange(port, "GET /index.htm HTTP/1.0\r\n\r\n");
#ifndef TESTS_E2E_SUPPORT_E2E_H
#define TESTS_E2E_SUPPORT_E2E_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbal::e2e {

// The directory of the built programs and libraries (build-dir/bin).
std::string BinDir();

// Polls `done` every 20 ms until it is true or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

class TempDir {
 public:
  TempDir();   // a fresh directory under $TMPDIR (or /tmp), mode 0700
  ~TempDir();  // removes it and everything below it
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes (creating directories on the way); false on failure.
  bool Write(std::string_view name, std::string_view content, mode_t mode = 0644) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Symbolic link `name` -> `target`.
  bool Link(std::string_view name, const std::string& target) const;
  bool MakeDirectory(std::string_view name) const;
  // Waits until the file exists and is not empty; its text, or "" on time-out.
  std::string WaitForText(std::string_view name, int timeoutMs) const;

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, std::string_view content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);

class Process {
 public:
  struct Options {
    std::vector<std::string> argv = {};  // argv[0] is the program's path
    std::vector<std::string> env = {};   // "NAME=VALUE" added to (or replacing in) the environment
    std::string cwd = {};                // empty: the test's own
    std::string output = {};             // file for stdout and stderr; empty: inherited
    std::string errors = {};             // file for stderr alone; empty: as stdout
  };

  Process() = default;
  ~Process();  // Stop()
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Start(const Options& options);
  pid_t Pid() const { return pid_; }
  bool Running();
  void Signal(int signal) const;
  // Exit status (0-255; 128 + n for a signal) or -1 when still running after
  // `timeoutMs`.
  int Wait(int timeoutMs);
  // SIGTERM, up to `graceMs` to end, then SIGKILL; always reaps.
  int Stop(int graceMs = 15000);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

struct RunResult {
  int status = -1;     // as Process::Wait; -1 after a time-out (the program is killed)
  std::string output;  // stdout and stderr together
};
// Starts a program and waits for it to end. Inside a TEST body, write
// nimbal::e2e::Run: the fixture's own Run() hides this name there.
RunResult Run(const Process::Options& options, int timeoutMs = 60000);

struct SeparateRunResult {
  int status = -1;     // as RunResult
  std::string output;  // stdout
  std::string errors;  // stderr
};
// The same as Run, with standard output and standard error kept apart.
SeparateRunResult RunSeparately(const Process::Options& options, int timeoutMs = 60000);

// A connected loopback socket, or -1.
int Connect(int port);
// Sends every byte; false on failure.
bool SendAll(int socket, std::string_view bytes);
// Reads until the peer closes, `timeoutMs` passes without data, or `limit`
// bytes have come.
std::string ReadAll(int socket, int timeoutMs = 30000, std::size_t limit = 64u << 20);
// One HTTP/1.0 exchange: connect, send, read the whole answer, close.
std::string HttpExchange(int port, std::string_view request, int timeoutMs = 30000);
// True once something accepts connections on the port.
bool WaitForPort(int port, int timeoutMs);

// Raises the soft limit on open files towards `wanted` (up to the hard
// limit); returns the limit now in force.
long RaiseOpenFileLimit(long wanted);

// The parts of an HTTP answer.
struct Answer {
  std::string statusLine;  // "HTTP/1.0 200 OK"
  std::string header;      // the header lines after the status line
  std::string body;        // after the first empty line
};
Answer SplitAnswer(const std::string& answer);
// The value of a header line ("Content-length"), case-blind; "" when absent.
std::string HeaderValue(const Answer& answer, std::string_view name);

}  // namespace nimbal::e2e

#endif
