// qdbd_e2e_test.cc: real qdbd processes and the client classes: login
// outcomes, password change, login limits, costs and account figures,
// fail-over, time-outs, restarts, and the same answers as local files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coreapi/core_Config.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_QDBConnection.h"
#include "coreapi/core_Request.h"
#include "qdb/backend/LocalBackend.h"
#include "qdb/protocol/Frame.h"
#include "qdb/protocol/ServerLink.h"
#include "qdb/wrap/remote/RemoteBackend.h"
#include "tests/e2e/server/ServerFixture.h"

namespace nimbal::e2e {
namespace {

// A connection that writes down every notification it gets.
class Recorder : public core_QDBConnection {
 public:
  explicit Recorder(core_Config* config) : core_QDBConnection(config, nullptr, nullptr) {}
  std::vector<std::string> events;
  std::string newPassword;  // handed over when the password has expired

  void ShowMessage(const char* server, const char* message) override {
    events.push_back(std::string("ShowMessage ") + server + ": " + message);
  }
  // Returning true ends the attempt: the tests see one InvalidUser event and no login after it.
  bool InvalidUser(long, long) override {
    events.push_back("InvalidUser");
    return true;
  }
  // Without a new password the attempt is given up with true. Otherwise the password is replaced
  // first and false lets the login go on with it, so SetPassword has to come before the return.
  bool PasswordExpired(const char* server, long) override {
    events.push_back(std::string("PasswordExpired ") + server);
    if (newPassword.empty()) return true;
    SetPassword(newPassword.c_str());
    return false;
  }
  bool MaxLoginsExceeded(const char* server, long) override {
    events.push_back(std::string("MaxLoginsExceeded ") + server);
    return true;
  }
  // The database goes in brackets even when it is empty, so an error about the account reads
  // "ReportError 18 Test Server [] Account off is disabled."
  void ReportError(const char* server, const char*, const char* database, long, bool,
                   unsigned number, const char* text1, const char*) override {
    events.push_back("ReportError " + std::to_string(number) + " " + server + " [" + database +
                     "] " + text1);
  }
  void ProtocolError(const char* a, unsigned long, const char*) override {
    events.push_back(std::string("ProtocolError ") + a);
  }
  // The second text is added only when it is not empty, which avoids a trailing blank in the
  // expected strings. The silent-server test relies on that, as it compares the whole line.
  bool NotResponding(const char* a, const char* b, long, long) override {
    events.push_back(std::string("NotResponding ") + a + (*b ? " " : "") + b);
    return true;
  }
  // Each event ends with a newline, so comparing the result with one string checks the number and
  // the order of the events as well as their text. An empty string means that nothing was
  // notified.
  std::string Events() const {
    std::string all;
    for (const std::string& e : events) all += e + "\n";
    return all;
  }
};

// A listener on a port the kernel chose, which the test itself answers (or
// not); `address` is "127.0.0.1:PORT".
void ListenOnLoopback(int* listener, std::string* address) {
  *listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0 for bind, so the kernel chooses a free one; getsockname then writes the
  // real port back into the same structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed ASSERT returns from this helper only, not from the test, which is why the callers
  // wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(0, ::bind(*listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  // From here on the kernel completes incoming connections by itself, even if the test never calls
  // accept.
  ASSERT_EQ(0, ::listen(*listener, 4));
  socklen_t len = sizeof a;
  ::getsockname(*listener, reinterpret_cast<sockaddr*>(&a), &len);
  *address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tests use it to show that a log line occurs exactly so many times.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives each test its own directory with the opera database, a server name and the account "good".
// No server is started here, because the tests first add accounts, costs or settings and choose
// their own server options.
class QdbdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(MakeOperaDatabase(dir_.Path(), &out)) << out;
    ASSERT_EQ(0, Admin({"set", dir_.Path(), "name", "Test Server"}).status);
    ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "good"}, "right-pw").status);
    // Applies to clients made through config_. The silent-server test stores a smaller value
    // before it makes its client.
    config_.StoreItem("QDB.TIMEOUT", 2L);
  }

  // Only prepares a client; nothing is sent until the test calls Refresh, CreateDB or the like.
  // The client keeps working with config_, so it must not outlive the fixture.
  std::unique_ptr<Recorder> Client(const std::string& address, const std::string& user,
                                   const std::string& pw) {
    auto c = std::make_unique<Recorder>(&config_);
    const char* list[] = {address.c_str()};
    c->PokeServerList(list, 1);
    c->SetUserName(user.c_str());
    c->SetPassword(pw.c_str());
    return c;
  }

  // Servers and clients are locals of the test bodies, so they are destroyed before this directory
  // and the configuration are.
  TempDir dir_;
  core_Config config_;
};

