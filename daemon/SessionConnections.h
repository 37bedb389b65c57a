// SessionConnections.h: the loopback connections of session processes, each
// read without blocking into a buffer of its own.
//
// The daemon's loop never waits on one of these connections: it takes what
// has arrived and hands on a frame once it is whole (weblib::CheckSessionFrame).
// Time limits stand where waits would stand:
//  (1) a connection delivers its whole registration within kRegisterLimit of
//      being accepted;
//  (2) a frame, once its first byte has come, is whole within kFrameLimit.
// A connection past either limit is dropped; so a connection that never
// registers, or trickles, costs its peer's buffer and nothing else.
// Invariants:
//  (a) Deadline() is set exactly while (1) or (2) is pending.
//  (b) an unregistered connection is read with the registration cap, so it
//      never holds more than one piece beyond weblib::kRegistrationCap.
// Main thread only.
#ifndef DAEMON_SESSIONCONNECTIONS_H
#define DAEMON_SESSIONCONNECTIONS_H

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbald {

using SteadyClock = std::chrono::steady_clock;

// The earlier of two optional times.
std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b);

class SessionConnection {
 public:
  static constexpr std::chrono::seconds kRegisterLimit{10};
  static constexpr std::chrono::seconds kFrameLimit{10};

  SessionConnection(std::string peer, SteadyClock::time_point accepted);

  // Dotted address of the peer, as accepted.
  const std::string& Peer() const { return peer_; }
  bool Registered() const { return registered_; }
  void SetRegistered() { registered_ = true; }

  // The bytes received and not yet taken as a frame.
  std::string& Buffer() { return buffer_; }
  // After bytes were added: a frame has begun when there was none.
  void NoteReceived(SteadyClock::time_point now);
  // Takes the first `length` bytes of the buffer as one frame; the bytes
  // after it begin the next one.
  std::string TakeFrame(std::size_t length, SteadyClock::time_point now);

  // The moment the connection is over its time (invariant (a)), or none.
  std::optional<SteadyClock::time_point> Deadline() const;

 private:
  std::string peer_;
  SteadyClock::time_point accepted_;
  bool registered_ = false;
  std::string buffer_;
  std::optional<SteadyClock::time_point> frame_begun_;
};

class SessionConnections {
 public:
  // Starts the record of a connection accepted at `now`; replaces an old one.
  SessionConnection& Add(int socket, std::string peer, SteadyClock::time_point now);
  void Remove(int socket) { connections_.erase(socket); }
  // Null when `socket` is no session connection.
  SessionConnection* Find(int socket);
  std::size_t Count() const { return connections_.size(); }

  // The connections over their time at `now`, in ascending order.
  std::vector<int> Expired(SteadyClock::time_point now) const;
  // The earliest deadline of all, or none.
  std::optional<SteadyClock::time_point> NextDeadline() const;

 private:
  std::map<int, SessionConnection> connections_;
};

}  // namespace nimbald

#endif
