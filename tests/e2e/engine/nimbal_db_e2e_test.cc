// nimbal_db_e2e_test.cc: the real nimbal-db on the real Library of Congress
// sample files: create, load, info, search, check, and a bad query; and the
// loader under attack: entity and gzip bombs, outside files, damaged records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Drives the built nimbal-db program as a child process and judges it by its exit status, its
// printed text and the files it leaves. The free helpers make the input data, and the fixture
// gives a test its own temporary directory and runs the tool there. A typical test creates a
// database from an assembled definition, loads a file into it, then reads the stored count back
// through "info". The statuses expected are 0 for success, 1 for a refused or stopped command, 2
// for a bad option value and 3 for a load paused by --max-batches. The environment declared here
// is handed on to the child processes.
extern char** environ;

namespace {

// Ends in a slash because callers append relative names such as "marc21/sample-marc.gz" directly.
// The samples have to be installed on the machine that runs the tests.
const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";

// Writes `head`, `fill` bytes `byte`, then `tail`, gzip-compressed.
void WriteGzip(const std::string& path, const std::string& head, std::size_t fill, char byte,
               const std::string& tail = "") {
  // Level 1 is zlib's fastest setting; a fill of one repeated byte shrinks to very little even so.
  gzFile f = gzopen(path.c_str(), "wb1");
  // A failed ASSERT leaves just this helper, and the calling test goes on with its next line.
  // ASSERT also needs a function returning void, so the helper can't hand back a result.
  ASSERT_NE(nullptr, f) << path;
  gzwrite(f, head.data(), static_cast<unsigned>(head.size()));
  std::string chunk(1 << 20, byte);
  // The fill goes out in pieces of at most 1 MiB, so a large one is not held in memory whole: 64
  // << 20 bytes take 64 rounds of the same chunk.
  for (std::size_t left = fill; left > 0;) {
    std::size_t n = std::min(left, chunk.size());
    gzwrite(f, chunk.data(), static_cast<unsigned>(n));
    left -= n;
  }
  gzwrite(f, tail.data(), static_cast<unsigned>(tail.size()));
  // gzclose writes out what zlib still buffers, so a failure of the last write shows here and not
  // in the gzwrite calls.
  ASSERT_EQ(Z_OK, gzclose(f));
}

std::string ReadGzip(const std::string& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  // A file that can't be opened gives an empty string; SampleRecords() then finds no records, and
  // the callers' check for 24 of them fails.
  if (!f) return out;
  char buf[65536];
  // Signed, because gzread returns -1 on an error and 0 at the end; either one ends the loop with
  // what was decoded so far.
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// The ISO 2709 sample's records, each whole, by the lengths their leaders
// give; the padding between them left out.
std::vector<std::string> SampleRecords() {
  std::string iso = ReadGzip(kSamples + "marc21/sample-marc.gz");
  std::vector<std::string> out;
  std::size_t at = 0;
  // The explicit length 5 keeps the NUL in the set of padding bytes; built from the bare literal,
  // the string would stop before it. The search moves to the first byte that is not padding, and
  // the second condition makes sure five bytes are left there for the length.
  while ((at = iso.find_first_not_of(std::string("\x1d\n\r \0", 5), at)) != std::string::npos &&
         at + 5 <= iso.size()) {
    // The first five characters of a record are its whole length in decimal digits, leader and
    // terminator included: "01369" gives 1369, and adding that to the start position lands just
    // behind the record.
    std::size_t length = std::stoul(iso.substr(at, 5));
    out.push_back(iso.substr(at, length));
    at += length;
  }
  return out;
}

std::string Join(const std::vector<std::string>& records, std::size_t n) {
  std::string out;
  // A count beyond the end is cut to the list's size, so Join(records, 24) on the 24 sample
  // records gives them all, and Join(records, 2) gives the intact ones before the third.
  for (std::size_t i = 0; i < n && i < records.size(); ++i) out += records[i];
  return out;
}

struct ToolRun {
  // Stays -1 when the program could not be started, and is set to -1 when a signal ended it, so it
  // can't be mistaken for an exit status a test expects.
  int status = -1;
  std::string out;
};

class NimbalDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-db-e2e-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and it creates the
    // directory under a name not yet in use. Parallel runs of these tests therefore don't share
    // files.
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    // With an error code the removal reports a failure there and doesn't throw, so leftovers can't
    // turn a passed test into a failed one.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs nimbal-db with `args`; stdout and stderr together in out.
  ToolRun Tool(const std::vector<std::string>& args) {
    std::string program = std::string(NIMBAL_BINARY_DIR) + "/bin/nimbal-db";
    // A file takes the output, not a pipe: the loop below reads nothing while the child runs, and
    // a full pipe would block a child that prints a lot. The next call truncates the file, so a
    // result has to be taken from the returned ToolRun.
    std::string out_file = dir_ + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added: descriptor 1 must already be the output file
    // when 2 is made a copy of it. Both then share one file offset, and messages keep the order in
    // which they were written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    argv.push_back(program.data());
    // posix_spawn takes pointers to non-const characters, so the arguments are copied. The copy
    // must not be resized after this, since argv points into its strings, and it has to live until
    // the spawn has returned.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun r;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // EXPECT is needed here because ASSERT can't be used in a function that returns a value; the
    // early return below hands back the -1 status.
    EXPECT_EQ(0, rc) << program;
    if (rc != 0) return r;
    // A bounded wait: a run that outlasts it is killed and fails the test.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // With WNOHANG the call returns 0 as long as the child runs and its process id once it has
    // ended. The loop asks every 5 ms, which also allows the deadline to be looked at in between.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // The second wait, without WNOHANG, collects the killed child so that no zombie is left,
        // and fills in a status that says it was ended by a signal.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "nimbal-db " << (args.empty() ? "" : args[0]) << " did not finish";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
  }

  std::string Definition(const char* name) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path);
    // The database's own definition comes first and the field list shared by the definitions is
    // appended, giving one file under the original name in the test directory.
    for (const char* part : {name, "loc-fields.inc"}) {
      std::ifstream in(std::string(ENGINE_SITE_DIR) + "/" + part);
      out << in.rdbuf();
    }
    return path;
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the file is complete when its
    // path is returned. Binary mode and std::string keep control bytes and NULs as they are. A
    // second call with the same name replaces the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The count "info" shows for `db`.
  std::string Records(const std::string& db) {
    std::string out = Tool({"info", db}).out;
    std::size_t at = out.find("Records:");
    // Returns the line from "Records:" to its end, padding included, for example "Records:
    // 21". Callers compare it with ==, so an expected 2 isn't satisfied by 21. Without such a line
    // the whole output comes back and shows up in the failure message.
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  }

