// command_line_test.cc: the one option parser of the programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace platform {
namespace {

// Runs the option parser over lists of words and compares the operands, options, help flag and
// error text it returns. The tests share this table, in which a short letter of 0 leaves an option
// with its long name only and a null value name makes it a flag. Parse builds the argument vector
// for most tests; the one about argument order builds its own, so that it can inspect the vector
// afterwards.
const std::vector<OptionRow> kRows = {
    {"map", 'm', "FIELDMAP", "field map"},  {"batch", 0, "N", "records per batch"},
    {"batches", 0, "N", "batches to load"}, {"restart", 0, nullptr, "start again"},
    {"verbose", 'v', nullptr, "say more"},
};

// The words are taken by value because the parser wants writable char pointers into them. The
// vector has no closing null pointer, so the count alone marks its end, and parsing starts at 1 to
// pass over the program name.
CommandLine Parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "tool";
  argv.push_back(program.data());
  for (std::string& w : words) argv.push_back(w.data());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), 1, kRows);
}

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(CommandLine, ReadsEveryFormOfAnOptionAndNamesWhatIsWrong) {
  // Options are recorded under their long name whatever was typed, so -mm.map gives map with
  // m.map, and flags get an empty value. A shortened name must fit one row: --ma can only be map,
  // but --bat fits batch and batches. A full name wins even if it starts another, which is why
  // --batch 7 is accepted.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> operands;
    Options options;
    bool help;
    std::string error;
  } kCases[] = {
      {"operands only", {"db", "file"}, {"db", "file"}, {}, false, ""},
      {"--opt value", {"db", "--map", "m.map"}, {"db"}, {{"map", "m.map"}}, false, ""},
      {"--opt=value", {"--map=m.map", "db"}, {"db"}, {{"map", "m.map"}}, false, ""},
      {"-o value", {"-m", "m.map", "db"}, {"db"}, {{"map", "m.map"}}, false, ""},
      {"-ovalue", {"-mm.map", "db"}, {"db"}, {{"map", "m.map"}}, false, ""},
      {"an empty value", {"--map=", "db"}, {"db"}, {{"map", ""}}, false, ""},
      {"a value that starts with a dash", {"--map", "-x"}, {}, {{"map", "-x"}}, false, ""},
      {"flags and long-only options",
       {"db", "--restart", "-v", "--batch", "7"},
       {"db"},
       {{"restart", ""}, {"verbose", ""}, {"batch", "7"}},
       false,
       ""},
      {"options among operands keep the operands' order",
       {"a", "--batch=1", "b", "-v", "c"},
       {"a", "b", "c"},
       {{"batch", "1"}, {"verbose", ""}},
       false,
       ""},
      {"-- ends the options", {"--", "--map", "-v"}, {"--map", "-v"}, {}, false, ""},
      {"--help", {"db", "--help"}, {"db"}, {}, true, ""},
      {"-h", {"-h"}, {}, {}, true, ""},
      {"an unknown long option", {"db", "--mpa", "x"}, {}, {}, false, "unknown option --mpa"},
      {"an unknown long option with a value",
       {"--colour=red"},
       {},
       {},
       false,
       "unknown option --colour"},
      {"a unique start of a long name", {"--ma=m.map"}, {}, {{"map", "m.map"}}, false, ""},
      {"a start that two names share",
       {"--bat", "1"},
       {},
       {},
       false,
       "ambiguous option --bat (--batch, --batches)"},
      {"an unknown short option", {"-q", "db"}, {}, {}, false, "unknown option -q"},
      {"a missing value of a long option",
       {"db", "--map"},
       {},
       {},
       false,
       "option --map needs a value"},
      {"a missing value of a short option",
       {"db", "-m"},
       {},
       {},
       false,
       "option --map needs a value"},
      {"a value given to a flag",
       {"--restart=yes"},
       {},
       {},
       false,
       "option --restart takes no value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandLine line = Parse(c.words);
    EXPECT_EQ(c.error, line.error);
    EXPECT_EQ(c.help, line.help);
    // After an error only the message and the help flag are compared; the empty lists in those
    // rows say nothing about what was parsed before it, such as the db ahead of --mpa.
    if (!c.error.empty()) continue;
    EXPECT_EQ(c.operands, line.operands);
    EXPECT_EQ(c.options, line.options);
  }
}

TEST(CommandLine, TheLastValueOfAnOptionWins) {
  // Both spellings feed the same option, so the later 2 replaces the 1.
  CommandLine line = Parse({"--batch", "1", "--batch=2"});
  EXPECT_TRUE(line.Has("batch"));
  EXPECT_EQ("2", line.Get("batch"));
  EXPECT_FALSE(line.Has("map"));
  EXPECT_EQ("fallback", line.Get("map", "fallback"));
}

TEST(CommandLine, ParsesAgainFromTheStartAfterAnErrorAndLeavesArgvInOrder) {
  std::vector<std::string> words = {"tool", "cmd", "a", "--batch", "3", "b"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // A failed parse goes first, so that a scan position left over from it would spoil the next one.
  EXPECT_FALSE(Parse({"--nonsense"}).error.empty());
  // Starting at 2 skips both tool and cmd, so cmd is not among the operands.
  CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), 2, kRows);
  EXPECT_EQ("", line.error);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), line.operands);
  EXPECT_EQ(std::string("a"), argv[2]) << "the caller's argv is not permuted";
  // A parser that moved operands to the front would have put b at this index.
  EXPECT_EQ(std::string("--batch"), argv[3]);
}

TEST(CommandLine, HelpShowsEveryOptionWithItsValueName) {
  std::string help = OptionHelp(kRows);
  // Rows without a short letter are indented by six spaces, the width of "  -m, ", so the long
  // names line up.
  for (const char* line :
       {"  -m, --map=FIELDMAP", "      --batch=N", "      --restart", "  -v, --verbose"}) {
    EXPECT_NE(std::string::npos, help.find(line)) << line << "\n" << help;
  }
  EXPECT_NE(std::string::npos, help.find("records per batch"));
}

}  // namespace
}  // namespace platform
