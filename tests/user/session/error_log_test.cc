// The error log "webuser.log", the statistics log and white-space
// compression of replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Volume.h"
#include "tests/user/session/SessionTestSupport.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"
#include "user/session/www_UserProcess.h"

using session_test::ReadFile;
using session_test::ScratchDir;

namespace {

// Checks www_Environment by giving it a session, a user number or configuration items and reading
// back the records, files and paths it derives from them; white-space compression is checked on
// plain strings. Tests that write files first enter a ScratchDir, so relative names such as
// "webuser.log" land there. The fatal calls run in a child process started by EXPECT_EXIT, and the
// parent then reads the log the child left. An attached session is detached again before it goes
// out of scope, because it is destroyed before the environment.
TEST(StatisticsLog, RecordLayout) {
  www_Environment env;
  www_Session session;
  session.StoreItem("qx.username", "reader");
  env.SetSession(&session);
  env.SetUserNumber(42);
  env.SetStatisticsSubject("ERIC");
  // 5 March 2001, 04:05:06 UTC.
  const std::time_t when = 983765106;
  // The year is counted from 1900, so 2001 appears as 101. Without the user the first field stays
  // empty and the record begins with the separator; a separator of '\0' gives commas, and an empty
  // extra adds no separator at the end.
  const struct {
    char separator;
    bool withUser;
    const char* extra;
    const char* record;
  } kCases[] = {
      {';', false, "", ";05/03/101 04:05:06;DBOpen;ERIC"},
      {'\0', true, "17", "reader[42],05/03/101 04:05:06,DBOpen,ERIC,17"},
  };
  for (const auto& c : kCases) {
    env.SetStatisticsLog("logs/", c.separator);
    EXPECT_STREQ(c.record, env.StatisticsRecord(c.withUser, "DBOpen", c.extra, when));
  }
  // The name is the directory text given to SetStatisticsLog, put in front as it stands, then the
  // user number between fixed parts.
  EXPECT_STREQ("logs/qxslog.42.log", env.StatisticsFileName());
  env.SetSession(nullptr);
}

TEST(StatisticsLog, AppendsOnlyWhenOn) {
  ScratchDir dir;
  www_Environment env;
  env.SetUserNumber(7);
  env.SetStatisticsLog("", ',');
  env.WriteStatistics(false, "DBOpen", "");
  // ReadFile returns "" for a missing file as well as an empty one, so this holds whether or not
  // the file was created.
  EXPECT_EQ("", ReadFile(dir / "qxslog.7.log"));
  env.EnableStatisticsLog();
  env.WriteStatistics(false, "DBOpen", "");
  env.WriteStatistics(false, "DBRecRet", "3");
  std::string text = ReadFile(dir / "qxslog.7.log");
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
  // No subject was set, so its field is empty but keeps its place between the two commas, and the
  // extra value stays in the same column.
  EXPECT_NE(std::string::npos, text.find(",DBRecRet,,3"));
}

TEST(ErrorLogDeathTest, FatalErrorWritesTheLogAndEnds) {
  ScratchDir dir;
  const struct {
    bool withSession;
    const char* userLine;
  } kCases[] = {{false, nullptr},
                {true, "\nUser Number: 42 Remote Address: 10.1.2.3 Remote Host: "}};
  for (const auto& c : kCases) {
    ::unlink("webuser.log");
    www_Environment env;
    www_Session session;
    // SetUserNumber is not called in this test, so the 42 in the log's user line can only come
    // from this item.
    session.StoreItem("qx.usernumber.p", "42");
    session.StoreItem("REMOTE_ADDR", "10.1.2.3");
    if (c.withSession) env.SetSession(&session);
    // FatalError ends the child only, so the loop goes on in the parent with its own env and
    // session intact. The text is matched against what the child wrote to standard error.
    EXPECT_EXIT(env.FatalError(), ::testing::ExitedWithCode(255), "Fatal error terminated program");
    std::string log = ReadFile(dir / "webuser.log");
    // The log was unlinked at the top of the loop, so nothing left by the row before can satisfy
    // these checks.
    EXPECT_EQ(0u, log.find("\n\nFatal error terminated program: ")) << log;
    EXPECT_EQ(c.withSession, log.find("User Number:") != std::string::npos) << log;
    if (c.userLine) {
      EXPECT_NE(std::string::npos, log.find(c.userLine)) << log;
    }
    env.SetSession(nullptr);
  }
}

TEST(ErrorLogDeathTest, AssertionWritesPlaceWithoutTime) {
  ScratchDir dir;
  www_Environment env;
  EXPECT_EXIT(env.AssertionFailed("x.cc", 12, "a < b"), ::testing::ExitedWithCode(255),
              "Assertion Failed - a < b in x.cc \\(12\\)");
  // The whole file is compared, so a time or a user line after the place would fail here. The
  // backslashes above belong to the regular expression and are not part of the logged text.
  EXPECT_EQ("\n\nAssertion Failed - a < b in x.cc (12)", ReadFile(dir / "webuser.log"));
}

TEST(Compression, RunsOfBlanksAndTabs) {
  // A run of blanks and tabs becomes one blank, even at the start or end of the text. A line break
  // is not part of a run: in " \t\n\tnext" the run on each side shrinks by itself, giving " \n
  // next".
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"RESPONSE 5\nContent-type: text/html\n\n", "RESPONSE 5\nContent-type: text/html\n\n"},
      {"a  \t b", "a b"},
      {"  lead\ttrail \t\n\tnext", " lead trail \n next"},
      {"\n\n", "\n\n"},
      {"", ""},
      {"a\t", "a "},
      {"x \t", "x "},
      {"one two", "one two"},
      {"\t", " "},
  };
  for (const auto& c : kCases) {
    prString text(c.in);
    prString shared = text;  // a copy keeps its own text
    www_UserProcess::CompressWhiteSpace(text);
    EXPECT_STREQ(c.out, text) << c.in;
    EXPECT_STREQ(c.in, shared) << c.in;
  }
}

}  // namespace

