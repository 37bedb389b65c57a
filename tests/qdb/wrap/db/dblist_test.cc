// Database lists, databases, selections and the database cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_GroupDBList.h"
#include "coreapi/core_LocalDBList.h"
#include "qdb/backend/LocalBackend.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::Volume;
using dbclient_test::VolumePathScope;

// Gives the tests three small databases in one volume directory and sets the core volume path to
// it. Lists made in a test find the files through that path, turn identifiers into positions, and
// open databases that share the list's entry information. The path scope is made last in SetUp,
// after the files exist, and is destroyed before the directory is removed because it is declared
// after it. Changes a test makes to the files are seen by a list only once it reads the directory
// again.
class DbListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA", "setid = LETTERS\ncoverage = Alpha coverage\n"),
                dbclient_test::kRecords);
    volume_.Add("b.qdb", Definition("BETA", "setid = LETTERS\ndates = 1990-1999\n"),
                dbclient_test::kRecords);
    volume_.Add("c.qdb", Definition("GAMMA", "hidden = yes\nfamily = RING\n"));
    scope_ = std::make_unique<VolumePathScope>(volume_.path());
  }
  Volume volume_;
  std::unique_ptr<VolumePathScope> scope_;
  core_Config config_;
};

TEST_F(DbListTest, ListsTheDatabaseFilesOfTheVolumePathInNameOrder) {
  core_LocalDBList list(&config_, 0);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_STREQ(list.GetDbInfo(0)->GetId(), "ALPHA");
  EXPECT_STREQ(list.GetDbInfo(1)->GetId(), "BETA");
  EXPECT_STREQ(list.GetDbInfo(2)->GetId(), "GAMMA");
  EXPECT_EQ(list.GetDbInfo(3), nullptr);

  const core_DBListInfo* a = list.GetDbInfo(0);
  EXPECT_STREQ(a->GetSetid(), "LETTERS");
  EXPECT_STREQ(a->GetCoverageMessage(), "Alpha coverage");
  // L01 holds the identifier and L03 the name, which Definition builds as the identifier followed
  // by " database".
  EXPECT_STREQ(a->GetItem("L01", ""), "ALPHA");
  EXPECT_STREQ(a->GetItem("L03", ""), "ALPHA database");
  EXPECT_EQ(a->GetNumberOfRecords(), 3u);
  EXPECT_STREQ(list.GetDbInfo(1)->GetDatesCovered(), "1990-1999");
  EXPECT_STREQ(list.GetDbInfo(2)->GetSetid(), "GAMMA");  // defaults to the identifier
  EXPECT_TRUE(list.GetDbInfo(2)->IsHideFromDBList());
  EXPECT_FALSE(a->IsHideFromDBList());
  EXPECT_STREQ(list.GetDbInfo(2)->GetFamilyName(), "RING");
  // One server section: no entry has an empty server address.
  EXPECT_STRNE(list.GetDbInfo(1)->GetServerAddress(), "");
}

TEST_F(DbListTest, SkipsFilesThatAreNotDatabasesAndTheOnlyModeKeepsOtherDirectoriesOut) {
  // An empty directory and a text file with the right ending are both in the way here; neither may
  // become an entry or stop the list.
  std::filesystem::create_directory(volume_.File("more"));
  {
    std::FILE* f = std::fopen(volume_.File("junk.qdb").c_str(), "w");
    std::fputs("not a database", f);
    std::fclose(f);
  }
  Volume other;
  other.Add("d.qdb", Definition("DELTA"));
  // The configured path is searched in addition to the volume path and after it, which puts DELTA
  // at position 3, behind the three of the volume.
  config_.StoreItem("QDB.LOCALPATH", other.path().c_str());

  core_LocalDBList both(&config_, 0);
  EXPECT_EQ(both.Count(), 4u);
  EXPECT_EQ(both.LocateDB("DELTA"), 3);

  // The call names no list and affects those read afterwards, so `both` has to be counted before
  // it. The configuration still holds the second path, but `only` leaves it out.
  core_VolumePathOnly();
  core_LocalDBList only(&config_, 0);
  EXPECT_EQ(only.Count(), 3u);
  EXPECT_EQ(only.LocateDB("DELTA"), -1);
}

