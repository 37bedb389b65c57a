// TcpLayer.h: the socket primitives of both programs.
//
// The daemon's WebServer and the session process's connection derive from
// TcpLayer and override ReportMessage/ReportText to log. Every socket made
// here is close-on-exec (session processes must not inherit the daemon's
// sockets), every send is MSG_NOSIGNAL (a peer that goes away gives an error,
// never SIGPIPE), and every wait uses poll(), so descriptors above 1023 work.
// Invariants:
//  (1) a message handed back by ReadMessage/AcceptAndRead is never longer than
//      the message cap.
//  (2) an operation that fails closes the sockets it created itself; sockets
//      passed in are the caller's to close.
#pragma once

#include <cstddef>
#include <string>

#include "prim/prString.h"
#include "weblib/MessageFraming.h"

// The queue of connections a listening socket holds before they are accepted.
inline constexpr int kListenBacklog = 4096;

class TcpLayer {
 public:
  TcpLayer();
  virtual ~TcpLayer();

  // Sets up the process for sockets: SIGPIPE ignored, and descriptors 0, 1 and
  // 2 kept open (on /dev/null) so that no socket becomes a standard stream.
  // False with "Couldn't init TCP" reported when that fails.
  virtual bool InitTcp();

  // Accepts one connection on `listenSocket` and reads its first message.
  // True with the socket in `acceptedSocket` and the message in `message`.
  // False when the accept fails (`acceptedSocket` is -1), when no data comes
  // within 10 seconds (the accepted socket is closed, `acceptedSocket` -1), or
  // when the read fails (`acceptedSocket` stays open for the caller to close).
  virtual bool AcceptAndRead(int listenSocket, int& acceptedSocket, prString& message);

  // Appends to `message` until the completeness rule (MessageFraming.h) holds;
  // true then, with bytes past the message's end cut off. Each piece is waited
  // for at most 10 seconds; with `noWait` (the caller saw the socket readable)
  // the first piece is not waited for at all. False when the peer closes, a
  // receive fails, the peer falls silent before the message is whole, or the
  // message breaks the cap or is malformed (LastFrameState tells which);
  // `message` keeps what arrived, the failure is in LastError() (and
  // ReportText for an incomplete read), and the caller closes the socket.
  virtual bool ReadMessage(int socket, prString& message, bool noWait);

  // What a receive that never waits found.
  enum class Received {
    Data,    // bytes were appended
    Empty,   // nothing has arrived yet
    Closed,  // the peer has closed the connection
    Failed,  // the receive failed; the text is in LastError()
  };
  // Appends to `buffer` what the socket holds now, at most `limit` bytes,
  // with one receive that never waits: one slow peer cannot hold a loop that
  // serves many. After Closed or Failed the caller closes the socket.
  Received ReceiveNow(int socket, std::string& buffer, std::size_t limit);

  // True when the peer has closed the connection or it has broken. Never
  // waits and takes no byte from the socket.
  bool PeerHasClosed(int socket);

  // Makes a listening socket (backlog kListenBacklog). `port` 0 binds a port the kernel
  // chooses; -1 counts down from 49999 until a bind succeeds; any other value
  // binds that port. The bound port comes back through `port`. -1 on failure
  // (reported with ReportText); nothing is left open then.
  virtual int Listen(int& port);

  // Sends every byte of `message` (blocking, pieces of 16384). False for a
  // negative socket or a failed send.
  virtual bool WriteMessage(int socket, const prString& message);

  // Connects to the dotted IPv4 `address` on `port`. The socket, or -1.
  virtual int Connect(const char* address, int port);

  // Hooks for the owner's log; both do nothing here.
  virtual void ReportMessage(const prString& text);
  virtual void ReportText(const char* text);

  // SO_REUSEADDR on, SO_LINGER on for 30 seconds.
  virtual void PrepareSocket(int socket);

  // Dotted address of the peer of the last accepted connection ("" before).
  const char* PeerAddress() const { return peerAddress_; }

  // The last diagnostic text formed by a failing operation ("" before any).
  const char* LastError() const { return lastError_; }

  // Cap on one received message (kDefaultMessageCap unless changed).
  void SetMessageCap(std::size_t cap) { messageCap_ = cap; }
  std::size_t MessageCap() const { return messageCap_; }

  // Where Listen binds: any local address (the default) or loopback only.
  void SetListenLoopbackOnly(bool loopbackOnly) { loopbackOnly_ = loopbackOnly; }

  // State of the last ReadMessage that ended: Complete, NeedMore (peer closed
  // or fell silent), TooLarge or Bad; lets the daemon answer 413 or 400.
  weblib::FrameState LastFrameState() const { return lastState_; }

  static constexpr int kPieceSize = 16384;
  static constexpr int kWaitMilliseconds = 10000;

 protected:
  // Formats into the diagnostic buffer (cut to its size).
  void FormError(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  char peerAddress_[16];
  char lastError_[256];
  std::size_t messageCap_;
  bool loopbackOnly_;
  weblib::FrameState lastState_;
};