  // The test's own directory, without a trailing slash; paths are built as dir_ + "/" + name.
  std::string dir_;
};

// A MARCXML collection: `prolog` after the XML declaration, then the records.
std::string Collection(const std::string& records, const std::string& prolog = "") {
  return "<?xml version=\"1.0\"?>\n" + prolog +
         "<collection xmlns=\"http://www.loc.gov/MARC21/slim\">" + records + "</collection>\n";
}

std::string Book(const std::string& id, const std::string& title) {
  std::string out = "<record><leader>00000nam a2200000   4500</leader>";
  // An empty id leaves out field 001, which makes a record without a control number. Neither id
  // nor title is escaped, so a title may carry an entity reference or an element on purpose.
  if (!id.empty()) out += "<controlfield tag=\"001\">" + id + "</controlfield>";
  return out + "<datafield tag=\"245\" ind1=\"0\" ind2=\"0\"><subfield code=\"a\">" + title +
         "</subfield></datafield></record>";
}

std::string BillionLaughs() {
  std::string dtd = "<!DOCTYPE collection [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Ten references to the level below on each of nine levels: lol1 stands for 10 copies of
    // "lol", lol2 for 100, and lol9 for 10^9 copies, which is 3,000,000,000 bytes from a very
    // small file.
    for (int j = 0; j < 10; ++j) dtd += "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  return Collection(Book("1", "&lol9;"), dtd + "]>\n");
}

