// TcpLayer.cc: BSD sockets for the daemon and the session process.
#include "weblib/TcpLayer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/Errno.h"
#include "platform/Io.h"

namespace {

// The first port Listen(-1) tries is one below this.
constexpr int kCountDownStart = 50000;

// A short name for the system's text of an error number.
std::string ErrnoText(int err) { return platform::ErrnoText(err); }

}  // namespace

TcpLayer::TcpLayer()
    : messageCap_(weblib::kDefaultMessageCap),
      loopbackOnly_(false),
      lastState_(weblib::FrameState::NeedMore) {
  peerAddress_[0] = '\0';
  lastError_[0] = '\0';
}

TcpLayer::~TcpLayer() = default;

void TcpLayer::FormError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(lastError_, sizeof lastError_, format, args);
  va_end(args);
}

bool TcpLayer::InitTcp() {
  // A peer that closes early must give EPIPE, not end the process.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  bool ok = ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  // Keep 0, 1 and 2 taken, so no socket becomes a standard stream and
  // debug output never lands in a connection.
  for (int fd = 0; ok && fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    platform::UniqueFd n = platform::OpenFile("/dev/null", O_RDWR);
    if (!n)
      ok = false;
    else if (n.get() <= 2)
      n.release();  // it fills the empty standard stream and stays open
  }
  if (!ok) {
    FormError("Couldn't init TCP");
    ReportText("Couldn't init TCP");
  }
  return ok;
}

void TcpLayer::PrepareSocket(int socket) {
  int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct linger lg = {1, 30};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

int TcpLayer::Listen(int& port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    FormError("Socket create failed");
    ReportText("Socket create failed");
    return -1;
  }
  PrepareSocket(fd.get());
  struct sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(loopbackOnly_ ? INADDR_LOOPBACK : INADDR_ANY);
  auto bindTo = [&](int p) {
    address.sin_port = htons(static_cast<std::uint16_t>(p));
    return ::bind(fd.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
  };
  if (port == -1) {
    int p = kCountDownStart - 1;
    while (p > 0 && !bindTo(p)) --p;
    if (p <= 0) {
      FormError("bind failed on port %d", port);
      ReportText(lastError_);
      return -1;
    }
    port = p;
  } else if (port < 0 || port > 65535 || !bindTo(port)) {
    FormError("bind failed on port %d", port);
    ReportText(lastError_);
    return -1;
  }
  // A burst of browsers larger than the queue loses the packets of those
  // that do not fit, and they send again only after 200 ms or more; the
  // kernel cuts the request down to its own limit (net.core.somaxconn).
  if (::listen(fd.get(), kListenBacklog) != 0) {
    FormError("listen failed on port %d", port);
    ReportText(lastError_);
    return -1;
  }
  if (port == 0) {
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<struct sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  return fd.release();
}

int TcpLayer::Connect(const char* address, int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    int err = errno;
    FormError("Error: %d (%s) encountered when creating socket", err, ErrnoText(err).c_str());
    ReportText(lastError_);
    return -1;
  }
  PrepareSocket(fd.get());
  struct sockaddr_in peer;
  std::memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!address || port <= 0 || port > 65535 || ::inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
    FormError("Error: %d (%s) encountered when connecting to port %d", EINVAL,
              ErrnoText(EINVAL).c_str(), port);
    return -1;
  }
  int err = platform::Connect(fd.get(), reinterpret_cast<struct sockaddr*>(&peer), sizeof peer);
  if (err != 0) {
    FormError("Error: %d (%s) encountered when connecting to port %d", err, ErrnoText(err).c_str(),
              port);
    return -1;
  }
  return fd.release();
}

