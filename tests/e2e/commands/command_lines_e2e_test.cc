// command_lines_e2e_test.cc: the command line of every program we ship, run
// for real: help on standard output with status 0; an unknown command or
// option, or an option without its value, named on standard error with
// status 2 (nimbald keeps its own status 255 and its "Unrecognized argument."
// line); "--opt=value" and the short forms doing what "--opt value" does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {
namespace {

// Runs a table of command lines one after another in a scratch directory and judges each by its
// exit status, a piece of text on one stream and, where asked, silence on the other. Run turns a
// program's name into a path and fixes its environment, and Check compares the result with the
// row. The rows share files and their order matters: one row creates the database that later rows
// load, reload and search. A second test stores values with one process and reads them back with
// another.
const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";
const std::string kSite = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";

enum Stream { kOut, kErr };

// One row of the table. An empty `shown` is found in any text, even an empty one, so such a row
// tests only the status and the silence of the other stream.
struct Case {
  const char* name;
  std::vector<std::string> argv;  // argv[0] is the program's name in bin/
  int status;
  Stream stream;        // where `shown` must appear
  const char* shown;    // a piece of that stream
  bool other_is_empty;  // nothing on the other stream
};

class CommandLines : public ::testing::Test {
 protected:
  // Prepares the inputs the rows name. The database itself is not made here, so the rows that come
  // before `create` see none. A failed ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(dir_.Write("opera.def",
                           ReadFile(kSite + "loc-opera.def") + ReadFile(kSite + "loc-fields.inc")));
    ASSERT_TRUE(dir_.Write("mail.txt", "hello\n"));
    ASSERT_TRUE(dir_.MakeDirectory("server"));
  }

  // Takes argv by value because its first element is rewritten while the table rows are const. The
  // list must hold at least the program's name. The child starts in the scratch directory, which
  // is why a row can say plain `mail.txt`.
  SeparateRunResult Run(std::vector<std::string> argv) {
    argv[0] = BinDir() + "/" + argv[0];
    // nimbald keeps its service files in NIMBAL_HOME: here, not in bin/.
    return RunSeparately({.argv = argv,
                          .env = {"NIMBAL_HOME=" + dir_.Path(), "NIMBAL_MAIL_CONFIG=/nonexistent"},
                          .cwd = dir_.Path()});
  }

  // Uses EXPECT throughout, so one failing row does not keep the rest from running; a failed
  // `create`, though, will bring down the rows that need its database.
  void Check(const Case& c) {
    // Every row fails at the same source lines, so the trace is what tells which row it was.
    SCOPED_TRACE(c.name);
    SeparateRunResult r = Run(c.argv);
    EXPECT_EQ(c.status, r.status) << r.output << r.errors;
    // Both references point into `r`, so they hold until the end of the function. For a kErr row,
    // `wanted` is r.errors and `other` is r.output.
    const std::string& wanted = c.stream == kOut ? r.output : r.errors;
    const std::string& other = c.stream == kOut ? r.errors : r.output;
    EXPECT_NE(std::string::npos, wanted.find(c.shown))
        << "wanted \"" << c.shown << "\" on std" << (c.stream == kOut ? "out" : "err")
        << "\nstdout: " << r.output << "\nstderr: " << r.errors;
    if (c.other_is_empty) {
      EXPECT_EQ("", other) << "the other stream";
    }
  }

  // Only a path: the file exists once the `create` row has run.
  std::string Db() const { return dir_.File("opera.qdb"); }
  TempDir dir_;
};

