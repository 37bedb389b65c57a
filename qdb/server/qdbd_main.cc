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
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "qdb/accounts/Accounts.h"
#include "qdb/protocol/PasswordInput.h"
#include "qdb/server/Server.h"
#include "qdb/server/ServerLog.h"

namespace {

using qdb::Status;
using qdb::server::Account;
using qdb::server::AccountChange;
using qdb::server::Accounts;

using platform::CommandLine;
using platform::OptionRow;

// Turns one command line into one action on a database directory: run the server until a signal
// stops it, or edit or list the accounts, costs and settings. main looks the command up in
// kCommands, parses the remaining arguments with that command's option table and hands the result
// to its run function, whose return value becomes the exit status. The administration commands
// open accounts.db, do one thing and leave, while Serve blocks in sigwait until told to stop.
// Mistakes in the command line go through Usage and failed work through Fail, which keeps the two
// exit statuses apart.
constexpr const char* kOverview =
    "usage: qdbd COMMAND ... [options]\n"
    "Serves a directory of databases (*.qdb files) and keeps its accounts (DIR/accounts.db).\n"
    "\n"
    "commands:\n"
    "  serve DIR                        serve the databases of DIR until SIGTERM or SIGINT\n"
    "  user add|change|list DIR [NAME]  add, change or list the accounts\n"
    "  cost DIR DBID | cost list DIR    set or list a database's costs and user limit\n"
    "  set DIR name|motd|message VALUE  the server's name, message of the day, login message\n"
    "  help [COMMAND]                   this text, or a command's options\n"
    "\n"
    "`qdbd COMMAND --help` lists the options of a command.\n"
    "Exit status: 0 done, 1 failed (the message says why), 2 usage: an unknown command or\n"
    "option, a missing or bad value.\n";

// Both the parser and the help text work from this table, so an option needs a row here and a
// matching read in ReadServeOptions or Serve. A null third member marks a switch without a value.
const std::vector<OptionRow> kServeOptions = {
    {"port", 'p', "N", "port to listen on (default 0: the kernel chooses)"},
    {"listen", 'l', "ADDRESS", "address to listen on (default 127.0.0.1)"},
    {"port-file", 0, "FILE", "write the port bound to FILE"},
    {"max-sessions", 0, "N", "sessions served at once; more are told so at login (1000)"},
    {"max-connections", 0, "N", "connections open at once; more are closed unread (256)"},
    {"idle-timeout", 0, "SECONDS", "drop a session silent for this long (1800)"},
    {"login-timeout", 0, "SECONDS", "a connection must log in within this time (10)"},
    {"log-file", 0, "FILE", "append the log to FILE (default: standard error)"},
    {"syslog", 0, nullptr, "send the log to syslog (facility daemon, as \"qdbd\")"},
};

// One table serves add, change and list, but list returns before any of these is read. The
// password switch matters only to change; add reads a password in either case.
const std::vector<OptionRow> kUserOptions = {
    {"password-file", 0, "FILE", "read the password from FILE (default: standard input)"},
    {"password", 0, nullptr, "change: read a new password from standard input"},
    {"description", 0, "TEXT", "what the account is for"},
    {"max-logins", 0, "N", "logins at once (0: no limit)"},
    {"expires", 0, "YYYY-MM-DD|never", "the day the account ends"},
    {"password-life", 0, "DAYS", "days after which the password must change (0: never)"},
    {"expire-password", 0, nullptr, "the password must change at the next login"},
    {"charge-limit", 0, "N", "the most the user may be charged, in hundredths (0: none)"},
    {"charge", 0, "N", "set the charges so far, in hundredths"},
    {"permissions", 0, "N", "permission bits (1: may read every account's record)"},
    {"disable", 0, nullptr, "refuse the account's logins"},
    {"enable", 0, nullptr, "admit the account's logins again"},
};

const std::vector<OptionRow> kCostOptions = {
    {"record", 0, "N", "cost of each record shown, in hundredths"},
    {"abstract", 0, "N", "cost of each abstract shown, in hundredths"},
    {"max-users", 0, "N", "sessions that may have the database open at once (0: no limit)"},
};

// A row of the dispatch table: name is matched exactly against the first argument, options is null
// for a command that has none, and run returns the exit status.
struct Command {
  const char* name;
  const char* synopsis;
  const std::vector<OptionRow>* options;
  int (*run)(const CommandLine&);
};

// Reports a mistake in the command line and returns the usage status for the caller to pass on.
// With command "cost" the hint is 'qdbd cost --help'; with an empty command, used while none is
// known, it is 'qdbd --help'.
int Usage(const std::string& command, const std::string& problem) {
  std::string help = command.empty() ? "qdbd --help" : "qdbd " + command + " --help";
  std::fprintf(stderr, "qdbd: %s (try '%s')\n", problem.c_str(), help.c_str());
  return platform::kExitUsage;
}

int Fail(const Status& s) {
  std::fprintf(stderr, "qdbd: %s\n", s.message().c_str());
  return platform::kExitFailed;
}

// Accepts whole numbers from 0 up and leaves *out alone on failure. The limit of 18 characters
// keeps the value below the 64-bit maximum of about 9.2e18, so strtoll cannot overflow and errno
// needs no check. For "12x" end stops at the x and the text is refused; "-5" parses but fails the
// sign test.
bool Number(const std::string& text, std::int64_t* out) {
  if (text.empty() || text.size() > 18) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || v < 0) return false;
  *out = v;
  return true;
}

