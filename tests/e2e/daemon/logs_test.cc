// The daemon's log files: the start line, the debug logs switched on by
// setting, and passwords kept out of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

// A file that cannot be examined gives 0, which differs from the 0600 the tests expect and so
// fails them. The mask removes the file type, turning 0100600 into 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(Logs, FreshStartBeginsTheLogAndWritesNoDebugFiles) {
  DaemonSite site;
  // The old log and dump are planted before the start, to show that the daemon begins a new log
  // and removes the dump of an earlier run.
  site.Dir().Write("nimbald.log", "old line\n");
  site.Dir().Write("nimbald.state", "old dump\n");
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(site.LogShows("using pthreads for network IO", 5000));
  std::string log = site.Dir().Read("nimbald.log");
  // The text is looked for behind the 24 characters that open the line, and " nimbald started"
  // with its newline is 17 long. The size is asserted first because substr throws when its start
  // lies past the end.
  ASSERT_GT(log.size(), 25u);
  EXPECT_EQ(" nimbald started\n", log.substr(24, 17)) << log;
  EXPECT_EQ(std::string::npos, log.find("old line"));
  EXPECT_FALSE(site.Dir().Exists("nimbald.state"));
  // A request is made first, so the debug files cannot be absent merely for want of something to
  // log.
  site.Get("/?x=1");
  EXPECT_FALSE(site.Dir().Exists("rawreq.log"));
  EXPECT_FALSE(site.Dir().Exists("webforms.log"));
  // Both files name user numbers: no one else may read them.
  EXPECT_EQ(0600u, ModeOf(site.Dir().File("nimbald.log")));
  site.Daemon().Signal(SIGUSR1);
  ASSERT_FALSE(site.Dir().WaitForText("nimbald.state", 15000).empty());
  EXPECT_EQ(0600u, ModeOf(site.Dir().File("nimbald.state")));
}

TEST(Logs, DebugLogsHoldRequestsAndPagesWithoutPasswords) {
  DaemonSite site(Settings{{"debug.log_requests", "Yes"}, {"debug.log_forms", "yes"}});
  site.Dir().Write("rawreq.log", "from an earlier run\n", 0644);  // brought to 0600
  ASSERT_TRUE(site.Start());
  // Two password fields stand between two ordinary ones, so the test also sees whether masking
  // spares the neighbours: reader and kept must still be readable in the request log.
  std::string body = "QX.USERNAME=reader&QX.PASSWORD=hunter2&qx.password.new=swordfish&note=kept";
  std::string answer = site.Post("/", body);
  ASSERT_EQ("HTTP/1.0 200 OK", SplitAnswer(answer).statusLine) << answer;
  site.Get("/?QX.USERNUMBER.P=" + DaemonSite::Echoed(answer, "QX.USERNUMBER.P") +
           "&QX.PASSWORD=again1");

  std::string requests = site.Dir().Read("rawreq.log");
  EXPECT_NE(std::string::npos, requests.find("\n\nTime: ")) << requests;
  EXPECT_NE(std::string::npos, requests.find("SequenceNumber: 0\nAcceptSocket: "));
  // Numbering starts at 0 with the POST, so the GET after it is 1 and both requests were logged.
  EXPECT_NE(std::string::npos, requests.find("SequenceNumber: 1\n"));
  EXPECT_NE(std::string::npos, requests.find("POST /? HTTP/1.0\r\nContent-Length: "));
  EXPECT_NE(std::string::npos,
            requests.find("QX.USERNAME=reader&QX.PASSWORD=***&qx.password.new=***&note=kept"));
  std::string forms = site.Dir().Read("webforms.log");
  EXPECT_NE(std::string::npos,
            forms.find("User Number: " + DaemonSite::Echoed(answer, "QX.USERNUMBER.P") +
                       " Remote Address: 127.0.0.1 Remote Host: \n"));
  EXPECT_NE(std::string::npos, forms.find("note=kept"));
  for (const std::string* text : {&requests, &forms}) {
    for (const char* secret : {"hunter2", "swordfish", "again1"}) {
      EXPECT_EQ(std::string::npos, text->find(secret)) << secret;
    }
  }
  EXPECT_EQ(0600u, ModeOf(site.Dir().File("rawreq.log")));
  EXPECT_EQ(0600u, ModeOf(site.Dir().File("webforms.log")));
}

}  // namespace
}  // namespace nimbal::e2e
