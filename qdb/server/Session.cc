// Session.cc: login, listing, opening, database calls and raw requests of
// one connection.
#include "qdb/server/Session.h"

#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "qdb/protocol/Convert.h"
#include "qdb/protocol/RecordPack.h"
#include "qdb/server/LogRate.h"
#include "qdb/server/Server.h"
#include "qdb/server/ServerLog.h"

namespace qdb::server {
namespace {

// How long a resumption token lets its user log in again without the
// password: about a working day of sessions, reconnects and fail-overs.
constexpr std::int64_t kResumeLifetimeSeconds = 12 * 3600;

// Raw() recognises a request by its message number and kind together; one of the two alone does
// not match.
constexpr std::uint32_t kCostMessage = 10007, kCostKind = 21;
constexpr std::uint32_t kAccountMessage = 10004, kAccountKind = 26;
// Tested as a bit, so an account may hold other permissions beside it.
constexpr std::int64_t kPermissionAdministrator = 1;

// Sets the failure part of the reply; callers return right after it. The number stays 0 where no
// specific error number applies.
void Fail(wire::Envelope* reply, const Status& s, std::uint32_t number = 0) {
  wire::Failure* f = reply->mutable_failure();
  f->set_code(static_cast<int>(s.code()));
  f->set_message(s.message());
  f->set_error_number(number);
}

// The first field whose tag matches, ignoring case. A missing field and an empty one both give "",
// so callers cannot tell them apart.
std::string FieldOf(const wire::RawRequest& in, const char* tag) {
  for (const wire::RawField& f : in.fields())
    if (strcasecmp(f.tag().c_str(), tag) == 0) return f.value();
  return "";
}

void Put(wire::RawReply* out, const char* tag, std::uint32_t type, const std::string& value) {
  wire::RawField* f = out->add_fields();
  f->set_tag(tag);
  f->set_type(type);
  f->set_value(value);
}

// Numbers travel as decimal text with field type 2.
void PutNumber(wire::RawReply* out, const char* tag, std::int64_t value) {
  Put(out, tag, 2, std::to_string(value));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One log line per login, with the client's address; the name is cut
// short, and the log shows nothing unprintable (ServerLog.h).
void LogLogin(const std::string& client, const std::string& user, const std::string& outcome) {
  LogLine(client, "login " + user.substr(0, 32) + ": " + outcome);
}

}  // namespace

Session::Session(Server& server, bool over_capacity, std::string peer_address)
    : server_(server), over_capacity_(over_capacity), peer_address_(std::move(peer_address)) {}

Session::~Session() {
  // Releases each database once, whatever its count n, because Open() takes it from the server
  // only for the first handle. The login is given back only if one was counted.
  for (const auto& [id, n] : db_refs_) server_.ReleaseDatabase(id);
  if (logged_in_) {
    server_.ReleaseLogin(account_.name);
    LogLine(peer_address_, "logout " + account_.name);
  }
}

// Works in two stages: login and server information are answered for anyone, everything after the
// logged_in_ test needs a login. A new request type belongs in the second switch unless strangers
// may use it.
void Session::Handle(const wire::Envelope& request, wire::Envelope* reply) {
  reply->set_sequence(request.sequence());
  switch (request.body_case()) {
    case wire::Envelope::kLogin:
      Login(request.login(), reply->mutable_login_reply());
      return;
    case wire::Envelope::kServerInfo: {
      wire::ServerInfoReply* r = reply->mutable_server_info_reply();
      r->set_name(server_.Name());
      r->set_message_of_the_day(server_.MessageOfTheDay());
      r->set_kind(1);
      return;
    }
    default:
      break;
  }
  if (!logged_in_) {
    Fail(reply, Status::Invalid("not logged in"), kErrNotLoggedIn);
    return;
  }
  switch (request.body_case()) {
    case wire::Envelope::kList:
      List(reply);
      return;
    case wire::Envelope::kOpen:
      Open(request.open(), reply);
      return;
    case wire::Envelope::kCall:
      Call(request.call(), reply);
      return;
    case wire::Envelope::kRaw:
      Raw(request.raw(), reply);
      return;
    default:
      Fail(reply, Status::Invalid("unknown request"), kErrUnknownRequest);
      return;
  }
}

bool Session::Resumable(const wire::LoginRequest& in, Account* a) {
  // A request for a new password has to prove the old one, so a token does not serve for it.
  if (in.resume_token().empty() || !in.new_password().empty()) return false;
  if (!server_.accounts().CheckResumeToken(in.user(), in.resume_token())) return false;
  // An expired password is dealt with by a login with the password.
  bool found = false;
  // Fills *a as well, which spares Login() a second lookup.
  return server_.accounts().Find(in.user(), a, &found).ok() && found &&
         !server_.accounts().PasswordExpired(*a, static_cast<std::int64_t>(std::time(nullptr)));
}

// The checks run in a fixed order: capacity, token or password, disabled, expired account, expired
// password, login limit. The account's state is thus told only to someone who has proved the
// password or holds a good token. A refusal leaves logged_in_ false, so the client may try again
// on the same connection.
void Session::Login(const wire::LoginRequest& in, wire::LoginReply* out) {
  using R = wire::LoginReply;
  out->set_server_name(server_.Name());
  if (logged_in_) {
    out->set_outcome(R::OK);
    return;
  }
  if (over_capacity_) {
    LogLogin(peer_address_, in.user(), "too many sessions");
    out->set_outcome(R::ERROR);
    out->set_error_number(kErrResources);
    out->set_text1("Too many sessions");
    return;
  }
  // A good resumption token stands for the password; without one, every
  // name, also an empty or overlong one, goes the same way: it is hashed (or
  // refused while too many failures wait) like any wrong password.
  Account a;
  const bool resumed = Resumable(in, &a);
  LoginCheck check;
  if (resumed) {
    check.result = PasswordCheck::kGood;
  } else {
    // CheckLogin gets Pause() for its delays; it holds no server lock while waiting and returns
    // early when the server stops, so a delayed login does not block Stop().
    check = server_.accounts().CheckLogin(
        in.user(), in.password(), peer_address_,
        [this](std::int64_t ms) { return server_.Pause(static_cast<int>(ms)); });
  }
  if (check.result == PasswordCheck::kRefused) {
    // Refusals cost nothing, so they can come fast: the log gets a few.
    static LogRate rate(std::chrono::seconds(1));
    std::uint64_t held_back = 0;
    if (rate.Due(&held_back))
      LogLogin(peer_address_, in.user(),
               ("refused, too many failed logins for this name or from " + peer_address_ + " (" +
                std::to_string(held_back) + " more refused since the last line)")
                   .c_str());
    out->set_outcome(R::ERROR);
    out->set_error_number(kErrResources);
    out->set_text1("Too many failed logins; try again in a minute.");
    return;
  }
  if (check.result != PasswordCheck::kGood) {
    std::string outcome = "invalid user or password";
    if (check.waited_ms > 0) outcome += " (slowed down " + std::to_string(check.waited_ms) + " ms)";
    LogLogin(peer_address_, in.user(), outcome.c_str());
    out->set_outcome(R::INVALID_USER);
    return;
  }
  bool found = resumed;
  Status s = resumed ? Status::Ok() : server_.accounts().Find(in.user(), &a, &found);
  if (!s.ok() || !found) {
    out->set_outcome(R::INVALID_USER);
    return;
  }
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (a.disabled) {
    LogLogin(peer_address_, a.name, "disabled");
    out->set_outcome(R::ERROR);
    out->set_error_number(kErrAccountDisabled);
    out->set_text1("Account " + a.name + " is disabled.");
    return;
  }
  if (a.expiry > 0 && now >= a.expiry) {
    LogLogin(peer_address_, a.name, "account expired");
    out->set_outcome(R::ERROR);
    out->set_error_number(kErrAccountExpired);
    out->set_text1("Account " + a.name + " has expired.");
    return;
  }
  if (server_.accounts().PasswordExpired(a, now)) {
    // Without a new password, or with the old one repeated, the client is told that it expired and
    // has to log in again with a different one.
    if (in.new_password().empty() || in.new_password() == in.password()) {
      LogLogin(peer_address_, a.name, "password expired");
      out->set_outcome(R::PASSWORD_EXPIRED);
      return;
    }
    AccountChange change;
    change.password = in.new_password();
    s = server_.accounts().ChangeAccount(a.name, change);
    if (!s.ok()) {
      out->set_outcome(R::ERROR);
      out->set_error_number(kErrResources);
      out->set_text1(s.message());
      return;
    }
    LogLogin(peer_address_, a.name, "password changed");
  }
  std::int64_t current = 0;
  // Comes after all other checks, since a place taken here is given back only by the destructor of
  // a logged-in session. A return between this line and logged_in_ = true would leak the count.
  if (!server_.TakeLogin(a.name, a.max_logins, &current)) {
    LogLogin(peer_address_, a.name, "maximum logins reached");
    out->set_outcome(R::MAX_LOGINS);
    return;
  }
  server_.accounts().RecordLogin(a.name);
  server_.accounts().Find(a.name, &account_, &found);
  logged_in_ = true;
  // The c_str() gives the branches of the conditional one common type; the temporary string behind
  // it lives until the statement ends, after LogLogin has returned.
  LogLogin(peer_address_, a.name,
           resumed ? "ok (resumed)"
           : check.waited_ms > 0
               ? ("ok (slowed down " + std::to_string(check.waited_ms) + " ms)").c_str()
               : "ok");
  out->set_outcome(R::OK);
  // A resumed login gets the same token back and no new one is issued. After a password login,
  // failing to issue a token does not undo the login; the reply just carries none. The local copy
  // is wiped once the reply has its own.
  if (resumed) {
    out->set_resume_token(in.resume_token());
  } else {
    std::string token;
    if (server_.accounts().IssueResumeToken(a.name, kResumeLifetimeSeconds, &token).ok()) {
      out->set_resume_token(token);
      sodium_memzero(token.data(), token.size());
    }
  }
  out->set_message_of_the_day(server_.MessageOfTheDay());
  out->set_message(server_.accounts().GetSetting("server.message", ""));
}

// Fills entries_ on first use. listed_ is set only on success, so a failed listing is tried again
// by the next request.
Status Session::EnsureListed() {
  if (listed_) return Status::Ok();
  entries_.clear();
  NM_RETURN_IF_ERROR(server_.backend().List(&entries_));
  listed_ = true;
  return Status::Ok();
}

void Session::List(wire::Envelope* reply) {
  // Forces a fresh listing, so a client sees changes by listing again, while Open() makes do with
  // the entries it has.
  listed_ = false;
  Status s = EnsureListed();
  if (!s.ok()) return Fail(reply, s);
  wire::ListReply* r = reply->mutable_list_reply();
  for (const DatabaseEntry& e : entries_) wire::ToWire(e, r->add_databases());
}

// Up to the TakeDatabase call nothing has been counted, so the early returns need no clean-up;
// after it, a failure has to undo the count.
void Session::Open(const wire::OpenRequest& in, wire::Envelope* reply) {
  Status s = EnsureListed();
  if (!s.ok()) return Fail(reply, s);
  // The id is matched without regard to case; from here on the entry's own spelling is used, not
  // the client's.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const DatabaseEntry& e) {
    return strcasecmp(e.id.c_str(), in.id().c_str()) == 0;
  });
  if (it == entries_.end()) return Fail(reply, Status::NotFound("no database " + in.id()));
  Opened o;
  o.key = Lower(it->id);
  s = server_.accounts().GetCost(it->id, &o.cost);
  if (!s.ok()) return Fail(reply, s);
  std::string key = Lower(it->id);
  if (open_.size() >= 256)
    return Fail(reply, Status::Aborted("too many open databases"), kErrResources);
  // A session counts as one user of a database however many handles it has on it. Two opens of the
  // same one give a count of 2 but a single TakeDatabase; the first CLOSE leaves 1, the second
  // reaches 0 and releases it.
  if (db_refs_.count(key) == 0 && !server_.TakeDatabase(key, o.cost.max_users))
    return Fail(reply, Status::Aborted("the user limit of " + it->id + " is reached"),
                kErrDatabaseUsers);
  ++db_refs_[key];
  s = server_.backend().Open(*it, &o.db);
  if (!s.ok()) {
    // Undoes only this open: if the session still has another handle on the database, the count
    // stays above zero and its place is kept.
    if (--db_refs_[key] == 0) {
      db_refs_.erase(key);
      server_.ReleaseDatabase(key);
    }
    return Fail(reply, s);
  }
  std::uint32_t handle = next_handle_++;
  wire::OpenReply* r = reply->mutable_open_reply();
  r->set_handle(handle);
  r->set_id(o.db->id());
  wire::ToWire(o.db->items(), r->mutable_items());
  r->set_charged(o.cost.per_record > 0 || o.cost.per_abstract > 0);
  for (const Field& f : o.db->fields().all()) wire::ToWire(f, r->add_fields());
  // Has to come last, because the move empties o, and the reply above is built from o.db and
  // o.cost.
  open_[handle] = std::move(o);
}

