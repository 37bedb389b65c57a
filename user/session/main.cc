// main.cc: nimbal_user, one session process per browser user (or one alert
// run). The exit status is not used by the daemon.
//
// The daemon and the alert runs start it with NAME=VALUE arguments (query
// text). An argument that begins with "-" is one of the program's own
// options instead: --help, and --list-macros for the macro reference.
#include <cstdio>
#include <string>

#include "platform/CommandLine.h"
#include "user/macro/www_MacroReference.h"
#include "user/session/www_UserProcess.h"

namespace {

constexpr const char* kUsage =
    "usage: nimbal_user NAME=VALUE[&NAME=VALUE...] ...\n"
    "The session process: nimbald starts one for each browser user, with PORT, USERNUMBER,\n"
    "WWWID and ISRELOGIN; started with ALERT=FILE it makes one alert run (from cron).\n"
    "It works in the directory it is started in (nimbal_user.cfg, templates, state).\n"
    "\n"
    "       nimbal_user --list-macros [--format=text|markdown]\n"
    "every macro of the macro tables with its family, group and marks; markdown gives\n"
    "the page docs/macro-reference.md.\n"
    "\n"
    "options:\n";

const std::vector<platform::OptionRow> kOptions = {
    {"list-macros", 0, nullptr, "print every macro and stop"},
    {"format", 0, "text|markdown", "the form of --list-macros (default text)"},
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "nimbal_user: %s (try 'nimbal_user --help')\n", problem.c_str());
  return platform::kExitUsage;
}

int RunOptions(int argc, char** argv) {
  platform::CommandLine line = platform::ParseCommandLine(argc, argv, 1, kOptions);
  if (line.help) {
    std::fputs(kUsage, stdout);
    std::fputs(platform::OptionHelp(kOptions).c_str(), stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (!line.operands.empty()) return Usage("unexpected operand '" + line.operands[0] + "'");
  if (!line.Has("list-macros")) return Usage("--format goes with --list-macros");
  std::string format = line.Get("format", "text");
  if (format != "text" && format != "markdown")
    return Usage("--format is text or markdown, not '" + format + "'");
  std::vector<MacroReferenceRow> rows = MacroReference();
  std::string text = format == "text" ? MacroReferenceText(rows) : MacroReferenceMarkdown(rows);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : platform::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] == '-') return RunOptions(argc, argv);
  www_UserProcess process;
  process.Initialize(argc, argv);
  process.Run();
  process.CloseConnection();
  return 0;
}
