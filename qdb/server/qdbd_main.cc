// qdbd_main.cc: the database server and its administration commands.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "qdb/accounts/Accounts.h"
#include "qdb/protocol/PasswordInput.h"
#include "qdb/server/Server.h"

namespace {

using qdb::Status;
using qdb::server::Account;
using qdb::server::AccountChange;
using qdb::server::Accounts;

const char* kUsage =
    "usage: qdbd COMMAND DIR ...\n"
    "  serve DIR [--port N] [--listen ADDRESS] [--port-file FILE] [--max-sessions N]\n"
    "            [--max-connections N] [--idle-timeout SECONDS] [--login-timeout SECONDS]\n"
    "  user add DIR NAME [options]       the password is read from standard input or "
    "--password-file\n"
    "  user change DIR NAME [options]    --password reads a new one from standard input\n"
    "  user list DIR\n"
    "  cost DIR DBID --record N --abstract N [--max-users N]   costs in hundredths\n"
    "  cost list DIR\n"
    "  set DIR name|motd|message VALUE   the server's name, its message of the day, the message\n"
    "                                    sent with every login (an empty VALUE: none)\n"
    "user options: --password-file FILE  --description TEXT  --max-logins N  --expires "
    "YYYY-MM-DD|never\n"
    "  --password-life DAYS  --expire-password  --charge-limit N  --charge N  --permissions N\n"
    "  --disable  --enable\n";

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool Has(const std::string& n) const { return options.count(n) != 0; }
  std::string Get(const std::string& n) const {
    auto it = options.find(n);
    return it == options.end() ? "" : it->second;
  }
};

const std::vector<std::string> kFlags = {"--expire-password", "--disable", "--enable",
                                         "--password"};

bool Parse(int argc, char** argv, int from, Args* out) {
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      out->positional.push_back(a);
      continue;
    }
    bool flag = false;
    for (const std::string& f : kFlags) flag = flag || f == a;
    if (flag) {
      out->options[a] = "";
    } else if (i + 1 < argc) {
      out->options[a] = argv[++i];
    } else {
      std::fprintf(stderr, "qdbd: %s needs a value\n", a.c_str());
      return false;
    }
  }
  return true;
}

int Fail(const Status& s) {
  std::fprintf(stderr, "qdbd: %s\n", s.message().c_str());
  return 1;
}

bool Number(const std::string& text, std::int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || v < 0) return false;
  *out = v;
  return true;
}

bool ReadPassword(const Args& a, std::string* out) {
  return qdb::tools::ReadPassword(
      a.Has("--password-file") ? a.Get("--password-file") : std::string(), out);
}

bool ParseDate(const std::string& text, std::int64_t* out) {
  if (text == "never") {
    *out = 0;
    return true;
  }
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%d", &tm);
  if (!end || *end != 0) return false;
  tm.tm_isdst = -1;
  *out = static_cast<std::int64_t>(std::mktime(&tm));
  return true;
}

bool ReadChange(const Args& a, AccountChange* c) {
  struct Num {
    const char* option;
    std::optional<std::int64_t>* target;
  };
  Num nums[] = {{"--max-logins", &c->max_logins},
                {"--password-life", &c->password_life},
                {"--charge-limit", &c->max_charge},
                {"--charge", &c->total_charge},
                {"--permissions", &c->permissions}};
  for (const Num& n : nums) {
    if (!a.Has(n.option)) continue;
    std::int64_t v = 0;
    if (!Number(a.Get(n.option), &v)) {
      std::fprintf(stderr, "qdbd: %s needs a number\n", n.option);
      return false;
    }
    *n.target = v;
  }
  if (a.Has("--expires")) {
    std::int64_t t = 0;
    if (!ParseDate(a.Get("--expires"), &t)) {
      std::fprintf(stderr, "qdbd: --expires needs YYYY-MM-DD or never\n");
      return false;
    }
    c->expiry = t;
  }
  if (a.Has("--description")) c->description = a.Get("--description");
  if (a.Has("--disable")) c->disabled = true;
  if (a.Has("--enable")) c->disabled = false;
  c->expire_password = a.Has("--expire-password");
  return true;
}

std::string DateText(std::int64_t t) {
  if (t == 0) return "never";
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

int OpenAccounts(const std::string& dir, Accounts* accounts) {
  Status s = accounts->Open(dir + "/accounts.db");
  return s.ok() ? 0 : Fail(s);
}

int User(const Args& a) {
  if (a.positional.size() < 2) return Fail(Status::Invalid("user needs a subcommand and DIR"));
  const std::string& sub = a.positional[0];
  Accounts accounts;
  if (int rc = OpenAccounts(a.positional[1], &accounts)) return rc;
  if (sub == "list") {
    std::vector<Account> all;
    Status s = accounts.List(&all);
    if (!s.ok()) return Fail(s);
    std::printf("%-20s %-8s %-10s %-10s %6s %10s %10s\n", "user", "state", "expires", "password",
                "logins", "charge", "limit");
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const Account& u : all) {
      std::printf("%-20s %-8s %-10s %-10s %6lld %10lld %10lld\n", u.name.c_str(),
                  u.disabled ? "disabled" : "active", DateText(u.expiry).c_str(),
                  accounts.PasswordExpired(u, now) ? "expired" : "valid",
                  static_cast<long long>(u.max_logins), static_cast<long long>(u.total_charge),
                  static_cast<long long>(u.max_charge));
    }
    return 0;
  }
  if (a.positional.size() != 3) return Fail(Status::Invalid("user " + sub + " needs DIR and NAME"));
  const std::string& name = a.positional[2];
  AccountChange change;
  if (!ReadChange(a, &change)) return 2;
  if (sub == "add") {
    std::string password;
    if (!ReadPassword(a, &password)) return Fail(Status::Invalid("no password given"));
    Status s = accounts.AddAccount(name, password, change);
    if (!s.ok()) return Fail(s);
    std::printf("added %s\n", name.c_str());
    return 0;
  }
  if (sub == "change") {
    if (a.Has("--password") || a.Has("--password-file")) {
      std::string password;
      if (!ReadPassword(a, &password)) return Fail(Status::Invalid("no password given"));
      change.password = password;
    }
    Status s = accounts.ChangeAccount(name, change);
    if (!s.ok()) return Fail(s);
    std::printf("changed %s\n", name.c_str());
    return 0;
  }
  return Fail(Status::Invalid("unknown user subcommand " + sub));
}