Status Session::Charge(const Opened& db, std::size_t records) {
  std::int64_t amount = db.cost.per_record * static_cast<std::int64_t>(records);
  if (amount == 0) return Status::Ok();
  // The stored charge comes first; the session's own total follows only if that worked, so the two
  // do not drift apart on an error.
  NM_RETURN_IF_ERROR(server_.accounts().AddCharge(account_.name, amount));
  account_.total_charge += amount;
  return Status::Ok();
}

void Session::Call(const wire::DbCall& in, wire::Envelope* reply) {
  auto it = open_.find(in.handle());
  if (it == open_.end())
    return Fail(reply,
                Status::Invalid("no open database with handle " + std::to_string(in.handle())));
  const Opened& o = it->second;
  if (in.op() == wire::DbCall::CLOSE) {
    // The key is copied because o refers to the map entry that the next line destroys; o must not
    // be used after it.
    std::string key = o.key;
    open_.erase(it);
    auto ref = db_refs_.find(key);
    if (ref != db_refs_.end() && --ref->second == 0) {
      db_refs_.erase(ref);
      server_.ReleaseDatabase(key);
    }
    // Creates an empty call reply, so that the client gets an answer to its CLOSE.
    reply->mutable_call_reply();
    return;
  }
  if (in.op() == wire::DbCall::FETCH_MANY) return FetchMany(o, in, reply);
  bool fetch = in.op() == wire::DbCall::FETCH;
  // Tested before the fetch, so a refused record is neither read nor charged. With a limit of 100
  // and a price of 5, a total of 95 still passes, since 100 is not above 100; at 100 the next
  // fetch is refused. A max_charge of 0 means no limit.
  if (fetch && account_.max_charge > 0 &&
      account_.total_charge + o.cost.per_record > account_.max_charge)
    return Fail(reply, Status::Aborted("the charge limit of " + account_.name + " is reached"),
                kErrChargeLimit);
  Status s = ExecuteCall(*o.db, in, reply->mutable_call_reply());
  if (!s.ok()) return Fail(reply, s);
  if (fetch) {
    std::int64_t extra = 0;
    // The extra price is assigned, not added, so it counts once even if several AB fields hold
    // text. An empty AB field costs nothing.
    for (const wire::FieldText& f : reply->call_reply().fields())
      if (strcasecmp(f.short_name().c_str(), "AB") == 0 && !f.text().empty())
        extra = o.cost.per_abstract;
    // Charging follows a successful fetch, so a failed one costs nothing.
    s = Charge(o, 1);
    if (s.ok() && extra > 0) {
      s = server_.accounts().AddCharge(account_.name, extra);
      if (s.ok()) account_.total_charge += extra;
    }
    if (!s.ok()) return Fail(reply, s);
  }
}

