// core_QDBConnection.cc: server list, logins, notifications and raw
// requests over qdbd.
#include "coreapi/core_QDBConnection.h"

#include <sodium.h>
#include <strings.h>

#include <cctype>

#include "coreapi/core_Error.h"
#include "qdb/wrap/db/ClientErrors.h"
#include "qdb/wrap/remote/RemoteBackend.h"

namespace {

// Keeps one link per server address, logs the user in on each and feeds the databases they offer
// to core_CoreDBList. UseServers fills the LinkSet that this object shares with its RemoteBackend;
// Refresh logs in where needed, lists the databases and then corrects the server noted for each
// entry. Link failures and numbered errors reach Events, which passes them to the notification
// methods, and most defaults of those record a core error. A user name must be set before Refresh,
// or no login is tried.
constexpr long kErrInvalidUser = 0x1301;
constexpr long kErrPasswordExpired = 0x1302;
constexpr long kErrMaxLogins = 0x1303;
constexpr long kErrServer = 0x1304;
constexpr long kErrProtocol = 0x1305;
constexpr long kErrNotResponding = 0x1306;
// The length GetMessageOfTheDay reports when it could fetch nothing; a server with an empty
// message gives 0 instead. The value is the largest 32-bit number, also where unsigned long is
// wider.
constexpr unsigned long kNoMessage = 4294967295ul;

// Building a std::string from a null pointer is undefined, so C strings from callers pass through
// here first. No copy is made: the result lives as long as the argument.
const char* Safe(const char* s) { return s ? s : ""; }

// sodium_memzero is used because a compiler may drop an ordinary memset on memory that is about to
// be released. Only this string is erased, so each copy of a password needs its own call.
void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

}  // namespace

// A link of its own, outside the LinkSet, so opening or deleting one does not touch the logins.
// Connect hands it to the caller, who gives it back through Disconnect(handle).
class core_ServerHandle {
 public:
  core_ServerHandle(const std::string& address, int timeoutMs) : link(address, timeoutMs) {}
  qdb::remote::ServerLink link;
};

// Turns link failures and numbered errors into the connection's
// notifications.
class core_QDBConnection::Events : public qdb::remote::LinkEvents {
 public:
  explicit Events(core_QDBConnection& c) : c_(c) {}
  void OnLinkFailure(const qdb::remote::ServerLink& link, qdb::remote::LinkError kind,
                     const std::string& operation) override {
    // Protocol trouble is reported with the failed operation; all other kinds count as a server
    // that does not respond. The address is added in parentheses only when it differs from the
    // name. The texts are temporaries that end with the call, so an override must copy what it
    // wants to keep.
    if (kind == qdb::remote::LinkError::kProtocol)
      c_.ProtocolError(link.address().c_str(), 0, (operation + ": " + link.error_text()).c_str());
    else
      c_.NotResponding(link.name().c_str(),
                       link.name() == link.address() ? "" : ("(" + link.address() + ")").c_str(), 0,
                       0);
  }
  void OnServerError(const qdb::remote::ServerLink& link, const std::string& operation,
                     const std::string& database, unsigned number,
                     const std::string& text) override {
    c_.ReportError(link.name().c_str(), operation.c_str(), database.c_str(), 0, true, number,
                   text.c_str(), "");
  }

 private:
  core_QDBConnection& c_;
};

// The connection constructed last. The destructor clears it only if it still points to the dying
// object, so deleting an older connection leaves a newer one registered.
core_QDBConnection* core_QDBConnection::mySelf = nullptr;

core_QDBConnection::core_QDBConnection(core_Config* env, const char* clientPath,
                                       const char* msgLogPath)
    : clientPath_(Safe(clientPath)), logFile_(Safe(msgLogPath)) {
  // sodium_init returns 1 when the library is already running, so a second connection passes; only
  // a negative result is an error.
  if (sodium_init() < 0) core_ErrorSet(kErrServer, "libsodium cannot start");
  clientId_ = "QX$NIMBAL$4.1";
  if (env) {
    defaultServers_ = qdb::CommaPieces(env->GetItem("qdb.default.servers", ""));
    clientId_ = env->GetItem("QDB.ClientID", clientId_.c_str());
    long seconds = env->GetItem("QDB.TIMEOUT", 30L);
    // Accepts 1 to 3600 seconds; any other value leaves timeoutMs_ as it was. The upper bound
    // keeps the product at 3,600,000 or less, which fits an int.
    if (seconds > 0 && seconds <= 3600) timeoutMs_ = static_cast<int>(seconds * 1000);
  }
  // The order matters: the LinkSet borrows a plain pointer to events_, and UseServers needs links_
  // to exist.
  events_ = std::make_unique<Events>(*this);
  links_ = std::make_shared<qdb::remote::LinkSet>();
  links_->events = events_.get();
  UseServers(defaultServers_);
  mySelf = this;
}

