// zebra_target_e2e_test.cc: a real Zebra searched as a database through the
// target backend: the same hit counts as Zebra's own client, records with
// their fields, scan, and a stopped or silent target within the time-out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "qdb/zoom/ZoomBackend.h"
#include "tests/e2e/zoom/ZebraServer.h"

namespace {

using nimbal::e2e::TempDir;

// Compares searches, fetches and index browsing through ZoomBackend with what yaz-client gets from
// the same Zebra server. One server is started for the whole suite, while each fixture test writes
// the target file anew and opens its own database handle from it. TargetFile supplies that
// configuration for a given port and time-out. The last test uses it without Zebra, on a port that
// refuses and on one that never answers.
std::string TargetFile(int port, int timeout) {
  std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
  return "[target]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
         "\ndatabase = Default\nsyntax = usmarc\ntimeout = " + std::to_string(timeout) +
         "\nfieldmap = " + site +
         "loc-marc.fieldmap\n"
         "use.TI = 4\nuse.AU = 1003\nuse.SU = 21\nuse.PY = 31\nuse.IS = 7\n" +
         "[database]\nid = ZEBRA\nname = Zebra sample\n" +
         nimbal::e2e::ReadFile(site + "loc-fields.inc");
}

class ZebraTarget : public ::testing::Test {
 protected:
  // Runs once, before a fixture object exists, so the server and its directory have to be static.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    zebra_ = new nimbal::e2e::ZebraServer();
    ASSERT_TRUE(zebra_->Start(*dir_)) << zebra_->Problem();
  }
  // The server goes before the directory, since its index and log lie inside it.
  static void TearDownTestSuite() {
    delete zebra_;
    delete dir_;
  }
  // A failed ASSERT here makes gtest skip the test body, so the tests can use db_ without checking
  // it.
  void SetUp() override {
    ASSERT_TRUE(dir_->Write("targets/zebra.target", TargetFile(zebra_->Port(), 5)));
    qdb::zoom::ZoomBackend backend(dir_->File("targets"));
    std::vector<qdb::DatabaseEntry> list;
    ASSERT_TRUE(backend.List(&list).ok());
    ASSERT_EQ(1u, list.size()) << backend.problems();
    EXPECT_EQ("ZEBRA", list[0].id);
    ASSERT_TRUE(backend.Open(list[0], &db_).ok());
  }
  static TempDir* dir_;
  static nimbal::e2e::ZebraServer* zebra_;
  std::shared_ptr<qdb::OpenDatabase> db_;
};
TempDir* ZebraTarget::dir_ = nullptr;
nimbal::e2e::ZebraServer* ZebraTarget::zebra_ = nullptr;

TEST_F(ZebraTarget, HitCountsAreZebrasOwn) {
  // Each pair puts one question in the backend's query language and in PQF. Attribute 1 carries
  // the index numbers from TargetFile, so TI is 1=4 and AU is 1=1003; 5=1 is right truncation and
  // 2=5 is greater than. NEAR2 becomes an unordered distance of at most 3, where adjacent words
  // are 1 apart, so two words may stand between.
  const struct {
    const char* query;
    const char* pqf;
  } kCases[] = {
      {"computer", "computer"},
      {"computer in TI", "@attr 1=4 computer"},
      {"smith in AU", "@attr 1=1003 smith"},
      {"comput* in TI", "@attr 1=4 @attr 5=1 comput"},
      {"computer AND program", "@and computer program"},
      {"computer OR canada", "@or computer canada"},
      {"computer NOT program", "@not computer program"},
      {"PY > 1990", "@attr 1=31 @attr 2=5 1990"},
      {"\"the computer\" in TI", "@attr 1=4 @attr 4=1 \"the computer\""},
      {"computer NEAR2 program", "@prox 0 3 0 2 k 2 computer program"},
      {"nosuchwordanywhere", "nosuchwordanywhere"},
  };
  for (const auto& c : kCases) {
    qdb::SearchOutcome out;
    qdb::Status s = db_->Search(c.query, &out);
    ASSERT_TRUE(s.ok()) << c.query << ": " << s.message();
    long zebra = zebra_->Hits(c.pqf);
    // Hits gives -1 when no count was printed; it must be caught here, before the cast below turns
    // it into a huge unsigned number.
    ASSERT_GE(zebra, 0) << c.pqf;
    EXPECT_EQ(static_cast<std::size_t>(zebra), out.records.size()) << c.query;
  }
  // With an empty index the pairs would agree at 0, so one word has to be found.
  EXPECT_GT(zebra_->Hits("computer"), 0);
}