TEST_F(QdbdTest, EachLoginOutcomeArrivesAsItsNotification) {
  ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "off", "--disable"}, "pw-off").status);
  ASSERT_EQ(
      0, Admin({"user", "add", dir_.Path(), "late", "--expires", "2000-01-01"}, "pw-late").status);
  // The password is right but already expired. As the test sets no newPassword, the recorder gives
  // up and no login follows.
  ASSERT_EQ(0,
            Admin({"user", "add", dir_.Path(), "stale", "--expire-password"}, "pw-stale").status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  // Each row gives the exact events and the number of logins expected. The "GOOD" row shows that
  // the case of a user name does not matter, and the two InvalidUser rows that a wrong password
  // and an unknown user look the same to the client.
  const struct {
    const char* user;
    const char* password;
    const char* events;
    unsigned long logins;
  } kCases[] = {
      {"good", "right-pw", "", 1},
      {"GOOD", "right-pw", "", 1},
      {"good", "wrong-pw", "InvalidUser\n", 0},
      {"nobody", "right-pw", "InvalidUser\n", 0},
      {"off", "pw-off", "ReportError 18 Test Server [] Account off is disabled.\n", 0},
      {"late", "pw-late", "ReportError 14 Test Server [] Account late has expired.\n", 0},
      {"stale", "pw-stale", "PasswordExpired Test Server\n", 0},
  };
  for (const auto& c : kCases) {
    // A new client for each row, so that neither events nor a login carry over from the row
    // before.
    auto client = Client(server.Address(), c.user, c.password);
    client->Refresh();
    EXPECT_EQ(c.events, client->Events()) << c.user << "/" << c.password;
    EXPECT_EQ(c.logins, client->GetLoginCount()) << c.user;
    // The one database is listed only after a login; a refused client sees none.
    EXPECT_EQ(c.logins ? 1u : 0u, client->Count()) << c.user;
  }
}

TEST_F(QdbdTest, AnExpiredPasswordIsChangedWhenANewOneIsGiven) {
  ASSERT_EQ(0,
            Admin({"user", "add", dir_.Path(), "stale", "--password-life", "30"}, "old-pw").status);
  // The account starts with a usable password and a password life, and is then expired by a
  // separate command, so the old password is still the right one when the client first logs in.
  ASSERT_EQ(0, Admin({"user", "change", dir_.Path(), "stale", "--expire-password"}).status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  {
    auto client = Client(server.Address(), "stale", "old-pw");
    // Makes the recorder answer PasswordExpired with this password, so that the same Refresh goes
    // on to a login: one event, one login, one database.
    client->newPassword = "new-pw";
    client->Refresh();
    EXPECT_EQ("PasswordExpired Test Server\n", client->Events());
    EXPECT_EQ(1u, client->GetLoginCount());
    EXPECT_EQ(1u, client->Count());
  }
  // Two new clients show that the change was stored by the server and not just kept in the first
  // client: the old password is now refused, and the new one logs in without a PasswordExpired
  // event.
  auto withOld = Client(server.Address(), "stale", "old-pw");
  withOld->Refresh();
  EXPECT_EQ("InvalidUser\n", withOld->Events());
  auto withNew = Client(server.Address(), "stale", "new-pw");
  withNew->Refresh();
  EXPECT_EQ("", withNew->Events());
  EXPECT_EQ(1u, withNew->GetLoginCount());
}

TEST_F(QdbdTest, TheLoginLimitCountsLiveSessions) {
  ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "single", "--max-logins", "1"}, "pw-1").status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  // Stays logged in while the second client tries, and so holds the only login that the account
  // allows.
  auto first = Client(server.Address(), "single", "pw-1");
  first->Refresh();
  ASSERT_EQ(1u, first->GetLoginCount()) << first->Events();
  auto second = Client(server.Address(), "single", "pw-1");
  second->Refresh();
  EXPECT_EQ("MaxLoginsExceeded Test Server\n", second->Events());
  EXPECT_EQ(0u, second->GetLoginCount());
  first->Disconnect();
  // The server notices the closed session when it reads from it.
  EXPECT_TRUE(WaitFor(
      [&] {
        // Cleared in each round so that the message of a failed wait shows the last attempt and
        // not the refusals of all rounds.
        second->events.clear();
        second->Refresh();
        return second->GetLoginCount() == 1;
      },
      10000))
      << second->Events();
}

TEST_F(QdbdTest, NumberedErrorsOfResourcesAndUserLimits) {
  ASSERT_EQ(0, Admin({"cost", dir_.Path(), "OPERA", "--record", "0", "--abstract", "0",
                      "--max-users", "1"})
                   .status);
  Qdbd full;
  // With room for 0 sessions even a correct login is refused, which yields error 10 without having
  // to fill the server first.
  ASSERT_TRUE(full.Start(dir_.Path(), {"--max-sessions", "0"}));
  auto refused = Client(full.Address(), "good", "right-pw");
  refused->Refresh();
  EXPECT_EQ("ReportError 10 Test Server [] Too many sessions\n", refused->Events());
  // Stopped before the next server starts on the same directory, this time without the session
  // limit.
  full.Stop();

  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  // Two connections of the same account. The limit under test is that of the database, one user at
  // a time, and not the login limit of the account.
  auto a = Client(server.Address(), "good", "right-pw");
  auto b = Client(server.Address(), "good", "right-pw");
  // Must stay open until b has tried, since it is the open database that takes up the single
  // place. CreateDB is called without a Refresh before it and brings about the login itself.
  std::unique_ptr<core_Database> held(a->CreateDB("OPERA"));
  ASSERT_NE(nullptr, held) << a->Events() << core_ErrorText();
  EXPECT_EQ(1, held->GetType());
  std::unique_ptr<core_Database> second(b->CreateDB("OPERA"));
  EXPECT_EQ(nullptr, second);
  // Compared only up to the database name, so the wording of the message after it may change.
  EXPECT_NE(std::string::npos, b->Events().find("ReportError 20 Test Server [OPERA]"))
      << b->Events();
}