core_QDBConnection::~core_QDBConnection() {
  if (mySelf == this) mySelf = nullptr;
  core_RequestUnbindServer(this);
  // The LinkSet was also handed to the backend and may outlive this object, so the borrowed
  // pointer is cleared before the links close; otherwise a late failure could call into a
  // destroyed connection.
  links_->events = nullptr;
  for (auto& l : links_->links) l->Close();
  Wipe(password_);
}

void core_QDBConnection::UseServers(std::vector<std::string> addresses) {
  // A new list (a fail-over) keeps the resumption of the last good login:
  // a server that shares the accounts then takes it instead of the password.
  std::string resumeUser, resumeToken;
  for (auto& l : links_->links) {
    // The first link in list order that holds a token supplies both user and token; later ones are
    // not looked at. They are copied out before the list is cleared, because the links may go with
    // it.
    if (resumeToken.empty() && !l->resume_token().empty()) {
      resumeUser = l->resume_user();
      resumeToken = l->resume_token();
    }
    l->Close();
  }
  links_->links.clear();
  for (const std::string& a : addresses) {
    links_->links.push_back(std::make_shared<qdb::remote::ServerLink>(a, timeoutMs_));
    links_->links.back()->OfferResumeToken(resumeUser, resumeToken);
  }
  Wipe(resumeToken);
  SetBackend(std::make_unique<qdb::remote::RemoteBackend>(links_));
}

// A list with at least one non-empty address is used and remembered. A null or empty one returns
// to the configured defaults or, without defaults, to the last remembered list. With default A,
// poking B uses B and poking nothing goes back to A; with no default, poking nothing uses B again.
void core_QDBConnection::PokeServerList(const char** addresses, unsigned long count) {
  std::vector<std::string> list;
  for (unsigned long i = 0; addresses && i < count; ++i)
    if (addresses[i] && addresses[i][0]) list.emplace_back(addresses[i]);
  if (!list.empty()) {
    pokedServers_ = list;
  } else {
    list = defaultServers_.empty() ? pokedServers_ : defaultServers_;
  }
  UseServers(list);
}

unsigned long core_QDBConnection::GetLoginCount() const {
  unsigned long n = 0;
  for (const auto& l : links_->links) n += l->logged_in() ? 1 : 0;
  return n;
}

unsigned long core_QDBConnection::GetServerCount() const { return links_->links.size(); }

// Null when the index is past the end. Don't keep the pointer across a change of the server list.
const char* core_QDBConnection::GetServerAddress(unsigned long i) const {
  return i < links_->links.size() ? links_->links[i]->address().c_str() : nullptr;
}

void core_QDBConnection::SetUserName(const char* name) { user_ = Safe(name); }

void core_QDBConnection::SetPassword(const char* password) {
  // The old password is erased before the argument is read, so the argument must not point into
  // password_.
  Wipe(password_);
  password_ = Safe(password);
}

// Runs one login, and a second only when the server says the password has expired and
// PasswordExpired supplied another. Say password_ is "old" and the handler sets "new" and returns
// false: newPassword becomes "new", password_ goes back to "old", and round two sends both. On OK,
// password_ becomes "new".
void core_QDBConnection::LoginOn(qdb::remote::ServerLink& link) {
  using R = qdb::wire::LoginReply;
  R reply;
  std::string newPassword;
  // A server that shares its accounts with another already logged in to
  // takes that login's resumption token instead of a new password check.
  if (link.resume_user() != user_) {
    for (const auto& other : links_->links) {
      if (other.get() != &link && other->resume_user() == user_ && !other->resume_token().empty()) {
        link.OfferResumeToken(user_, other->resume_token());
        break;
      }
    }
  }
  for (int round = 0; round < 2; ++round) {
    std::string old = password_;
    qdb::remote::LinkError e = link.Login(user_, old, newPassword, clientId_, &reply);
    Wipe(old);
    if (e != qdb::remote::LinkError::kNone) {
      events_->OnLinkFailure(link, e, "Login");
      break;
    }
    if (reply.outcome() == R::OK) {
      if (!reply.message().empty()) ShowMessage(link.name().c_str(), reply.message().c_str());
      // password_ takes the new value only once the server has accepted it; if round two fails,
      // the old password stays in place.
      if (!newPassword.empty()) {
        Wipe(password_);
        password_ = newPassword;
      }
      break;
    }
    if (reply.outcome() == R::PASSWORD_EXPIRED) {
      std::string before = password_;
      bool stillExpired = PasswordExpired(link.name().c_str(), 0);
      // PasswordExpired hands the new password over through SetPassword.
      if (!stillExpired && round == 0 && !password_.empty() && password_ != before) {
        newPassword = password_;
        password_ = before;
        Wipe(before);
        continue;
      }
      Wipe(before);
      break;
    }
    // None of these outcomes is retried, so the results of the notification methods are not used
    // here.
    if (reply.outcome() == R::INVALID_USER) {
      InvalidUser(0, 0);
    } else if (reply.outcome() == R::MAX_LOGINS) {
      MaxLoginsExceeded(link.name().c_str(), 0);
    } else {
      ReportError(link.name().c_str(), "Login", "", 0, true, reply.error_number(),
                  reply.text1().c_str(), reply.text2().c_str());
    }
    break;
  }
  // The loop is left by break or by its end, not by return, so this erasure is always reached.
  Wipe(newPassword);
}