TEST_F(ZebraTarget, RecordsShowTheirFieldsAndEarlierSetsStayFetchable) {
  qdb::SearchOutcome first, second;
  ASSERT_TRUE(db_->Search("computer in TI", &first).ok());
  ASSERT_FALSE(first.records.empty());
  // The second search comes before the first fetch, so first.records[0] has to reach back to an
  // earlier result set.
  ASSERT_TRUE(db_->Search("smith in AU", &second).ok());
  ASSERT_FALSE(second.records.empty());
  qdb::FetchOptions display;
  display.markup = qdb::kMarkupDisplay;
  display.highlights = first.highlights;
  qdb::RecordText r;
  qdb::Status s = db_->Fetch(first.records[0], display, &r);
  ASSERT_TRUE(s.ok()) << s.message();
  std::string title;
  for (const auto& f : r.fields)
    if (f.short_name == "TI") title = f.text;
  // Only the copy is lowered, as the title may be capitalised; the marker is looked for in the
  // original text.
  std::string lower = title;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_NE(std::string::npos, lower.find("computer")) << title;
  EXPECT_NE(std::string::npos, title.find("\x1bH")) << "the searched word is marked";
  EXPECT_FALSE(r.accession.empty());

  qdb::FetchOptions au;
  au.field_list = "AU";
  ASSERT_TRUE(db_->Fetch(second.records[0], au, &r).ok());
  // The field list cuts the record down to AU, so fields[0] must be the author.
  ASSERT_EQ(1u, r.fields.size());
  EXPECT_NE(std::string::npos, r.fields[0].text.find("Smith")) << r.fields[0].text;

  // A position past the set, and an id of no set, are refused.
  EXPECT_FALSE(db_->Fetch(first.records.back() + 1, au, &r).ok());
  // The set number sits above bit 24: this asks for record 1 of set 200, and only two searches
  // have been made on this handle.
  EXPECT_FALSE(db_->Fetch((200u << 24) | 1, au, &r).ok());
}

TEST_F(ZebraTarget, ScanListsZebrasTerms) {
  std::vector<qdb::IndexTerm> terms;
  bool exact = false;
  qdb::Status s =
      db_->Browse({"TI"}, "computer", qdb::BrowseDirection::kForward, 5, &terms, &exact);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_FALSE(terms.empty());
  EXPECT_TRUE(exact);
  std::string scan = zebra_->Client("scan @attr 1=4 computer");
  for (const auto& t : terms) {
    // A term computer with 12 postings must appear as " computer (12)". The leading space and the
    // brackets keep part of a longer word or number from matching.
    EXPECT_NE(std::string::npos,
              scan.find(" " + t.display + " (" + std::to_string(t.postings) + ")"))
        << t.display << "\n"
        << scan;
  }
  qdb::SearchOutcome out;
  ASSERT_TRUE(db_->Search("computer in TI", &out).ok());
  // The browse was exact, so terms[0] is the start term itself and its postings must equal the
  // hits of the same search.
  EXPECT_EQ(out.records.size(), terms[0].postings);
}

TEST_F(ZebraTarget, BadQueriesGetTheirPlace) {
  qdb::SearchOutcome out;
  qdb::Status s = db_->Search("opera in DE", &out);
  EXPECT_FALSE(s.ok());
  // TargetFile maps no DE index; in "opera in DE" that name starts at offset 9, counted from 0.
  EXPECT_EQ(9u, out.error.start);
  s = db_->Search("opera AND", &out);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(out.error.text.empty());
}

TEST(ZebraTargetDown, AStoppedOrSilentTargetIsReportedWithinTheTimeOut) {
  TempDir dir;
  // A port nothing listens on, then one that accepts and never answers.
  int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a));
  // The kernel completes connections for a listening socket even though accept is never called, so
  // the client connects and then waits for an answer that does not come.
  ASSERT_EQ(0, ::listen(silent, 4));
  ASSERT_EQ(0, ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len));
  for (int port : {nimbal::e2e::FreePort(), static_cast<int>(ntohs(a.sin_port))}) {
    ASSERT_TRUE(dir.Write("t/zebra.target", TargetFile(port, 1)));
    qdb::zoom::ZoomBackend backend(dir.File("t"));
    std::vector<qdb::DatabaseEntry> list;
    ASSERT_TRUE(backend.List(&list).ok());
    ASSERT_EQ(1u, list.size());
    std::shared_ptr<qdb::OpenDatabase> db;
    // Open succeeds for both ports, so the failure has to show at the search.
    ASSERT_TRUE(backend.Open(list[0], &db).ok());
    auto start = std::chrono::steady_clock::now();
    qdb::SearchOutcome out;
    qdb::Status s = db->Search("computer", &out);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(qdb::StatusCode::kIoError, s.code()) << s.message();
    // The expected text stops before the port number, so it fits both rounds.
    EXPECT_NE(std::string::npos, s.message().find("target ZEBRA (127.0.0.1:")) << s.message();
    // Bounded by the target's time-out, not by the kernel's.
    EXPECT_LT(seconds, 20) << s.message();
    // The next call tries again rather than keeping a broken link.
    s = db->Search("computer", &out);
    EXPECT_FALSE(s.ok());
  }
  ::close(silent);
}

}  // namespace