TEST_F(CommandLines, HelpUnknownNamesAndMissingValuesOfEveryProgram) {
  const std::string db = Db();
  const std::string server = dir_.File("server");
  // The rows run from top to bottom. Those with bad arguments to `load` come before `create`, when
  // there is no database yet, so they also pin that the complaint is about the arguments and not
  // about an absent file. The first load handles 43 records on a fresh database, 42 added and 1
  // replaced, so that one met a record from the same file. The second load finds them all in
  // place: 0 added, 43 replaced. Both loads may write to standard error.
  const Case kCases[] = {
      // qdbd
      {"qdbd --help", {"qdbd", "--help"}, 0, kOut, "usage: qdbd COMMAND", true},
      {"qdbd help serve", {"qdbd", "help", "serve"}, 0, kOut, "--max-connections=N", true},
      {"qdbd serve --help", {"qdbd", "serve", "--help"}, 0, kOut, "--login-timeout=SECONDS", true},
      {"qdbd user -h", {"qdbd", "user", "-h"}, 0, kOut, "--password-file=FILE", true},
      {"qdbd without a command", {"qdbd"}, 2, kErr, "usage: qdbd COMMAND", true},
      {"qdbd, an unknown command", {"qdbd", "frob"}, 2, kErr, "unknown command 'frob'", true},
      {"qdbd, an unknown option",
       {"qdbd", "serve", server, "--prot", "1"},
       2,
       kErr,
       "unknown option --prot",
       true},
      {"qdbd, an unknown user command",
       {"qdbd", "user", "delete", server, "x"},
       2,
       kErr,
       "unknown user command 'delete'",
       true},
      {"qdbd, a missing value",
       {"qdbd", "serve", server, "--port"},
       2,
       kErr,
       "option --port needs a value",
       true},
      {"qdbd, a bad value",
       {"qdbd", "serve", server, "--port=abc"},
       2,
       kErr,
       "--port needs 0 to 65535",
       true},
      {"qdbd, a missing operand",
       {"qdbd", "user", "add", server},
       2,
       kErr,
       "user add needs DIR and NAME",
       true},
      {"qdbd, --opt=value",
       {"qdbd", "cost", server, "OPERA", "--record=125", "--abstract", "40"},
       0,
       kErr,
       "",
       true},
      // nimbal-db
      {"nimbal-db --help", {"nimbal-db", "--help"}, 0, kOut, "usage: nimbal-db COMMAND", true},
      {"nimbal-db load --help",
       {"nimbal-db", "load", "--help"},
       0,
       kOut,
       "-m, --map=FIELDMAP",
       true},
      {"nimbal-db help search",
       {"nimbal-db", "help", "search"},
       0,
       kOut,
       "--server=HOST:PORT",
       true},
      {"nimbal-db without a command", {"nimbal-db"}, 2, kErr, "usage: nimbal-db COMMAND", true},
      {"nimbal-db, an unknown command",
       {"nimbal-db", "lod", db},
       2,
       kErr,
       "unknown command 'lod'",
       true},
      {"nimbal-db, an unknown option",
       {"nimbal-db", "load", db, "x.mrc", "--mpa", "m"},
       2,
       kErr,
       "unknown option --mpa",
       true},
      {"nimbal-db, a missing value",
       {"nimbal-db", "load", db, "x.mrc", "-m"},
       2,
       kErr,
       "option --map needs a value",
       true},
      {"nimbal-db, a flag with a value",
       {"nimbal-db", "load", db, "x.mrc", "--restart=yes"},
       2,
       kErr,
       "option --restart takes no value",
       true},
      {"nimbal-db, operands missing",
       {"nimbal-db", "load", db},
       2,
       kErr,
       "load takes 2 operands (DB FILE), not 1",
       true},
      {"nimbal-db create",
       {"nimbal-db", "create", db, dir_.File("opera.def")},
       0,
       kOut,
       "created",
       true},
      {"nimbal-db load --map=FILE",
       {"nimbal-db", "load", db, kSamples + "marcxml/collection-opera-43.xml.gz",
        "--map=" + kSite + "loc-marc.fieldmap", "--batch=10"},
       0,
       kOut,
       "collection-opera-43.xml.gz: 42 added, 1 replaced",
       false},
      {"nimbal-db load -m FILE",
       {"nimbal-db", "load", db, kSamples + "marcxml/collection-opera-43.xml.gz", "-m",
        kSite + "loc-marc.fieldmap", "-r"},
       0,
       kOut,
       "collection-opera-43.xml.gz: 0 added, 43 replaced",
       false},
      {"nimbal-db search -n N",
       {"nimbal-db", "search", db, "opera", "-n", "0"},
       0,
       kOut,
       " records",
       true},
      {"nimbal-db, a bad value",
       {"nimbal-db", "search", db, "opera", "--first=abc"},
       2,
       kErr,
       "--first needs a number (try 'nimbal-db search --help')",
       true},
      // nimbal_user
      {"nimbal_user --help", {"nimbal_user", "--help"}, 0, kOut, "--list-macros", true},
      {"nimbal_user --list-macros --format=text",
       {"nimbal_user", "--list-macros", "--format=text"},
       0,
       kOut,
       "macro\tMiscellanious Security & Support Macros\tQX.INCLUDE\tbuilt\tprints-only\n",
       true},
      {"nimbal_user, an unknown option",
       {"nimbal_user", "--list-all"},
       2,
       kErr,
       "unknown option --list-all",
       true},
      {"nimbal_user, a missing value",
       {"nimbal_user", "--list-macros", "--format"},
       2,
       kErr,
       "option --format needs a value",
       true},
      {"nimbal_user, a bad value",
       {"nimbal_user", "--list-macros", "--format=xml"},
       2,
       kErr,
       "--format is text or markdown, not 'xml'",
       true},
      // nimbal-mail
      {"nimbal-mail --help", {"nimbal-mail", "--help"}, 0, kOut, "Exit status: 0 sent", true},
      {"nimbal-mail, an unknown option",
       {"nimbal-mail", "--verbose"},
       2,
       kErr,
       "unknown option --verbose",
       true},
      {"nimbal-mail, operands missing",
       {"nimbal-mail", "mail.txt", "a@example.org"},
       2,
       kErr,
       "FILE, TO and SUBJECT are needed",
       true},
      {"nimbal-mail, a subject that begins with a dash is a subject",
       {"nimbal-mail", "mail.txt", "a@example.org", "--help"},
       4,
       kErr,
       "",
       true},
      // nimbald: the service switches keep their own texts and status
      {"nimbald --help", {"nimbald", "--help"}, 0, kOut, "-console", true},
      {"nimbald -h", {"nimbald", "-H"}, 0, kOut, "Exit status", true},
      {"nimbald -v", {"nimbald", "-v"}, 0, kOut, "Nimbald Version 4.1", true},
      {"nimbald, an unknown argument",
       {"nimbald", "-frob"},
       255,
       kErr,
       "unknown argument '-frob'",
       false},
  };
  for (const Case& c : kCases) Check(c);
}

TEST_F(CommandLines, AnOptionGivenAsOptEqualsValueIsStored) {
  std::string server = dir_.File("server");
  // A failure here ends the test, since there would be nothing to read back. The listing is a new
  // process, so it can only know the values from what the first one left in the directory.
  ASSERT_EQ(0, Run({"qdbd", "cost", server, "OPERA", "--record=125", "--max-users=3"}).status);
  SeparateRunResult list = Run({"qdbd", "cost", "list", server});
  ASSERT_EQ(0, list.status) << list.errors;
  EXPECT_NE(std::string::npos, list.output.find("OPERA")) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("125")) << list.output;
  // The two spaces and the newline pin the figure as a whole number at the end of a line: 13 or 30
  // would not match, where a bare 3 could be found anywhere.
  EXPECT_NE(std::string::npos, list.output.find("  3\n")) << list.output;
}

}  // namespace
}  // namespace nimbal::e2e
