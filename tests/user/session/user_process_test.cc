// The request cycle over a real loopback connection: registration, the
// reply frame, the state files, a shutdown that removes them, and a stop
// request that ends the process without a reply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/user/session/SessionTestSupport.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Session.h"
#include "user/session/www_UserProcess.h"
#include "weblib/StateLifetime.h"
#include "weblib/TcpLayer.h"

using session_test::Exists;
using session_test::Mode;
using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// A macro group of this test: "TEST.LOGOUT" asks for the end of the session,
// as the logout macro of the account group does.
const prString& TestLogout(const char*, www_MacroHelper* helper) {
  helper->Session()->RequestShutdown();
  helper->Output() = "";
  return helper->Output();
}

// "TEST.HOLD" keeps the page from finishing until the test lets it go (or
// ten seconds pass), so that what the test does meanwhile surely comes first.
std::atomic<bool> gLetGo{false};

const prString& TestHold(const char*, www_MacroHelper* helper) {
  for (int i = 0; i < 1000 && !gLetGo.load(); ++i) ::usleep(10000);
  helper->Output() = "";
  return helper->Output();
}

class TestHelper : public www_MacroHelper {
 public:
  explicit TestHelper(www_Session* s) : www_MacroHelper(s) {
    static const MacroTableRow kRows[] = {
        {"TEST.LOGOUT", TestLogout}, {"TEST.HOLD", TestHold}, {nullptr, nullptr}};
    AddEntries(kRows);
  }
};

www_MacroHelper* NewTestHelper(www_Session* s) { return new TestHelper(s); }

class Daemon : public TcpLayer {};