void Session::FetchMany(const Opened& o, const wire::DbCall& in, wire::Envelope* reply) {
  constexpr int kMaxBatch = 100;
  // Charging is done per record in Call(), which this path bypasses, so a database with any price
  // is refused here.
  if (o.cost.per_record > 0 || o.cost.per_abstract > 0)
    return Fail(reply, Status::Invalid("records of " + o.db->id() + " are fetched one by one"));
  // A batch of 100 passes and 101 is refused. The message spells the number out, so it has to
  // change together with kMaxBatch.
  if (in.records_size() > kMaxBatch)
    return Fail(reply, Status::Invalid("at most 100 records per batch"));
  FetchOptions options;
  options.field_list = in.text();
  options.markup = static_cast<unsigned>(in.number());
  options.highlights = wire::FromWire(in.highlights());
  std::vector<RecordText> records;
  Status s = o.db->FetchMany({in.records().begin(), in.records().end()}, options, &records);
  if (!s.ok()) return Fail(reply, s);
  // The batch goes out packed into one field, unlike a single FETCH, which fills the reply's
  // separate fields.
  wire::PackRecords(records, reply->mutable_call_reply()->mutable_packed_batch());
}

void Session::Raw(const wire::RawRequest& in, wire::Envelope* reply) {
  wire::RawReply* out = reply->mutable_raw_reply();
  if (in.message_number() == kCostMessage && in.kind() == kCostKind) {
    std::string id = FieldOf(in, "DI");
    DatabaseCost c;
    Status s = server_.accounts().GetCost(id, &c);
    if (!s.ok()) return Fail(reply, s);
    // Returns the id as the client wrote it, not a spelling taken from the database list.
    Put(out, "DI", 36, id);
    PutNumber(out, "DR", c.per_record);
    PutNumber(out, "DA", c.per_abstract);
    return;
  }
  if (in.message_number() == kAccountMessage && in.kind() == kAccountKind) {
    std::string name = FieldOf(in, "UN");
    // Users may read their own account, in any letter case; other accounts need the administrator
    // bit. The test uses account_, read at login, while the values sent back are read afresh
    // below.
    if (strcasecmp(name.c_str(), account_.name.c_str()) != 0 &&
        !(account_.permissions & kPermissionAdministrator))
      return Fail(reply, Status::Invalid("no access to the account " + name), kErrNotLoggedIn);
    Account a;
    bool found = false;
    Status s = server_.accounts().Find(name, &a, &found);
    if (!s.ok()) return Fail(reply, s);
    // A lookup that works but finds nobody is told apart from one that fails: the first gives
    // NotFound, the second its own status.
    if (!found) return Fail(reply, Status::NotFound("no user " + name));
    PutNumber(out, "UI", a.id);
    Put(out, "UN", 52, a.name);
    PutNumber(out, "US", a.update_seq);
    PutNumber(out, "CR", a.created);
    PutNumber(out, "UP", a.updated);
    Put(out, "UD", 24, a.description);
    Put(out, "UR", 24, "");
    PutNumber(out, "DL", a.disabled ? 1 : 0);
    PutNumber(out, "ND", 0);
    PutNumber(out, "PE", a.permissions);
    PutNumber(out, "EX", a.expiry);
    PutNumber(out, "PL", a.password_life);
    PutNumber(out, "PS", a.password_changed);
    PutNumber(out, "LD", a.last_login);
    PutNumber(out, "LT", 0);
    PutNumber(out, "TL", a.total_logins);
    PutNumber(out, "TT", 0);
    PutNumber(out, "TD", a.total_charge);
    PutNumber(out, "TC", a.total_charge);
    PutNumber(out, "MC", a.max_charge);
    PutNumber(out, "ML", a.max_logins);
    PutNumber(out, "CL", a.current_logins);
    return;
  }
  Fail(reply,
       Status::Invalid("unknown request " + std::to_string(in.message_number()) + " kind " +
                       std::to_string(in.kind())),
       kErrUnknownRequest);
}

}  // namespace qdb::server
