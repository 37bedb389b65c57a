// WebServer.cc: start-up, the poll loop, the socket table and static answers.
#include "daemon/WebServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "daemon/BrowserRequestRule.h"
#include "daemon/DaemonLog.h"
#include "daemon/HttpAnswer.h"
#include "daemon/PasswordMask.h"
#include "daemon/SessionProcess.h"
#include "daemon/ThreadList.h"
#include "platform/Io.h"
#include "weblib/MessageFraming.h"

namespace nimbald {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_dump_signal = 0;

void OnStopSignal(int) { g_stop_signal = 1; }
void OnDumpSignal(int) { g_dump_signal = 1; }
void OnChildSignal(int) { SessionProcess::NoteChildSignal(); }

// After a pass that did work, deadlines are looked at again within this
// time: work may have set new ones (a request sent, a connection accepted),
// and none is ever nearer than a second.
constexpr auto kDeadlineCheckGap = std::chrono::milliseconds(50);

// Connections taken from a session listener per pass.
constexpr int kSessionAcceptBurst = 64;
// Pieces read from one session connection per pass: a large page is read
// over several passes, between which the other sockets have their turn.
constexpr int kSessionPiecesPerPass = 16;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGCHLD};

sigset_t LoopMask() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int s : kSignals) sigdelset(&mask, s);
  return mask;
}

bool Truthy(const std::string& text) {
  return strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "y") == 0 ||
         strcasecmp(text.c_str(), "true") == 0 || text == "1";
}

}  // namespace

void WebServer::InstallSignalHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnDumpSignal;
  sigaction(SIGUSR1, &sa, nullptr);
  sa.sa_handler = OnChildSignal;  // never SIG_IGN: exit statuses must stay readable
  sigaction(SIGCHLD, &sa, nullptr);
  SessionProcess::SetChildSignalsNoted();
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  sigset_t block;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

WebServer::WebServer() = default;

WebServer::~WebServer() {
  std::vector<int> open(read_set_.begin(), read_set_.end());
  for (int s : open) CloseSocket(s);
}

