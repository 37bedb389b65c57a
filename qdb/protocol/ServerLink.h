// ServerLink.h: the client end of one qdbd connection.
//
// A link sends one request at a time and waits for its answer, at most
// timeout_ms; a silent server, a refused connection or a broken one is
// "not responding", an answer that cannot be decoded or does not match the
// request is a protocol error. Either closes the connection; the next
// Exchange connects again and, when the link had logged in, logs in again
// with the same credentials, so a restarted server is used transparently.
// generation() changes with every new connection, so that holders of
// database handles know when to open them again. A good login leaves the
// link a resumption token from the server; logins of the same user after
// it (the reconnect, or one offered the token for a fail-over to a server
// sharing the accounts) send it, and the server then spares the costly
// password check while the token is good.
// Invariants:
//  (1) not thread-safe: one owner (the session process is single-threaded);
//  (2) the password and the resumption token are kept only in memory and
//      wiped on destruction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"
#include "qdb/protocol/Frame.h"
#include "qdb/protocol/Socket.h"

namespace qdb::remote {

enum class LinkError { kNone, kNotResponding, kProtocol };

class ServerLink {
 public:
  ServerLink(std::string address, int timeout_ms);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  const std::string& address() const { return address_; }
  // The server's name once known, else the address.
  const std::string& name() const { return name_.empty() ? address_ : name_; }
  std::uint64_t generation() const { return generation_; }
  bool connected() const { return static_cast<bool>(fd_); }
  bool logged_in() const { return logged_in_; }

  // Sends `request` (its sequence is set here) and reads the answer. On
  // kNotResponding / kProtocol, error_text() says what happened.
  LinkError Exchange(wire::Envelope& request, wire::Envelope* reply);

  // Logs in; the answer's outcome is in *reply. On OK the credentials are
  // kept for reconnecting (with the new password when one was given).
  LinkError Login(const std::string& user, const std::string& password,
                  const std::string& new_password, const std::string& client_id,
                  wire::LoginReply* reply);
  void Close();  // also forgets the login and its resumption token
  // Closes the connection as a broken one is closed: the login is kept, and
  // the next Exchange connects and logs in again.
  void Drop();
  // The resumption token of the last good login, and its user; empty when
  // there is none.
  const std::string& resume_token() const { return resume_token_; }
  const std::string& resume_user() const { return resume_user_; }
  // Lets the next login of `user` send `token` (taken from another link
  // that holds a login of the same user); Close() forgets it.
  void OfferResumeToken(const std::string& user, const std::string& token);
  // False, with the connection closed (the login kept for the next
  // Exchange), when the server has closed it since the last answer, as a
  // restarted server has; true while it is open and quiet. A true answer
  // stands for the next Exchange, which then does not look again: call it
  // just before.
  bool CheckAlive();
  const std::string& error_text() const { return error_text_; }

 private:
  LinkError Connect();
  LinkError RoundTrip(wire::Envelope& request, wire::Envelope* reply);
  LinkError Broken(LinkError kind, std::string text);
  void KeepResumeToken(const std::string& user, const wire::LoginReply& reply);
  void ForgetResumeToken();

  std::string address_;
  std::string name_;
  int timeout_ms_;
  platform::UniqueFd fd_;
  wire::FrameDecoder decoder_;
  std::uint64_t sequence_ = 0;
  std::uint64_t generation_ = 0;
  bool logged_in_ = false;
  bool quiet_checked_ = false;  // CheckAlive found the connection quiet, no exchange since
  std::string user_, password_, client_id_;
  std::string resume_user_, resume_token_;
  std::string error_text_;
};

}  // namespace qdb::remote