TEST_F(QdbdTest, CostAndAccountRequestsReturnTheStoredFigures) {
  ASSERT_EQ(0, Admin({"cost", dir_.Path(), "OPERA", "--record", "125", "--abstract", "40"}).status);
  // The charge of 1234 is already above the limit of 1000, yet the login and the requests below
  // still succeed; the limit bites on fetching, as the next test shows.
  ASSERT_EQ(0, Admin({"user", "change", dir_.Path(), "good", "--charge", "1234", "--charge-limit",
                      "1000", "--max-logins", "3"})
                   .status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  auto client = Client(server.Address(), "good", "right-pw");
  // Logs in first, so that the handle bound below belongs to a connection with a live session.
  client->Refresh();
  ASSERT_EQ(1u, client->Count()) << client->Events();
  // core_RequestCall takes no connection; it works on the one bound here. The binding must
  // therefore be undone before the client is destroyed, which the last line of the test does.
  core_RequestBindEventHandler(client->GetEventHandler());
  core_RequestBindServer(client->GetServerAccessHandle(), client->GetLogFile());

  core_RequestBlock cost(21, 424);
  cost.AddField("PO", "POSITION", 24, "F");
  cost.AddField("DI", "DBID", 36, "OPERA");
  // The request fields are what is asked for; the reply fields added next must be declared before
  // the call, because the answer is read out of them by tag.
  cost.AddField("MR", "MAXRECS", 2, "1");
  cost.AddReplyField("DI", 16, 36);
  cost.AddReplyField("DR", 4, 2);
  cost.AddReplyField("DA", 4, 2);
  ASSERT_EQ(0, core_RequestCall(&cost, 10007)) << core_ErrorText();
  EXPECT_EQ("OPERA", cost.GetText("DI"));
  // These are the two costs set at the top of the test: 125 for a record and 40 for an abstract.
  EXPECT_EQ(125u, cost.GetNumber("DR"));
  EXPECT_EQ(40u, cost.GetNumber("DA"));

  core_RequestBlock account(26, 900);
  account.AddField("PO", "POSITION", 24, "F");
  account.AddField("UN", "USERNAME", 52, "good");
  account.AddField("MR", "MAXRECS", 2, "1");
  // The reply fields all get the same size and type, except for the two tags UN and UD, which are
  // given wider ones.
  for (const char* tag : {"UI", "UN", "US", "CR", "UP", "UD", "UR", "DL", "ND", "PE", "EX",
                          "PL", "PS", "LD", "LT", "TL", "TT", "TD", "TC", "MC", "ML", "CL"})
    account.AddReplyField(tag, std::string(tag) == "UN" || std::string(tag) == "UD" ? 32 : 4,
                          std::string(tag) == "UN" || std::string(tag) == "UD" ? 52 : 2);
  ASSERT_EQ(0, core_RequestCall(&account, 10004)) << core_ErrorText();
  EXPECT_EQ("good", account.GetText("UN"));
  EXPECT_EQ(1234u, account.GetNumber("TD"));
  EXPECT_EQ(1000u, account.GetNumber("MC"));
  EXPECT_EQ(3u, account.GetNumber("ML"));
  // The one live login is the session of this test's own client; the three figures above it are
  // those set by the administration command.
  EXPECT_EQ(1u, account.GetNumber("CL"));

  // Another user's account is not shown; the record stays zeroed.
  core_RequestBlock other(26, 900);
  other.AddField("UN", "USERNAME", 52, "someone");
  other.AddReplyField("TD", 4, 2);
  EXPECT_NE(0, core_RequestCall(&other, 10004));
  EXPECT_EQ(0u, other.GetNumber("TD"));
  // Releases the client's handle and log file before the client goes out of scope.
  core_RequestBindServer(nullptr, nullptr);
}

TEST_F(QdbdTest, FetchesAreChargedAndStopAtTheLimit) {
  // At 125 a record and a limit of 300, the first fetch brings the charge to 125 and the second to
  // 250. A third would make 375, so it is refused and the charge stays at 250.
  ASSERT_EQ(0, Admin({"cost", dir_.Path(), "OPERA", "--record", "125", "--abstract", "0"}).status);
  ASSERT_EQ(0, Admin({"user", "change", dir_.Path(), "good", "--charge-limit", "300"}).status);
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  // Works on the link and the backend directly instead of through a connection class, so that the
  // status text of a fetch and the raw answers can be examined.
  auto links = std::make_shared<qdb::remote::LinkSet>();
  auto link = std::make_shared<qdb::remote::ServerLink>(server.Address(), 2000);
  links->links.push_back(link);
  qdb::wire::LoginReply reply;
  // Two separate checks: the link error says whether an exchange took place, the outcome what the
  // server decided. A refused login is also kNone on the link.
  ASSERT_EQ(qdb::remote::LinkError::kNone, link->Login("good", "right-pw", "", "test", &reply));
  ASSERT_EQ(qdb::wire::LoginReply::OK, reply.outcome());
  qdb::remote::RemoteBackend backend(links);
  std::vector<qdb::DatabaseEntry> entries;
  ASSERT_TRUE(backend.List(&entries).ok());
  ASSERT_EQ(1u, entries.size());
  std::shared_ptr<qdb::OpenDatabase> db;
  ASSERT_TRUE(backend.Open(entries[0], &db).ok());
  qdb::RecordText text;
  EXPECT_TRUE(db->Fetch(1, {}, &text).ok());
  EXPECT_TRUE(db->Fetch(2, {}, &text).ok());
  qdb::Status third = db->Fetch(3, {}, &text);
  EXPECT_FALSE(third.ok());
  EXPECT_NE(std::string::npos, third.message().find("charge limit")) << third.message();
  // Records that cost are never read in batches.
  qdb::wire::Envelope open, opened;
  // Opens the database once more by a raw message, because the call below needs a handle of its
  // own.
  open.mutable_open()->set_id("OPERA");
  ASSERT_EQ(qdb::remote::LinkError::kNone, link->Exchange(open, &opened));
  qdb::wire::Envelope batch, refused;
  batch.mutable_call()->set_handle(opened.open_reply().handle());
  batch.mutable_call()->set_op(qdb::wire::DbCall::FETCH_MANY);
  batch.mutable_call()->add_records(1);
  ASSERT_EQ(qdb::remote::LinkError::kNone, link->Exchange(batch, &refused));
  // The refusal arrives as an answer that carries a failure, so the exchange itself succeeds. The
  // charged flag checked next is how a client can know this beforehand.
  EXPECT_TRUE(refused.has_failure());
  EXPECT_TRUE(opened.open_reply().charged());
  RunResult list = Admin({"user", "list", dir_.Path()});
  // Charge and limit as they stand side by side in the list, so the blanks depend on its column
  // widths. The 250 shows that neither the refused fetch nor the refused batch was charged.
  EXPECT_NE(std::string::npos, list.output.find("250        300")) << list.output;
}

TEST_F(QdbdTest, AKilledPrimaryIsNotRespondingAndTheBackupCarriesOn) {
  // The backup has its own directory, with the same database and an equal account, so it shares no
  // state with the primary.
  TempDir backupDir;
  std::string out;
  ASSERT_TRUE(MakeOperaDatabase(backupDir.Path(), &out)) << out;
  ASSERT_EQ(0, Admin({"user", "add", backupDir.Path(), "good"}, "right-pw").status);
  Qdbd primary, backup;
  ASSERT_TRUE(primary.Start(dir_.Path()));
  ASSERT_TRUE(backup.Start(backupDir.Path()));

  auto client = Client(primary.Address(), "good", "right-pw");
  std::unique_ptr<core_Database> db(client->CreateDB("OPERA"));
  ASSERT_NE(nullptr, db) << client->Events();
  qdb::SearchOutcome before;
  // Serves as the reference for the backup's answer at the end; an empty result would make that
  // comparison worthless.
  ASSERT_TRUE(db->Engine()->Search("opera", &before).ok());
  ASSERT_FALSE(before.records.empty());

  // Kill also waits for the process to end, so the search below cannot still be answered by it.
  primary.Kill();
  // From here on only what the lost search causes is recorded.
  client->events.clear();
  qdb::SearchOutcome lost;
  EXPECT_FALSE(db->Engine()->Search("opera", &lost).ok());
  EXPECT_NE(std::string::npos,
            client->Events().find("NotResponding Test Server (" + primary.Address() + ")"))
      << client->Events();

  std::string backupAddress = backup.Address();
  const char* list[] = {backupAddress.c_str()};
  // The session with the dead server is given up before the list is replaced. User name and
  // password are not set again; the client still has them for the login on the backup.
  client->Disconnect();
  client->PokeServerList(list, 1);
  client->events.clear();
  client->Refresh();
  EXPECT_EQ("", client->Events());
  EXPECT_EQ(1u, client->GetLoginCount());
  std::unique_ptr<core_Database> onBackup(client->CreateDB("OPERA"));
  ASSERT_NE(nullptr, onBackup) << client->Events();
  qdb::SearchOutcome after;
  ASSERT_TRUE(onBackup->Engine()->Search("opera", &after).ok());
  // Both databases were built from the same source in the same way, so even the record numbers
  // must agree.
  EXPECT_EQ(before.records, after.records);
  EXPECT_STREQ(backupAddress.c_str(), client->GetDbInfo(0)->GetServerAddress());
}

// After one login the link holds a resumption token: a reconnect, and a
// login on a second server over the same accounts, are let in without the
// password check; a token is only ever good for its own user.
TEST_F(QdbdTest, AReconnectOrFailOverResumesTheLoginWithoutThePassword) {
  ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "other"}, "other-pw").status);
  // The second server is declared here but started only after the primary has stopped, on the same
  // directory and so with the same accounts.
  Qdbd primary, second;
  ASSERT_TRUE(primary.Start(dir_.Path()));
  qdb::remote::ServerLink link(primary.Address(), 10000);
  qdb::wire::LoginReply reply;
  ASSERT_EQ(qdb::remote::LinkError::kNone, link.Login("good", "right-pw", "", "t", &reply));
  ASSERT_EQ(qdb::wire::LoginReply::OK, reply.outcome());
  EXPECT_TRUE(reply.resume_token().empty()) << "the link keeps the token to itself";
  // A copy, because Close below makes the link forget its token, while the second server is still
  // to be offered it.
  const std::string token = link.resume_token();
  ASSERT_FALSE(token.empty());

  // Drop loses the connection but not the token, unlike Close. The next Exchange has to connect
  // again by itself, and the log later shows that it did so by resuming.
  link.Drop();
  qdb::wire::Envelope request, answer;
  request.mutable_server_info();
  ASSERT_EQ(qdb::remote::LinkError::kNone, link.Exchange(request, &answer));
  EXPECT_TRUE(answer.has_server_info_reply());
  // A login that ended (a logout, or a new address or user) forgets the
  // token: the next login must give the password again.
  link.Close();
  EXPECT_TRUE(link.resume_token().empty());
  // With the token gone a wrong password must fail. Had the link still offered the token, this
  // login would have been let in.
  ASSERT_EQ(qdb::remote::LinkError::kNone, link.Login("good", "not-the-pw", "", "t", &reply));
  EXPECT_EQ(qdb::wire::LoginReply::INVALID_USER, reply.outcome());
  // Stopped before its output is read, so that all its log lines are there.
  primary.Stop();
  const std::string primaryLog = dir_.Read("qdbd.out");
  // The newline in the pattern matters: "login good: ok" alone would also match the resumed login,
  // which goes on with " (resumed)".
  EXPECT_EQ(1u, Count(primaryLog, "login good: ok\n")) << primaryLog;
  EXPECT_EQ(1u, Count(primaryLog, "login good: ok (resumed)")) << primaryLog;
  EXPECT_EQ(1u, Count(primaryLog, "login good: invalid user or password")) << primaryLog;
  ASSERT_TRUE(second.Start(dir_.Path()));
  // The wrong password in the first row is deliberate: only the token can explain its success. In
  // the other rows the token offered belongs to another user and must make no difference.
  const struct {
    const char* label;
    const char* user;
    const char* password;
    qdb::wire::LoginReply::Outcome outcome;
  } kCases[] = {
      {"the token stands for the password", "good", "not-the-pw", qdb::wire::LoginReply::OK},
      {"another user's login checks its password", "other", "wrong",
       qdb::wire::LoginReply::INVALID_USER},
      {"and lets the right one in", "other", "other-pw", qdb::wire::LoginReply::OK},
  };
  for (const auto& c : kCases) {
    // A new link for each row, so that the offered token is the only thing it knows from earlier
    // logins.
    qdb::remote::ServerLink fresh(second.Address(), 10000);
    fresh.OfferResumeToken("good", token);
    ASSERT_EQ(qdb::remote::LinkError::kNone, fresh.Login(c.user, c.password, "", "t", &reply))
        << c.label;
    EXPECT_EQ(c.outcome, reply.outcome()) << c.label;
  }
  second.Stop();
  const std::string log = dir_.Read("qdbd.out");  // both servers' lines
  // One resumption on the primary and one on the second server make two, while the single plain
  // "ok" of this user is the very first login.
  EXPECT_EQ(2u, Count(log, "login good: ok (resumed)")) << log;
  EXPECT_EQ(1u, Count(log, "login good: ok\n")) << log;
  EXPECT_EQ(1u, Count(log, "login other: invalid user or password")) << log;
  EXPECT_EQ(1u, Count(log, "login other: ok\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("not-the-pw")) << log;
}

TEST_F(QdbdTest, ASilentServerCountsAsNotRespondingAfterTheTimeOut) {
  int listener = -1;
  std::string address;
  ASSERT_NO_FATAL_FAILURE(ListenOnLoopback(&listener, &address));
  // Stored before the client is made, to keep the wait short.
  config_.StoreItem("QDB.TIMEOUT", 1L);
  auto client = Client(address, "good", "right-pw");
  client->Refresh();  // the connection is accepted by the kernel, never answered
  // No server name is known yet, as no answer ever came, so the notification carries the address
  // alone.
  EXPECT_EQ("NotResponding " + address + "\n", client->Events());
  EXPECT_EQ(0u, client->GetLoginCount());
  ::close(listener);
}

TEST_F(QdbdTest, AnAnswerThatIsNotAMessageIsAProtocolError) {
  int listener = -1;
  std::string address;
  ASSERT_NO_FATAL_FAILURE(ListenOnLoopback(&listener, &address));
  // Plays a server for one connection: it waits for the request, answers with bytes that are no
  // message, and then reads again so as not to close before the client has. MSG_NOSIGNAL keeps a
  // client that is already gone from ending the test process with SIGPIPE.
  std::thread liar([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    char buf[256];
    (void)::recv(fd, buf, sizeof buf, 0);
    const char garbage[] = {0, 0, 0, 4, '\xff', '\xff', '\xff', '\xff'};
    (void)::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL);
    (void)::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
  });
  auto client = Client(address, "good", "right-pw");
  client->Refresh();
  EXPECT_EQ("ProtocolError " + address + "\n", client->Events());
  // Destroyed before the join, because the thread's last recv returns only when the client's end
  // is closed; the other way round the join could wait for ever.
  client.reset();
  liar.join();
  ::close(listener);
}

