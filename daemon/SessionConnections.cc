// SessionConnections.cc: buffers and time limits of session connections.
#include "daemon/SessionConnections.h"

#include <utility>

namespace nimbald {
namespace {

// A buffer that once held a large page gives its memory back when empty.
constexpr std::size_t kKeptCapacity = 1u << 20;

}  // namespace

std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
  // An empty time means no limit, so the other one wins; two empty times give an empty result.
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

SessionConnection::SessionConnection(std::string peer, SteadyClock::time_point accepted)
    : peer_(std::move(peer)), accepted_(accepted) {}

void SessionConnection::NoteReceived(SteadyClock::time_point now) {
  // Later pieces of the same frame leave the start time alone, so a peer that trickles bytes
  // cannot push its deadline back.
  if (!frame_begun_ && !buffer_.empty()) frame_begun_ = now;
}

std::string SessionConnection::TakeFrame(std::size_t length, SteadyClock::time_point now) {
  std::string frame;
  // A length at or past the end takes the whole buffer by swap, without copying.
  if (length >= buffer_.size()) {
    frame.swap(buffer_);
  } else {
    frame = buffer_.substr(0, length);
    buffer_.erase(0, length);
  }
  if (buffer_.empty() && buffer_.capacity() > kKeptCapacity) std::string().swap(buffer_);
  if (buffer_.empty()) {
    frame_begun_.reset();
  } else {
    // The bytes left over get a full kFrameLimit from now, whenever they arrived.
    frame_begun_ = now;
  }
  return frame;
}

std::optional<SteadyClock::time_point> SessionConnection::Deadline() const {
  std::optional<SteadyClock::time_point> deadline;
  if (!registered_) deadline = accepted_ + kRegisterLimit;
  // Accepted at 0 s with a frame begun at 4 s: 10 s while unregistered, 14 s once registered.
  if (frame_begun_) deadline = Earliest(deadline, *frame_begun_ + kFrameLimit);
  return deadline;
}

SessionConnection& SessionConnections::Add(int socket, std::string peer,
                                           SteadyClock::time_point now) {
  // emplace keeps an existing entry, so without this a reused descriptor number would inherit the
  // old buffer and deadlines.
  connections_.erase(socket);
  return connections_.emplace(socket, SessionConnection(std::move(peer), now)).first->second;
}

SessionConnection* SessionConnections::Find(int socket) {
  auto it = connections_.find(socket);
  return it == connections_.end() ? nullptr : &it->second;
}

std::vector<int> SessionConnections::Expired(SteadyClock::time_point now) const {
  std::vector<int> expired;
  for (const auto& [socket, connection] : connections_) {
    std::optional<SteadyClock::time_point> deadline = connection.Deadline();
    // A deadline equal to `now` counts as over, so a wake-up exactly at NextDeadline() finds its
    // connection. Nothing is removed here.
    if (deadline && *deadline <= now) expired.push_back(socket);
  }
  return expired;
}

std::optional<SteadyClock::time_point> SessionConnections::NextDeadline() const {
  std::optional<SteadyClock::time_point> next;
  for (const auto& [socket, connection] : connections_)
    next = Earliest(next, connection.Deadline());
  return next;
}

}  // namespace nimbald