class UserProcessTest : public ::testing::Test {
 protected:
  // The user directory the process is given.
  virtual std::string UserDirectory() { return dir_ / "users"; }
  // "N": the daemon drew the number for this process; "Y": a relogin.
  virtual const char* Relogin() { return "N"; }
  void SetUp() override {
    RegisterMacroHelper(NewTestHelper);
    WriteFile(dir_ / "nimbal_user.cfg", "www.connection.template_directory=" + (dir_ / "t") +
                                            "\n"
                                            "www.connection.userdirectory=" +
                                            UserDirectory() +
                                            "\n"
                                            "www.connection.state_key_file=" +
                                            (dir_ / "key") + "\n");
    std::filesystem::create_directory(dir_ / "t");
    WriteFile(dir_ / "t/home.htm", "<HTML>\tHOME   [QX_MACRO]qx.color.p[/QX_MACRO]</HTML>");
    WriteFile(dir_ / "t/bye.htm", "<HTML>BYE[QX_MACRO]TEST.LOGOUT[/QX_MACRO]</HTML>");
    WriteFile(dir_ / "t/late.htm", "<HTML>LATE[QX_MACRO]TEST.HOLD[/QX_MACRO]</HTML>");
    int port = 0;
    listen_ = daemon_.Listen(port);
    ASSERT_GE(listen_, 0);
    arg_ = std::string("ISRELOGIN=") + Relogin() + "&PORT=" + std::to_string(port) +
           "&USERNUMBER=77&WWWID=3";
    process_ = std::thread([this] {
      char name[] = "nimbal_user";
      char* argv[] = {name, arg_.data(), nullptr};
      www_UserProcess p;
      p.Initialize(2, argv);
      p.Run();
      p.CloseConnection();
    });
    prString hello;
    ASSERT_TRUE(daemon_.AcceptAndRead(listen_, conn_, hello));
    EXPECT_STREQ("REGISTER 77\nQXMSGDONE", hello);
  }
  void TearDown() override {
    if (conn_ >= 0) ::close(conn_);
    if (process_.joinable()) process_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  std::string Ask(const std::string& variables) {
    EXPECT_TRUE(daemon_.WriteMessage(conn_, prString((variables + "&NMREQUEST").c_str())));
    prString reply;
    EXPECT_TRUE(daemon_.ReadMessage(conn_, reply, false));
    return std::string(reply, reply.GetSize());
  }

  ScratchDir dir_;
  Daemon daemon_;
  int listen_ = -1;
  int conn_ = -1;
  std::string arg_;
  std::thread process_;
};

TEST_F(UserProcessTest, ReplyFrameStateAndShutdown) {
  std::string reply = Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.color.p=red");
  EXPECT_EQ("RESPONSE 77 48\nContent-type: text/html\n\n<HTML> HOME red</HTML>\nQXMSGDONE", reply);
  std::string partial = dir_ / "users/partial.3.77.state";
  // The state is saved after the reply has gone.
  for (int i = 0; i < 500 && !Exists(partial); ++i) ::usleep(10000);
  EXPECT_TRUE(Exists(partial));
  EXPECT_EQ(0600u, Mode(partial));
  EXPECT_NE(std::string::npos, Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm").find("HOME red"));

  reply = Ask("qx.usernumber.p=77&QX.NEXTFORM=bye.htm");
  EXPECT_NE(std::string::npos, reply.find("BYE"));
  EXPECT_EQ(reply.size() - 14, reply.rfind("\nQXMSGSHUTDOWN")) << reply;
  process_.join();
  EXPECT_FALSE(Exists(partial));
  EXPECT_FALSE(Exists(dir_ / "users/complete.3.77.state"));
}

// A request frame is read until its marker however it arrives: in pieces
// with pauses between them, or larger than one receive.
TEST_F(UserProcessTest, ARequestArrivingInPiecesIsReadWhole) {
  const std::string large(40000, 'b');
  const struct {
    const char* label;
    std::vector<std::string> pieces;
    const char* color;
  } kCases[] = {
      {"split in the marker",
       {"qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.color.p=red&NMREQ", "UEST"},
       "red"},
      {"split in a value",
       {"qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.color.p=gr", "een&", "NMREQUEST"},
       "green"},
      {"larger than a piece",
       {"qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.pad=" + large + "&qx.color.p=blue&NMREQUEST"},
       "blue"},
  };
  for (const auto& c : kCases) {
    for (const std::string& piece : c.pieces) {
      ASSERT_TRUE(daemon_.WriteMessage(conn_, prString(piece.c_str()))) << c.label;
      ::usleep(20000);
    }
    prString reply;
    ASSERT_TRUE(daemon_.ReadMessage(conn_, reply, false)) << c.label;
    EXPECT_NE(std::string::npos,
              std::string(reply, reply.GetSize()).find(std::string("HOME ") + c.color))
        << c.label;
  }
}

TEST_F(UserProcessTest, StopProcessEndsWithoutReply) {
  ASSERT_TRUE(daemon_.WriteMessage(conn_, prString("QX.STOP_PROCESS=&NMREQUEST")));
  process_.join();
  prString reply;
  EXPECT_FALSE(daemon_.ReadMessage(conn_, reply, false));
  EXPECT_EQ(0u, reply.GetSize());
  EXPECT_FALSE(Exists(dir_ / "users/partial.3.77.state"));
}

// The frame's first line gives the length of its body, so a page that holds
// the end markers, here where the session's first write of 16384 bytes ends,
// is read whole.
TEST_F(UserProcessTest, APageHoldingTheMarkersGoesOutWhole) {
  const std::string before = "Content-type: text/html\n\n<HTML> HOME ";
  const std::string after = "</HTML>\n";
  const std::size_t headSize = std::string("RESPONSE 77 16374\n").size();
  const std::size_t pieceSize = TcpLayer::kPieceSize;
  const std::string value =
      std::string(pieceSize - headSize - before.size() - 9, 'a') + "QXMSGDONE";
  const std::string body = before + value + after;
  ASSERT_EQ(16374u, body.size());
  const struct {
    const char* label;
    std::string value;
    std::string frame;
  } kCases[] = {
      {"marker at the end of a piece", value, "RESPONSE 77 16374\n" + body + "QXMSGDONE"},
      {"both markers inside", "QXMSGSHUTDOWN QXMSGDONE",
       "RESPONSE 77 68\n" + before + "QXMSGSHUTDOWN QXMSGDONE" + after + "QXMSGDONE"},
  };
  for (const auto& c : kCases) {
    std::string reply = Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.color.p=" + c.value);
    EXPECT_EQ(c.frame.size(), reply.size()) << c.label;
    EXPECT_TRUE(reply == c.frame) << c.label << "\n" << reply.substr(0, 100);
  }
}

// A daemon that stopped waiting (the page deadline) has closed the
// connection: the late page is not written and the state is not saved.
TEST_F(UserProcessTest, ALatePageIsNeitherSentNorSaved) {
  gLetGo = false;
  ASSERT_TRUE(daemon_.WriteMessage(
      conn_, prString("qx.usernumber.p=77&QX.NEXTFORM=late.htm&qx.color.p=red&NMREQUEST")));
  ASSERT_EQ(0, ::shutdown(conn_, SHUT_WR));
  gLetGo = true;
  process_.join();
  char byte;
  EXPECT_EQ(0, ::recv(conn_, &byte, 1, 0)) << "nothing was sent";
  EXPECT_FALSE(Exists(dir_ / "users/partial.3.77.state"));
  EXPECT_FALSE(Exists(dir_ / "users/complete.3.77.state"));
}

// Waits until `path` exists (or not), for files written after the reply.
bool Becomes(const std::string& path, bool exists) {
  for (int i = 0; i < 500 && Exists(path) != exists; ++i) ::usleep(10000);
  return Exists(path) == exists;
}

void MakeOld(const std::string& path, std::time_t age) {
  WriteFile(path, "");
  struct timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(UserProcessTest, FirstPageIsMarkedAndOthersThatNeverCameBackAreSwept) {
  const std::time_t kLimit = weblib::kUnreturnedStateSeconds;
  // Users 90 to 92 each saw one page, and 93 came back, long ago; 91's page
  // is recent.
  const struct {
    const char* number;
    std::time_t age;
    bool marked;
    bool swept;
  } kOthers[] = {
      {"90", kLimit + 60, true, true},
      {"91", kLimit - 60, true, false},
      {"92", 5 * kLimit, true, true},
      {"93", 5 * kLimit, false, false},
  };
  for (const auto& o : kOthers) {
    for (const char* kind : {"partial", "complete", "firstpage"}) {
      if (std::string(kind) == "firstpage" && !o.marked) continue;
      MakeOld(dir_ / "users/" + kind + ".3." + o.number + ".state", o.age);
    }
  }
  const std::string mark = dir_ / "users/firstpage.3.77.state";
  Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm&qx.color.p=red");
  ASSERT_TRUE(Becomes(mark, true)) << "a fresh number's first page is marked";
  EXPECT_EQ(0600u, Mode(mark));
  // The sweep runs after the reply, one file after another: each swept file
  // is waited for; a kept one is looked at once the swept ones are gone.
  for (const auto& o : kOthers) {
    if (!o.swept) continue;
    for (const char* kind : {"partial", "complete", "firstpage"}) {
      std::string file = dir_ / "users/" + kind + ".3." + o.number + ".state";
      EXPECT_TRUE(Becomes(file, false)) << file;
    }
  }
  for (const auto& o : kOthers) {
    if (o.swept) continue;
    for (const char* kind : {"partial", "complete"}) {
      std::string file = dir_ / "users/" + kind + ".3." + o.number + ".state";
      EXPECT_TRUE(Exists(file)) << file;
    }
    EXPECT_EQ(o.marked, Exists(dir_ / "users/firstpage.3." + o.number + ".state")) << o.number;
  }
  Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm");
  EXPECT_TRUE(Becomes(mark, false)) << "the user came back";
  EXPECT_TRUE(Exists(dir_ / "users/partial.3.77.state"));
}

// A process started again for a number the daemon knows.
class ReloginTest : public UserProcessTest {
 protected:
  const char* Relogin() override { return "Y"; }
};

TEST_F(ReloginTest, ComingBackInANewProcessTakesTheMarkOff) {
  const std::string mark = dir_ / "users/firstpage.3.77.state";
  WriteFile(mark, "");
  Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm");
  EXPECT_TRUE(Becomes(mark, false));
  Ask("qx.usernumber.p=77&QX.NEXTFORM=home.htm");
  EXPECT_FALSE(Exists(mark)) << "nothing marks a relogin's pages";
}

// A user directory that is a plain file: no state file can be written.
class UnwritableStateTest : public UserProcessTest {
 protected:
  std::string UserDirectory() override {
    WriteFile(dir_ / "not-a-directory", "x");
    return dir_ / "not-a-directory";
  }
};

TEST_F(UnwritableStateTest, IsLoggedAndThePageStillGoes) {
  std::string reply = Ask("QX.NEXTFORM=home.htm");
  EXPECT_NE(std::string::npos, reply.find("HOME")) << reply;
  std::string log;
  for (int i = 0; i < 500 && log.empty(); ++i) {
    ::usleep(10000);
    log = session_test::ReadFile(dir_ / "webuser.log");
  }
  EXPECT_NE(std::string::npos, log.find("nimbal_user: unable to open state file in")) << log;
}

TEST_F(UserProcessTest, CompressionCanBeSwitchedOff) {
  const struct {
    const char* value;
    bool compressed;
  } kCases[] = {{"no", false}, {"yEs", true}, {"YESS", false}};
  for (const auto& c : kCases) {
    std::string reply = Ask(std::string("QX.NEXTFORM=home.htm&qx.compressWhiteSpace=") + c.value);
    EXPECT_EQ(c.compressed, reply.find("\t") == std::string::npos) << c.value << reply;
  }
}

}  // namespace

namespace {

TEST(UserProcessStart, UserDirectoryAndIdentity) {
  const struct {
    const char* configured;
    const char* directory;
  } kCases[] = {{"users\\site", "users/site/"}, {"users/", "users/"}, {"", ""}};
  for (const auto& c : kCases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "users");
    WriteFile(dir / "nimbal_user.cfg",
              std::string("www.connection.userdirectory=") + c.configured + "\n");
    char name[] = "nimbal_user";
    char arg[] = "USERNUMBER=18446744073709551615&WWWID=";
    char* argv[] = {name, arg, nullptr};
    www_UserProcess p;
    p.Initialize(2, argv);
    EXPECT_STREQ(c.directory, p.UserDirectory()) << c.configured;
    EXPECT_EQ(18446744073709551615ull, p.UserNumber());
    EXPECT_STREQ("0", p.Environment().GetConfiguration()->GetItem("WWWID", "?"));
    EXPECT_STREQ("QX$NIMBAL$4.1", p.Environment().GetConfiguration()->GetItem("QDB.ClientID", "?"));
    EXPECT_FALSE(p.Stopped());
  }
}

TEST(UserProcessStart, AlertRunWithNothingToDoStops) {
  ScratchDir dir;
  char name[] = "nimbal_user";
  char arg[] = "ALERT=reader/alert1.def";
  char* argv[] = {name, arg, nullptr};
  www_UserProcess p;
  p.Initialize(2, argv);
  EXPECT_TRUE(p.Stopped());
}

}  // namespace