TEST_F(DbListTest, LocatesIdentifiersWithoutRegardToCase) {
  core_LocalDBList list(&config_, 0);
  // Positions come back in the order asked, not in list order. Blanks and a trailing comma are
  // ignored, but one unknown identifier empties the whole answer instead of being dropped from it.
  struct Case {
    const char* ids;
    const char* positions;
  } cases[] = {
      {"beta", "1"},
      {"GAMMA,alpha", "2,0"},
      {" ALPHA , BETA ,", "0,1"},
      {"ALPHA,NOSUCH", ""},  // one unknown identifier: CreateDB must report it
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(static_cast<const char*>(list.LocateMultipleDBs(c.ids)), c.positions) << c.ids;
  }
  EXPECT_EQ(list.LocateDB("Beta"), 1);
  EXPECT_EQ(list.LocateDB("nosuch"), -1);
}

TEST_F(DbListTest, OpensOneDatabaseSharingTheEntryInformation) {
  core_LocalDBList list(&config_, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("beta"));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetType(), 0);
  EXPECT_EQ(db->Count(), 1u);
  // A single database acts as a selection of one, with itself as the only member, so callers can
  // loop over members in both cases.
  EXPECT_EQ(db->GetMember(0), db.get());
  EXPECT_EQ(db->GetMember(1), nullptr);
  EXPECT_TRUE(db->IsOnline());
  // The same object, not a copy: what is stored through the database is stored in the list's
  // entry.
  EXPECT_EQ(db->GetDatabaseInfo(), list.GetDbInfo(1));

  // Items a caller stores last for the process: a later open sees them.
  db->GetDatabaseInfo()->StoreItem("nimbal.initialized", "1");
  // The first database is deleted before the second is opened, so the item can only have survived
  // in the list's entry. CreateMultipleDBs takes positions, and "1" is BETA.
  db.reset();
  std::unique_ptr<core_Database> again(list.CreateMultipleDBs("1"));
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetDatabaseInfo()->GetItem("nimbal.initialized", ""), "1");
}

TEST_F(DbListTest, OpensASelectionInTheOrderAskedAndNamesTheFailures) {
  core_LocalDBList list(&config_, 0);
  // One unknown name does not spoil the selection: the other two open, no error is pending, and
  // the name that failed is left in the item qx.remove.dbs for the caller to report.
  std::unique_ptr<core_Database> db(list.CreateDB("BETA,NOSUCH,ALPHA"));
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(core_ErrorPending());
  // A selection has type 2, where a single database has type 0.
  EXPECT_EQ(db->GetType(), 2);
  ASSERT_EQ(db->Count(), 2u);
  EXPECT_STREQ(db->GetMember(0)->GetId(), "BETA");
  EXPECT_STREQ(db->GetMember(1)->GetId(), "ALPHA");
  EXPECT_STREQ(db->GetDatabaseInfo()->GetItem("qx.remove.dbs", ""), "NOSUCH");
  EXPECT_STREQ(db->GetDatabaseInfo()->GetItem("L01", ""), "BETA,ALPHA");
  // Items every member shares with the same value carry over.
  EXPECT_STREQ(db->GetDatabaseInfo()->GetSetid(), "LETTERS");
  EXPECT_EQ(db->FindMember("ALPHA"), db->GetMember(1));
  // Unlike LocateDB, which ignores case, a member is found only by its exact identifier.
  EXPECT_EQ(db->FindMember("alpha"), nullptr);  // exact identifier
  EXPECT_TRUE(db->IsOnline());
}

TEST_F(DbListTest, NothingOpenedGivesNullAndACoreErrorWithAText) {
  core_LocalDBList list(&config_, 0);
  // One unknown name and several take the same way out: when none of them opens, the result is
  // null and the error is pending.
  const char* cases[] = {"NOSUCH", "NOSUCH,OTHER"};
  for (const char* ids : cases) {
    core_ErrorReset();
    EXPECT_EQ(list.CreateDB(ids), nullptr) << ids;
    EXPECT_TRUE(core_ErrorPending()) << ids;
    EXPECT_STRNE(core_ErrorText(), "") << ids;
  }
  core_ErrorReset();
  // Position 7 is beyond the three entries and "x" is no number, so nothing is left to open.
  EXPECT_EQ(list.CreateMultipleDBs("7,x"), nullptr);
  EXPECT_TRUE(core_ErrorPending());
}

