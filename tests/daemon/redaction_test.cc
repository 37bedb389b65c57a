// Passwords never reach the request and form logs, however the browser
// spells the variable's name.
#include <gtest/gtest.h>

#include "daemon/DaemonLog.h"
#include "daemon/PasswordMask.h"

namespace nimbald {
namespace {

TEST(RedactPasswords, HidesEveryPasswordValue) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"QX.USERNAME=a&QX.PASSWORD=secret&x=1", "QX.USERNAME=a&QX.PASSWORD=***&x=1"},
      {"GET /?qx.password.new=n1&qx.password.confirm=n1 HTTP/1.0",
       "GET /?qx.password.new=***&qx.password.confirm=*** HTTP/1.0"},
      {"password = opensesame\nuser = me\n", "password = ***\nuser = me\n"},
      {"<INPUT TYPE=hidden NAME=\"QX.PASSWORD\" VALUE=\"s3cret\">",
       "<INPUT TYPE=hidden NAME=\"QX.PASSWORD\" VALUE=\"***\">"},
      {"<input value='s3cret' name=QX.PASSWORD.P>", "<input value='***' name=QX.PASSWORD.P>"},
      {"<a href=\"/?QX.PASSWORD=s3cret&y=2\">", "<a href=\"/?QX.PASSWORD=***&y=2\">"},
      {"QX.PASSWORD=&x=1", "QX.PASSWORD=&x=1"},
      {"nothing=here&passwd=kept", "nothing=here&passwd=kept"},
      {"<input name=user value=\"me\">", "<input name=user value=\"me\">"},
      // Names as the session decodes them.
      {"<a href=\"/?QX.PASS%57ORD=s3cret&y=2\">", "<a href=\"/?QX.PASS%57ORD=***&y=2\">"},
      {"Referer: http://h/?QUERY_STRING=QX.PASSWORD%3Ds3cret&y=2\n",
       "Referer: http://h/?QUERY_STRING=***&y=2\n"},
      {"<input name=\"QX.PASSW&#79;RD\" value=\"s3cret\">",
       "<input name=\"QX.PASSW&#79;RD\" value=\"***\">"},
      {"<input name=\"QX.PASSW&#x4f;RD\" value=s3cret>",
       "<input name=\"QX.PASSW&#x4f;RD\" value=***>"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, RedactPasswords(c.text)) << c.text;
}

// A page that asks not to be stored (the database link file, which holds a
// password) is not written to the form log at all.
TEST(PageMayBeLogged, NotAPageThatAsksNotToBeStored) {
  const struct {
    const char* page;
    bool logged;
  } kCases[] = {
      {"Content-type: text/html\n\n<html>", true},
      {"Content-type: application/x-qdb\nCache-control: no-store\nExpires: x\n\npassword = pw\n",
       false},
      {"CACHE-CONTROL: private, No-Store\r\n\r\nbody", false},
      {"Content-type: text/html\n\nCache-control: no-store", true},
      {"Cache-control: max-stale\n\n", true},
      {"", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.logged, PageMayBeLogged(c.page)) << c.page;
}

TEST(RedactQuery, MasksWhatTheSessionWouldStoreAsAPassword) {
  const struct {
    const char* query;
    const char* expected;
  } kCases[] = {
      {"QX.PASSWORD=hunter2&x=1", "QX.PASSWORD=***&x=1"},
      {"qx.password=hunter2", "qx.password=***"},
      {"QX.PASS%57ORD=hunter2&x=1", "QX.PASS%57ORD=***&x=1"},
      {"%51X.PASSWORD=hunter2", "%51X.PASSWORD=***"},
      {"QX%2EPASSWORD=hunter2", "QX%2EPASSWORD=***"},
      {"QX.PASSWORD.=a&QX.PASSWORD|=b", "QX.PASSWORD.=***&QX.PASSWORD|=***"},
      // A password inside the query text of QUERY_STRING, at any depth.
      {"QUERY_STRING=QX.PASSWORD%3Dhunter2%26y%3D1&z=2", "QUERY_STRING=***&z=2"},
      {"QUERY_STRING=a%3D1%26QUERY_STRING%3DQX.PASS%252557ORD%253Dx", "QUERY_STRING=***"},
      {"QUERY_STRING=a%3D1%26QUERY_STRING%3DQX.PASS%252557ORD%25253Dx",
       "QUERY_STRING=a%3D1%26QUERY_STRING%3DQX.PASS%252557ORD%25253Dx"},  // no pair at the end
      // "&%" does not end a pair: the value runs on into what looks like a
      // pair, and a value that holds one is masked whole.
      {"x=1&%51X.PASSWORD=hunter2", "x=***"},
      {"x=1&%2551X.PASSWORD%3Dhunter2", "x=***"},
      // An escaped "=" is data: the name is the whole decoded text before a raw "=".
      {"QX.PASSWORD%3Dhunter2", "QX.PASSWORD%3Dhunter2"},
      {"note=QX.PASSWORD+is+not+a+pair&x=1", "note=QX.PASSWORD+is+not+a+pair&x=1"},
      {"a=b=c&passwd=kept&QX.PASSWORD=", "a=b=c&passwd=kept&QX.PASSWORD="},
      {"QX.PASSWORD", "QX.PASSWORD"},
      {"", ""},
      {"%", "%"},
      {"&&=&QX.PASSWORD=%&", "&&=&QX.PASSWORD=***&"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, RedactQuery(c.query)) << c.query;
}

TEST(RedactRequest, ReadsTheQueryAndThePostBodyAsTheSessionDoes) {
  const struct {
    const char* request;
    const char* expected;
  } kCases[] = {
      {"GET /?QX.PASS%57ORD=hunter2&x=1 HTTP/1.0\r\n\r\n",
       "GET /?QX.PASS%57ORD=***&x=1 HTTP/1.0\r\n\r\n"},
      {"GET /site1?x=1&%51X.PASSWORD=hunter2\r\n\r\n", "GET /site1?x=***\r\n\r\n"},
      {"POST / HTTP/1.0\r\nContent-Length: 27\r\n\r\n%51X.PASSWORD=hunter2&y=1&",
       "POST / HTTP/1.0\r\nContent-Length: 27\r\n\r\n%51X.PASSWORD=***&y=1&"},
      {"POST /?QX.PASSWORD=inurl HTTP/1.0\r\nReferer: /?QX.PASS%57ORD=ref\r\n\r\nq=1",
       "POST /?QX.PASSWORD=*** HTTP/1.0\r\nReferer: /?QX.PASS%57ORD=***\r\n\r\nq=1"},
      {"POST / HTTP/1.0\n\nQUERY_STRING=QX.PASSWORD%3Dhunter2",
       "POST / HTTP/1.0\n\nQUERY_STRING=***"},
      {"GET /index.htm HTTP/1.0\r\n\r\n", "GET /index.htm HTTP/1.0\r\n\r\n"},
      {"GET /?QX.PASSWORD=x", "GET /?QX.PASSWORD=***"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, RedactRequest(c.request)) << c.request;
}

}  // namespace
}  // namespace nimbald
