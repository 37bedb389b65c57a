// The alert files: their format, the list that mirrors them, the settings
// files, the expiry rule, and the names that may never reach a path.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/user/alerts/AlertFixture.h"
#include "user/alerts/www_AlertStore.h"

namespace {

// Drives the alert store directly, without macros. Requests go in as encoded NAME=value& text, are
// written to a file under the user's directory and come back through LoadAlert, GetAlertRequest
// and ParseEntry. Tests call Clear between storing and loading so that the answer comes from the
// file and not from memory. The later tests cover refused names, renames, settings files and the
// expiry rule.
class AlertStoreTest : public AlertFixture {
 protected:
  www_AlertStore& store() { return www_AlertStore::Instance(); }
};

TEST_F(AlertStoreTest, AnEmptyIdStoresNothing) {
  // The refusal comes before any trace is left: no list entry and no user directory.
  EXPECT_FALSE(store().StoreAlertRequest("", "reader", prString("a=1&"), prString()));
  EXPECT_EQ(0u, store().Count());
  EXPECT_FALSE(Exists(dir_ / "alerts/reader"));
}

TEST_F(AlertStoreTest, SubscribersKeepTheirCommaAndReadBackUnchanged) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  ASSERT_TRUE(store().StoreAlertRequest(
      "news", "reader", prString("QX.ALERT.SUBSCRIBERS.P=a%40x.org%2Cb%40y.org&"), prString()));
  std::string text = Read(AlertFile("reader", "news"));
  // The id is the first line, followed by one decoded variable per line. The comma inside the
  // value must not be taken for a separator when the file is read back.
  EXPECT_EQ("news\nQX.ALERT.SUBSCRIBERS.P=a@x.org,b@y.org\n", text);
  store().Clear();
  ASSERT_EQ(1, store().LoadAlert("reader", "news"));
  www_Variables vars;
  store().ParseEntry(store().GetAlertRequest("news"), vars);
  EXPECT_STREQ("a@x.org,b@y.org", vars.GetItem("QX.ALERT.SUBSCRIBERS.P", ""));
}

TEST_F(AlertStoreTest, LoadingTwiceLeavesOneEntryAndAKeyIsAppended) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  ASSERT_TRUE(store().StoreAlertRequest("w", "reader", prString("x=1&"), prString("k=2&")));
  store().Clear();
  EXPECT_EQ(1, store().LoadAlert("reader", "w"));
  EXPECT_EQ(1, store().LoadAlert("reader", "w"));
  // The entry is the id, then the variables, then the key text, each ended by &.
  EXPECT_STREQ("w&x=1&k=2&", store().GetAlertRequest("w"));
  // Names are compared whole: "w" is not "ww".
  EXPECT_EQ(store().Count(), store().FindAlert("ww"));
  EXPECT_EQ(store().Count(), store().FindAlert(""));
}

TEST_F(AlertStoreTest, ThePasswordIsSealedOnDiskAndOpenedOnLoading) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  ASSERT_TRUE(
      store().StoreAlertRequest("p", "reader", prString("qx.password=s3cret-pw&"), prString()));
  std::string text = Read(AlertFile("reader", "p"));
  EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
  // The file carries a sealed value with this prefix, and loading turns it back into the plain
  // password.
  EXPECT_NE(std::string::npos, text.find("qx.password=nmx1-")) << text;
  store().Clear();
  store().LoadAlert("reader", "p");
  www_Variables vars;
  store().ParseEntry(store().GetAlertRequest("p"), vars);
  EXPECT_STREQ("s3cret-pw", vars.GetItem("qx.password", ""));
  // Only the owner may read or write the file; the comparison is exact, so an extra bit fails.
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(AlertFile("reader", "p")).permissions());
}

TEST_F(AlertStoreTest, NamesThatCouldLeaveTheDirectoryReachNoFile) {
  const char* kUsers[] = {"..", "../reader", "a/b", "", "x y", "."};
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    // An empty file name is how BuildAlertFilename refuses a user or an id.
    EXPECT_EQ("", store().BuildAlertFilename("ok", user, false));
  }
  const char* kIds[] = {"..", "a/b", "a.b", "", "a\nb", "%2e%2e"};
  for (const char* id : kIds) {
    SCOPED_TRACE(id);
    EXPECT_EQ("", store().BuildAlertFilename(id, "reader", false));
    EXPECT_FALSE(store().StoreAlertRequest(id, "reader", prString("a=1&"), prString()));
  }
  // The last argument chooses the .key file instead of the .def file.
  EXPECT_EQ(dir_ / "alerts/reader/ok.key", store().BuildAlertFilename("ok", "reader", true));
  // A refused name gives -1, while a loaded alert gives 1.
  EXPECT_EQ(-1, store().LoadAlert("../other", "x"));
}

