// Mail: the checks on header values, the mail program's call, and the
// message nimbal-mail builds (the address rule is tested in tests/platform/).
#include <gtest/gtest.h>

#include <string>

#include "tests/user/session/SessionTestSupport.h"
#include "tools/MailMessage.h"
#include "tools/MailSettings.h"
#include "user/session/www_MailCommand.h"
#include "user/session/www_Session.h"

using session_test::Exists;
using session_test::ReadFile;
using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// Checks both ends of mail: the session, which cleans values, splits receivers and starts a mail
// program, and nimbal-mail, which turns fields into an encoded message. For the first, MailTest
// installs a shell script as the mail program; it appends its arguments and the mail text to
// calls.txt, and the tests read that file to learn what was sent. The message and settings tests
// call their functions directly and compare the results, so no mail leaves the machine.
TEST(MailChecks, HeaderValuesLoseLineBreaksAndBackquotes) {
  EXPECT_EQ("Results Bcc: x@y", www_mail::CleanHeaderValue("Results\r\n Bcc: x@y"));
  EXPECT_EQ("new records", www_mail::CleanHeaderValue("new `records`"));
  EXPECT_EQ("./nimbal-mail", www_mail::ProgramPath("nimbal-mail"));
  for (const char* bad : {"", "../bin/sh", "/bin/sh", "a/b", ".."}) {
    EXPECT_EQ("", www_mail::ProgramPath(bad)) << bad;
  }
  const std::vector<std::string> expected{"a@x.org", "b@y.org"};
  EXPECT_EQ(expected, www_mail::SplitReceivers(" a@x.org,, b@y.org ,"));
}

// A mail program that records each call: one line of arguments, and the
// file's text, appended to calls.txt.
const char kRecorder[] =
    "#!/bin/sh\n"
    "printf 'ARGS' >> calls.txt\n"
    "for a in \"$@\"; do printf ' [%s]' \"$a\" >> calls.txt; done\n"
    "printf '\\nBODY ' >> calls.txt\n"
    "cat \"$1\" >> calls.txt\n"
    "printf '\\n' >> calls.txt\n"
    "case \"$2\" in fail*) exit 1;; esac\n";

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is started as "./" plus its name, so it is found only because ScratchDir made
    // this the current directory; the script's own calls.txt lands here for the same reason. It
    // exits with 1 for a receiver starting with "fail", but only after recording the call.
    WriteFile(dir_ / "recorder", kRecorder, true);
    session_.StoreItem("qx.mailcmd", "1");
    session_.StoreItem("qx.mailcmdname", "recorder");
  }
  ScratchDir dir_;
  www_Session session_;
};

TEST_F(MailTest, SendMailRunsTheProgramWithoutAShell) {
  EXPECT_TRUE(
      session_.SendMail(prString("a@x.org"), prString("Sub`ject\nX: y"), prString("te`xt")));
  std::string calls = ReadFile(dir_ / "calls.txt");
  // The line break and the backquotes are gone from the subject, and the backquote from the text
  // too. The subject is the last argument when no reply address is given.
  EXPECT_NE(std::string::npos, calls.find("] [a@x.org] [SubjectX: y]\nBODY text\n")) << calls;
  EXPECT_EQ(0u, calls.find("ARGS [./qxm")) << calls;
  // The temporary file is gone afterwards.
  std::string file = calls.substr(6, calls.find(']') - 6);
  // The name was cut out of the record: "ARGS [" is six characters long, and substr(2) drops the
  // leading "./" before the directory is put in front.
  EXPECT_FALSE(Exists(dir_ / file.substr(2))) << file;
}

TEST_F(MailTest, SendMailRefusals) {
  const struct {
    const char* label;
    const char* mailcmd;
    const char* to;
  } kCases[] = {
      {"mail off", "0", "a@x.org"},
      {"two receivers", "1", "a@x.org,b@y.org"},
      {"option-like receiver", "1", "-t@x.org"},
      {"program fails", "1", "fail@x.org"},
  };
  for (const auto& c : kCases) {
    session_.StoreItem("qx.mailcmd", c.mailcmd);
    EXPECT_FALSE(session_.SendMail(prString(c.to), prString("s"), prString("t"))) << c.label;
  }
  // The last row differs from the others: its program did run, and the exit status 1 became the
  // false result, so its call is on record. With mail switched off no call may appear.
  std::string calls = ReadFile(dir_ / "calls.txt");
  EXPECT_EQ(std::string::npos, calls.find("[a@x.org]")) << calls;
  EXPECT_NE(std::string::npos, calls.find("[fail@x.org]")) << calls;
}

TEST_F(MailTest, PageGoesToEachReceiverWithoutTheResponseLine) {
  session_.StoreItem("qx.export.mailto.p", "a@x.org, fail@y.org ,b@z.org,bad receiver");
  session_.StoreItem("qx.export.subject.p", "New\r\nrecords");
  session_.StoreItem("qx.export.replyto.p", "lib@x.org");
  // One failing receiver makes the whole result false but does not stop the others: the receiver
  // after it still gets the page. The response line and the blank line after it are cut, so the
  // body starts at "Record 1".
  EXPECT_FALSE(session_.SendPageAsMail(prString("RESPONSE 42\n \r\nRecord 1\n")));
  std::string calls = ReadFile(dir_ / "calls.txt");
  for (const char* to : {"a@x.org", "fail@y.org", "b@z.org"}) {
    EXPECT_NE(std::string::npos,
              calls.find(std::string("[") + to + "] [Newrecords] [lib@x.org]\nBODY Record 1\n"))
        << to << "\n"
        << calls;
  }
  EXPECT_EQ(std::string::npos, calls.find("bad receiver"));
  // The reply address is emptied by the sending, so it has to be stored again for another page.
  EXPECT_STREQ("", session_.GetItem("qx.export.replyto.p"));
}

