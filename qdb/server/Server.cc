// Server.cc: listening, the session threads and the shared counters.
#include "qdb/server/Server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/Io.h"
#include "qdb/backend/LocalBackend.h"
#include "qdb/protocol/Socket.h"
#include "qdb/server/LogRate.h"
#include "qdb/server/ServerLog.h"
#include "qdb/server/Session.h"

namespace qdb::server {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, rounded down and never negative. With 0.9 ms left the result is
// already 0, which Serve takes as the end of the login time.
int RemainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The peer's IPv4 address as text ("127.0.0.1"); "" when unknown.
std::string PeerAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char text[INET_ADDRSTRLEN] = "";
  // Any peer that is not IPv4 also ends up as "", which the log shows as "-".
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET ||
      !::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
    return "";
  return text;
}

// Lower-cases a name for the counter maps, so that "Anna" and "ANNA" share one count. The cast to
// unsigned char matters, because tolower is undefined for negative values.
std::string Key(const std::string& s) {
  std::string k = s;
  std::transform(k.begin(), k.end(), k.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return k;
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() { Stop(); }

// The acceptor starts last, since its sessions use the accounts and the backend at once; a step
// that fails returns before any thread exists. Ignoring SIGPIPE holds for the whole process and
// turns a write to a closed connection into an error instead of a fatal signal.
Status Server::Start() {
  std::signal(SIGPIPE, SIG_IGN);
  NM_RETURN_IF_ERROR(accounts_.Open(options_.directory + "/accounts.db"));
  backend_ = std::make_unique<LocalBackend>(std::vector<std::string>{options_.directory});
  std::string error;
  listen_fd_.reset(wire::ListenOn(options_.host, options_.port, &port_, &error));
  if (!listen_fd_) return Status::IoError(error);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return Status::Ok();
}

void Server::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop().
  if (stopping_.exchange(true)) return;
  {
    // A waiter tests stopping_ under mutex_. Notifying under the same lock keeps the wakeup from
    // falling between its test and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_signal_.notify_all();
  }
  if (listen_fd_) ::shutdown(listen_fd_.get(), SHUT_RDWR);
  // Once the acceptor is joined no session can be added, and the listening descriptor can be
  // closed without its number being reused under the loop.
  if (acceptor_.joinable()) acceptor_.join();
  listen_fd_.reset();
  std::map<std::uint64_t, Running> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, r] : sessions_) ::shutdown(r.fd, SHUT_RDWR);
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Each ending session adds its id to finished_ but stays in sessions_, so equal sizes mean
    // that all have ended. The wait releases mutex_, which they need to report.
    ended_.wait(lock, [this] { return finished_.size() == sessions_.size(); });
    left.swap(sessions_);
    finished_.clear();
  }
  for (auto& [id, r] : left) r.thread.join();
}

void Server::AcceptLoop() {
  while (!stopping_) {
    platform::WaitResult ready = platform::WaitReadable(listen_fd_.get(), 500);
    // Runs before the readiness test, so ended threads are also collected while no client
    // connects.
    JoinFinished();
    if (ready != platform::WaitResult::Ready) continue;
    int fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      AcceptFailed(errno);
      continue;
    }
    if (!Admit(fd)) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Held until the thread is stored in its entry. The new thread first calls SessionCount(),
    // which needs this lock, so it cannot end and be looked up by JoinFinished() before r.thread
    // is set.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      platform::UniqueFd(fd).Close();
      break;
    }
    std::uint64_t id = next_id_++;
    Running& r = sessions_[id];
    r.fd = fd;
    r.thread = std::thread([this, id, fd] { RunSession(id, fd); });
  }
}

void Server::AcceptFailed(int error) {
  static LogRate rate(std::chrono::seconds(60));
  std::uint64_t held_back = 0;
  if (rate.Due(&held_back))
    LogLine("", "accept failed (" + std::to_string(error) + ": " + std::strerror(error) + "); " +
                    std::to_string(held_back) + " more since the last report");
  // Out of descriptors or memory, the connection stays pending and poll
  // reports it again at once: pause instead of spinning.
  if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_signal_.wait_for(lock, std::chrono::milliseconds(100),
                          [this] { return stopping_.load(); });
  }
}

// Only the acceptor calls this and only the acceptor adds sessions, so the count can only fall
// between this test and the insertion. With a maximum of 256, a connection arriving at 255 is
// admitted and one arriving at 256 is closed.
bool Server::Admit(int fd) {
  std::size_t open = SessionCount();
  if (open < options_.max_connections) return true;
  // The address has to be read while the descriptor is still open.
  std::string client = PeerAddress(fd);
  platform::UniqueFd(fd).Close();
  static LogRate rate(std::chrono::seconds(60));
  std::uint64_t held_back = 0;
  if (rate.Due(&held_back))
    LogLine(client, "connection refused: " + std::to_string(open) +
                        " connections are open (--max-connections); " + std::to_string(held_back) +
                        " more refused since the last report");
  return false;
}

