// CNTService.cc: command line, status file, control socket and events.
#include "daemon/CNTService.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemon/HttpAnswer.h"
#include "platform/Io.h"
#include "platform/Process.h"

namespace nimbald {
namespace {

// Lets one program act as the service and as the tool that controls it: the command line either
// runs the service in this process or works on one that runs elsewhere. The service keeps a write
// lock on the status file and rewrites its pid and state there. A controlling process reads that
// file, then starts the program again, sends SIGTERM or sends a one-byte datagram, and polls the
// file for the result. Datagrams reach Handler on a control thread, which clears running_ to let
// Run end. The lock has to be taken before the status is written or the control socket replaced.
constexpr int kPollMilliseconds = 500;
// With 500 ms between looks, 30 seconds allow 60 looks at the status.
constexpr int kControlWaitSeconds = 30;

// The pid and state keep their defaults unless the file's lock is held, so a leftover file cannot
// name a process to signal.
struct StateRead {
  int pid = 0;
  int state = kStopped;
  int writtenPid = 0;  // what the file says, held or not: tells one run from the next
};

// The status as the running service left it; Stopped when no service holds
// the lock.
StateRead ReadStatus() {
  StateRead out;
  platform::UniqueFd fd = platform::OpenFile(kStatusFile, O_RDONLY);
  if (!fd) return out;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_GETLK takes no lock. It sets l_type to F_UNLCK when the lock could be had, and otherwise
  // describes the conflicting one, so any other value means that a service holds the file. The
  // zeroed length covers the whole file.
  bool held = ::fcntl(fd.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  char text[64] = {0};
  // One byte is held back so that the text stays zero-terminated for sscanf.
  platform::IoResult read = platform::ReadAll(fd.get(), text, sizeof text - 1);
  int pid = 0, state = 0;
  if (!read.ok() || read.bytes == 0 || std::sscanf(text, "%d %d", &pid, &state) != 2) return out;
  // This is filled in before the lock is considered, because Control compares it to notice a run
  // that has already ended.
  out.writtenPid = pid;
  if (!held) return out;
  out.pid = pid;
  out.state = state;
  return out;
}

// Fills in the address that both the service and the sender use. The name is relative, so the two
// meet only when they work in the same directory. A name that would leave no room for its
// terminating zero gives false.
bool sockaddr_for(struct sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (std::strlen(kControlSocket) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, kControlSocket);
  return true;
}

}  // namespace

CNTService::CNTService(const char* name) : name_(name) {
  if (name_.size() > 63) name_.resize(63);
}

// ServiceMain has normally joined the control thread by now and this call finds nothing to do. It
// matters because destroying a thread object that is still joinable terminates the process.
CNTService::~CNTService() {
  StopControlThread();
  if (syslog_open_) closelog();
}

std::string CNTService::ProgramPath() {
  char buffer[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept for the zero stored below. A
  // failure gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

std::string CNTService::ProgramDirectory() {
  if (const char* home = std::getenv("NIMBAL_HOME"); home != nullptr && *home != '\0') {
    char resolved[PATH_MAX];
    // realpath needs an existing path; when it fails, the variable's text is used as it stands.
    return ::realpath(home, resolved) != nullptr ? std::string(resolved) : std::string(home);
  }
  std::string path = ProgramPath();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/nimbal/nimbald" gives "/opt/nimbal". A program directly under the root has its slash at
  // 0, where the substring would be empty, so "/" is returned instead.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const char* CNTService::StateName(int state) {
  static const char* const kNames[] = {"Stopped", "Start pending",    "Stop pending",
                                       "Running", "Continue pending", "Pause pending",
                                       "Paused"};
  // States count from 1 and the table from 0: state 4 reads entry 3, "Running". The table has to
  // keep the order of ServiceState.
  if (state < 1 || state > 7) return "Unknown";
  return kNames[state - 1];
}

void CNTService::Trace(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (console_) {
    std::fprintf(stderr, "[%s](%d): %s\n", name_.c_str(), static_cast<int>(::gettid()), text);
  } else {
    syslog(LOG_DEBUG, "[%s](%d): %s", name_.c_str(), static_cast<int>(::gettid()), text);
  }
}

// Looks up the text for the id, fills in the insertion and records the event twice, in syslog and
// in the event file. An unknown id leaves the text empty, but the event is still recorded with its
// number.
void CNTService::ReportEvent(int type, int id, const char* insertion) {
  static const struct {
    int id;
    const char* text;
  } kTexts[] = {
      {kEventInstalled, "The %1 service was installed.\r\n"},
      {kEventRemoved, "The %1 service was removed.\r\n"},
      {kEventNotRemoved, "The %1 service could not be removed.\r\n"},
      {kEventNoHandler, "The control handler could not be installed.\r\n"},
      {kEventInitFailed, "The initialization process failed.\r\n"},
      {kEventStarted, "The service was started.\r\n"},
      {kEventUnsupported, "The service received an unsupported request.\r\n"},
      {kEventDebug, "Debug: %1\r\n"},
      {kEventStopped, "The service was stopped.\r\n"},
  };
  std::string text;
  for (const auto& t : kTexts) {
    if (t.id == id) text = t.text;
  }
  // Only the first %1 is replaced, and a null insertion becomes nothing. The line ends are then
  // stripped, since both outputs take one line for each event.
  if (std::size_t at = text.find("%1"); at != std::string::npos)
    text.replace(at, 2, insertion ? insertion : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!syslog_open_) {
    openlog(name_.c_str(), LOG_PID, LOG_DAEMON);
    syslog_open_ = true;
  }
  // The text is passed as an argument and not as the format, so a percent sign in a name is
  // printed as it is.
  syslog(type == 1 ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  platform::UniqueFd fd = platform::OpenFile(kEventFile, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!fd) return;
  // The cut at 24 characters drops the line feed that ends an asctime text, which would otherwise
  // split the entry.
  std::string line = AscTimeNow().substr(0, 24) + " " + (type == 1 ? "error" : "information") +
                     " " + std::to_string(id) + " " + text + "\n";
  platform::WriteAll(fd.get(), line.data(), line.size());
}

bool CNTService::IsInstalled() const { return ::access(kRegistrationFile, F_OK) == 0; }

bool CNTService::Install(int& error) {
  std::string program = ProgramPath();
  // O_EXCL makes creation fail when the file exists, so of two installs running at once only one
  // can succeed.
  platform::UniqueFd fd = platform::OpenFile(kRegistrationFile, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd) {
    error = errno;
    return false;
  }
  std::string text = "path=" + program + "\ndisplay_name=" + name_ + " Service\nstart=demand\n";
  platform::IoResult written = platform::WriteAll(fd.get(), text.data(), text.size());
  error = written.error;
  // The result of closing counts too, because some file systems report a failed write only then.
  if (error == 0) error = fd.Close();
  bool ok = error == 0;
  // IsInstalled looks only at whether the file exists, so a half-written registration must be
  // removed or it would count as installed.
  if (!ok) {
    ::unlink(kRegistrationFile);
    return false;
  }
  // A unit for systemd, for sites that hand the service to it.
  if (std::FILE* unit = std::fopen(kUnitFile, "we")) {
    // ExecStart names the program without arguments, which ParseStandardArgs takes as the order to
    // run the service. The unit is optional: failing to open it does not fail the install.
    std::fprintf(unit,
                 "[Unit]\nDescription=%s Service\nAfter=network.target\n\n"
                 "[Service]\nType=simple\nExecStart=%s\nWorkingDirectory=%s\nKillSignal=SIGTERM\n"
                 "TimeoutStopSec=30\n\n[Install]\nWantedBy=multi-user.target\n",
                 name_.c_str(), program.c_str(), ProgramDirectory().c_str());
    std::fclose(unit);
  }
  ReportEvent(4, kEventInstalled, name_.c_str());
  return true;
}

// Only the registration decides the result; the unit file may be absent. A running service is not
// stopped by this.
bool CNTService::Uninstall(int& error) {
  if (::unlink(kRegistrationFile) != 0) {
    // Saved before ReportEvent, whose own calls may change errno.
    error = errno;
    ReportEvent(1, kEventNotRemoved, name_.c_str());
    return false;
  }
  ::unlink(kUnitFile);
  ReportEvent(4, kEventRemoved, name_.c_str());
  return true;
}

int CNTService::QueryState() const { return ReadStatus().state; }

// True means that the byte was handed to the socket, not that the service acted on it. Control
// watches the status to find that out.
bool CNTService::SendControlCode(unsigned char code) const {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  struct sockaddr_un address;
  return sockaddr_for(address) &&
         ::sendto(fd.get(), &code, 1, 0, reinterpret_cast<struct sockaddr*>(&address),
                  sizeof address) == 1;
}

bool CNTService::SpawnDetached() const {
  // The service belongs to no terminal and is not our child to reap.
  platform::ProgramStart start;
  // With the program path as its only argument, the new process has argc 1 and goes straight to
  // ServiceMain.
  start.argv = {ProgramPath()};
  return platform::StartDetached(start) == 0;
}

// Sends one request and then polls the status until the target is reached, the change fails or the
// time runs out. Any action other than stop, pause and continue is handled as start, with code 0.
bool CNTService::Control(const char* action) {
  int target = kRunning, pending = kStartPending;
  unsigned char code = 0;
  if (std::strcmp(action, "stop") == 0) {
    target = kStopped;
    pending = kStopPending;
    code = 1;
  } else if (std::strcmp(action, "pause") == 0) {
    target = kPaused;
    pending = kPausePending;
    code = 2;
  } else if (std::strcmp(action, "continue") == 0) {
    target = kRunning;
    pending = kContinuePending;
    code = 3;
  }
  if (!IsInstalled()) return false;
  StateRead before = ReadStatus();
  // Being in the target state already counts as success, and nothing is sent.
  if (before.state == target) return true;
  bool sent;
  if (code == 0) {
    sent = SpawnDetached();
  } else if (code == 1) {
    // The pid must be positive, since kill treats zero and negative numbers as process groups.
    sent = before.state != kStopped && before.pid > 0 && ::kill(before.pid, SIGTERM) == 0;
  } else {
    sent = before.state != kStopped && SendControlCode(code);
  }
  if (!sent) return false;
  // Wait while the change is pending, or has not been taken up yet.
  bool seenPending = false;
  for (int waited = 0; waited < kControlWaitSeconds * 1000; waited += kPollMilliseconds) {
    int state = QueryState();
    if (state == target) return true;
    if (state == pending) seenPending = true;
    // While a start still reads Stopped, the old state, the loop goes on. After Start pending has
    // been seen, Stopped means that the start failed, although it equals the state before;
    // seenPending tells the two apart.
    if (state != pending && (state != before.state || seenPending)) return false;
    // A service that started and ended between two looks has left its pid.
    if (code == 0 && state == kStopped && ReadStatus().writtenPid != before.writtenPid)
      return false;
    // Pause and continue get about two seconds to show any change. A service whose hook leaves the
    // status alone, as the default ones do, gives false here at the fifth look.
    if (code >= 2 && state == before.state && waited >= 2000) return false;  // not taken up
    ::usleep(kPollMilliseconds * 1000);
  }
  // A last look catches a change made during the final sleep.
  return QueryState() == target;
}

bool CNTService::OpenStatus() {
  platform::UniqueFd fd = platform::OpenFile(kStatusFile, O_RDWR | O_CREAT, 0644);
  if (!fd) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait: it fails at once when another service holds the lock.
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return false;
  // The lock belongs to the open file, so keeping the descriptor keeps the lock. It goes when the
  // file is closed, also when the process dies, and the status then reads as Stopped.
  status_fd_ = std::move(fd);
  return true;
}

// In console mode no status file is open, and only state_ changes.
void CNTService::SetStatus(int state) {
  state_ = state;
  Trace("CNTService::SetStatus(%lu, %lu)",
        static_cast<unsigned long>(status_fd_ ? status_fd_.get() : 0),
        static_cast<unsigned long>(state));
  if (!status_fd_) return;
  // One fixed-width write: a reader sees the old text or the new, never a mix.
  char text[32];
  // Pid 1234 in state 4 becomes six blanks and "1234 4" with a line feed, 13 bytes. ReadStatus
  // skips the blanks through sscanf.
  int n = std::snprintf(text, sizeof text, "%10d %d\n", static_cast<int>(::getpid()), state);
  if (platform::PwriteAll(status_fd_.get(), text, static_cast<std::size_t>(n), 0).ok()) {
    // Cuts off what a longer earlier text left behind. Doing it after the write means the file is
    // not emptied in between.
    int ignored = ::ftruncate(status_fd_.get(), n);
    (void)ignored;
  }
}

// A socket file left by an earlier run would make bind fail, so it is removed first. The caller
// must already hold the status lock, or this would take the socket away from a running service.
void CNTService::StartControlThread() {
  ::unlink(kControlSocket);
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  struct sockaddr_un address;
  if (!fd || !sockaddr_for(address) ||
      ::bind(fd.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    // The service goes on without a control socket. Control's stop does not need it, as it uses
    // SIGTERM.
    return;
  }
  control_fd_ = std::move(fd);
  ::chmod(kControlSocket, 0600);
  control_thread_ = std::thread([this]() noexcept {
    while (!control_stop_) {
      // The bounded wait lets the thread notice control_stop_ within about half a second when no
      // datagram comes.
      if (platform::WaitReadable(control_fd_.get(), kPollMilliseconds) !=
          platform::WaitResult::Ready) {
        continue;
      }
      unsigned char code = 0;
      if (platform::RecvSome(control_fd_.get(), &code, 1) == 1) Handler(code);
    }
  });
}

// The thread is joined before its descriptor is closed, since it still waits on it. Repeated calls
// do nothing more, but the control thread must not call this, as it would join itself.
void CNTService::StopControlThread() {
  control_stop_ = true;
  if (control_thread_.joinable()) control_thread_.join();
  if (control_fd_) {
    control_fd_.reset();
    ::unlink(kControlSocket);
  }
}

void CNTService::Handler(unsigned long code) {
  Trace("CNTService::Handler(%lu)", code);
  switch (code) {
    case 1:
      // Published before OnStop, which may take time, so that a waiting Control sees the stop as
      // pending.
      SetStatus(kStopPending);
      OnStop();
      running_ = false;
      ReportEvent(4, kEventStopped);
      break;
    case 2:
      OnPause();
      break;
    case 3:
      OnContinue();
      break;
    case 4:
      OnInterrogate();
      break;
    case 5:
      OnShutdown();
      break;
    default:
      // Codes 128 to 255 belong to the derived class, which returns false for those it does not
      // know. Others, such as 0 or 6, are reported as unsupported.
      if (code >= 128 && code <= 255) {
        if (!OnUserControl(code)) ReportEvent(1, kEventUnsupported);
      } else {
        ReportEvent(1, kEventUnsupported);
      }
  }
  // This is only a trace. A hook that changes the state has to call SetStatus itself.
  Trace("Updating status (%lu, %lu)", static_cast<unsigned long>(status_fd_ ? status_fd_.get() : 0),
        static_cast<unsigned long>(state_.load()));
}

int CNTService::ServiceMain() {
  // Set first, so that the traces below go to syslog.
  console_ = false;
  Trace("Entering CNTService::ServiceMain()");
  if (!OpenStatus()) {
    // Another service runs from this directory.
    ReportEvent(1, kEventNoHandler);
    return 1;
  }
  SetStatus(kStartPending);
  StartControlThread();
  Trace("Entering CNTService::Initialize()");
  // Cleared so that a nonzero value after a failed OnInit dates from that call. It becomes the
  // exit code: ENOENT gives 2, and a failure that left errno at 0 gives 1.
  errno = 0;
  bool ok = OnInit();
  exit_code_ = ok ? 0 : (errno != 0 ? errno : 1);
  if (!ok) {
    ReportEvent(1, kEventInitFailed);
    SetStatus(kStopped);
  } else {
    ReportEvent(4, kEventStarted);
    SetStatus(kRunning);
    Trace("Leaving CNTService::Initialize()");
    running_ = true;
    exit_code_ = 0;
    Run();
  }
  // Joined before the last status is written, so that a late control code cannot put Stop pending
  // over Stopped.
  StopControlThread();
  SetStatus(kStopped);
  Trace("Leaving CNTService::ServiceMain()");
  // A parent sees only the low eight bits of an exit status; 256 would look like success and is
  // returned as 1.
  return exit_code_ > 255 ? 1 : exit_code_;
}

// Only the first argument is examined, in any letter case. A result of -1 is seen by the shell as
// 255.
int CNTService::ParseStandardArgs(int argc, char** argv) {
  if (argc < 2) return ServiceMain();
  const char* arg = argv[1];
  auto is = [arg](const char* s) { return strcasecmp(arg, s) == 0; };
  const char* name = name_.c_str();
  if (is("-console")) {
    // Console mode opens neither the status file nor the control socket, so -q in another process
    // does not see this run.
    console_ = true;
    if (!OnInit()) {
      std::printf("\nFailed to initialize %s.\n", name);
      return -1;
    }
    running_ = true;
    Run();
    return 0;
  }
  if (is("-v")) {
    std::printf("%s Version %d.%d\n", name, major_, minor_);
    std::printf("The service is %s installed\n", IsInstalled() ? "currently" : "not");
    return 0;
  }
  if (is("-q")) {
    std::printf("%s\n", IsInstalled() ? StateName(QueryState()) : "Not installed");
    return 0;
  }
  struct {
    const char* longForm;
    const char* shortForm;
    const char* action;
    const char* done;
    const char* failed;
  } const kControls[] = {
      {"-start", "-s", "start", "started", "could not start"},
      {"-stop", "-o", "stop", "stopped", "could not stop"},
      {"-pause", "-p", "pause", "paused", "could not pause"},
      {"-continue", "-c", "continue", "continued", "could not continue"},
  };
  for (const auto& c : kControls) {
    if (is(c.longForm) || is(c.shortForm)) {
      bool ok = Control(c.action);
      std::printf("%s %s\n", name, ok ? c.done : c.failed);
      return ok ? 0 : -1;
    }
  }
  if (is("-i")) {
    // Installing twice, or removing what is not installed, counts as success and changes nothing.
    if (IsInstalled()) {
      std::printf("%s is already installed\n", name);
      return 0;
    }
    int error = 0;
    if (Install(error)) {
      std::printf("%s installed\n", name);
      return 0;
    }
    std::printf("%s failed to install. Error %d\n", name, error);
    return -1;
  }
  if (is("-u")) {
    if (!IsInstalled()) {
      std::printf("%s is not installed\n", name);
      return 0;
    }
    int error = 0;
    if (Uninstall(error)) {
      std::printf("%s removed. (You must delete the file (%s) yourself.)\n", name,
                  ProgramPath().c_str());
      return 0;
    }
    std::printf("Could not remove %s. Error %d\n", name, error);
    return -1;
  }
  std::printf("Unrecognized argument.\n");
  std::fprintf(stderr, "nimbald: unknown argument '%s' (try 'nimbald --help')\n", arg);
  return -1;
}

// The default loop tests running_ between sleeps, so it may end up to five seconds after a stop.
// DaemonService replaces it.
void CNTService::Run() {
  Trace("Entering CNTService::Run()");
  while (running_) {
    Trace("Sleeping...");
    ::sleep(5);
  }
  Trace("Leaving CNTService::Run()");
}

// The default hooks only trace, and a derived class overrides those it needs. This one lets the
// start succeed.
bool CNTService::OnInit() {
  Trace("CNTService::OnInit()");
  return true;
}
void CNTService::OnStop() { Trace("CNTService::OnStop()"); }
void CNTService::OnInterrogate() { Trace("CNTService::OnInterrogate()"); }
void CNTService::OnPause() { Trace("CNTService::OnPause()"); }
void CNTService::OnContinue() { Trace("CNTService::OnContinue()"); }
void CNTService::OnShutdown() { Trace("CNTService::OnShutdown()"); }
bool CNTService::OnUserControl(unsigned long code) {
  Trace("CNTService::OnUserControl(%8.8lXH)", code);
  // False makes Handler report the code as unsupported.
  return false;
}

}  // namespace nimbald