// Links already logged in are left alone, so calling again only retries the others. The result is
// that of the listing; a failed login shows through the notifications instead.
bool core_QDBConnection::Refresh() {
  if (!user_.empty()) {
    for (auto& l : links_->links)
      if (!l->logged_in()) LoginOn(*l);
  }
  bool ok = core_CoreDBList::Refresh();
  FixServerFacts();
  return ok;
}

// The list records its entries as local; these are the servers'.
void core_QDBConnection::FixServerFacts() {
  unsigned long n = core_CoreDBList::Count();
  for (unsigned long i = 0; i < n; ++i) {
    core_DBListInfo* info = core_CoreDBList::GetDbInfo(i);
    if (!info) continue;
    std::string key = info->GetId();
    // The owner map is searched by lower-cased id. The cast is needed because tolower is undefined
    // for negative char values.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto owner = links_->owner.find(key);
    if (owner == links_->owner.end()) continue;
    std::shared_ptr<qdb::remote::ServerLink> l = links_->Find(owner->second);
    if (!l) continue;
    ServerInfo s{l->name(), l->address(), 1};
    // The entry's own facts are passed back unchanged, so only the server part is replaced.
    info->SetEntryFacts(info->HasFulltext(), info->HasSGML(), info->GetFulltextFieldname(),
                        info->GetNumberOfRecords(), s);
  }
}

// The links are closed but stay in the list, so a later Refresh can log in on the same servers.
void core_QDBConnection::Disconnect() {
  for (auto& l : links_->links) l->Close();
  SetBackend(std::make_unique<qdb::remote::RemoteBackend>(links_));
}

void core_QDBConnection::Reset() {
  Disconnect();
  core_ErrorReset();
}

void core_QDBConnection::ForceRefresh() {
  // Refresh skips links that are logged in, so they are closed first to make it start afresh.
  Disconnect();
  Refresh();
}

// Sends a server information request as a probe, without a login, and returns null for an empty
// address or a failed exchange. The caller owns the handle.
core_ServerHandle* core_QDBConnection::Connect(const char* address) {
  if (!address || !*address) return nullptr;
  auto h = std::make_unique<core_ServerHandle>(address, timeoutMs_);
  qdb::wire::Envelope request, reply;
  request.mutable_server_info();
  if (h->link.Exchange(request, &reply) != qdb::remote::LinkError::kNone) return nullptr;
  return h.release();
}

// *out is written only on success; on false it keeps its earlier content.
bool core_QDBConnection::GetServerInfo(core_ServerHandle* handle, ServerInfo* out) {
  if (!handle) return false;
  qdb::wire::Envelope request, reply;
  request.mutable_server_info();
  if (handle->link.Exchange(request, &reply) != qdb::remote::LinkError::kNone ||
      !reply.has_server_info_reply())
    return false;
  out->name = reply.server_info_reply().name();
  out->address = handle->link.address();
  out->kind = static_cast<unsigned>(reply.server_info_reply().kind());
  return true;
}

void core_QDBConnection::Disconnect(core_ServerHandle* handle) { delete handle; }

// Uses a short-lived link of its own, so no login is needed. The returned text lives in motd_ and
// is valid until the next call or DoneWithMessageOfTheDay.
const char* core_QDBConnection::GetMessageOfTheDay(unsigned long i, unsigned long* length) {
  motd_.clear();
  *length = kNoMessage;
  if (i >= links_->links.size()) return "";
  core_ServerHandle* h = Connect(links_->links[i]->address().c_str());
  if (!h) return "";
  qdb::wire::Envelope request, reply;
  request.mutable_server_info();
  if (h->link.Exchange(request, &reply) == qdb::remote::LinkError::kNone &&
      reply.has_server_info_reply()) {
    motd_ = reply.server_info_reply().message_of_the_day();
    *length = motd_.size();
  }
  Disconnect(h);
  return motd_.c_str();
}

