// z3950d_e2e_test.cc: nimbal-z3950d over the opera collection, asked by
// clients no one here wrote: yaz-client for Z39.50 and curl for SRU. Hit
// counts equal nimbal-db search's; bad and oversized requests get
// diagnostics and the server stays up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"
#include "tests/e2e/zoom/ZebraServer.h"

namespace {

using nimbal::e2e::BinDir;
using nimbal::e2e::TempDir;

// Runs one nimbal-z3950d over a loaded collection and questions it through yaz-client and curl,
// judging it by the text they print. The fixture builds the database and starts the server once,
// and the tests share both, so a test must leave the server running and the data unchanged. Client
// and Sru each start a fresh client program per call, while LocalCount asks nimbal-db directly for
// the expected number. After cuts the value that follows a marker, up to a newline, '<' or comma,
// and gives an empty text when the marker is absent.
std::string After(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return text.substr(at, text.find_first_of("\n<,", at) - at);
}

// Percent-encodes everything but letters, digits and four marks: "title=oper*" becomes
// "title%3Doper*" and a space becomes "%20". The loop variable is unsigned because isalnum is
// undefined for negative values.
std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '*' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The members are static because gtest makes a new fixture object for each test, while the server
// and directory must outlast them all.
class Z3950d : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
    dir_->Write("opera.def", nimbal::e2e::ReadFile(site + "loc-opera.def") +
                                 nimbal::e2e::ReadFile(site + "loc-fields.inc"));
    dir_->MakeDirectory("dbs");
    Tool({"create", dir_->File("dbs/opera.qdb"), dir_->File("opera.def")});
    auto r = Tool({"load", dir_->File("dbs/opera.qdb"),
                   "/usr/share/doc/idzebra-2.0/examples/marcxml/collection-opera-43.xml.gz",
                   "--map", site + "loc-marc.fieldmap"});
    // Shows the tool's own output on failure, since later tests would otherwise fail with no hint
    // of the cause.
    ASSERT_EQ(0, r.status) << r.output;
    server_ = new nimbal::e2e::Process();
    port_ = nimbal::e2e::FreePort();
    ASSERT_TRUE(server_->Start({.argv = {BinDir() + "/nimbal-z3950d", dir_->File("dbs"), "--listen",
                                         "127.0.0.1:" + std::to_string(port_), "--max-message-kb",
                                         "64", "--max-connections", "4"},
                                .output = dir_->File("server.log")}));
    // The server's log is added to the message because it is deleted with the directory.
    ASSERT_TRUE(nimbal::e2e::WaitForPort(port_, 10000)) << dir_->Read("server.log");
  }
  static void TearDownTestSuite() {
    // The server goes first, as its database and log live in the directory. If set-up stopped
    // early, a pointer may still be null, and deleting null does nothing.
    delete server_;
    delete dir_;
  }
  static nimbal::e2e::RunResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), BinDir() + "/nimbal-db");
    return nimbal::e2e::Run({.argv = args});
  }
  // Each call is a new session, so a changed base or record format does not reach the next call.
  // The closing quit ends the client, and Run can then return its output.
  static std::string Client(const std::string& commands) {
    dir_->Write("client.txt",
                "open tcp:127.0.0.1:" + std::to_string(port_) + "/OPERA\n" + commands + "\nquit\n");
    return nimbal::e2e::Run({.argv = {"/usr/bin/yaz-client", "-f", dir_->File("client.txt")}})
        .output;
  }
  // The query string goes into the URL as it is, so callers must encode it first. The -s option
  // keeps curl's progress display out of the output, and -m 20 ends a stuck request well before
  // Run's own 60 seconds.
  static std::string Sru(const std::string& query_string) {
    return nimbal::e2e::Run(
               {.argv = {"/usr/bin/curl", "-s", "-m", "20",
                         "http://127.0.0.1:" + std::to_string(port_) + "/OPERA?" + query_string}})
        .output;
  }
  static long LocalCount(const std::string& query) {
    auto r = Tool({"search", dir_->File("dbs/opera.qdb"), query, "--first", "0"});
    // stol reads the leading number and ignores what follows it. A failed search gives -1, which
    // cannot be mistaken for a count of 0.
    return r.status == 0 ? std::stol(r.output) : -1;
  }
  static TempDir* dir_;
  static nimbal::e2e::Process* server_;
  static int port_;
};
TempDir* Z3950d::dir_ = nullptr;
nimbal::e2e::Process* Z3950d::server_ = nullptr;
int Z3950d::port_ = 0;

// Each row states one query in three notations: the local syntax, PQF for yaz-client and CQL for
// SRU. A new row must mean the same in all three, because the local count is the reference for the
// other two.
TEST_F(Z3950d, HitCountsEqualTheLocalSearchOverBothProtocols) {
  const struct {
    const char* local;
    const char* pqf;
    const char* cql;
  } kCases[] = {
      {"opera", "opera", "opera"},
      {"opera in TI", "@attr 1=4 opera", "dc.title=opera"},
      {"verdi in AU", "@attr 1=1003 verdi", "dc.creator=verdi"},
      {"oper* in TI", "@attr 1=4 @attr 5=1 oper", "title=oper*"},
      {"opera AND verdi", "@and opera verdi", "opera and verdi"},
      {"opera OR verdi", "@or opera verdi", "opera or verdi"},
      {"opera NOT verdi", "@not opera verdi", "opera not verdi"},
      {"PY > 1990", "@attr 1=31 @attr 2=5 1990", "dc.date > 1990"},
      {"\"four acts\"", "@attr 4=1 \"four acts\"", "\"four acts\""},
      {"nosuchwordanywhere", "nosuchwordanywhere", "nosuchwordanywhere"},
  };
  for (const auto& c : kCases) {
    long local = LocalCount(c.local);
    // Ends the test when the local tool fails, as there would be no number to compare with.
    ASSERT_GE(local, 0) << c.local;
    std::string z = Client(std::string("find ") + c.pqf);
    // Compared as text, so a missing marker gives "" and fails instead of passing as 0.
    EXPECT_EQ(std::to_string(local), After(z, "Number of hits: ")) << c.pqf << "\n" << z;
    std::string sru =
        Sru("version=1.2&operation=searchRetrieve&maximumRecords=0&query=" + UrlEncode(c.cql));
    EXPECT_EQ(std::to_string(local), After(sru, "<zs:numberOfRecords>")) << c.cql << "\n" << sru;
  }
}