// Searches, record texts and index terms over the server, and after a
// crash and restart, are those of the same file read locally.
TEST_F(QdbdTest, TheServerAnswersAsTheLocalFileAlsoAfterACrash) {
  // With a single login allowed, the second login after the crash succeeds only if the killed
  // session is no longer counted.
  ASSERT_EQ(0, Admin({"user", "add", dir_.Path(), "single", "--max-logins", "1"}, "pw-1").status);
  // Reads the same directory as the server does, beside it, and supplies the reference for each
  // comparison.
  qdb::LocalBackend local({dir_.Path()});
  std::vector<qdb::DatabaseEntry> localEntries;
  ASSERT_TRUE(local.List(&localEntries).ok());
  ASSERT_EQ(1u, localEntries.size());
  std::shared_ptr<qdb::OpenDatabase> here;
  ASSERT_TRUE(local.Open(localEntries[0], &here).ok());

  // Compares a database opened over the server with the local one. It runs three times: before the
  // crash, on a new login after it, and on a database that was opened before it.
  auto check = [&](qdb::OpenDatabase& there) {
    // Covers a plain word, words in a field, a combination with a comparison, and a word meant to
    // find nothing.
    for (const char* query :
         {"opera", "verdi in AU", "masterpieces in TI", "opera AND PY > 1990", "zzznothing"}) {
      qdb::SearchOutcome a, b;
      ASSERT_TRUE(here->Search(query, &a).ok()) << query;
      ASSERT_TRUE(there.Search(query, &b).ok()) << query;
      EXPECT_EQ(a.records, b.records) << query;
      // The first three records of a result, or fewer, are enough to compare whole records, each
      // with the same options on both sides.
      for (std::size_t i = 0; i < a.records.size() && i < 3; ++i) {
        qdb::FetchOptions o;
        o.markup = 484;
        // The highlights of the local search go to both sides, so that a difference can only come
        // from fetching.
        o.highlights = a.highlights;
        qdb::RecordText ra, rb;
        ASSERT_TRUE(here->Fetch(a.records[i], o, &ra).ok());
        ASSERT_TRUE(there.Fetch(a.records[i], o, &rb).ok());
        EXPECT_EQ(ra.id, rb.id);
        EXPECT_EQ(ra.accession, rb.accession);
        EXPECT_EQ(ra.update_number, rb.update_number);
        EXPECT_EQ(ra.date_added, rb.date_added);
        ASSERT_EQ(ra.fields.size(), rb.fields.size());
        for (std::size_t k = 0; k < ra.fields.size(); ++k) {
          EXPECT_EQ(ra.fields[k].short_name, rb.fields[k].short_name);
          EXPECT_EQ(ra.fields[k].long_name, rb.fields[k].long_name);
          EXPECT_EQ(ra.fields[k].text, rb.fields[k].text);
        }
      }
      // Out of order and with other options (records read ahead must not
      // answer for them).
      for (std::size_t i = a.records.size(); i-- > 0 && a.records.size() - i <= 4;) {
        // The outer loop takes the last four records backwards: with ten records i is 9, 8, 7 and
        // 6. Each is fetched first with one field and then with an empty field list.
        for (const char* fields : {"TI", ""}) {
          qdb::FetchOptions o;
          o.field_list = fields;
          qdb::RecordText ra, rb;
          ASSERT_TRUE(here->Fetch(a.records[i], o, &ra).ok());
          ASSERT_TRUE(there.Fetch(a.records[i], o, &rb).ok());
          EXPECT_EQ(ra.id, rb.id);
          ASSERT_EQ(ra.fields.size(), rb.fields.size()) << query << " " << fields;
          for (std::size_t k = 0; k < ra.fields.size(); ++k)
            EXPECT_EQ(ra.fields[k].text, rb.fields[k].text);
        }
      }
    }
    // The server ranks a result as the local file does.
    for (const char* query : {"opera OR verdi", "opera AND PY > 1990"}) {
      // Only the local side searches; both sides then rank the same records for the same parsed
      // query.
      qdb::SearchOutcome found;
      ASSERT_TRUE(here->Search(query, &found).ok()) << query;
      std::vector<qdb::RankedRecord> ra, rb;
      qdb::ParsedQuery parsed = qdb::ParseQuery(query);
      ASSERT_TRUE(here->Rank(parsed, query, found.records, &ra).ok()) << query;
      ASSERT_TRUE(there.Rank(parsed, query, found.records, &rb).ok()) << query;
      ASSERT_EQ(ra.size(), rb.size()) << query;
      for (std::size_t k = 0; k < ra.size(); ++k) {
        EXPECT_EQ(ra[k].id, rb[k].id) << query;
        EXPECT_EQ(ra[k].scored, rb[k].scored) << query;
        EXPECT_DOUBLE_EQ(ra[k].score, rb[k].score) << query;
      }
      // If there is a result at all, its first record must have a score, so that two rankings
      // without any scores do not pass as equal.
      EXPECT_TRUE(ra.empty() || ra[0].scored) << query;
    }
    // An incomplete query must fail over the server too, and bring an error text with it.
    qdb::SearchOutcome bad;
    EXPECT_FALSE(there.Search("opera AND", &bad).ok());
    EXPECT_FALSE(bad.error.text.empty());
    std::vector<qdb::IndexTerm> ta, tb;
    bool ea = false, eb = false;
    // Starts at "m" in the index of one field and asks both sides for ten terms forward.
    ASSERT_TRUE(here->Browse({"TI"}, "m", qdb::BrowseDirection::kForward, 10, &ta, &ea).ok());
    ASSERT_TRUE(there.Browse({"TI"}, "m", qdb::BrowseDirection::kForward, 10, &tb, &eb).ok());
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t k = 0; k < ta.size(); ++k) EXPECT_EQ(ta[k].term, tb[k].term);
    EXPECT_EQ(here->fields().all().size(), there.fields().all().size());
  };

  // A failed ASSERT leaves only this lambda, so the callers check the pointer afterwards. The
  // backend and the link set are locals here; the opened database is used after they are gone and
  // has to hold what it needs.
  auto open = [&](Qdbd& server, const char* user, const char* password,
                  std::shared_ptr<qdb::OpenDatabase>* out) {
    auto links = std::make_shared<qdb::remote::LinkSet>();
    links->links.push_back(std::make_shared<qdb::remote::ServerLink>(server.Address(), 5000));
    qdb::wire::LoginReply reply;
    ASSERT_EQ(qdb::remote::LinkError::kNone,
              links->links[0]->Login(user, password, "", "test", &reply));
    ASSERT_EQ(qdb::wire::LoginReply::OK, reply.outcome()) << user;
    qdb::remote::RemoteBackend backend(links);
    std::vector<qdb::DatabaseEntry> entries;
    ASSERT_TRUE(backend.List(&entries).ok());
    ASSERT_EQ(1u, entries.size());
    ASSERT_TRUE(backend.Open(entries[0], out).ok());
  };

  // Declared outside the block because it must outlive the server that it was opened on.
  std::shared_ptr<qdb::OpenDatabase> kept;
  int port = 0;
  {
    Qdbd server;
    ASSERT_TRUE(server.Start(dir_.Path()));
    // Remembered for the restart: the kept database knows only the old address, so the new process
    // must listen on the same port.
    port = server.Port();
    std::shared_ptr<qdb::OpenDatabase> there;
    open(server, "single", "pw-1", &there);
    ASSERT_TRUE(there);
    check(*there);
    open(server, "good", "right-pw", &kept);
    ASSERT_TRUE(kept);
    // The sessions of both users are still open here, so the server gets no chance to record a
    // logout.
    server.Kill();
  }
  Qdbd restarted;
  ASSERT_TRUE(restarted.Start(dir_.Path(), {"--port", std::to_string(port)}));
  std::shared_ptr<qdb::OpenDatabase> there;
  open(restarted, "single", "pw-1", &there);  // the killed session's login is not counted any more
  ASSERT_TRUE(there);
  check(*there);
  // A database opened before the crash connects, logs in and opens again.
  check(*kept);
}