// Moves the ended threads out under the lock and joins them after it is released, so sessions are
// not held up meanwhile.
void Server::JoinFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint64_t id : finished_) {
      auto it = sessions_.find(id);
      if (it == sessions_.end()) continue;
      done.push_back(std::move(it->second.thread));
      sessions_.erase(it);
    }
    finished_.clear();
  }
  for (std::thread& t : done) t.join();
}

void Server::RunSession(std::uint64_t id, int fd) {
  {
    // This connection is already counted, hence the greater-than: with max_sessions at 1000 the
    // 1000th is served and the 1001st is over capacity. The inner block destroys the session,
    // which gives back its login and databases, before the connection is closed and the id is
    // reported to Stop().
    Session session(*this, SessionCount() > options_.max_sessions, PeerAddress(fd));
    Serve(session, fd);
  }
  platform::UniqueFd(fd).Close();  // the session's thread owned the connection
  std::lock_guard<std::mutex> lock(mutex_);
  // Stop() may be waiting; the thread object stays until joined.
  finished_.push_back(id);
  ended_.notify_all();
}

void Server::Serve(Session& session, int fd) {
  // Set once per connection, so failed logins do not extend it. Four seconds into a limit of ten,
  // the next receive gets at most 6000 ms.
  auto login_deadline = Clock::now() + std::chrono::milliseconds(options_.login_timeout_ms);
  wire::FrameDecoder decoder;
  decoder.set_limit(kLoginFrameBytes);
  for (;;) {
    int timeout_ms = options_.idle_timeout_ms;
    if (!session.logged_in()) {
      timeout_ms = std::min(timeout_ms, RemainingMs(login_deadline));
      if (timeout_ms == 0) return;
    }
    wire::Envelope request, reply;
    if (wire::ReceiveEnvelope(fd, decoder, &request, timeout_ms) != wire::IoResult::kOk) return;
    session.Handle(request, &reply);
    // Raised only after a login has succeeded; until then each frame is held to kLoginFrameBytes.
    if (session.logged_in()) decoder.set_limit(wire::kMaxFrameBytes);
    wire::IoResult sent = wire::SendEnvelope(fd, reply, options_.send_timeout_ms);
    if (sent == wire::IoResult::kBadFrame) {
      // An answer larger than a frame may be: say so instead.
      std::uint64_t sequence = reply.sequence();
      // Clear() also wipes the sequence number, which the client needs to match the failure to its
      // request, so it is saved and set again.
      reply.Clear();
      reply.set_sequence(sequence);
      reply.mutable_failure()->set_code(static_cast<int>(StatusCode::kAborted));
      reply.mutable_failure()->set_message("the answer is too large to send");
      reply.mutable_failure()->set_error_number(kErrResources);
      sent = wire::SendEnvelope(fd, reply, options_.send_timeout_ms);
    }
    if (sent != wire::IoResult::kOk) return;
  }
}

bool Server::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate's value, true when stopping, so the result is negated.
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return stopping_.load(); });
}

std::size_t Server::SessionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size() - finished_.size();
}

std::string Server::Name() { return accounts_.GetSetting("server.name", "qdbd"); }
std::string Server::MessageOfTheDay() { return accounts_.GetSetting("server.motd", ""); }

bool Server::TakeLogin(const std::string& user, std::int64_t limit, std::int64_t* now_current) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t& n = logins_[Key(user)];
  // Test and increment share one lock, so two logins at once cannot both take the last place. With
  // a limit of 2, the third is refused and the count stays 2. A limit of zero or less means none.
  if (limit > 0 && n >= limit) return false;
  *now_current = ++n;
  return true;
}

void Server::ReleaseLogin(const std::string& user) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = logins_.find(Key(user));
    if (it == logins_.end()) return;
    // Entries are dropped at zero, so the map holds only names that are logged in.
    if (--it->second <= 0) logins_.erase(it);
  }
  accounts_.RecordLogout(user);
}

bool Server::TakeDatabase(const std::string& db_id, std::int64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t& n = db_users_[Key(db_id)];
  if (limit > 0 && n >= limit) return false;
  ++n;
  return true;
}

void Server::ReleaseDatabase(const std::string& db_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = db_users_.find(Key(db_id));
  if (it != db_users_.end() && --it->second <= 0) db_users_.erase(it);
}

}  // namespace qdb::server
