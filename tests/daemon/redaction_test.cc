// Passwords never reach the request and form logs.
#include <gtest/gtest.h>

#include "daemon/DaemonLog.h"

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

}  // namespace
}  // namespace nimbald