bool ReadPassword(const CommandLine& a, std::string* out) {
  return qdb::tools::ReadPassword(a.Get("password-file"), out);
}

// Turns a day into the local midnight at which it begins. 0 stands for never, the convention
// DateText reads back.
bool ParseDate(const std::string& text, std::int64_t* out) {
  if (text == "never") {
    *out = 0;
    return true;
  }
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%d", &tm);
  // strptime returns null on a mismatch and otherwise the first unread character, so "2030-05-01x"
  // is refused too.
  if (!end || *end != 0) return false;
  // Minus one lets mktime work out whether summer time applies on that day; the zero left by the
  // initialiser would claim it does not and shift summer dates by an hour.
  tm.tm_isdst = -1;
  *out = static_cast<std::int64_t>(std::mktime(&tm));
  return true;
}

// The account fields the options set; a usage error text when a value is bad.
std::string ReadChange(const CommandLine& a, AccountChange* c) {
  struct Num {
    const char* option;
    std::optional<std::int64_t>* target;
  };
  // Pointers to the optional fields let one loop fill them. A field whose option is absent stays
  // empty, which keeps it apart from an explicit 0, such as --max-logins 0 for no limit.
  Num nums[] = {{"max-logins", &c->max_logins},
                {"password-life", &c->password_life},
                {"charge-limit", &c->max_charge},
                {"charge", &c->total_charge},
                {"permissions", &c->permissions}};
  for (const Num& n : nums) {
    if (!a.Has(n.option)) continue;
    std::int64_t v = 0;
    if (!Number(a.Get(n.option), &v)) return "--" + std::string(n.option) + " needs a number";
    *n.target = v;
  }
  if (a.Has("expires")) {
    std::int64_t t = 0;
    if (!ParseDate(a.Get("expires"), &t)) return "--expires needs YYYY-MM-DD or never";
    c->expiry = t;
  }
  if (a.Has("disable") && a.Has("enable")) return "--disable and --enable exclude each other";
  if (a.Has("description")) c->description = a.Get("description");
  if (a.Has("disable")) c->disabled = true;
  if (a.Has("enable")) c->disabled = false;
  // Unlike the fields above, this one is assigned either way: an absent option means false.
  c->expire_password = a.Has("expire-password");
  return "";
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

// Returns 0, or the failure status once the message has been printed, so callers return a nonzero
// result without reporting it again.
int OpenAccounts(const std::string& dir, Accounts* accounts) {
  Status s = accounts->Open(dir + "/accounts.db");
  return s.ok() ? 0 : Fail(s);
}

int ListUsers(const std::string& dir) {
  Accounts accounts;
  if (int rc = OpenAccounts(dir, &accounts)) return rc;
  std::vector<Account> all;
  Status s = accounts.List(&all);
  if (!s.ok()) return Fail(s);
  std::printf("%-20s %-8s %-10s %-10s %6s %6s %10s %10s\n", "user", "state", "expires", "password",
              "logins", "max", "charge", "limit");
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const Account& u : all) {
    std::printf("%-20s %-8s %-10s %-10s %6lld %6lld %10lld %10lld\n", u.name.c_str(),
                u.disabled ? "disabled" : "active", DateText(u.expiry).c_str(),
                accounts.PasswordExpired(u, now) ? "expired" : "valid",
                static_cast<long long>(u.current_logins), static_cast<long long>(u.max_logins),
                static_cast<long long>(u.total_charge), static_cast<long long>(u.max_charge));
  }
  return 0;
}