namespace {

TEST(EnvironmentClientPath, ChosenFromSessionAndLogNamedByProcessNumber) {
  // With QDB.QDBCLIENT at "0" the path is empty even though QDB.QDBPATH is set. A name ending in
  // ".P" wins over the plain one, so "1" with a ".P" of "0" gives no path, and "a" with a ".P" of
  // "b" gives "b". The log's suffix is the number from SetUserNumber, 42, and not the session's
  // 999.
  const struct {
    std::vector<std::pair<const char*, const char*>> vars;
    const char* path;
    const char* log;
  } kCases[] = {
      {{{"QDB.QDBCLIENT", "0"}, {"QDB.QDBPATH", "srv"}}, "", ""},
      {{{"QDB.QDBCLIENT", "1"},
        {"QDB.QDBPATH", "srv"},
        {"QDB.MSGLOG", "qdb.log"},
        {"qx.usernumber.p", "999"}},
       "srv",
       "qdb.log.42"},
      {{{"QDB.QDBCLIENT", "1"}, {"QDB.QDBCLIENT.P", "0"}, {"QDB.QDBPATH", "srv"}}, "", ""},
      {{{"QDB.QDBCLIENT.P", "1"}, {"QDB.QDBPATH", "a"}, {"QDB.QDBPATH.P", "b"}}, "b", ""},
  };
  for (const auto& c : kCases) {
    www_Environment env;
    www_Session session;
    for (const auto& [name, value] : c.vars) session.StoreItem(name, value);
    env.SetSession(&session);
    env.SetUserNumber(42);
    EXPECT_STREQ(c.path, env.GetClientPath());
    EXPECT_STREQ(c.log, env.MessageLogPath());
    env.SetSession(nullptr);
  }
}

TEST(EnvironmentHoldings, LocalListOnTheConfiguredVolumePath) {
  const struct {
    const char* volume;
    const char* only;
    const char* path;
    bool pathOnly;
  } kCases[] = {
      {"", "0", "", false},
      {"databases", "0", "databases", false},
      {"databases", "1", "databases", true},
  };
  for (const auto& c : kCases) {
    www_Environment env;
    www_Session session;
    // Both settings are stored before the first GetDatabaseList, and the volume path is read back
    // only after that call.
    env.GetConfiguration()->StoreItem("WWW.CONNECTION.VOLUMEPATH", c.volume);
    env.GetConfiguration()->StoreItem("WWW.CONNECTION.VOLUMEPATHONLY", c.only);
    env.SetSession(&session);
    // Without a server connection the process works on its local list.
    EXPECT_NE(nullptr, env.GetDatabaseList()) << c.volume;
    EXPECT_STREQ(c.path, core_GetVolumePath()) << c.volume;
    if (c.pathOnly) {
      EXPECT_TRUE(core_IsVolumePathOnly());
    }
    // Holdings can be stopped and started again (a new client path does so).
    env.StopHoldings();
    EXPECT_NE(nullptr, env.GetDatabaseList()) << c.volume;
    env.SetSession(nullptr);
  }
}

}  // namespace