TEST_F(DbListTest, NamingNoDatabaseOpensNothingAndSetsNoError) {
  core_LocalDBList list(&config_, 0);
  // Unlike an unknown name, an empty request is no failure: the result is null, but no error is
  // set. Callers therefore cannot take null alone as a sign of an error.
  const char* cases[] = {"", ",", " , ", nullptr};
  for (const char* ids : cases) {
    core_ErrorReset();
    EXPECT_EQ(list.CreateDB(ids), nullptr);
    EXPECT_EQ(list.CreateMultipleDBs(ids), nullptr);
    EXPECT_FALSE(core_ErrorPending()) << (ids ? ids : "null");
  }
}

TEST_F(DbListTest, ADatabaseWhoseFileIsGoneIsNotOnline) {
  core_LocalDBList list(&config_, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("ALPHA,BETA"));
  ASSERT_NE(db, nullptr);
  // The file goes after both databases were opened, so IsOnline has to look at the file again and
  // not at how the open went. The selection is online only while all its members are.
  std::filesystem::remove(volume_.File("b.qdb"));
  EXPECT_TRUE(db->GetMember(0)->IsOnline());
  EXPECT_FALSE(db->GetMember(1)->IsOnline());
  EXPECT_FALSE(db->IsOnline());
}

TEST_F(DbListTest, RefreshFindsNewDatabasesAndKeepsTheInformationOfKnownOnes) {
  core_LocalDBList list(&config_, 0);
  ASSERT_EQ(list.Count(), 3u);
  // Stored in the entry only, not in the file, so the item would be lost if Refresh built the
  // entries for known databases from nothing.
  list.GetDbInfo(0)->StoreItem("qdbAdmin.costperrecord", "5");
  volume_.Add("aa.qdb", Definition("AARDVARK"));
  EXPECT_EQ(list.Count(), 3u);  // until refreshed
  ASSERT_TRUE(list.Refresh());
  ASSERT_EQ(list.Count(), 4u);
  // Order follows the file name: "aa.qdb" comes after "a.qdb". By identifier, AARDVARK would be at
  // 0, before ALPHA.
  EXPECT_EQ(list.LocateDB("AARDVARK"), 1);
  EXPECT_STREQ(list.GetDbInfo(0)->GetItem("qdbAdmin.costperrecord", ""), "5");
}

// The list is read again only when the directory changed or a second has
// passed: a database added or removed shows at once, one changed in place
// within a second.
TEST_F(DbListTest, RefreshSeesRemovedDatabasesAtOnceAndChangedOnesWithinASecond) {
  core_LocalDBList list(&config_, 0);
  ASSERT_EQ(list.Count(), 3u);
  // No wait is needed for this one, because removing a file changes the directory.
  std::filesystem::remove(volume_.File("c.qdb"));
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(list.Count(), 2u);
  unsigned long before = list.GetDbInfo(0)->GetNumberOfRecords();
  // Appending changes the file in place, so the next Refresh may still give the old count. The
  // loop refreshes every 50 milliseconds and gives up after 3 seconds, well above the one second
  // allowed.
  volume_.Append("a.qdb", "AN: N1\nTI: One more\n\n", "2026-02-03");
  auto start = std::chrono::steady_clock::now();
  while (list.GetDbInfo(0)->GetNumberOfRecords() == before &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(list.Refresh());
  }
  // One record was appended to the 3 loaded in SetUp, so the count goes from 3 to 4.
  EXPECT_EQ(list.GetDbInfo(0)->GetNumberOfRecords(), before + 1);
}