// The subcommand, the operand count and the option values are checked before the accounts are
// opened or a password is read, so a usage error leaves the accounts untouched.
int User(const CommandLine& a) {
  const std::vector<std::string>& args = a.operands;
  if (args.empty()) return Usage("user", "user needs add, change or list");
  const std::string& sub = args[0];
  if (sub != "add" && sub != "change" && sub != "list")
    return Usage("user", "unknown user command '" + sub + "'");
  if (sub == "list") {
    if (args.size() != 2) return Usage("user", "user list needs DIR");
    return ListUsers(args[1]);
  }
  if (args.size() != 3) return Usage("user", "user " + sub + " needs DIR and NAME");
  AccountChange change;
  std::string problem = ReadChange(a, &change);
  if (!problem.empty()) return Usage("user", problem);
  Accounts accounts;
  if (int rc = OpenAccounts(args[1], &accounts)) return rc;
  const std::string& name = args[2];
  if (sub == "add") {
    std::string password;
    if (!ReadPassword(a, &password)) return Fail(Status::Invalid("no password given"));
    Status s = accounts.AddAccount(name, password, change);
    if (!s.ok()) return Fail(s);
    std::printf("added %s\n", name.c_str());
    return 0;
  }
  // Either option asks for a new password. With neither, change.password is not set and standard
  // input is not read, so a script can alter a limit without supplying one.
  if (a.Has("password") || a.Has("password-file")) {
    std::string password;
    if (!ReadPassword(a, &password)) return Fail(Status::Invalid("no password given"));
    change.password = password;
  }
  Status s = accounts.ChangeAccount(name, change);
  if (!s.ok()) return Fail(s);
  std::printf("changed %s\n", name.c_str());
  return 0;
}

// Two operands fit both forms, so the first one decides: the word list selects the listing,
// anything else is taken as the directory. A directory called list has to be written as ./list.
int Cost(const CommandLine& a) {
  const std::vector<std::string>& args = a.operands;
  if (args.size() == 2 && args[0] == "list") {
    Accounts accounts;
    if (int rc = OpenAccounts(args[1], &accounts)) return rc;
    std::vector<qdb::server::DatabaseCost> all;
    accounts.ListCosts(&all);
    std::printf("%-16s %8s %8s %9s\n", "database", "record", "abstract", "max users");
    for (const auto& c : all)
      std::printf("%-16s %8lld %8lld %9lld\n", c.db_id.c_str(),
                  static_cast<long long>(c.per_record), static_cast<long long>(c.per_abstract),
                  static_cast<long long>(c.max_users));
    return 0;
  }
  if (args.size() != 2) return Usage("cost", "cost needs DIR and DBID, or list and DIR");
  qdb::server::DatabaseCost c;
  const struct {
    const char* option;
    std::int64_t* target;
  } kValues[] = {
      {"record", &c.per_record}, {"abstract", &c.per_abstract}, {"max-users", &c.max_users}};
  Accounts accounts;
  if (int rc = OpenAccounts(args[0], &accounts)) return rc;
  // The stored values are loaded first and the given options laid over them, because SetCost takes
  // the whole record. With a record cost of 5 and an abstract cost of 20 stored, --record 7 saves
  // 7 and 20.
  accounts.GetCost(args[1], &c);
  c.db_id = args[1];
  for (const auto& v : kValues) {
    if (a.Has(v.option) && !Number(a.Get(v.option), v.target))
      return Usage("cost", "--" + std::string(v.option) + " needs a whole number");
  }
  Status s = accounts.SetCost(c);
  return s.ok() ? 0 : Fail(s);
}

