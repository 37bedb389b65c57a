// Alerts: baselines, the alert string, and the records new since.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_SDI.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// Builds small volumes of records, makes an alert string over them and then plays that string back
// in a fresh core_SDI, as a later run would. The fixture supplies ALPHA and BETA, which share the
// set identifier LETTERS, and MakeAlert does the first half: it counts the matches as the baseline
// and returns the string. Each test then changes the volume, or leaves it alone, and checks how
// many records the second half reports. Only the string passes between the two halves.
class SdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA", "setid = LETTERS\n"), dbclient_test::kRecords);
    volume_.Add("b.qdb", Definition("BETA", "setid = LETTERS\n"),
                "AN: B1\nTI: Cats of Rome\nPY: 2003\n\n");
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
  }
  // Makes an alert the way a user's request does and gives its string.
  std::string MakeAlert(const char* ids, const char* setid, const char* search, bool checksum,
                        unsigned long* baseline) {
    // Declared first so that it is destroyed last: db comes from this list, and sdi is given
    // pointers to both.
    core_LocalDBList list(nullptr, 0);
    std::unique_ptr<core_Database> db(list.CreateDB(ids));
    EXPECT_NE(db, nullptr);
    core_SDI sdi;
    sdi.SetUseChecksum(checksum);
    sdi.SetDatabaseList(&list);
    sdi.SetInitialSetid(setid);
    sdi.SetInitialDatabase(db.get());
    sdi.SetInitialSearch(search);
    *baseline = sdi.CountRecords();
    // The text is copied into a std::string before sdi is destroyed, so the caller's alert depends
    // on nothing made here.
    return sdi.GetAlertString();
  }
  dbclient_test::Volume volume_;
  // Members are destroyed in reverse order, so the path scope ends while the volume it points to
  // still exists.
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
};

TEST_F(SdiTest, ARunFindsOnlyTheRecordsAddedSinceTheBaseline) {
  unsigned long baseline = 0;
  std::string alert = MakeAlert("ALPHA,BETA", "", "cat*", false, &baseline);
  // Two matches in ALPHA plus B1 in BETA.
  EXPECT_EQ(baseline, 3u);

  // Nothing added yet: no change and no records.
  {
    core_LocalDBList list(nullptr, 0);
    core_SDI run;
    run.SetDatabaseList(&list);
    ASSERT_TRUE(run.SetAlertString(alert.c_str()));
    EXPECT_EQ(run.CountRecords(), 0u);
    EXPECT_FALSE(run.GetDatabasesChanged());
    EXPECT_FALSE(run.GetUseChecksum());
  }
  // B2 holds "cats" and matches cat*, B3 does not, so of the two records added just one is
  // reported.
  volume_.Append("b.qdb", "AN: B2\nTI: More cats\n\nAN: B3\nTI: Dogs only\n\n", "2026-02-01");
  core_LocalDBList list(nullptr, 0);
  core_SDI run;
  run.SetDatabaseList(&list);
  ASSERT_TRUE(run.SetAlertString(alert.c_str()));
  ASSERT_EQ(run.CountRecords(), 1u);
  EXPECT_TRUE(run.GetDatabasesChanged());
  EXPECT_STREQ(run[0].GetAccession(), "B2");
  ASSERT_NE(run.GetDatabase(), nullptr);
  EXPECT_EQ(run.GetDatabase()->Count(), 2u);

  // The string kept after the run has the new baseline.
  std::string next = run.GetAlertString();
  core_SDI again;
  again.SetDatabaseList(&list);
  ASSERT_TRUE(again.SetAlertString(next.c_str()));
  EXPECT_EQ(again.CountRecords(), 0u);
}

TEST_F(SdiTest, AnAlertOverASetSearchesPartsAddedLater) {
  unsigned long baseline = 0;
  std::string alert = MakeAlert("ALPHA", "LETTERS", "cat*", true, &baseline);
  // GAMMA joins through the shared setid although the alert was made over ALPHA alone. C1 matches
  // the search but is not reported, while A9, added to a part with a baseline, is.
  volume_.Add("c.qdb", Definition("GAMMA", "setid = LETTERS\n"), "AN: C1\nTI: Cats again\n\n");
  volume_.Append("a.qdb", "AN: A9\nTI: Cat news\n\n", "2026-02-01");
  core_LocalDBList list(nullptr, 0);
  core_SDI run;
  run.SetDatabaseList(&list);
  ASSERT_TRUE(run.SetAlertString(alert.c_str()));
  EXPECT_STREQ(run.GetSetText(), "S(LETTERS)");
  EXPECT_TRUE(run.GetUseChecksum());
  ASSERT_EQ(run.CountRecords(), 1u);  // GAMMA starts from its present records
  EXPECT_STREQ(run[0].GetAccession(), "A9");
  EXPECT_EQ(run.GetDatabase()->Count(), 3u);
}

TEST_F(SdiTest, WithChecksumsARecordLoadedAgainCountsAsNew) {
  unsigned long baseline = 0;
  struct Case {
    bool checksum;
    unsigned long expected;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& c : cases) {
    dbclient_test::Volume volume;
    volume.Add("a.qdb", Definition("ALPHA"), dbclient_test::kRecords);
    // Covers the fixture's volume for one pass of the loop. Each case needs an unrevised A1 to
    // take its baseline from.
    dbclient_test::VolumePathScope scope(volume.path());
    std::string alert = MakeAlert("ALPHA", "", "cat*", c.checksum, &baseline);
    volume.Append("a.qdb", "AN: A1\nTI: The cat sat on the mat, revised\n\n", "2026-02-01");
    core_LocalDBList list(nullptr, 0);
    core_SDI run;
    run.SetDatabaseList(&list);
    ASSERT_TRUE(run.SetAlertString(alert.c_str()));
    EXPECT_EQ(run.CountRecords(), c.expected) << c.checksum;
    EXPECT_EQ(run.GetDatabasesChanged(), c.expected > 0) << c.checksum;
  }
}

TEST_F(SdiTest, AStringThatIsNotAnAlertIsRefused) {
  // The near misses have one of the two parts without the other, or leave the last parenthesis
  // open. A null pointer must be refused like any other bad text.
  const char* bad[] = {"", "garbage", "F(cat)", "I(ALPHA)", "I(ALPHA)F(cat", nullptr};
  for (const char* b : bad) {
    core_SDI sdi;
    EXPECT_FALSE(sdi.SetAlertString(b)) << (b ? b : "null");
    EXPECT_FALSE(sdi.GetDatabasesChanged());
  }
}

}  // namespace