TEST_F(DbListTest, TheInitFunctionRunsForEveryDatabaseOpened) {
  // Static because the lambda captures nothing and so could not reach an ordinary local variable.
  // It is set to 0 separately, since a static keeps its value if the test runs more than once in a
  // process.
  static int calls;
  calls = 0;
  core_DBList::SetDatabaseInitFunction([](core_Database* db) {
    ++calls;
    db->GetDatabaseInfo()->StoreItem("seen", "1");
  });
  core_LocalDBList list(&config_, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("ALPHA,BETA"));
  // The function is set for the class, not for one list, so it is taken out again before other
  // tests open databases.
  core_DBList::SetDatabaseInitFunction(nullptr);
  // One call for each member and none for the selection around them. The item it stores is then
  // visible through the list's own entry.
  EXPECT_EQ(calls, 2);
  EXPECT_STREQ(list.GetDbInfo(1)->GetItem("seen", ""), "1");
}

TEST_F(DbListTest, AGroupListRunsThroughItsMembersInOrder) {
  Volume second;
  second.Add("z.qdb", Definition("ZETA"), dbclient_test::kRecords);
  core_LocalDBList local(&config_, 0);
  ASSERT_EQ(local.Count(), 3u);  // the path is taken at first use
  // `local` has already read its directory, so the new path affects only `other`. The fixture's
  // path scope resets the path afterwards.
  core_SetVolumePath(second.path().c_str());
  core_LocalDBList other(&config_, 0);

  core_GroupDBList group;
  // The members are locals of this test and are passed by address; they are declared before the
  // group and so outlive it.
  group.AddMember(&local);
  group.AddMember(&other);
  // Positions run on from one member to the next: `local` has 0 to 2, so the first entry of
  // `other` is 3.
  ASSERT_EQ(group.Count(), 4u);
  EXPECT_STREQ(group.GetDbInfo(3)->GetId(), "ZETA");
  EXPECT_EQ(group.LocateDB("ZETA"), 3);
  EXPECT_STREQ(static_cast<const char*>(group.LocateMultipleDBs("ZETA,ALPHA")), "3,0");
  std::unique_ptr<core_Database> db(group.CreateMultipleDBs("3,0"));
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->Count(), 2u);
  EXPECT_STREQ(db->GetMember(0)->GetId(), "ZETA");
  // The entry information is that of the member list, reached through the group without a copy.
  EXPECT_EQ(db->GetMember(0)->GetDatabaseInfo(), group.GetDbInfo(3));
  EXPECT_FALSE(group.NeedsServer());
}

TEST_F(DbListTest, TheSanctuaryKeepsCheckedInDatabasesAndReleasesUnusedOnes) {
  // The constructor makes this object the Sharer. It is declared before the list and the
  // databases, so it is destroyed after them.
  core_DatabaseSanctuary sanctuary;
  ASSERT_EQ(core_DatabaseSanctuary::Sharer, &sanctuary);
  core_LocalDBList list(&config_, 0);
  std::unique_ptr<core_Database> a(list.CreateDB("ALPHA"));
  std::unique_ptr<core_Database> again(list.CreateDB("ALPHA"));
  EXPECT_EQ(a->Engine(), again->Engine());  // one open file
  EXPECT_EQ(sanctuary.CountCached(), 1u);

  a->ShareCheckIn();
  // `again` still uses the same open file, so deleting `a` may give back only its own share.
  a.reset();  // deleting checks it out again
  again->ShareCheckIn();
  again->ShareCheckOut();
  // If this extra check-out were counted, the database would look unused and RemoveUnused would
  // release it while `again` still points to it.
  again->ShareCheckOut();  // unbalanced: ignored
  sanctuary.RemoveUnused(false);
  EXPECT_EQ(sanctuary.CountCached(), 1u);  // still used by `again`
  again.reset();
  // Deleting the last user does not close the database by itself; it stays cached until this call.
  sanctuary.RemoveUnused(false);
  EXPECT_EQ(sanctuary.CountCached(), 0u);
}