int Set(const CommandLine& a) {
  const std::vector<std::string>& args = a.operands;
  if (args.size() != 3) return Usage("set", "set needs DIR, name, motd or message, and VALUE");
  const std::string& what = args[1];
  if (what != "name" && what != "motd" && what != "message")
    return Usage("set", "set knows name, motd and message, not '" + what + "'");
  Accounts accounts;
  if (int rc = OpenAccounts(args[0], &accounts)) return rc;
  // The word is checked above because it becomes part of the key: motd is stored as server.motd,
  // and an unknown word would otherwise create a setting of its own.
  Status s = accounts.SetSetting("server." + what, args[2]);
  return s.ok() ? 0 : Fail(s);
}

// Writes to path.tmp and renames it over path; the two share a directory, so the rename can
// replace the old file in one step. The inner block closes the stream, and so flushes it, before
// the rename.
bool WriteAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The server's options from the command line; a usage error text when one
// is bad.
std::string ReadServeOptions(const CommandLine& a, qdb::server::ServerOptions* o) {
  std::int64_t n = 0;
  if (a.Has("port")) {
    if (!Number(a.Get("port"), &n) || n > 65535) return "--port needs 0 to 65535";
    o->port = static_cast<int>(n);
  }
  if (a.Has("listen")) o->host = a.Get("listen");
  if (a.Has("max-sessions")) {
    if (!Number(a.Get("max-sessions"), &n)) return "--max-sessions needs a number";
    o->max_sessions = static_cast<std::size_t>(n);
  }
  if (a.Has("max-connections")) {
    if (!Number(a.Get("max-connections"), &n) || n == 0)
      return "--max-connections needs a number above 0";
    o->max_connections = static_cast<std::size_t>(n);
  }
  const struct {
    const char* option;
    int* target;
  } kTimeouts[] = {{"idle-timeout", &o->idle_timeout_ms}, {"login-timeout", &o->login_timeout_ms}};
  for (const auto& t : kTimeouts) {
    if (!a.Has(t.option)) continue;
    // The bound of one day also keeps the product below within an int: 86400 seconds become
    // 86400000 milliseconds, while 3000000 seconds would not fit.
    if (!Number(a.Get(t.option), &n) || n == 0 || n > 86400)
      return "--" + std::string(t.option) + " needs 1 to 86400 seconds";
    *t.target = static_cast<int>(n * 1000);
  }
  if (a.Has("log-file") && a.Has("syslog")) return "--log-file and --syslog exclude each other";
  if (a.Has("log-file") && a.Get("log-file").empty()) return "--log-file needs a file name";
  return "";
}