TEST_F(QdbdTest, ServerNamesMessagesAndServerLists) {
  TempDir otherDir;
  std::string out;
  ASSERT_TRUE(MakeOperaDatabase(otherDir.Path(), &out)) << out;
  ASSERT_EQ(0, Admin({"user", "add", otherDir.Path(), "good"}, "right-pw").status);
  ASSERT_EQ(0, Admin({"set", otherDir.Path(), "name", "Second"}).status);
  ASSERT_EQ(0, Admin({"set", dir_.Path(), "motd", "Closed on Sunday"}).status);
  ASSERT_EQ(0, Admin({"set", dir_.Path(), "message", "Maintenance at 6 & 7"}).status);
  Qdbd first, second;
  ASSERT_TRUE(first.Start(dir_.Path()));
  ASSERT_TRUE(second.Start(otherDir.Path()));

  // Not used as long as a client has a list of its own; it comes into play at the end, when the
  // list is emptied.
  config_.StoreItem("qdb.default.servers", second.Address().c_str());
  auto client = Client(first.Address(), "good", "right-pw");
  client->Refresh();
  // The message is notified at login, whereas the message of the day causes no event and is
  // fetched by server index.
  EXPECT_EQ("ShowMessage Test Server: Maintenance at 6 & 7\n", client->Events());
  unsigned long length = 0;
  EXPECT_STREQ("Closed on Sunday", client->GetMessageOfTheDay(0, &length));
  EXPECT_EQ(16u, length);
  client->DoneWithMessageOfTheDay();
  // Server 5 does not exist, and the length becomes 4294967295 to say so. The comma makes the call
  // run before length is read.
  EXPECT_EQ(4294967295ul, (client->GetMessageOfTheDay(5, &length), length));

  // A connection made by hand, apart from the client's own list; the test gives its handle back
  // with Disconnect.
  core_ServerHandle* h = client->Connect(second.Address().c_str());
  ASSERT_NE(nullptr, h);
  ServerInfo info;
  ASSERT_TRUE(client->GetServerInfo(h, &info));
  EXPECT_EQ("Second", info.name);
  client->Disconnect(h);
  // An address where no server is expected gives a null handle.
  EXPECT_EQ(nullptr, client->Connect("127.0.0.1:1"));

  // Two servers: two logins; the database both offer belongs to the first.
  std::string a = first.Address(), b = second.Address();
  // The order counts: the first server in the list is the one that a database offered by both
  // belongs to.
  const char* both[] = {a.c_str(), b.c_str()};
  client->PokeServerList(both, 2);
  client->Refresh();
  EXPECT_EQ(2u, client->GetServerCount());
  EXPECT_EQ(2u, client->GetLoginCount());
  EXPECT_EQ(1u, client->Count());
  EXPECT_STREQ(a.c_str(), client->GetDbInfo(0)->GetServerAddress());
  EXPECT_STREQ("Test Server", client->GetDbInfo(0)->GetServerInfo().name.c_str());

  // No servers: the default ones.
  client->PokeServerList(nullptr, 0);
  client->ForceRefresh();
  EXPECT_EQ(1u, client->GetServerCount());
  // The address stored under qdb.default.servers, which is the second server and not the one the
  // client began with.
  EXPECT_STREQ(b.c_str(), client->GetServerAddress(0));
  EXPECT_EQ(1u, client->GetLoginCount());
}

