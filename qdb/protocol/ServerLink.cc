// ServerLink.cc: connect, exchange, log in again after a reconnect.
#include "qdb/protocol/ServerLink.h"

#include <poll.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>

#include "platform/Io.h"

namespace qdb::remote {

// Runs strictly alternating requests and answers over one connection and revives it when needed.
// Exchange looks whether the old connection has ended, connects if there is none, replays the
// remembered login, and then gives the caller's request to RoundTrip, which numbers it and matches
// the answer. Broken and CheckAlive drop the socket and the decoder but keep logged_in_, which is
// what makes the next Exchange log in again; Close clears that flag and the token too.
ServerLink::ServerLink(std::string address, int timeout_ms)
    : address_(std::move(address)), timeout_ms_(timeout_ms) {}

ServerLink::~ServerLink() {
  Close();
  if (!password_.empty()) sodium_memzero(password_.data(), password_.size());
  ForgetResumeToken();
}

void ServerLink::ForgetResumeToken() {
  if (!resume_token_.empty()) sodium_memzero(resume_token_.data(), resume_token_.size());
  resume_token_.clear();
  resume_user_.clear();
}

// An empty token leaves the stored pair as it is; otherwise the old token is wiped before the new
// one takes its place.
void ServerLink::OfferResumeToken(const std::string& user, const std::string& token) {
  if (token.empty()) return;
  ForgetResumeToken();
  resume_user_ = user;
  resume_token_ = token;
}

void ServerLink::KeepResumeToken(const std::string& user, const wire::LoginReply& reply) {
  if (reply.resume_token().empty()) return;
  if (reply.resume_token() == resume_token_ && user == resume_user_) return;
  OfferResumeToken(user, reply.resume_token());
}

void ServerLink::Drop() {
  if (fd_) Broken(LinkError::kNotResponding, "dropped");
}

void ServerLink::Close() {
  quiet_checked_ = false;
  fd_.reset();
  // A new connection starts a new byte stream: part of a frame left from the old one would be read
  // as the start of the next, and a failed decoder would stay failed.
  decoder_ = wire::FrameDecoder();
  logged_in_ = false;
  // An ended login (a logout, another user, another address) must show its
  // password again.
  ForgetResumeToken();
}

// The text comes by value because RoundTrip passes the decoder's own error, which is gone once
// decoder_ is replaced here.
LinkError ServerLink::Broken(LinkError kind, std::string text) {
  quiet_checked_ = false;
  bool relogin = logged_in_;
  fd_.reset();
  decoder_ = wire::FrameDecoder();
  // The login stays remembered: the next Exchange logs in again.
  logged_in_ = relogin;
  error_text_ = std::move(text);
  return kind;
}

LinkError ServerLink::Connect() {
  std::string error;
  fd_.reset(wire::ConnectTo(address_, timeout_ms_, &error));
  if (!fd_) {
    error_text_ = error;
    return LinkError::kNotResponding;
  }
  // Counts connections that were made, before any login on them; a failed attempt leaves the
  // number alone.
  ++generation_;
  return LinkError::kNone;
}

LinkError ServerLink::RoundTrip(wire::Envelope& request, wire::Envelope* reply) {
  quiet_checked_ = false;
  // The counter runs on across reconnects, so a number is not used again on a later connection.
  request.set_sequence(++sequence_);
  // One deadline for sending and answering together.
  auto start = std::chrono::steady_clock::now();
  wire::IoResult r = wire::SendEnvelope(fd_.get(), request, timeout_ms_);
  // An oversized request is refused before a byte is sent, so the stream is still in step and the
  // connection stays open.
  if (r == wire::IoResult::kBadFrame) {
    error_text_ = "request too large";
    return LinkError::kProtocol;
  }
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  // With a timeout of 5000 ms and 1200 ms spent sending, the answer gets 3800. When nothing is
  // left, a wait of 0 still picks up an answer that has already arrived.
  int left = timeout_ms_ - static_cast<int>(spent);
  if (r == wire::IoResult::kOk)
    r = wire::ReceiveEnvelope(fd_.get(), decoder_, reply, left > 0 ? left : 0);
  if (r == wire::IoResult::kBadFrame)
    return Broken(LinkError::kProtocol,
                  decoder_.error().empty() ? "malformed answer" : decoder_.error());
  if (r != wire::IoResult::kOk) return Broken(LinkError::kNotResponding, wire::IoResultText(r));
  if (reply->sequence() != request.sequence())
    return Broken(LinkError::kProtocol, "answer out of sequence");
  return LinkError::kNone;
}

bool ServerLink::CheckAlive() {
  if (!fd_) return false;
  // A zero wait only looks, so a quiet connection costs no delay.
  if (platform::WaitReadable(fd_.get(), 0) != platform::WaitResult::Ready) {
    quiet_checked_ = true;
    return true;
  }
  // Between exchanges the server sends nothing: readable means closed (or
  // confused, which is no better).
  bool relogin = logged_in_;
  fd_.reset();
  decoder_ = wire::FrameDecoder();
  logged_in_ = relogin;
  return false;
}

LinkError ServerLink::Exchange(wire::Envelope& request, wire::Envelope* reply) {
  // A caller that has just checked (to open its database again first)
  // spares the second look.
  if (!quiet_checked_) CheckAlive();
  // One check serves one Exchange; the flag must not vouch for the connection later on.
  quiet_checked_ = false;
  if (!fd_) {
    LinkError e = Connect();
    if (e != LinkError::kNone) return e;
    // Set while there was no connection, the flag means that an earlier login was lost with the
    // old one and must be replayed before the request.
    if (logged_in_) {
      wire::Envelope login, answer;
      wire::LoginRequest* l = login.mutable_login();
      l->set_user(user_);
      l->set_password(password_);
      l->set_client_id(client_id_);
      if (resume_user_ == user_) l->set_resume_token(resume_token_);
      e = RoundTrip(login, &answer);
      // Wiped before e is looked at, so that a failed trip also clears the password and token held
      // in this message.
      sodium_memzero(l->mutable_password()->data(), l->password().size());
      sodium_memzero(l->mutable_resume_token()->data(), l->resume_token().size());
      if (e != LinkError::kNone) return e;
      if (!answer.has_login_reply() || answer.login_reply().outcome() != wire::LoginReply::OK) {
        // Close drops the remembered login, so later exchanges do not repeat the refused one. The
        // error text is set afterwards and tells the caller why.
        Close();
        error_text_ = "the login was refused on reconnecting";
        return LinkError::kNotResponding;
      }
      KeepResumeToken(user_, answer.login_reply());
      sodium_memzero(answer.mutable_login_reply()->mutable_resume_token()->data(),
                     answer.login_reply().resume_token().size());
    }
  }
  return RoundTrip(request, reply);
}

LinkError ServerLink::Login(const std::string& user, const std::string& password,
                            const std::string& new_password, const std::string& client_id,
                            wire::LoginReply* out) {
  // A token offered for this login outlives the closing of what went before.
  std::string offered_user = std::move(resume_user_);
  std::string offered = std::move(resume_token_);
  // A moved-from string has an unspecified value; clearing makes both surely empty before Close.
  resume_user_.clear();
  resume_token_.clear();
  Close();
  resume_user_ = std::move(offered_user);
  resume_token_ = std::move(offered);
  // The previous login is already forgotten here. If connecting fails, the link is logged out but
  // still holds the offered token for another try.
  LinkError e = Connect();
  if (e != LinkError::kNone) return e;
  wire::Envelope request, reply;
  wire::LoginRequest* l = request.mutable_login();
  l->set_user(user);
  l->set_password(password);
  l->set_new_password(new_password);
  l->set_client_id(client_id);
  // A token lets the server skip the password check, so it is left out when the password is to be
  // changed, and when it belongs to another user.
  if (new_password.empty() && resume_user_ == user) l->set_resume_token(resume_token_);
  e = RoundTrip(request, &reply);
  sodium_memzero(l->mutable_password()->data(), l->password().size());
  sodium_memzero(l->mutable_new_password()->data(), l->new_password().size());
  sodium_memzero(l->mutable_resume_token()->data(), l->resume_token().size());
  if (e != LinkError::kNone) return e;
  if (!reply.has_login_reply())
    return Broken(LinkError::kProtocol, "answer to a login is not a login answer");
  *out = reply.login_reply();
  sodium_memzero(reply.mutable_login_reply()->mutable_resume_token()->data(),
                 reply.login_reply().resume_token().size());
  name_ = out->server_name();
  if (out->outcome() == wire::LoginReply::OK) {
    // The token must be stored before the next lines wipe it from *out; callers get it from
    // resume_token() instead.
    KeepResumeToken(user, *out);
    sodium_memzero(out->mutable_resume_token()->data(), out->resume_token().size());
    out->clear_resume_token();
    logged_in_ = true;
    user_ = user;
    if (!password_.empty()) sodium_memzero(password_.data(), password_.size());
    // After a change only the new password will be accepted on a reconnect, so that is the one to
    // remember.
    password_ = new_password.empty() ? password : new_password;
    client_id_ = client_id;
  } else {
    ForgetResumeToken();
    Close();
  }
  // kNone says only that a login answer came; a refusal shows in out->outcome().
  return LinkError::kNone;
}

}  // namespace qdb::remote