TEST_F(AlertStoreTest, ARenameNeverReplacesAnotherAlert) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  ASSERT_TRUE(store().StoreAlertRequest("a", "reader", prString("v=a&"), prString()));
  ASSERT_TRUE(store().StoreAlertRequest("b", "reader", prString("v=b&"), prString()));
  // The target exists, so the rename fails, reports an error and leaves both files as they were.
  EXPECT_FALSE(store().RenameAlert("reader", "a", "b"));
  EXPECT_NE(std::string::npos, std::string(session_.GetError()).find("Couldn't rename alert def"));
  EXPECT_NE(std::string::npos, Read(AlertFile("reader", "b")).find("v=b"));
  EXPECT_TRUE(Exists(AlertFile("reader", "a")));
  // Without a key file the rename is clean.
  session_.SetError(prString(), false);
  EXPECT_TRUE(store().RenameAlert("reader", "a", "c"));
  EXPECT_FALSE(Exists(AlertFile("reader", "a")));
  EXPECT_NE(std::string::npos, Read(AlertFile("reader", "c")).find("v=a"));
}

TEST_F(AlertStoreTest, RewritesLeaveNoTemporaryFiles) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(store().StoreAlertRequest("r", "reader", prString("n=1&"), prString()));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "alerts/reader")) {
    (void)e;
    ++files;
  }
  // Storing the same id three times leaves just its .def; the key text is empty, so no key file is
  // counted either.
  EXPECT_EQ(1, files);
}

TEST_F(AlertStoreTest, TheUsersPermissionsWinOverTheGlobalOnes) {
  std::filesystem::create_directories(dir_ / "alerts/reader");
  session_test::WriteFile(dir_ / "alerts/permissions.sdi", "qx.alert.max=5\nqx.alert.mail=yes\n");
  session_test::WriteFile(dir_ / "alerts/reader/permissions.sdi", "qx.alert.max=9\n");
  // Both files set qx.alert.max and the user's 9 wins; qx.alert.mail is only in the global file
  // and still comes through.
  store().ReadSettingsFiles("permissions.sdi", "reader");
  EXPECT_EQ("9", Var("qx.alert.max"));
  EXPECT_EQ("yes", Var("qx.alert.mail"));
}

TEST_F(AlertStoreTest, DefaultsAreWrittenOneLineEach) {
  Set("qx.default.alert.notify", "Changed");
  Set("qx.other", "x");
  // The test makes no directory first. Only the qx.default.alert variable is written; qx.other
  // stays out.
  ASSERT_TRUE(store().StoreDefaults("reader"));
  EXPECT_EQ("qx.default.alert.notify=Changed\n", Read(dir_ / "alerts/reader/defaults.sdi"));
}

TEST_F(AlertStoreTest, ExpiryCountsWholeDaysPastTheDateAgainstTheGraceDays) {
  // One fixed time serves both the dates and CheckExpiry, so the day counts cannot shift between
  // them.
  std::time_t now = std::time(nullptr);
  auto daysAgo = [&](int days) {
    std::time_t t = now - days * 86400L;
    std::tm tm;
    localtime_r(&t, &tm);
    char text[64];
    asctime_r(&tm, text);
    text[24] = 0;
    return std::string(text);
  };
  // With 5 grace days, 3 days past is in grace and 6 days past is expired; a date still to come is
  // neither. An empty or blank date never expires, but text that is no date counts as expired.
  const struct {
    std::string date;
    const char* grace;
    bool inGrace;
    bool expired;
  } kCases[] = {
      {daysAgo(3), "5", true, false},   {daysAgo(6), "5", false, true},
      {daysAgo(-3), "5", false, false}, {"", "0", false, false},
      {"   ", "0", false, false},       {"2001-01-01", "5", false, true},
      {"garbage", "0", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    Set("qx.alert.expiredate.p", c.date.c_str());
    Set("ALERT.GRACE.DAYS", c.grace);
    www_AlertStore::Expiry e = store().CheckExpiry(now);
    EXPECT_EQ(c.inGrace, e.inGrace);
    EXPECT_EQ(c.expired, e.expired);
  }
}

}  // namespace
