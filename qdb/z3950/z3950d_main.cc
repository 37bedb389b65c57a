// z3950d_main.cc: nimbal-z3950d, the databases of a directory served over
// Z39.50 and SRU.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/CommandLine.h"
#include "qdb/backend/LocalBackend.h"
#include "qdb/z3950/Z3950Server.h"

namespace {

// Checks the command line, fills a ServerOptions from it and runs the server on a LocalBackend
// over the one directory named. Options that are not given keep the defaults of ServerOptions.
// Usage errors and an unreadable directory end the program before any server starts, each with its
// own exit status.
const std::vector<platform::OptionRow> kOptions = {
    {"listen", 0, "HOST:PORT", "the address to listen on (default 127.0.0.1:2100)"},
    {"max-connections", 0, "N", "sessions at once; one more is refused at init (default 256)"},
    {"idle-timeout", 0, "MINUTES", "close a session silent this long (default 30)"},
    {"max-message-kb", 0, "N", "the largest request or answer, in KiB (default 8192)"},
    {"log-file", 0, "FILE", "append the log to FILE (default standard error)"},
};

// Accepts digits alone, since atol would also take signs, leading blanks and trailing text. Nine
// digits reach at most 999999999, which fits an int. On failure *out keeps its value.
bool Number(const std::string& text, long lo, long hi, int* out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long v = std::atol(text.c_str());
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "nimbal-z3950d: %s\nusage: nimbal-z3950d DIR [options]\n%s", problem.c_str(),
               platform::OptionHelp(kOptions).c_str());
  return platform::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  platform::CommandLine line = platform::ParseCommandLine(argc, argv, 1, kOptions);
  if (line.help) {
    std::printf(
        "usage: nimbal-z3950d DIR [options]\n"
        "Serves the databases (*.qdb) of DIR over Z39.50 and SRU (searchRetrieve, scan,\n"
        "explain) on one port.\n%s",
        platform::OptionHelp(kOptions).c_str());
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (line.operands.size() != 1) return Usage("one directory of databases is needed");
  qdb::z3950::ServerOptions options;
  options.listen = line.Get("listen", options.listen);
  // The last colon splits host from port, so "[::1]:2100" gives port 2100. A colon in first place
  // means an empty host and is refused. The port number is only checked here, as the server gets
  // the whole text.
  std::size_t colon = options.listen.rfind(':');
  int port = 0;
  if (colon == std::string::npos || colon == 0 ||
      !Number(options.listen.substr(colon + 1), 1, 65535, &port) ||
      options.listen.find_first_of(" \t/") != std::string::npos)
    return Usage("--listen needs HOST:PORT");
  if (line.Has("max-connections") &&
      !Number(line.Get("max-connections"), 1, 100000, &options.max_connections))
    return Usage("--max-connections needs a number from 1");
  if (line.Has("idle-timeout") && !Number(line.Get("idle-timeout"), 1, 1440, &options.idle_minutes))
    return Usage("--idle-timeout needs minutes from 1 to 1440");
  if (line.Has("max-message-kb") &&
      !Number(line.Get("max-message-kb"), 64, 1048576, &options.max_message_kb))
    return Usage("--max-message-kb needs a number from 64");
  options.log_file = line.Get("log-file");
  qdb::LocalBackend backend({line.operands[0]});
  // The list itself is not used. Asking for it now reports a bad directory at the start, where
  // otherwise each client would get a diagnostic.
  std::vector<qdb::DatabaseEntry> list;
  qdb::Status s = backend.List(&list);
  if (!s.ok()) {
    std::fprintf(stderr, "nimbal-z3950d: %s\n", s.message().c_str());
    return platform::kExitFailed;
  }
  // The backend is a local of main and so outlives the call, as RunServer requires.
  return qdb::z3950::RunServer(backend, options, argv[0]);
}