int Cost(const Args& a) {
  if (a.positional.size() == 2 && a.positional[0] == "list") {
    Accounts accounts;
    if (int rc = OpenAccounts(a.positional[1], &accounts)) return rc;
    std::vector<qdb::server::DatabaseCost> all;
    accounts.ListCosts(&all);
    std::printf("%-16s %8s %8s %9s\n", "database", "record", "abstract", "max users");
    for (const auto& c : all)
      std::printf("%-16s %8lld %8lld %9lld\n", c.db_id.c_str(),
                  static_cast<long long>(c.per_record), static_cast<long long>(c.per_abstract),
                  static_cast<long long>(c.max_users));
    return 0;
  }
  if (a.positional.size() != 2) return Fail(Status::Invalid("cost needs DIR and DBID"));
  Accounts accounts;
  if (int rc = OpenAccounts(a.positional[0], &accounts)) return rc;
  qdb::server::DatabaseCost c;
  accounts.GetCost(a.positional[1], &c);
  c.db_id = a.positional[1];
  if ((a.Has("--record") && !Number(a.Get("--record"), &c.per_record)) ||
      (a.Has("--abstract") && !Number(a.Get("--abstract"), &c.per_abstract)) ||
      (a.Has("--max-users") && !Number(a.Get("--max-users"), &c.max_users)))
    return Fail(Status::Invalid("costs and limits are whole numbers"));
  Status s = accounts.SetCost(c);
  return s.ok() ? 0 : Fail(s);
}

int Set(const Args& a) {
  if (a.positional.size() != 3)
    return Fail(Status::Invalid("set needs DIR, name, motd or message, and VALUE"));
  std::string what = a.positional[1];
  if (what != "name" && what != "motd" && what != "message")
    return Fail(Status::Invalid("set knows name, motd and message"));
  Accounts accounts;
  if (int rc = OpenAccounts(a.positional[0], &accounts)) return rc;
  Status s = accounts.SetSetting("server." + what, a.positional[2]);
  return s.ok() ? 0 : Fail(s);
}

bool WriteAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int Serve(const Args& a) {
  if (a.positional.size() != 1) return Fail(Status::Invalid("serve needs DIR"));
  qdb::server::ServerOptions o;
  o.directory = a.positional[0];
  std::int64_t n = 0;
  if (a.Has("--port")) {
    if (!Number(a.Get("--port"), &n) || n > 65535)
      return Fail(Status::Invalid("--port needs 0 to 65535"));
    o.port = static_cast<int>(n);
  }
  if (a.Has("--listen")) o.host = a.Get("--listen");
  if (a.Has("--max-sessions")) {
    if (!Number(a.Get("--max-sessions"), &n))
      return Fail(Status::Invalid("--max-sessions needs a number"));
    o.max_sessions = static_cast<std::size_t>(n);
  }
  if (a.Has("--max-connections")) {
    if (!Number(a.Get("--max-connections"), &n) || n == 0)
      return Fail(Status::Invalid("--max-connections needs a number above 0"));
    o.max_connections = static_cast<std::size_t>(n);
  }
  const struct {
    const char* option;
    int* target;
  } kTimeouts[] = {{"--idle-timeout", &o.idle_timeout_ms},
                   {"--login-timeout", &o.login_timeout_ms}};
  for (const auto& t : kTimeouts) {
    if (!a.Has(t.option)) continue;
    if (!Number(a.Get(t.option), &n) || n == 0 || n > 86400)
      return Fail(Status::Invalid(std::string(t.option) + " needs 1 to 86400 seconds"));
    *t.target = static_cast<int>(n * 1000);
  }
  // Each connection has its own thread and so, with glibc, often its own
  // malloc arena; a frame buffer freed there stays in the arena once the
  // adaptive mmap threshold has risen past it. A fixed threshold keeps every
  // large buffer in its own mapping, returned to the system when freed, so
  // the resident size comes back down after large frames.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // A session holds a socket and a few database files.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  qdb::server::Server server(o);
  Status s = server.Start();
  if (!s.ok()) return Fail(s);
  std::fprintf(stderr, "qdbd: serving %s on %s:%d\n", o.directory.c_str(), o.host.c_str(),
               server.port());
  if (a.Has("--port-file") &&
      !WriteAtomically(a.Get("--port-file"), std::to_string(server.port()) + "\n"))
    return Fail(Status::IoError("cannot write " + a.Get("--port-file")));
  int sig = 0;
  sigwait(&stop, &sig);
  std::fprintf(stderr, "qdbd: stopping\n");
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  Args a;
  if (!Parse(argc, argv, 2, &a)) return 2;
  if (command == "serve") return Serve(a);
  if (command == "user") return User(a);
  if (command == "cost") return Cost(a);
  if (command == "set") return Set(a);
  std::fputs(kUsage, stderr);
  return 2;
}
