// ThreadList.cc: reader and writer thread bodies.
#include "daemon/ThreadList.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "daemon/BrowserRequestRule.h"
#include "platform/Io.h"

namespace nimbald {
namespace {

constexpr std::size_t kPiece = 16384;
constexpr int kDrainMilliseconds = 2000;
constexpr auto kDrainLimitTime = std::chrono::seconds(5);
constexpr std::size_t kDrainLimit = 1 << 20;

bool WaitReadable(int socket, int milliseconds) {
  return platform::WaitReadable(socket, milliseconds) == platform::WaitResult::Ready;
}

}  // namespace

std::mutex& IoMutex() {
  static std::mutex io_mutex;
  return io_mutex;
}

bool SendAll(int socket, const char* bytes, std::size_t size, bool ending) {
  std::size_t sent = 0;
  while (sent < size) {
    std::size_t piece = size - sent < kPiece ? size - sent : kPiece;
    int more = ending || sent + piece < size ? MSG_MORE : 0;
    // No wait when the socket fills: past its send time-out the browser is gone.
    if (!platform::SendAll(socket, bytes + sent, piece, more, 0).ok()) return false;
    sent += piece;
  }
  return true;
}

BrowserThread::~BrowserThread() { Join(); }

void BrowserThread::Start(WorkerPool& pool, std::function<void()> finished) {
  started_ = true;
  pool.Submit([this, finished = std::move(finished)]() noexcept {
    Body();
    {
      std::lock_guard<std::mutex> lock(IoMutex());
      done_ = true;
    }
    if (finished) finished();
    released_.store(true);
    released_.notify_all();
  });
}

bool BrowserThread::Done() const {
  std::lock_guard<std::mutex> lock(IoMutex());
  return done_;
}

void BrowserThread::Interrupt() {
  // Under the lock: a socket the thread has closed may already carry a new
  // connection.
  std::lock_guard<std::mutex> lock(IoMutex());
  if (!socket_released_) ::shutdown(socket_, SHUT_RDWR);
}

void BrowserThread::ReleaseSocket() {
  {
    std::lock_guard<std::mutex> lock(IoMutex());
    socket_released_ = true;
  }
  platform::UniqueFd(socket_).Close();  // the thread held the number; it ends here
}

void BrowserThread::Join() {
  if (started_) released_.wait(false);
}

bool ReaderThread::ReadRequest(std::string& request) {
  std::string buffer;
  buffer.reserve(4096);
  char piece[kPiece];
  while (true) {
    // Every piece gets its own wait: a browser that stalls halfway is let go.
    // The bytes are usually there already; only an empty socket is waited on.
    std::size_t room = kBufferSize - buffer.size();
    std::size_t want = room < kPiece ? room : kPiece;
    ssize_t n = platform::RecvSome(Socket(), piece, want, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReadable(Socket(), kWaitMilliseconds)) return false;
      n = platform::RecvSome(Socket(), piece, want, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    }
    if (n <= 0) return false;
    buffer.append(piece, static_cast<std::size_t>(n));
    RequestCheck check = CheckBrowserRequest(buffer, kBufferSize);
    switch (check.state) {
      case RequestState::NeedMore:
        continue;
      case RequestState::Complete:
        buffer.resize(check.length);
        request = std::move(buffer);
        return true;
      case RequestState::TooLarge:
        Answer(services_->problemAnswer("413 Request Entity Too Large"), true);
        return false;
      case RequestState::Bad:
        Answer(services_->problemAnswer("400 Bad Request"), true);
        return false;
    }
  }
}

// Sends an answer and ends the connection. With `drain`, the rest of what the
// browser is still sending is read and dropped first, so that closing does not
// reset the connection before the browser has read the answer.
void ReaderThread::Answer(const std::string& answer, bool drain) {
  SendAll(Socket(), answer.data(), answer.size(), true);
  if (drain) {
    ::shutdown(Socket(), SHUT_WR);
    char sink[kPiece];
    std::size_t total = 0;
    auto end = std::chrono::steady_clock::now() + kDrainLimitTime;
    while (total < kDrainLimit && std::chrono::steady_clock::now() < end &&
           WaitReadable(Socket(), kDrainMilliseconds)) {
      ssize_t n = platform::RecvSome(Socket(), sink, sizeof sink);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  }
  if (::shutdown(Socket(), SHUT_RDWR) != 0 && errno != ENOTCONN) {
    std::fprintf(stderr, "shutting socket %d failed with error %d\n", Socket(), errno);
  }
}

void ReaderThread::Body() {
  ReadAndAnswer();
  // A connection that holds no request for the main thread is over: it is
  // closed here, so that the main thread, which every request passes
  // through, need not do it.
  if (!HasRequest()) ReleaseSocket();
}

void ReaderThread::ReadAndAnswer() {
  std::string text;
  if (!ReadRequest(text)) return;
  BrowserRequest request(std::move(text));
  if (request.Verdict() != RequestLineVerdict::Served) {
    std::string answer = services_->problemAnswer(VerdictStatus(request.Verdict()));
    // The answer to a HEAD is the head alone.
    std::size_t head = answer.find("\n\n");
    if (request.Method() == "HEAD" && head != std::string::npos) answer.resize(head + 2);
    Answer(answer, true);
    return;
  }
  if (request.IsStaticDocument()) {
    Answer(*services_->staticAnswer(std::string(request.DocumentPath())), false);
    return;
  }
  if (services_->prepare) services_->prepare(request, peer_);
  request_ = std::move(request);
}

void WriterThread::Body() {
  SendAll(Socket(), bytes_.data(), bytes_.size(), true);
  if (::shutdown(Socket(), SHUT_RDWR) != 0 && errno != ENOTCONN) {
    std::fprintf(stderr, "error %d shutting socket %d\n", errno, Socket());
  }
  std::string().swap(bytes_);
  ReleaseSocket();
}

}  // namespace nimbald