bool TcpLayer::AcceptAndRead(int listenSocket, int& acceptedSocket, prString& message) {
  struct sockaddr_in peer;
  socklen_t length = sizeof peer;
  int fd;
  do {
    fd = ::accept4(listenSocket, reinterpret_cast<struct sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  acceptedSocket = fd;
  if (fd < 0) {
    int err = errno;
    FormError("Error: %d (%s) accept call failed on socket %d", err, ErrnoText(err).c_str(),
              listenSocket);
    return false;
  }
  PrepareSocket(fd);
  if (!::inet_ntop(AF_INET, &peer.sin_addr, peerAddress_, sizeof peerAddress_)) {
    peerAddress_[0] = '\0';
  }
  if (platform::WaitReadable(fd, kWaitMilliseconds) != platform::WaitResult::Ready) {
    int err = errno;
    FormError("Error: %d (%s) accept socket has no data %d", err, ErrnoText(err).c_str(), fd);
    platform::UniqueFd(fd).Close();
    acceptedSocket = -1;
    return false;
  }
  return ReadMessage(fd, message, false);
}

bool TcpLayer::ReadMessage(int socket, prString& message, bool noWait) {
  char piece[kPieceSize];
  weblib::FrameResult frame =
      weblib::CheckMessage(std::string_view(message, message.GetSize()), messageCap_);
  bool firstPiece = true;
  while (frame.state == weblib::FrameState::NeedMore) {
    // Never take in more than the cap allows, plus one byte to tell that the
    // peer went past it.
    std::size_t room = messageCap_ + 1 - message.GetSize();
    std::size_t want = room < sizeof piece ? room : sizeof piece;
    // The bytes are usually there already (the caller saw the socket
    // readable, or the peer sent the message in one go): receiving first
    // saves a wait call per piece, and only an empty socket is waited on.
    ssize_t got = platform::RecvSome(socket, piece, want, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // noWait: the caller saw the socket readable, so the first piece is
      // not waited for; a peer that is silent after all does not block the
      // caller. Every later piece is waited for, but never longer than 10
      // seconds.
      const int wait = (noWait && firstPiece) ? 0 : kWaitMilliseconds;
      firstPiece = false;
      bool ready = wait > 0 && platform::WaitReadable(socket, wait) == platform::WaitResult::Ready;
      FormError(ready ? "isThereDataToRead(%d) yes" : "isThereDataToRead(%d) no", socket);
      if (!ready) break;
      continue;
    }
    firstPiece = false;
    if (got < 0) {
      int err = errno;
      if (err == ECONNRESET) {
        FormError("Warning: Browser disconnected, status: %d, errno= %d, %s", -1, err,
                  ErrnoText(err).c_str());
      } else {
        FormError("Error: %d (%s) encountered when reading socket %d", err, ErrnoText(err).c_str(),
                  socket);
      }
      lastState_ = weblib::FrameState::NeedMore;
      return false;
    }
    if (got == 0) {
      lastState_ = weblib::FrameState::NeedMore;
      return false;
    }
    message.Append(piece, static_cast<unsigned>(got));
    frame = weblib::CheckMessage(std::string_view(message, message.GetSize()), messageCap_);
  }
  lastState_ = frame.state;
  if (frame.state == weblib::FrameState::Complete) {
    if (frame.length < message.GetSize()) message.ReSize(static_cast<unsigned>(frame.length));
    return true;
  }
  if (frame.state == weblib::FrameState::TooLarge) {
    FormError("Error: message on socket %d is larger than %zu bytes", socket, messageCap_);
  } else if (frame.state == weblib::FrameState::Bad) {
    FormError("Error: message on socket %d has a bad Content-Length", socket);
  }
  ReportText("Warning: couldn't read all of message");
  ReportMessage(message);
  return false;
}

TcpLayer::Received TcpLayer::ReceiveNow(int socket, std::string& buffer, std::size_t limit) {
  const std::size_t had = buffer.size();
  buffer.resize(had + limit);
  ssize_t got = platform::RecvSome(socket, buffer.data() + had, limit, MSG_DONTWAIT);
  const int err = errno;
  buffer.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (got > 0) return Received::Data;
  if (got == 0) return limit == 0 ? Received::Empty : Received::Closed;
  if (err == EAGAIN || err == EWOULDBLOCK) return Received::Empty;
  FormError("Error: %d (%s) encountered when reading socket %d", err, ErrnoText(err).c_str(),
            socket);
  return Received::Failed;
}

bool TcpLayer::PeerHasClosed(int socket) {
  char byte;
  ssize_t got = platform::RecvSome(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0) return false;
  return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

bool TcpLayer::WriteMessage(int socket, const prString& message) {
  if (socket < 0) return false;
  const char* data = message;
  std::size_t left = message.GetSize();
  while (left > 0) {
    std::size_t n = left < static_cast<std::size_t>(kPieceSize) ? left : kPieceSize;
    // No wait when the socket fills: a socket with a send time-out has timed
    // out by then, and the caller must not be held longer.
    platform::IoResult sent = platform::SendAll(socket, data, n, 0, 0);
    if (!sent.ok()) {
      FormError("Error: %d (%s) encountered when writing socket %d", sent.error,
                ErrnoText(sent.error).c_str(), socket);
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}

void TcpLayer::ReportMessage(const prString&) {}
void TcpLayer::ReportText(const char*) {}