TEST_F(NimbalDb, BuildsAndSearchesTheOperaCollection) {
  std::string db = dir_ + "/opera.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ToolRun r = Tool({"create", db, Definition("loc-opera.def")});
  ASSERT_EQ(0, r.status) << r.out;
  r = Tool({"load", db, kSamples + "marcxml/collection-opera-43.xml.gz", "--map", map});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("records/s")) << r.out;

  r = Tool({"info", db});
  ASSERT_EQ(0, r.status) << r.out;
  // The run of spaces belongs to the expected text: a changed column width in the output of "info"
  // fails this check as well as a wrong count.
  EXPECT_NE(std::string::npos, r.out.find("Records:         42")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("TI       Title")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Index terms:")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("bytes per record")) << r.out;

  const struct {
    const char* query;
    const char* count;
    const char* shown;
  } kCases[] = {
      {"masterpieces in TI", "1 records", "*masterpieces*"},
      {"opera in TI", "1 records", "*opera* in four acts"},
      {"verdi in AU AND PY > 1990", "1 records", "Verdi arias"},
  };
  for (const auto& c : kCases) {
    r = Tool({"search", db, c.query});
    ASSERT_EQ(0, r.status) << r.out;
    // Position 0 is required, not just presence: "1 records" also occurs inside "11 records", but
    // there at position 1. The third column of the table shows the asterisks the tool puts around
    // matched words.
    EXPECT_EQ(0u, r.out.find(c.count)) << c.query << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.shown)) << c.query << "\n" << r.out;
  }

  r = Tool({"search", db, "opera AND"});
  EXPECT_EQ(1, r.status);
  // The query is echoed with an indent of two. The carets have eight spaces before them, two for
  // the indent and six for "opera ", and so stand under the three letters of AND, the operator
  // that lacks its right side.
  EXPECT_NE(std::string::npos, r.out.find("  opera AND\n        ^^^")) << r.out;

  r = Tool({"check", db});
  EXPECT_EQ(0, r.status) << r.out;
}

// Only "*.qdb" files are listed by the session and served by qdbd; any
// other name would give a database nobody sees.
TEST_F(NimbalDb, CreateRefusesANameThatIsNotADatabaseFileName) {
  // Five ways to miss the rule: another extension, none, nothing before the extension, the
  // extension not at the end, and upper-case letters.
  for (const char* name : {"opera.db", "opera", ".qdb", "opera.qdb.bak", "opera.QDB"}) {
    ToolRun r = Tool({"create", dir_ + "/" + name, Definition("loc-opera.def")});
    EXPECT_EQ(1, r.status) << name << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("a database file name ends in \".qdb\"")) << r.out;
    // The refusal has to come before the file is created, or a database with a wrong name would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + name)) << name;
  }
}