TEST_F(MailTest, AlertPagesKeepTheirFirstLine) {
  session_.StoreItem("qx.export.mailto.p", "a@x.org");
  // This text does not begin with a response line, so cutting the first line regardless would lose
  // part of the message.
  EXPECT_TRUE(session_.SendPageAsMail(prString("New records for you\nRecord 1\n")));
  EXPECT_NE(std::string::npos, ReadFile(dir_ / "calls.txt").find("BODY New records for you\n"));
}

TEST_F(MailTest, AdministratorNoticeOnlyWhenSwitchedOn) {
  session_.StoreItem("qx.administrator.email.p", "admin@x.org");
  // The address is already set here; without the switch it is not enough to send a notice.
  session_.SetError(prString("first"), true);
  EXPECT_FALSE(Exists(dir_ / "calls.txt"));
  session_.StoreItem("qx.errors.sent.to.administrator.p", "1");
  session_.SetError(prString("second"), true);
  session_.SetError(prString(), true);  // clearing sends nothing
  std::string calls = ReadFile(dir_ / "calls.txt");
  EXPECT_NE(std::string::npos, calls.find("[admin@x.org] [Nimbal Error]\nBODY second\n")) << calls;
  // Equal first and last positions mean a single call. They would also be equal with no call at
  // all, which the check before this one rules out.
  EXPECT_EQ(calls.find("ARGS"), calls.rfind("ARGS"));
}

TEST(MailMessage, HeaderCannotBeExtendedThroughValues) {
  nimbal_mail::MailFields f;
  f.from = "nimbal@lib.org";
  f.to = "a@x.org";
  f.subject = "Hits\r\nBcc: evil@x.org";
  f.replyTo = "r@x.org";
  f.body = "line one\n.\nline three  \n";
  // One year of 365 days in seconds, which counted from the start of 1970 gives 1 January 1971.
  f.date = 86400 * 365;
  std::string m = nimbal_mail::BuildMessage(f);
  size_t end = m.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, end);
  // The extra 2 keeps the line break of the last header line, so the searches below that end in
  // "\r\n" can match that line too. The body starts at end + 4.
  std::string header = m.substr(0, end + 2);
  EXPECT_EQ(std::string::npos, header.find("\r\nBcc:")) << header;
  EXPECT_NE(std::string::npos, header.find("Subject: HitsBcc: evil@x.org\r\n")) << header;
  EXPECT_NE(std::string::npos, header.find("Date: Fri, 01 Jan 1971 00:00:00 +0000\r\n"));
  EXPECT_NE(std::string::npos, header.find("Reply-To: r@x.org\r\n"));
  EXPECT_NE(std::string::npos, header.find("Content-Type: text/plain; charset=UTF-8\r\n"));
  // A line holding only "." would end the message in SMTP, so the dot is written as "=2E". Of the
  // two blanks at the end of the third line only the last is coded, as "=20", which is enough to
  // keep both from being stripped on the way.
  EXPECT_EQ("line one\r\n=2E\r\nline three =20\r\n", m.substr(end + 4));
}

TEST(MailMessage, QuotedPrintableAndEncodedWords) {
  // Quoted-printable allows 76 characters in a line, so 80 letters split into 75 plus the soft
  // break "=", then the remaining 5. A missing final line break is added, and an existing "\r\n"
  // is not doubled.
  const struct {
    std::string in, out;
  } kCases[] = {
      {"a=b", "a=3Db\r\n"},
      {"caf\xc3\xa9", "caf=C3=A9\r\n"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
      {"crlf\r\nkept", "crlf\r\nkept\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, nimbal_mail::QuotedPrintable(c.in)) << c.in;
  EXPECT_EQ("=?UTF-8?B?Y2Fmw6k=?=", nimbal_mail::EncodeHeaderText("caf\xc3\xa9"));
  // A lone \xe9 is not valid UTF-8, so the word is labelled ISO-8859-1 and its byte is kept; the
  // two-byte form above is valid and labelled UTF-8.
  EXPECT_EQ("=?ISO-8859-1?B?Y2Fm6Q==?=", nimbal_mail::EncodeHeaderText("caf\xe9"));
  EXPECT_EQ("plain", nimbal_mail::EncodeHeaderText("plain"));
}

TEST(MailSettings, FileTextAndDefaults) {
  nimbal_mail::MailSettings s;
  // Lines may end in "\r\n" or "\n", and blanks around "=" do not count. The line without "=" is
  // passed over, and since no line sets the sender, from keeps its default.
  nimbal_mail::ApplySettingsText(
      "# comment\r\nsmtp.url = smtp://127.0.0.1:2525\r\nsmtp.timeout=5\nbad line\n", s);
  EXPECT_EQ("smtp://127.0.0.1:2525", s.url);
  EXPECT_EQ(5, s.timeoutSeconds);
  EXPECT_EQ("nimbal@localhost", s.from);
}

}  // namespace