bool WebServer::Initialise() {
  ::unlink(kStateDump);
  ::unlink(kDaemonLog);
  if (!spare_descriptor_) spare_descriptor_ = platform::OpenFile("/dev/null", O_RDONLY);
  Load();
  port_ = static_cast<int>(Setting("www.port", 8000L));
  server_name_ = Setting("www.serverName", "Nimbal-4.1");
  user_name_ = Setting("www.user_name", "");
  highest_socket_ = 1023;
  if (!InitTcp()) {
    Log("Cannot start server. TCP Initialization failed");
    stop_ = true;
    return false;
  }
  SetListenLoopbackOnly(Truthy(Setting("www.listen_loopback", "no")));
  int port = port_;
  listen_socket_ = Listen(port);
  if (listen_socket_ < 0) {
    std::printf("Cannot listen to port %d\n", port_);
    Log("Cannot listen to port " + std::to_string(port_));
    stop_ = true;
    Log("Cannot start server.");
    std::printf("Cannot start server.\n");
    std::fflush(stdout);
    return false;
  }
  port_ = port;
  // Browsers are accepted in bursts from one wake-up; accepted sockets take
  // these options from the listener.
  struct linger off = {0, 0};
  setsockopt(listen_socket_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  int on = 1;
  setsockopt(listen_socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // An answer goes out as soon as it is written, never held back for the
  // acknowledgement of an earlier segment.
  setsockopt(listen_socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A browser is accepted once its request has begun to arrive (or after a
  // second without it): the reader thread then finds bytes at once instead
  // of sleeping on an empty socket and being woken for them.
  int defer = 1;
  setsockopt(listen_socket_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
  ::fcntl(listen_socket_, F_SETFL, ::fcntl(listen_socket_, F_GETFL) | O_NONBLOCK);
  int size = 65536;
  setsockopt(listen_socket_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(listen_socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  RegisterSocket(listen_socket_);
  SetListening(listen_socket_, true);
  SetDescription(listen_socket_, "browser listen socket, port " + std::to_string(port_));
  WritePortFile();
  return true;
}

void WebServer::WritePortFile() {
  std::string tmp = std::string(kPortFile) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "we");
  if (f == nullptr) return;
  std::fprintf(f, "%d\n", port_);
  std::fclose(f);
  std::rename(tmp.c_str(), kPortFile);
}

void WebServer::Run() {
  if (!stop_) {
    std::printf("\nnimbald started\n");
    std::fflush(stdout);
    Log("nimbald started");
    Log("using pthreads for network IO\n");
  }
  last_tick_call_ = std::time(nullptr);
  loop_mask_ = LoopMask();
  while (!stop_) {
    if (SelectOnce()) HandleReadySockets();
    HandleSignals();
    KeepDeadlines();
    // Under steady traffic the wait never times out; the tick still runs.
    std::time_t now = std::time(nullptr);
    if (now - last_tick_call_ >= 10) {
      last_tick_call_ = now;
      TimeoutTick(now);
    }
  }
}

void WebServer::Stop() {
  Log("nimbald stopping");
  stop_ = true;
}

void WebServer::HandleSignals() {
  if (g_stop_signal) {
    g_stop_signal = 0;
    if (stop_handler_) {
      stop_handler_();
    } else {
      Stop();
    }
  }
  if (g_dump_signal) {
    g_dump_signal = 0;
    WriteStateDump();
  }
}

void WebServer::Log(const char* text) { LogLine(text); }

void WebServer::ReportMessage(const prString& text) {
  // Enough to see what the peer sent; a log line is no place for megabytes.
  constexpr std::size_t kShown = 4096;
  std::string_view shown(text, text.GetSize());
  Log(RedactPasswords(shown.substr(0, kShown)));
}

void WebServer::Wake() { wake_.Notify(); }

void WebServer::RegisterSocket(int socket) {
  if (socket < 0) return;
  if (read_set_.insert(socket).second) poll_set_dirty_ = true;
  sockets_[socket];
  if (socket > highest_socket_) highest_socket_ = socket + 1;
}

void WebServer::CloseSocket(int socket) {
  if (socket < 0) return;
  if (read_set_.erase(socket) != 0) poll_set_dirty_ = true;
  sessions_.Remove(socket);
  closed_in_pass_.insert(socket);
  ::shutdown(socket, SHUT_RDWR);
  platform::UniqueFd(socket).Close();  // the socket table held the number; it ends here
  sockets_.erase(socket);
  if (socket == listen_socket_) listen_socket_ = -1;
}

void WebServer::SetListening(int socket, bool listening) {
  sockets_[socket].listening = listening;
  if (listening && socket >= 0) ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
}

void WebServer::SetDescription(int socket, const std::string& text) {
  sockets_[socket].description = text;
}

bool WebServer::IsListening(int socket) const {
  auto it = sockets_.find(socket);
  return it != sockets_.end() && it->second.listening;
}

void WebServer::RebuildPollSet() {
  poll_set_.clear();
  poll_set_.reserve(read_set_.size() + 1);
  for (int s : read_set_) {
    if (paused_.count(s) == 0) poll_set_.push_back({s, POLLIN, 0});
  }
  if (wake_.Fd() >= 0) poll_set_.push_back({wake_.Fd(), POLLIN, 0});
  poll_set_dirty_ = false;
}

bool WebServer::SelectOnce() {
  // The set changes only when sockets come or go; rebuilding it every pass
  // cost more than the wait itself once many session processes were connected.
  std::chrono::nanoseconds pause = ResumeListeners();
  if (poll_set_dirty_) RebuildPollSet();
  std::vector<struct pollfd>& fds = poll_set_;
  for (struct pollfd& p : fds) p.revents = 0;
  bool cut = false;
  struct timespec timeout = WaitTime(cut);
  if (pause.count() >= 0 &&
      pause < std::chrono::seconds(timeout.tv_sec) + std::chrono::nanoseconds(timeout.tv_nsec)) {
    timeout = {static_cast<time_t>(pause.count() / 1000000000),
               static_cast<long>(pause.count() % 1000000000)};
    cut = true;
  }
  // The wait sleeps until a socket, a thread's wake-up, a signal or the
  // next deadline: the loop never spins.
  int n = platform::PollWithSignals(fds.data(), fds.size(), &timeout, &loop_mask_);
  ready_.clear();
  if (n > 0) {
    deadlines_dirty_ = true;
    for (const struct pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == wake_.Fd()) {
        wake_.Consume();
        continue;
      }
      if (p.revents & POLLNVAL) {
        char text[64];
        std::snprintf(text, sizeof text, "select on bad fd %d\n", p.fd);
        Log(text);
        stop_ = true;
        return false;
      }
      ready_.push_back(p.fd);
    }
    if (ready_.empty()) HandleFinishedThreads();  // only a thread's wake-up
    return !ready_.empty();
  }
  if (n == 0) {
    // A wait cut short for a deadline is no time-out of the loop: the tick
    // keeps its own rhythm.
    if (!cut) {
      last_tick_call_ = std::time(nullptr);
      TimeoutTick(last_tick_call_);
      deadlines_dirty_ = true;
    }
    return false;
  }
  if (errno == EINTR) return false;
  if (!select_error_formed_) {
    select_error_formed_ = true;
    char text[64];
    std::snprintf(text, sizeof text, "unknown error in select loop %d", errno);
    Log(text);
  }
  return false;
}

std::chrono::nanoseconds WebServer::ResumeListeners() {
  if (paused_.empty()) return std::chrono::nanoseconds(-1);
  const auto now = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::time_point::max();
  for (auto it = paused_.begin(); it != paused_.end();) {
    if (it->second <= now) {
      it = paused_.erase(it);
      poll_set_dirty_ = true;
    } else {
      next = std::min(next, it->second);
      ++it;
    }
  }
  if (paused_.empty()) return std::chrono::nanoseconds(-1);
  return next - now;
}

bool WebServer::AcceptFailed(int listener, int error) {
  if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return false;
  // The connections wait in the listener's backlog meanwhile.
  paused_[listener] = std::chrono::steady_clock::now() + kAcceptPause;
  poll_set_dirty_ = true;
  std::time_t now = std::time(nullptr);
  if (now - accept_failure_logged_ < 60) {
    ++accept_failures_unlogged_;
    return true;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Bad accept on socket %d error=%d (%s)", listener, error,
                std::strerror(error));
  std::string line = text;
  if (accept_failures_unlogged_ > 0) {
    line += "; " + std::to_string(accept_failures_unlogged_) + " more since the last report";
  }
  spare_descriptor_.reset();
  Log(line);
  spare_descriptor_ = platform::OpenFile("/dev/null", O_RDONLY);
  accept_failure_logged_ = now;
  accept_failures_unlogged_ = 0;
  return true;
}

void WebServer::HandleReadySockets() {
  closed_in_pass_.clear();
  for (int n : ready_) {
    if (stop_) break;
    // Closed by an earlier handler in this pass, perhaps reused since: what
    // was ready was the old socket.
    if (!IsRegistered(n) || closed_in_pass_.count(n) != 0) continue;
    if (n == listen_socket_) {
      readMessage(n);
      read_pending_ = true;
      continue;
    }
    if (IsListening(n)) {
      AcceptSessions(n);
    } else {
      ReadSession(n);
    }
  }
  ready_.clear();
  closed_in_pass_.clear();
  HandleFinishedThreads();
}

struct timespec WebServer::WaitTime(bool& cut) const {
  std::chrono::nanoseconds wait = std::chrono::seconds(10);
  if (write_pending_ || read_pending_) wait = std::chrono::milliseconds(100);
  std::optional<SteadyClock::time_point> due = next_deadline_;
  if (deadlines_dirty_) due = Earliest(due, last_deadline_check_ + kDeadlineCheckGap);
  cut = false;
  if (due) {
    std::chrono::nanoseconds left = *due - SteadyClock::now();
    if (left < wait) {
      wait = std::max(left, std::chrono::nanoseconds(0));
      cut = true;
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

void WebServer::KeepDeadlines() {
  const SteadyClock::time_point now = SteadyClock::now();
  const bool due = next_deadline_ && *next_deadline_ <= now;
  const bool fresh = deadlines_dirty_ && now - last_deadline_check_ >= kDeadlineCheckGap;
  if (!due && !fresh) return;
  deadlines_dirty_ = false;
  last_deadline_check_ = now;
  next_deadline_ = CheckDeadlines(now);
}

std::optional<SteadyClock::time_point> WebServer::CheckDeadlines(SteadyClock::time_point now) {
  for (int socket : sessions_.Expired(now)) {
    const SessionConnection* connection = sessions_.Find(socket);
    char text[128];
    if (connection != nullptr && !connection->Registered()) {
      std::snprintf(text, sizeof text,
                    "Warning: connection %d on the session port did not register in time", socket);
    } else {
      std::snprintf(text, sizeof text,
                    "Warning: nimbal_user connection %d did not finish its frame in time", socket);
    }
    Log(text);
    SessionConnectionExpired(socket);
  }
  return sessions_.NextDeadline();
}

void WebServer::SessionConnectionExpired(int socket) { CloseSockets(socket, -1); }

void WebServer::AcceptSessions(int listener) {
  for (int i = 0; i < kSessionAcceptBurst; ++i) {
    struct sockaddr_in peer {};
    socklen_t length = sizeof peer;
    int socket =
        ::accept4(listener, reinterpret_cast<struct sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0 && errno == EINTR) continue;
    if (socket < 0) {
      // None left, or a failed accept: the listener stays as it was, unless
      // it failed for want of descriptors or memory (AcceptFailed pauses it).
      if (errno != EAGAIN && errno != EWOULDBLOCK) AcceptFailed(listener, errno);
      return;
    }
    PrepareSocket(socket);
    // Request frames go out with a blocking write. One is out at a time and
    // the session reads it whole before it answers, so a whole frame fits in
    // the buffers; the send time-out still bounds what a process that has
    // stopped reading can cost the loop.
    int size = 1 << 20;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    struct timeval limit = {1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    char address[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    RegisterSocket(socket);
    SetDescription(socket, "nimbal_user connection, not registered");
    sessions_.Add(socket, address, SteadyClock::now());
    deadlines_dirty_ = true;
  }
}

void WebServer::ReadSession(int socket) {
  SessionConnection* connection = sessions_.Find(socket);
  if (connection == nullptr) {
    CloseSockets(socket, -1);
    return;
  }
  const SteadyClock::time_point now = SteadyClock::now();
  std::string& buffer = connection->Buffer();
  Received last = Received::Data;
  for (int piece = 0; piece < kSessionPiecesPerPass && last == Received::Data; ++piece) {
    // Never more than a registration can need before there is one.
    std::size_t want = kPieceSize;
    if (!connection->Registered()) {
      want = buffer.size() > weblib::kRegistrationCap
                 ? 0
                 : weblib::kRegistrationCap + 1 - buffer.size();
    }
    if (want == 0) break;
    const std::size_t had = buffer.size();
    last = ReceiveNow(socket, buffer, want);
    if (last == Received::Data && buffer.size() - had < want) break;  // nothing more is there
  }
  connection->NoteReceived(now);
  // Whole frames first, then the close: a last response may come with it.
  for (;;) {
    connection = sessions_.Find(socket);
    if (connection == nullptr) return;  // a handler has closed the connection
    if (connection->Buffer().empty()) break;
    const std::size_t cap = connection->Registered() ? MessageCap() : weblib::kRegistrationCap;
    const weblib::FrameResult frame = weblib::CheckSessionFrame(connection->Buffer(), cap);
    if (frame.state == weblib::FrameState::NeedMore) break;
    if (frame.state != weblib::FrameState::Complete) {
      char text[128];
      std::snprintf(text, sizeof text, "Error: nimbal_user connection %d sent %s", socket,
                    frame.state == weblib::FrameState::TooLarge ? "a frame over the size limit"
                                                                : "bytes that are no frame");
      Log(text);
      CloseSockets(socket, -1);
      return;
    }
    const std::string text = connection->TakeFrame(frame.length, now);
    if (!HandleMessage(socket, text)) {
      CloseSockets(socket, -1);
      return;
    }
  }
  if (last == Received::Closed || last == Received::Failed) CloseSockets(socket, -1);
}

void WebServer::CloseSockets(int socket, int acceptedSocket) {
  CloseSocket(acceptedSocket >= 0 ? acceptedSocket : socket);
}

void WebServer::TimeoutTick(std::time_t) { HandleFinishedThreads(); }

void WebServer::readMessage(int) { Log("Warning: WebServer::readMessage called"); }

void WebServer::writeMessage(int, std::string) { Log("Warning: WebServer::writeMessage called"); }

std::string WebServer::ProblemAnswer(const char* status) const {
  return ProblemPage(status, server_name_, AscTimeNow());
}

void WebServer::WriteStateDump() {
  platform::UniqueFd fd = OpenLogFile(kStateDump);
  std::FILE* out = fd ? ::fdopen(fd.get(), "a") : nullptr;
  if (out != nullptr) fd.release();  // the stream owns it now
  bool own = out != nullptr;
  if (!own) out = stderr;
  DumpState(out);
  if (own) std::fclose(out);
}

void WebServer::DumpState(std::FILE* out) {
  std::fprintf(out, "%s internal state on %s", server_name_.c_str(), AscTimeNow().c_str());
  std::fprintf(out, "\nSocket table:\n");
  for (const auto& [socket, record] : sockets_) {
    std::fprintf(out, "  %3s : %d %s\n", std::to_string(socket).c_str(), record.listening ? 1 : 0,
                 record.description.c_str());
  }
  std::fprintf(out, "\n");
}

}  // namespace nimbald