TEST_F(Z3950d, ShowScanAndExplain) {
  // Shows record 1 twice, with the format changed in between, so a single session covers both the
  // default record format and XML.
  std::string z = Client("find @attr 1=4 opera\nshow 1\nformat xml\nshow 1\nscan @attr 1=4 opera");
  EXPECT_NE(std::string::npos, z.find("Record type: USmarc")) << z;
  EXPECT_NE(std::string::npos, z.find("245 10 $a ")) << z;
  EXPECT_NE(std::string::npos, z.find("<record xmlns=\"http://www.loc.gov/MARC21/slim\">")) << z;
  EXPECT_NE(std::string::npos, z.find("* opera (")) << z;

  // These query strings are encoded by hand: %3D is the equals sign inside the CQL query, kept
  // apart from those that separate parameters.
  std::string sru =
      Sru("version=1.2&operation=searchRetrieve&query=dc.title%3Dopera&maximumRecords=1&"
          "recordSchema=dc");
  EXPECT_NE(std::string::npos, sru.find("<dc:title>")) << sru;
  sru =
      Sru("version=1.2&operation=searchRetrieve&query=opera&maximumRecords=1&recordSchema=marcxml");
  EXPECT_NE(std::string::npos, sru.find("<datafield tag=\"245\"")) << sru;
  sru = Sru("version=1.2&operation=scan&scanClause=dc.title%3Dopera&maximumTerms=3");
  EXPECT_NE(std::string::npos, sru.find("<zs:value>opera</zs:value>")) << sru;
  sru = Sru("version=1.2&operation=explain");
  EXPECT_NE(std::string::npos, sru.find("<title>Opera Collection</title>")) << sru;
  EXPECT_NE(std::string::npos, sru.find("<name>ti</name>")) << sru;
}

TEST_F(Z3950d, BadAndOversizedRequestsGetDiagnosticsAndTheServerStaysUp) {
  const struct {
    const char* commands;
    const char* diagnostic;
  } kZ3950[] = {
      {"find @attr 1=9999 opera", "[114]"},
      {"find @attr 2=6 opera", "[117]"},
      {"find @attr 1=31 @attr 2=5 abc", "[117]"},
      {"find \"!!!\"", "[10]"},
      {"base NOPE\nfind opera", "[235]"},
      {"find opera\nshow 999", "[13]"},
      {"find opera\nformat grs-1\nshow 1", "[239]"},
  };
  for (const auto& c : kZ3950) {
    std::string z = Client(c.commands);
    // The brackets make the match exact: "[10]" is not found in "[110]" or "[100]".
    EXPECT_NE(std::string::npos, z.find(c.diagnostic)) << c.commands << "\n" << z;
  }
  const struct {
    const char* query;
    const char* diagnostic;
  } kSru[] = {
      {"dc.title%3D", "info:srw/diagnostic/1/10"},
      {"nosuch.index%3Dopera", "info:srw/diagnostic/1/16"},
      {"(((opera", "info:srw/diagnostic/1/10"},
  };
  for (const auto& c : kSru) {
    // The queries in this table are already encoded. Passing them through UrlEncode would turn
    // each '%' into "%25".
    std::string sru = Sru(std::string("version=1.2&operation=searchRetrieve&query=") + c.query);
    EXPECT_NE(std::string::npos, sru.find("<diag:uri>")) << c.query << "\n" << sru;
  }
  // A request larger than the server takes is refused, not read whole.
  std::string big(200 * 1024, 'a');
  std::string sru = Sru("version=1.2&operation=searchRetrieve&query=" + big);
  EXPECT_EQ(std::string::npos, sru.find("<zs:numberOfRecords>")) << sru.substr(0, 300);
  // Still answering.
  EXPECT_TRUE(server_->Running());
  std::string z = Client("find opera");
  EXPECT_NE(std::string::npos, z.find("Number of hits: ")) << z;
}

TEST_F(Z3950d, BindsLoopbackAndRefusesABadCommandLine) {
  std::string netstat = nimbal::e2e::ReadFile("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port_);
  EXPECT_NE(std::string::npos, netstat.find(want));
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--listen", "nohost"}, {"--max-connections", "0"}, {}}) {
    args.insert(args.begin(), BinDir() + "/nimbal-z3950d");
    // The first two rows get a valid database directory, leaving the option as the only mistake.
    // The empty row gets none, which tests a command line without any arguments.
    if (args.size() > 1) args.push_back(dir_->File("dbs"));
    // A server that accepted the arguments would keep running, and the 10 second limit would then
    // give -1 instead of 2.
    EXPECT_EQ(2, nimbal::e2e::Run({.argv = args}, 10000).status);
  }
}

}  // namespace