TEST_F(DbListTest, ASelectionCanOrderItsMembersNewestFirstWithinEachSet) {
  volume_.Add("d.qdb", Definition("DELTA", "setid = OTHER\n"));
  volume_.Add("e.qdb", Definition("EPSILON", "setid = LETTERS\ndates = 2000-2009\n"));
  core_LocalDBList list(&config_, 0);
  // Set on the list before the selection is opened, because the members are put in order as part
  // of opening it.
  list.SetGroupDatabaseSort(core_GroupDatabase::DescendingDateInSetOrder);
  std::unique_ptr<core_Database> db(list.CreateDB("BETA,DELTA,EPSILON,ALPHA"));
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->Count(), 4u);
  std::string order;
  for (unsigned long i = 0; i < db->Count(); ++i)
    order += std::string(db->GetMember(i)->GetId()) + " ";
  // EPSILON, BETA and ALPHA share the set LETTERS and stay together, though DELTA was asked for
  // between them. Within the set 2000-2009 comes before 1990-1999, and ALPHA, which has no dates,
  // comes last.
  EXPECT_EQ(order, "EPSILON BETA ALPHA DELTA ");
}

// qdbd's sessions share one backend and list it from their own threads.
TEST_F(DbListTest, ABackendListedFromSeveralThreadsAtOnceGivesWholeLists) {
  qdb::LocalBackend backend({volume_.path()});
  // Atomic because six threads add to it; the result is checked once, after they have ended.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        std::vector<qdb::DatabaseEntry> entries;
        // A list may hold the three lasting databases, or four while the copy is there. Fewer
        // would mean that a thread saw a list still being built, more that entries were doubled.
        if (!backend.List(&entries).ok() || entries.size() < 3 || entries.size() > 4) ++bad;
      }
    });
  }
  // Files come and go meanwhile, so that lists are made afresh.
  for (int i = 0; i < 10; ++i) {
    // Adding and removing a file changes the directory, which makes the backend read it again
    // while the threads are listing.
    std::filesystem::copy_file(volume_.File("c.qdb"), volume_.File("d.qdb"));
    std::filesystem::remove(volume_.File("d.qdb"));
  }
  // The threads use backend and bad by reference, so they must have ended before the count is read
  // and those objects are destroyed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

TEST(DbListInfo, ContainsAnAlertSetText) {
  core_DBListInfo info;
  info.StoreItem("id", "OPERA95");
  info.StoreItem("setid", "OPERA");
  // S(...) is compared with the set and I(...) with the identifier, and one match is enough:
  // "S(OTHER)I(opera95)" holds through its second part. A plain comma list is compared with both.
  // Names must match whole, so "OPER" does not find OPERA.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"S(*)", true},         {"S(opera)", true}, {"S(OTHER)", false}, {"S(OTHER)I(opera95)", true},
      {"OTHER, OPERA", true}, {"OPERA95", true},  {"OPER", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(info.Contains(c.text), c.expected) << c.text;
  EXPECT_FALSE(info.Contains(nullptr));
}

TEST(ClientTransformation, MapsBrowserBytesForDatabasesInTheTargetCharacterSet) {
  Volume volume;
  // Only PC declares the character set that is the target below; UTF has no such item and serves
  // as the counter-case.
  volume.Add("p.qdb", Definition("PC", "C00.ALL = pc-437\n"));
  volume.Add("u.qdb", Definition("UTF"));
  VolumePathScope scope(volume.path());
  core_LocalDBList list(nullptr, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("PC,UTF"));
  ASSERT_NE(db, nullptr);
  // Codes are hexadecimal. 8C=4F45 turns one byte into two, "OE". 91:92>27 maps the whole range to
  // one byte, the apostrophe, while C4:C5=8E counts upwards, so C5 becomes 8F. The malformed
  // entries ZZ=1 and 9: are passed over without harm to the others.
  db->SetClientTransformation("ISO-8859-1", "PC-437", "8C=4F45,91:92>27,C4:C5=8E,E9=82,ZZ=1,9:");
  db->SetCurrentCharset("ISO-8859-1");
  // The final x has no mapping and passes unchanged. It can follow \xe9 directly because it is not
  // a hexadecimal digit and so ends the escape.
  const std::string in = "\x8c\x91\x92\xc4\xc5\xe9x";
  EXPECT_EQ(db->GetMember(0)->TransformToDatabase(in), "OE''\x8e\x8f\x82x");
  // The transformation was set on the selection as a whole, yet this member gets the bytes
  // unchanged, though it does take over the current character set.
  EXPECT_EQ(db->GetMember(1)->TransformToDatabase(in), in);
  EXPECT_STREQ(db->GetMember(1)->GetCurrentCharset(), "ISO-8859-1");
}

}  // namespace
