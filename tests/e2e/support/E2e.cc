// E2e.cc: temporary directories, processes and loopback HTTP for tests.
#include "tests/e2e/support/E2e.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// Supplies the file, process and loopback socket plumbing that end-to-end tests use to run real
// programs. WaitFor is the shared polling loop: waiting for a file's text, for a child to end and
// for a port to open all go through it. A child is started by Process::Start and reaped by
// Running, Wait or Stop, which share the pid and the last decoded status. Run and RunSeparately
// wrap that cycle and collect the child's output from temporary files. The socket helpers build up
// to HttpExchange, whose answer SplitAnswer and HeaderValue take apart.
extern char** environ;

namespace nimbal::e2e {
namespace {

// Called by nftw for each entry. remove() handles both files and empty directories, and a nonzero
// result ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Creates each directory that is followed by a slash, but not the last component: "/tmp/a/b" makes
// /tmp and /tmp/a. The search starts at 1 so that the leading slash does not yield an empty name.
// A directory that already exists is accepted.
bool MakeParents(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Folds both ways of ending into one number, as a shell does: exit code 3 gives 3, death by signal
// 9 gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Drops inherited entries whose name appears in `extra` before appending `extra`, so the child
// does not see two values for an overridden name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (x.substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) out.push_back(entry);
  }
  for (const std::string& x : extra) out.push_back(x);
  return out;
}

}  // namespace

std::string BinDir() {
#ifdef NIMBAL_BINARY_DIR
  return std::string(NIMBAL_BINARY_DIR) + "/bin";
#else
  return "bin";
#endif
}

// The condition is tested before the deadline, so it runs at least once even with a time-out of 0,
// and once more after the last sleep. The steady clock keeps changes of the system time from
// altering the wait.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/nimbal-e2e-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed. FTW_PHYS
  // removes symbolic links themselves instead of walking into their targets.
  if (!path_.empty()) ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool TempDir::Write(std::string_view name, std::string_view content, mode_t mode) const {
  return WriteFile(File(name), content, mode);
}
std::string TempDir::Read(std::string_view name) const { return ReadFile(File(name)); }
bool TempDir::Exists(std::string_view name) const { return FileExists(File(name)); }
bool TempDir::Link(std::string_view name, const std::string& target) const {
  return ::symlink(target.c_str(), File(name).c_str()) == 0;
}
bool TempDir::MakeDirectory(std::string_view name) const {
  std::string path = File(name);
  // The added slash makes MakeParents create the last component too.
  return MakeParents(path + "/");
}

std::string TempDir::WaitForText(std::string_view name, int timeoutMs) const {
  std::string text;
  WaitFor(
      [&] {
        // A missing file reads as empty, so one test covers both "not there yet" and "nothing
        // written yet".
        text = Read(name);
        return !text.empty();
      },
      timeoutMs);
  return text;
}

