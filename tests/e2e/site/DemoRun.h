// DemoRun.h: the demo site set up by scripts/demo.sh in a private run
// directory and served by the real nimbald on a port the kernel chooses,
// with the requests a browser makes: pages of a session, form posts and
// the demo user's login.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/E2e.h"

namespace demo_run {

namespace e2e = nimbal::e2e;

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = dir_.File("run");
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(NIMBAL_SOURCE_DIR) + "/scripts/demo.sh",
                           NIMBAL_BINARY_DIR, "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    const std::string lead = "log in as \"demo\" with the password ";
    std::size_t at = setup.output.find(lead);
    ASSERT_NE(at, std::string::npos) << setup.output;
    at += lead.size();
    password_ = setup.output.substr(at, setup.output.find('\n', at) - at);
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
  }

  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  static std::string UserNumber(const std::string& page) {
    const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    std::size_t at = page.find(field);
    if (at == std::string::npos) return "";
    at += field.size();
    return page.substr(at, page.find('"', at) - at);
  }
  // A page of `user`'s session, asked for by a link.
  std::string Page(const std::string& user, const std::string& formAndArguments) {
    return Get("/?qx.usernumber.p=" + user + "&url=yes&qx.nextform=" + formAndArguments).body;
  }
  // A form post of `user`'s session (fields already URL-encoded).
  std::string Form(const std::string& user, const std::string& fields) {
    return Post("qx.usernumber.p=" + user + "&" + fields).body;
  }
  // A new session logged in as the demo user, with `databases` chosen.
  std::string LoggedIn(const std::string& databases) {
    std::string user = UserNumber(Get("/").body);
    EXPECT_FALSE(user.empty());
    Form(user,
         "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm&QX.USERNAME=demo"
         "&QX.PASSWORD=" +
             password_);
    Form(user, "QX.DBID.P=" + databases + "&qx.dbindex.p=&qx.nextform=fields.htm");
    return user;
  }

  e2e::TempDir dir_;
  std::string run_;
  std::string password_;
  e2e::Process daemon_;
  int port_ = 0;
};

// The text between the first `from` and the next `to` after it.
inline std::string Between(const std::string& text, const std::string& from,
                           const std::string& to) {
  std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  a += from.size();
  std::size_t b = text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

}  // namespace demo_run
