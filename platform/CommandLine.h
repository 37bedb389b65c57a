// CommandLine.h: the one way our programs read their options, over
// getopt_long, and the help text built from the same table.
//
// Every program with options describes them in a table of OptionRow rows and
// parses with ParseCommandLine, so that all of them take "--name VALUE",
// "--name=VALUE", "-n VALUE" and "-nVALUE" alike, accept options before and
// after the operands, know "--help" and "-h", and name the option that is
// unknown or lacks its value in one wording.
// Exit statuses shared by the programs: 0 done, 1 failed, 2 usage (an
// unknown command or option, a missing or bad value); a program documents
// any status of its own above these.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct OptionRow {
  const char* name;        // the long name, without "--"
  char short_name;         // 0: the option has no short form
  const char* value_name;  // "N", "FILE"...; null: a flag, which takes no value
  const char* help;        // one line for the help text
};

struct CommandLine {
  std::vector<std::string> operands;                         // in order
  std::vector<std::pair<std::string, std::string>> options;  // long name, value; in order
  bool help = false;                                         // "--help" or "-h" was given
  std::string error;  // non-empty: a usage error, in words ("unknown option --x")

  bool Has(const std::string& name) const;
  // The value of the last `name` given, else `fallback`.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// Parses argv[first] .. argv[argc - 1] against `rows`. Never prints and
// never exits: a bad command line comes back with `error` set and the rest
// as far as it was read. "--" ends the options. Not thread-safe (getopt's
// state is global); programs call it from main only.
CommandLine ParseCommandLine(int argc, char* const* argv, int first,
                             const std::vector<OptionRow>& rows);

// The options as help lines: "  -m, --map=FIELDMAP      field map ...".
std::string OptionHelp(const std::vector<OptionRow>& rows);

}  // namespace platform