void core_QDBConnection::DoneWithMessageOfTheDay() { motd_.clear(); }

long core_QDBConnection::SendRawRequest(unsigned messageNumber, const core_RequestBlock& block,
                                        std::vector<std::pair<std::string, std::string>>* reply,
                                        std::string* error) {
  std::string dbid;
  // Tags match in any case, and if DI occurs more than once the last one counts.
  for (const core_RequestField& f : block.Fields())
    if (strcasecmp(f.tag.c_str(), "DI") == 0) dbid = f.value;
  std::shared_ptr<qdb::remote::ServerLink> link;
  if (!dbid.empty()) {
    long pos = LocateDB(dbid.c_str());
    core_DBListInfo* info = pos >= 0 ? GetDbInfo(static_cast<unsigned long>(pos)) : nullptr;
    if (info) link = links_->Find(info->GetServerAddress());
  }
  // Without a DI field, or when its database or server is not found, the request goes to the first
  // server in the list that is logged in.
  for (const auto& l : links_->links)
    if (!link && l->logged_in()) link = l;
  if (!link) {
    *error = "Not logged in on any server";
    return kErrServer;
  }
  qdb::wire::Envelope request, answer;
  qdb::wire::RawRequest* r = request.mutable_raw();
  r->set_message_number(messageNumber);
  r->set_kind(block.Kind());
  for (const core_RequestField& f : block.Fields()) {
    qdb::wire::RawField* w = r->add_fields();
    w->set_tag(f.tag);
    w->set_type(f.type);
    w->set_value(f.value);
  }
  qdb::Status s = qdb::remote::Exchange(*links_, *link, request, &answer,
                                        "Request " + std::to_string(messageNumber), dbid);
  if (s.ok() && !answer.has_raw_reply())
    s = qdb::Status::Corrupt("answer to a request is not a request answer");
  if (!s.ok()) {
    *error = s.message();
    return kErrServer;
  }
  // Answer fields are appended, so the caller's vector keeps what it already held. Field types are
  // not passed on.
  for (const qdb::wire::RawField& f : answer.raw_reply().fields())
    reply->emplace_back(f.tag(), f.value());
  return 0;
}

// ---- default notifications: they set the core error status ----

void core_QDBConnection::ShowMessage(const char*, const char*) {}

bool core_QDBConnection::CheckError(long, long) { return core_ErrorPending() != 0; }

bool core_QDBConnection::InvalidUser(long, long) {
  core_ErrorSet(kErrInvalidUser, "Invalid user or password");
  return true;
}

// Returning true tells LoginOn that the password is still expired, so without an override the
// login ends after one round.
bool core_QDBConnection::PasswordExpired(const char* server, long) {
  core_ErrorSet(kErrPasswordExpired,
                (std::string("The password has expired on ") + Safe(server)).c_str());
  return true;
}

bool core_QDBConnection::MaxLoginsExceeded(const char* server, long) {
  core_ErrorSet(
      kErrMaxLogins,
      (std::string("The maximum number of logins is reached on ") + Safe(server)).c_str());
  return true;
}

void core_QDBConnection::ReportError(const char* server, const char* operation,
                                     const char* database, long, bool, unsigned number,
                                     const char* text1, const char* text2) {
  // Empty parts leave their blanks: server s1, operation Login, no database, number 5 and text
  // "bad" give "Server s1 Login  error 5: bad ", with two spaces after Login and one at the end.
  std::string text = std::string("Server ") + Safe(server) + " " + Safe(operation) + " " +
                     Safe(database) + " error " + std::to_string(number) + ": " + Safe(text1) +
                     " " + Safe(text2);
  core_ErrorSet(kErrServer, text.c_str());
}

void core_QDBConnection::ProtocolError(const char* a, unsigned long n, const char* b) {
  core_ErrorSet(kErrProtocol, ("Protocol error: " + std::string(Safe(a)) + " " + std::to_string(n) +
                               " " + Safe(b))
                                  .c_str());
}

bool core_QDBConnection::NotResponding(const char* a, const char* b, long, long) {
  // Name "main" with "(host)" gives "Server: main (host) is not responding."; an empty second part
  // leaves two spaces.
  core_ErrorSet(
      kErrNotResponding,
      ("Server: " + std::string(Safe(a)) + " " + Safe(b) + " is not responding.").c_str());
  return true;
}

void core_QDBConnection::NetworkLog(const char*) {}