TEST_F(NimbalDb, BrokenFileStopsWithFileRecordAndReasonAndResumes) {
  std::string db = dir_ + "/marcs.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += "AN: T" + std::to_string(i) + "\nTI: Record " + std::to_string(i) + "\n\n";
  std::string broken = dir_ + "/records.txt";
  std::ofstream(broken) << text << "AN: T31\nXX: no such field\n";
  // The 30 good records make three full batches of 10, stored before record 31 stops the load.
  // That is why "info" still shows 30 afterwards.
  ToolRun r = Tool({"load", db, broken, "--batch", "10"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("records.txt record 31 (line 91): unknown field \"XX\""))
      << r.out;
  EXPECT_NE(std::string::npos, Tool({"info", db}).out.find("Records:         30"));

  std::string good = dir_ + "/good.txt";
  std::ofstream(good) << text;
  // One batch of 10 is loaded and the run ends with status 3, meaning there is more to do.
  r = Tool({"load", db, good, "--batch", "10", "--max-batches", "1"});
  EXPECT_EQ(3, r.status) << r.out;
  r = Tool({"load", db, good, "--batch", "10"});
  EXPECT_EQ(0, r.status) << r.out;
  // The second run resumes behind the first batch: 10 records are skipped and the other 20 are
  // read. Their accession numbers T11 to T30 are already stored from the broken file, so they
  // count as replaced, not added.
  EXPECT_NE(std::string::npos, r.out.find("0 added, 20 replaced, 10 skipped")) << r.out;
}

TEST_F(NimbalDb, DemoScriptBuildsTheDemoDatabases) {
  std::string script = std::string(ENGINE_SCRIPTS_DIR) + "/demo-databases.sh";
  std::string out_dir = dir_ + "/demo";
  std::string tool_dir = std::string(NIMBAL_BINARY_DIR) + "/bin";
  std::vector<std::string> args = {"/bin/bash", script, out_dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Tells the script which nimbal-db to use, so that the databases are built with the program of
  // this build tree.
  std::string path_env = "NIMBAL_DB=" + tool_dir + "/nimbal-db";
  std::vector<char*> envp;
  // A child started with an explicit environment gets just what is listed, so the current
  // variables are copied and the extra one is added behind them. The strings are borrowed from
  // environ and path_env, which outlive the spawn.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(path_env.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = dir_ + "/demo.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv.data(), envp.data()));
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  // The script's log is attached to the failure, since the script's own messages are the way to
  // tell which of its steps went wrong.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ss.str();
  for (const char* name : {"opera.qdb", "marcs.qdb", "texts.qdb"}) {
    ToolRun r = Tool({"check", out_dir + "/" + name});
    EXPECT_EQ(0, r.status) << name << "\n" << r.out;
  }
  ToolRun r = Tool({"search", out_dir + "/texts.qdb", "lighthouse"});
  EXPECT_EQ(0u, r.out.find("1 records")) << r.out;
  r = Tool({"info", out_dir + "/opera.qdb"});
  EXPECT_NE(std::string::npos, r.out.find("Guide topics:    ")) << r.out;
  // Checks that a zero count is absent and leaves the actual number open, so that changes to the
  // thesaurus data don't break the test.
  EXPECT_EQ(std::string::npos, r.out.find("Thesaurus terms: 0\n")) << r.out;
}

TEST_F(NimbalDb, LoaderAttacksAreRefusedAndReadNothingOutside) {
  std::string db = dir_ + "/attacked.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  // What an attack would have the loader read; a watch sees any opening.
  std::string secret = Write("outside.txt", "LEAKED\n");
  std::string dtd = Write("outside.dtd", "<!ENTITY secret \"LEAKED\">\n");
  // Non-blocking, so that reading with no event waiting returns -1 at once, which is the result
  // wanted below. Close-on-exec keeps the descriptor out of the nimbal-db children.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watches are set after both files were written; set earlier, they would report the writing
  // itself as an opening.
  for (const std::string& f : {secret, dtd})
    ASSERT_GE(inotify_add_watch(watch, f.c_str(), IN_OPEN | IN_ACCESS), 0);

  // 64 MiB of NULs, far above the limit of 1048576 bytes in the expected messages. In the .mrc
  // file they count as padding before a record, in the .txt file as one overlong line.
  WriteGzip(dir_ + "/bomb.mrc.gz", "", std::size_t{64} << 20, '\0');
  WriteGzip(dir_ + "/bomb.txt.gz", "", std::size_t{64} << 20, '\0');
  // The rows share one database and run in order, so the expected count builds up: 0 until the
  // XInclude row adds its record, then 1 for the two bombs behind it. The dtd.xml row declares
  // nothing itself; as the external DTD isn't read, its entity is reported as undefined. The
  // XInclude element is left unexpanded, so that record loads.
  const struct {
    std::string file;
    std::string content;  // empty: written above
    int status;
    std::string says;
    const char* records;
  } kCases[] = {
      {"laughs.xml", BillionLaughs(), 1,
       "laughs.xml record 1 (line 3): entity declarations are not allowed (\"lol0\")",
       "Records:         0"},
      {"entity.xml",
       Collection(Book("2", "&x;"),
                  "<!DOCTYPE collection [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n"),
       1, "entity.xml record 1 (line 2): entity declarations are not allowed (\"x\")",
       "Records:         0"},
      {"parameter.xml",
       Collection(Book("3", "t"),
                  "<!DOCTYPE collection [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>\n"),
       1, "parameter.xml record 1 (line 2): entity declarations are not allowed (\"p\")",
       "Records:         0"},
      {"dtd.xml",
       Collection(Book("4", "&secret;"), "<!DOCTYPE collection SYSTEM \"file://" + dtd + "\">\n"),
       1, "dtd.xml record 1 (line 3): Entity 'secret' not defined", "Records:         0"},
      {"xinclude.xml",
       Collection(Book("5",
                       "Kept <xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
                       "parse=\"text\" href=\"" +
                           secret + "\"/>")),
       0, "xinclude.xml: 1 added", "Records:         1"},
      {"bomb.mrc.gz", "", 1,
       "bomb.mrc.gz record 1: more than 1048576 bytes of padding before the record",
       "Records:         1"},
      {"bomb.txt.gz", "", 1,
       "bomb.txt.gz record 1 (line 1): the record is longer than 1048576 bytes",
       "Records:         1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string path = c.content.empty() ? dir_ + "/" + c.file : Write(c.file, c.content);
    ToolRun r = Tool({"load", db, path, "--map", map});
    EXPECT_EQ(c.status, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
    EXPECT_EQ(c.records, Records(db));
  }
  // A second proof beside the watch: had the outside text got into the stored record, this word
  // would be in it.
  ToolRun r = Tool({"search", db, "leaked"});
  EXPECT_EQ(0u, r.out.find("0 records")) << r.out;
  char events[4096];
  // No event may be waiting after all the loads. The read further down shows that the watch
  // reports an opening, without which this result would mean nothing.
  EXPECT_EQ(-1, read(watch, events, sizeof events)) << "an outside file was opened";
  // The watch itself works: opening the file here is seen.
  std::ifstream(secret).get();
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

TEST_F(NimbalDb, DamagedRecordsAndCapsStopTheLoadAtTheirRecord) {
  std::string db = dir_ + "/marcs.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  std::vector<std::string> records = SampleRecords();
  ASSERT_EQ(24u, records.size());
  // The third record is 1369 bytes and ends at byte 2101.
  std::string base = records[2], directory = records[2];
  // Bytes 12 to 16 of the leader hold the base address of the data. The replacement is as long as
  // the original, so the record's length stays true and the fourth record still starts where it
  // should.
  base.replace(12, 5, "abcde");
  // The directory starts behind the 24-byte leader, and an entry opens with a 3-character tag, so
  // byte 27 is the first entry's 4-digit field length. 9999 reaches far past the end of a record
  // of 1369 bytes.
  directory.replace(27, 4, "9999");
  // Both caps are chosen to let two records through. The first two end at byte 732 and the third
  // at 2101, past a file cap of 2000; 1K is 1024, less than the third record's 1369 bytes.
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> options;
    std::string says;
  } kCases[] = {
      {"base address",
       Write("base.mrc", Join(records, 2) + base + records[3]),
       {},
       "base.mrc record 3: base address \"abcde\" is not a number"},
      {"directory",
       Write("directory.mrc", Join(records, 2) + directory + records[3]),
       {},
       "directory.mrc record 3: directory entry 1 (001): a field of 9999 bytes"},
      {"file cap",
       Write("sample.mrc", Join(records, 24)),
       {"--max-file-bytes", "2000"},
       "sample.mrc record 3: the file holds more than 2000 bytes (decompressed)"},
      {"record cap",
       Write("sample.mrc", Join(records, 24)),
       {"--max-record-bytes", "1K"},
       "sample.mrc record 3: the record is longer than 1024 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Batches of one store the two good records before the third stops the load; with a larger
    // batch they would be lost with the unfinished one. --restart makes the load begin at the
    // first record, which matters for sample.mrc, used by two rows.
    std::vector<std::string> args = {"load", db, c.file, "--map", map, "--batch", "1", "--restart"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun r = Tool(args);
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("load stopped: " + c.says)) << r.out;
    // The rows begin with the same two records, so later rows replace them and the count stays at
    // 2.
    EXPECT_EQ("Records:         2", Records(db));
  }
  // Zero, an unknown suffix, a negative number and an empty value. Status 2 sets a wrong command
  // line apart from a load that failed with 1.
  for (const char* bad : {"0", "1X", "-5", ""}) {
    ToolRun r = Tool({"load", db, dir_ + "/sample.mrc", "--map", map, "--max-record-bytes", bad});
    EXPECT_EQ(2, r.status) << bad << ": a bad option value is a usage error";
    EXPECT_NE(std::string::npos, r.out.find("--max-record-bytes needs a byte count above 0"))
        << r.out;
  }
}

TEST_F(NimbalDb, ARecordWithoutControlNumberIsStoredOnceAndCounted) {
  std::string db = dir_ + "/books.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  std::string file =
      Write("books.xml", Collection(Book("b1", "Numbered") + Book("", "Unnumbered")));
  // The same file is loaded twice. As the unnumbered record is keyed by its content, the second
  // load finds the same key and replaces the record, so the count stays at 2. The finished first
  // load doesn't cause records to be skipped.
  const char* kSummaries[] = {
      "books.xml: 2 added, 0 replaced, 0 skipped (loaded before), 1 without accession number "
      "(keyed by their content)",
      "books.xml: 0 added, 2 replaced, 0 skipped (loaded before), 1 without accession number "
      "(keyed by their content)",
  };
  for (const char* summary : kSummaries) {
    ToolRun r = Tool({"load", db, file, "--map", map});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(summary)) << r.out;
    EXPECT_EQ("Records:         2", Records(db));
  }
}

}  // namespace

// Three damaged records among good ones, in each input format: --skip-bad
// loads the good ones, tells each damaged one (file, record, reason) and
// names the three in the summary; without it the first one stops the load.
// An interrupted load goes on after the damaged records it passed over.
TEST_F(NimbalDb, SkipBadPassesOverDamagedRecordsAndNamesThem) {
  std::string db = dir_ + "/marcs.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  std::vector<std::string> records = SampleRecords();
  ASSERT_EQ(24u, records.size());
  std::vector<std::string> iso = records;
  iso[2].replace(12, 5, "abcde");  // a base address that is no number
  iso[7].back() = 'X';             // no record terminator
  iso[14].replace(0, 5, "x1x2x");  // a record length that is no number
  std::string tagged;
  for (int i = 1; i <= 10; ++i) {
    std::string n = std::to_string(i);
    if (i == 2) {
      tagged += "AN: t2\nTI: Two\nno colon on this line\nAU: Nobody\n\n";
    } else if (i == 5) {
      tagged += "  a continuation before any field\nAN: t5\n\n";
    } else if (i == 9) {
      tagged += "AN: t9\nZZ: a field the database does not have\n\n";
    } else {
      tagged += "AN: t" + n + "\nTI: Title " + n + "\n\n";
    }
  }
  // A first batch of four good records covers 1, 2, 4, 5 in the ISO file, passing over one bad
  // record, and 1, 3, 4, 6 in the tagged file, passing over two. The resumed load then has 21 - 4
  // = 17 and 7 - 4 = 3 good records left. The rows share the database, hence 21 + 7 = 28 at the
  // end.
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> format;
    std::vector<std::string> told;  // the reasons, in order
    std::string summary;
    std::size_t in_first_batch;  // of the damaged records (a batch is 4 good records)
    std::string resumed;         // the summary of a load resumed after the first batch
    const char* records;
  } kCases[] = {
      {"ISO 2709",
       Write("damaged.mrc", Join(iso, 24)),
       {"--map", map},
       {"damaged.mrc record 3: base address \"abcde\" is not a number",
        "damaged.mrc record 8: record does not end with a record terminator",
        "damaged.mrc record 15: record length \"x1x2x\" is not a number"},
       "damaged.mrc: 21 added, 0 replaced, 0 skipped (loaded before), 1 without accession number "
       "(keyed by their content), 3 bad (records 3, 8, 15, passed over)",
       1,
       "damaged.mrc: 0 added, 17 replaced, 4 skipped (loaded before), 1 without accession number "
       "(keyed by their content), 2 bad (records 8, 15, passed over)",
       "Records:         21"},
      {"tagged text",
       Write("damaged.txt", tagged),
       {"--format", "tagged"},
       {"damaged.txt record 2 (line 6): expected \"TAG: value\"",
        "damaged.txt record 5 (line 15): continuation line before any field",
        "damaged.txt record 9 (line 27): unknown field \"ZZ\""},
       "damaged.txt: 7 added, 0 replaced, 0 skipped (loaded before), 3 bad (records 2, 5, 9, "
       "passed over)",
       2,
       "damaged.txt: 0 added, 3 replaced, 4 skipped (loaded before), 1 bad (record 9, passed "
       "over)",
       "Records:         28"},
  };
  // Each search starts at the previous match, so the reasons have to appear in the given order.
  // The newline at the end makes the reason match up to the end of its line.
  auto told = [](const std::string& out, const std::vector<std::string>& reasons) {
    std::size_t at = 0;
    for (const std::string& why : reasons) {
      at = out.find("nimbal-db: bad record passed over: " + why + "\n", at);
      if (at == std::string::npos) return false;
    }
    return true;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"load", db, c.file, "--batch", "4", "--restart"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    // Both files stop before four good records were read, so no batch is completed and nothing is
    // stored. The next run depends on this: its summary expects the good records as added, with 0
    // replaced.
    ToolRun stopped = Tool(args);
    EXPECT_EQ(1, stopped.status) << stopped.out;
    EXPECT_NE(std::string::npos, stopped.out.find("load stopped: " + c.told[0])) << stopped.out;

    // Added to args itself, so the interrupted and the resumed load, both copied from it, skip bad
    // records too.
    args.push_back("--skip-bad");
    ToolRun r = Tool(args);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(told(r.out, c.told)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.summary + "\n")) << r.out;
    EXPECT_EQ(c.records, Records(db));

    // Interrupted after its first batch, then run again: the damaged records
    // before the resume point are not told twice.
    std::vector<std::string> first = args;
    first.insert(first.end(), {"--max-batches", "1"});
    ToolRun part = Tool(first);
    EXPECT_EQ(3, part.status) << part.out;
    std::vector<std::string> early(c.told.begin(), c.told.begin() + c.in_first_batch);
    EXPECT_TRUE(told(part.out, early)) << part.out;
    std::vector<std::string> resume = args;
    // Without --restart the load goes on behind the batch that was stored; with it, the records
    // would be read again from the first.
    resume.erase(std::find(resume.begin(), resume.end(), "--restart"));
    ToolRun rest = Tool(resume);
    EXPECT_EQ(0, rest.status) << rest.out;
    std::vector<std::string> late(c.told.begin() + c.in_first_batch, c.told.end());
    EXPECT_TRUE(told(rest.out, late)) << rest.out;
    EXPECT_EQ(std::string::npos, rest.out.find(c.told[0])) << rest.out;
    EXPECT_NE(std::string::npos, rest.out.find(c.resumed + "\n")) << rest.out;
    // The interrupted and resumed loads replaced records that were already there, so the count is
    // the same as after the full run.
    EXPECT_EQ(c.records, Records(db));
  }
  ToolRun r = Tool({"check", db});
  EXPECT_EQ(0, r.status) << r.out;
}

// The sample file ends with padding terminators: the progress still ends at
// every record read.
TEST_F(NimbalDb, ProgressEndsAtTheRecordsRead) {
  std::string db = dir_ + "/marcs.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  ToolRun r = Tool({"load", db, kSamples + "marc21/sample-marc.gz", "--map", map, "--batch", "5"});
  EXPECT_EQ(0, r.status) << r.out;
  // 24 is no multiple of 5, so the last report comes after a short batch of 4 and still has to
  // reach the total. The leading newline asks for a progress report at the start of a line.
  EXPECT_NE(std::string::npos, r.out.find("\n24/24 records, ")) << r.out;
}
