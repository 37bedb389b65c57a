// round_trip_e2e_test.cc: our own nimbal-z3950d searched as a Z39.50 target
// through the client classes' target list, beside the same database read
// locally: both give the same counts and the same records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Config.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_GroupDBList.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_TargetDBList.h"
#include "coreapi/core_Volume.h"
#include "tests/e2e/support/E2e.h"
#include "tests/e2e/zoom/ZebraServer.h"

namespace {

using nimbal::e2e::BinDir;
using nimbal::e2e::TempDir;

// Loads one record collection into a local database, serves it with nimbal-z3950d and checks that
// a search through the target list agrees with a direct local search. Each test gets its own
// directory, database and server. SetUp must finish loading before the server starts, and the port
// must answer before a test searches. The target file and the volume path then lead the client
// classes to the remote and the local copy.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
    std::string fields = nimbal::e2e::ReadFile(site + "loc-fields.inc");
    // The same field text ends both this definition and the target file below, which keeps the
    // fields of the two databases alike.
    dir_.Write("opera.def", nimbal::e2e::ReadFile(site + "loc-opera.def") + fields);
    dir_.MakeDirectory("dbs");
    // Takes the arguments by value so that the program path can be put in front of them.
    auto tool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), BinDir() + "/nimbal-db");
      return nimbal::e2e::Run({.argv = args});
    };
    ASSERT_EQ(0, tool({"create", dir_.File("dbs/opera.qdb"), dir_.File("opera.def")}).status);
    ASSERT_EQ(0, tool({"load", dir_.File("dbs/opera.qdb"),
                       "/usr/share/doc/idzebra-2.0/examples/marcxml/collection-opera-43.xml.gz",
                       "--map", site + "loc-marc.fieldmap"})
                     .status);
    port_ = nimbal::e2e::FreePort();
    ASSERT_TRUE(server_.Start({.argv = {BinDir() + "/nimbal-z3950d", dir_.File("dbs"), "--listen",
                                        "127.0.0.1:" + std::to_string(port_)},
                               .output = dir_.File("server.log")}));
    // Start returns once the process exists, which may be before it listens. Without this wait the
    // first search could be refused.
    ASSERT_TRUE(nimbal::e2e::WaitForPort(port_, 10000));
    // Write also creates the targets directory. The field text must come last, because it
    // continues the [database] section.
    dir_.Write("targets/self.target",
               "[target]\nhost = 127.0.0.1\nport = " + std::to_string(port_) +
                   "\ndatabase = OPERA\ntimeout = 5\nfieldmap = " + site +
                   "loc-marc.fieldmap\nuse.TI = 4\nuse.AU = 1003\nuse.SU = 21\nuse.PY = 31\n"
                   "[database]\nid = SELF\nname = Opera over Z39.50\n" +
                   fields);
    config_.StoreItem("QDB.TARGETPATH", dir_.File("targets").c_str());
    core_SetVolumePath(dir_.File("dbs").c_str());
  }
  // The volume path is set through a free function, not in a member, so it is cleared here instead
  // of carrying over to the next test.
  void TearDown() override { core_SetVolumePath(""); }
  // Declared before server_ and so destroyed after it: the server is stopped before its database
  // and log are removed.
  TempDir dir_;
  nimbal::e2e::Process server_;
  int port_ = 0;
  core_Config config_;
};

TEST_F(RoundTrip, TheTargetListOffersTheTargetAndItAnswersLikeTheLocalDatabase) {
  core_TargetDBList targets(&config_);
  ASSERT_EQ(1u, targets.Count());
  core_LocalDBList local(nullptr, 0);
  core_GroupDBList all;
  all.AddMember(&local);
  all.AddMember(&targets);
  // The order of the names matters: below, member 0 is read as the local database and member 1 as
  // the target.
  std::unique_ptr<core_Database> both(all.CreateDB("OPERA,SELF"));
  ASSERT_NE(nullptr, both);
  ASSERT_EQ(2u, both->Count());
  for (const char* query :
       {"opera", "verdi in AU", "opera AND verdi", "PY > 1990", "oper* in TI"}) {
    core_Search search(both.get(), query);
    unsigned long here = search.GetMemberCount(0), there = search.GetMemberCount(1);
    // Without this check, two searches that both found nothing would pass as equal.
    EXPECT_GT(here, 0u) << query;
    EXPECT_EQ(here, there) << query;
  }
  core_Search search(both.get(), "masterpieces in TI");
  search.SetFieldList("TI");
  // One record from each member, so the two entries compared below should be the same title.
  ASSERT_EQ(2u, search.CountRecords());
  std::string a = search[0][0UL].GetText(), b = search[1][0UL].GetText();
  // The first letter is left out so that its case does not matter.
  EXPECT_NE(std::string::npos, a.find("asterpieces")) << a;
  EXPECT_EQ(a, b);
}

TEST_F(RoundTrip, WithoutTheSettingOrTheServerTheListSaysSo) {
  core_Config empty;
  core_TargetDBList none(&empty);
  EXPECT_EQ(0u, none.Count());
  EXPECT_FALSE(core_TargetDBList::Configured(&empty));
  // Stopped by hand to leave a configured target with nothing behind it. The destructor's later
  // Stop does nothing, because the pid is already cleared.
  server_.Stop();
  core_TargetDBList targets(&config_);
  ASSERT_EQ(1u, targets.Count());
  std::unique_ptr<core_Database> db(targets.CreateDB("SELF"));
  // A dead server does not prevent creating the database; the search then reports no records.
  ASSERT_NE(nullptr, db);
  core_Search search(db.get(), "opera");
  EXPECT_EQ(0u, search.CountRecords());
}

}  // namespace