TEST_F(QdbdTest, NimbalDbSearchesOverTheServer) {
  Qdbd server;
  ASSERT_TRUE(server.Start(dir_.Path()));
  // The password files are kept apart from the directory that the server works on.
  TempDir secrets;
  secrets.Write("good", "right-pw\n", 0600);
  secrets.Write("bad", "wrong-pw\n", 0600);
  // Each row gives the exit status and a piece of the output. The incomplete query and the wrong
  // password both have to end with status 1 and a text that tells them apart.
  const struct {
    const char* passwordFile;
    const char* query;
    int status;
    const char* shown;
  } kCases[] = {
      {"good", "verdi in AU", 0, "Verdi arias"},
      {"good", "verdi in AU AND PY > 1990", 0, "1 records"},
      {"good", "opera AND", 1, "opera AND"},
      {"bad", "verdi in AU", 1, "invalid user or password"},
  };
  for (const auto& c : kCases) {
    // Fully qualified because inside a test body the plain name Run would find the member of
    // testing::Test first.
    RunResult r = nimbal::e2e::Run(
        {.argv = {BinDir() + "/nimbal-db", "search", "OPERA", c.query, "--server", server.Address(),
                  "--user", "good", "--password-file", secrets.File(c.passwordFile)}});
    EXPECT_EQ(c.status, r.status) << c.query << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.shown)) << c.query << "\n" << r.output;
    // Checked for each run, the failing ones included, since error messages could repeat the
    // arguments or the password.
    EXPECT_EQ(std::string::npos, r.output.find("right-pw")) << r.output;
  }
  // The server logs each login by name and outcome, never a password.
  std::string log = dir_.Read("qdbd.out");
  EXPECT_NE(std::string::npos, log.find("login good: ok")) << log;
  EXPECT_NE(std::string::npos, log.find("login good: invalid user or password")) << log;
  EXPECT_EQ(std::string::npos, log.find("right-pw")) << log;
  EXPECT_EQ(std::string::npos, log.find("wrong-pw")) << log;
}

}  // namespace
}  // namespace nimbal::e2e