int Serve(const CommandLine& a) {
  if (a.operands.size() != 1) return Usage("serve", "serve needs DIR");
  qdb::server::ServerOptions o;
  o.directory = a.operands[0];
  std::string problem = ReadServeOptions(a, &o);
  if (!problem.empty()) return Usage("serve", problem);
  if (a.Has("syslog")) qdb::server::SetLogTarget(qdb::server::LogTarget::kSyslog);
  if (a.Has("log-file"))
    qdb::server::SetLogTarget(qdb::server::LogTarget::kFile, a.Get("log-file"));
  // Each connection has its own thread and so, with glibc, often its own
  // malloc arena; a frame buffer freed there stays in the arena once the
  // adaptive mmap threshold has risen past it. A fixed threshold keeps every
  // large buffer in its own mapping, returned to the system when freed, so
  // the resident size comes back down after large frames.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // A session holds a socket and a few database files.
  rlimit files{};
  // Raises the soft limit to the hard one, which needs no privilege. If either call fails, the
  // server runs with the limit it was given.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before the Server is created so that its threads inherit the mask. Otherwise the
  // default action of SIGTERM could end the process without server.Stop(). A signal that arrives
  // during start-up stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  qdb::server::Server server(o);
  Status s = server.Start();
  if (!s.ok()) {
    qdb::server::LogLine("", "cannot start: " + s.message());
    return Fail(s);
  }
  qdb::server::LogLine(
      "", "serving " + o.directory + " on " + o.host + ":" + std::to_string(server.port()));
  // Written only after Start has succeeded, when server.port() can give the port really bound;
  // with --port 0 the number is not known earlier.
  if (a.Has("port-file") &&
      !WriteAtomically(a.Get("port-file"), std::to_string(server.port()) + "\n"))
    return Fail(Status::IoError("cannot write " + a.Get("port-file")));
  int sig = 0;
  sigwait(&stop, &sig);
  qdb::server::LogLine("", "stopping");
  server.Stop();
  return 0;
}

const Command kCommands[] = {
    {"serve", "usage: qdbd serve DIR [options]\n", &kServeOptions, Serve},
    {"user",
     "usage: qdbd user add DIR NAME [options]     a new account; its password from standard "
     "input\n"
     "                                            or --password-file\n"
     "       qdbd user change DIR NAME [options]  change what the options name\n"
     "       qdbd user list DIR                   every account, with its live logins\n",
     &kUserOptions, User},
    {"cost",
     "usage: qdbd cost DIR DBID [options]   set a database's costs and user limit\n"
     "       qdbd cost list DIR             every database's costs\n",
     &kCostOptions, Cost},
    {"set",
     "usage: qdbd set DIR name|motd|message VALUE\n"
     "  name: the server's name; motd: its message of the day; message: the text sent with\n"
     "  every login. An empty VALUE removes it.\n",
     nullptr, Set},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void PrintCommandHelp(const Command& c) {
  std::fputs(c.synopsis, stdout);
  if (c.options != nullptr) {
    std::fputs("options:\n", stdout);
    std::fputs(platform::OptionHelp(*c.options).c_str(), stdout);
  }
}

// Takes the raw arguments because no option table has been chosen yet. "qdbd help serve" and "qdbd
// --help serve" both arrive with serve in argv[2].
int Help(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kOverview, stdout);
    return 0;
  }
  const Command* c = FindCommand(argv[2]);
  if (c == nullptr) return Usage("", "unknown command '" + std::string(argv[2]) + "'");
  PrintCommandHelp(*c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kOverview, stderr);
    return platform::kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return Help(argc, argv);
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    if (!name.empty() && name[0] == '-') return Usage("", "unknown option " + name);
    return Usage("", "unknown command '" + name + "'");
  }
  // An empty table for commands without options, so that set still goes through the parser and can
  // answer --help. Being a named const object, it also lets the conditional below yield a
  // reference instead of copying a table.
  static const std::vector<OptionRow> kNone;
  CommandLine a = platform::ParseCommandLine(
      argc, argv, 2, command->options != nullptr ? *command->options : kNone);
  // Checked before run, so asking for help does not require the operands to be complete.
  if (a.help) {
    PrintCommandHelp(*command);
    return 0;
  }
  if (!a.error.empty()) return Usage(command->name, a.error);
  return command->run(a);
}