// Creates the parent directories, replaces old content and loops because write() may take only
// part of the data. The final fchmod sets the exact mode: open() filters it through the umask and
// ignores it for a file that already exists.
bool WriteFile(const std::string& path, std::string_view content, mode_t mode) {
  if (!MakeParents(path)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Reads to end of file without asking for the size, so it also works for /proc files, which
  // report a size of 0.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

Process::~Process() { Stop(); }

bool Process::Start(const Options& options) {
  if (options.argv.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. The change of directory comes first, so relative
  // output paths are resolved in the child's new directory.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Sharing one open file keeps stdout and stderr in the order they were written. This must
    // follow the open of descriptor 1, which it copies.
    if (options.errors.empty()) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!options.errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal mask is inherited across a spawn. Clearing it lets the SIGTERM sent by Stop
  // reach the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  // Group 0 puts the child in a new process group of its own, so a Ctrl-C at the terminal goes to
  // the test's group and not to the child.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> envp;
  // These pointers refer into `env`, which must stay alive and unchanged until posix_spawn
  // returns.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number directly. On failure pid_ and status_ keep their earlier
  // values.
  if (error != 0) return false;
  pid_ = pid;
  status_ = -1;
  return true;
}

bool Process::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) status_ = DecodeStatus(status);
  // Once reaped, the pid may be reused by the system, so it is forgotten here and later signals
  // cannot hit a stranger.
  pid_ = -1;
  return false;
}

void Process::Signal(int signal) const {
  // The guard matters: kill() with pid -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

int Process::Wait(int timeoutMs) {
  // A child that was already reaped gives its stored status again, so repeated calls agree.
  if (pid_ <= 0) return status_;
  WaitFor([&] { return !Running(); }, timeoutMs);
  return pid_ > 0 ? -1 : status_;
}

int Process::Stop(int graceMs) {
  if (pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  // Wait can also return -1 for a child that has gone, so pid_ decides whether there is still
  // something to kill.
  if (Wait(graceMs) == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this wait blocks without a time-out and only retries when
    // interrupted.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = DecodeStatus(status);
    pid_ = -1;
  }
  return status_;
}

RunResult Run(const Process::Options& options, int timeoutMs) {
  RunResult result;
  char pattern[] = "/tmp/nimbal-e2e-run-XXXXXX";
  // mkstemp reserves a unique name. The child opens the file by that name, so the descriptor is
  // closed at once.
  int fd = ::mkstemp(pattern);
  if (fd < 0) return result;
  ::close(fd);
  Process::Options withOutput = options;
  withOutput.output = pattern;
  Process p;
  if (p.Start(withOutput)) {
    result.status = p.Wait(timeoutMs);
    // Stop's result is dropped so that status stays -1, which marks the time-out. Output written
    // before the kill is still returned.
    if (result.status == -1) p.Stop(1000);
  }
  result.output = ReadFile(pattern);
  ::unlink(pattern);
  return result;
}

SeparateRunResult RunSeparately(const Process::Options& options, int timeoutMs) {
  SeparateRunResult result;
  TempDir dir;
  Process::Options both = options;
  both.output = dir.File("stdout");
  both.errors = dir.File("stderr");
  // Declared after `dir`, so it is destroyed first: the child is stopped before its output
  // directory is removed.
  Process p;
  if (p.Start(both)) {
    result.status = p.Wait(timeoutMs);
    if (result.status == -1) p.Stop(1000);
  }
  result.output = dir.Read("stdout");
  result.errors = dir.Read("stderr");
  return result;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int socket, std::string_view bytes) {
  if (socket < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the whole
    // test program.
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string ReadAll(int socket, int timeoutMs, std::size_t limit) {
  std::string out;
  char buffer[16384];
  // The limit is checked before each read of up to 16384 bytes, so the result can exceed it by at
  // most 16383.
  while (out.size() < limit) {
    struct pollfd p = {socket, POLLIN, 0};
    // The time-out applies to each wait for data, not to the whole transfer. A slow but steady
    // peer can take longer in total.
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string HttpExchange(int port, std::string_view request, int timeoutMs) {
  int fd = Connect(port);
  if (fd < 0) return {};
  std::string answer;
  // ReadAll ends when the peer closes. A server that keeps the connection open costs the full
  // time-out.
  if (SendAll(fd, request)) answer = ReadAll(fd, timeoutMs);
  ::close(fd);
  return answer;
}

bool WaitForPort(int port, int timeoutMs) {
  return WaitFor(
      [port] {
        // The probe is a real connection that closes without sending anything, so the server under
        // test sees it.
        int fd = Connect(port);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      },
      timeoutMs);
}

long RaiseOpenFileLimit(long wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  rlim_t target = static_cast<rlim_t>(wanted);
  // Only the soft limit moves, and never down. With soft 1024 and hard 4096, asking for 10000
  // gives 4096 and asking for 500 leaves 1024.
  if (target > limit.rlim_max) target = limit.rlim_max;
  if (limit.rlim_cur < target) {
    limit.rlim_cur = target;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

Answer SplitAnswer(const std::string& answer) {
  Answer out;
  std::size_t eol = answer.find('\n');
  out.statusLine = answer.substr(0, eol);
  if (!out.statusLine.empty() && out.statusLine.back() == '\r') out.statusLine.pop_back();
  if (eol == std::string::npos) return out;
  std::size_t blank = answer.find("\n\n", eol);
  std::size_t skip = 2;
  std::size_t crlf = answer.find("\r\n\r\n", eol);
  // Takes whichever empty line comes first, so a CRLF pair inside the body of an answer with bare
  // newlines is not mistaken for the end of the header.
  if (crlf != std::string::npos && (blank == std::string::npos || crlf < blank)) {
    blank = crlf;
    skip = 4;
  }
  if (blank == std::string::npos) {
    out.header = answer.substr(eol + 1);
    return out;
  }
  // Keeps one character of the separator. In "HTTP/1.0 200 OK\r\nA: b\r\n\r\nhi", eol is 16 and
  // blank 21, so the header is "A: b\r" and the body starts at 25. HeaderValue strips the leftover
  // '\r'.
  out.header = answer.substr(eol + 1, blank + 1 - (eol + 1));
  out.body = answer.substr(blank + skip);
  return out;
}

std::string HeaderValue(const Answer& answer, std::string_view name) {
  std::size_t start = 0;
  while (start < answer.header.size()) {
    std::size_t eol = answer.header.find('\n', start);
    std::string line =
        answer.header.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    // Requiring the colon right at the name's length rules out longer names that merely begin with
    // it. The first matching line wins.
    if (colon == name.size() && strncasecmp(line.c_str(), name.data(), name.size()) == 0) {
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    if (eol == std::string::npos) break;
    start = eol + 1;
  }
  return {};
}

}  // namespace nimbal::e2e
