// bench_login: a login over qdbd, and the pages after it, through the whole
// chain: HTTP to nimbald, a session process, the connection to qdbd.
//
// Serves the site's own templates over one qdbd (the demo's opera database
// and one account), then for each of several new sessions times the login
// (the form's answer: the database page, after the password check on the
// server) and then the database page again, which must reuse the login.
// Prints the medians and the logins the server counted against the goals:
// a login costs about one password check (a memory-hard hash, about 0.1 s
// by design), a page after it at most 5 ms and no login of its own.
// Usage: bench_login [SESSIONS [PAGES_PER_SESSION]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/server/ServerFixture.h"
#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  return page.substr(at, page.find('"', at) - at);
}

double Milliseconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  e2e::TempDir server;
  std::string output;
  if (!e2e::MakeOperaDatabase(server.Path(), &output)) {
    std::fprintf(stderr, "cannot make the database:\n%s\n", output.c_str());
    return 1;
  }
  e2e::RunResult added = e2e::Admin({"user", "add", server.Path(), "bench"}, "bench-pw");
  if (added.status != 0) {
    std::fprintf(stderr, "cannot add the account:\n%s\n", added.output.c_str());
    return 1;
  }
  e2e::Qdbd qdbd;
  if (!qdbd.Start(server.Path())) {
    std::fprintf(stderr, "cannot start qdbd\n");
    return 1;
  }
  e2e::TempDir dir;
  const std::string bin = e2e::BinDir();
  dir.Link("nimbal_user", bin + "/nimbal_user");
  dir.Link("templates", std::string(NIMBAL_SOURCE_DIR) + "/site/templates");
  dir.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
  dir.Write("nimbal_user.cfg",
            e2e::ReadFile(std::string(NIMBAL_SOURCE_DIR) + "/site/nimbal_user.cfg") +
                "\nwww.connection.userdirectory=users\nQDB.QDBCLIENT=1\nQDB.QDBONLY=1\n"
                "qx.qdb.serveraddress=" +
                qdbd.Address() + "\n");
  e2e::Process daemon;
  if (!daemon.Start({.argv = {bin + "/nimbald", "-console"},
                     .env = {"NIMBAL_HOME=" + dir.Path()},
                     .cwd = dir.Path(),
                     .output = dir.File("nimbald.out")})) {
    std::fprintf(stderr, "cannot start nimbald\n");
    return 1;
  }
  std::string portText = dir.WaitForText("nimbald.port", 20000);
  if (portText.empty()) {
    std::fprintf(stderr, "nimbald did not start\n");
    return 1;
  }
  const int port = std::stoi(portText);

  std::vector<double> logins, after;
  int errors = 0;
  for (int s = 0; s < sessions; ++s) {
    std::string user =
        UserNumber(e2e::HttpExchange(port, "GET /?qx.nextform=login.htm HTTP/1.0\r\n\r\n"));
    if (user.empty()) {
      ++errors;
      continue;
    }
    std::string body = "qx.usernumber.p=" + user +
                       "&qx.login.form.used.p=1&qx.nextform=dblist.htm&QX.USERNAME=bench"
                       "&QX.PASSWORD=bench-pw";
    auto t0 = std::chrono::steady_clock::now();
    std::string answer = e2e::HttpExchange(
        port,
        "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    logins.push_back(Milliseconds(t0));
    if (answer.find("value=\"OPERA\"") == std::string::npos) ++errors;
    const std::string again =
        "GET /?qx.usernumber.p=" + user + "&url=yes&qx.nextform=dblist.htm HTTP/1.0\r\n\r\n";
    for (int p = 0; p < pages; ++p) {
      auto t1 = std::chrono::steady_clock::now();
      std::string page = e2e::HttpExchange(port, again);
      after.push_back(Milliseconds(t1));
      if (page.find("value=\"OPERA\"") == std::string::npos) ++errors;
    }
  }
  daemon.Stop();
  std::size_t counted = Count(e2e::ReadFile(server.File("qdbd.out")), "login bench: ok");
  double login = Median(logins), page = Median(after);
  std::printf("login over qdbd through nimbald, %d sessions, %d pages after each login\n", sessions,
              pages);
  std::printf(
      "  login (form to database page)  median %.1f ms   (goal: about one password "
      "check, 100 ms by design)\n",
      login);
  std::printf(
      "  page after the login           median %.3f ms   (goal: at most 5 ms)   %s   "
      "ratio %.2f\n",
      page, page <= 5.0 ? "met" : "MISSED", page / 5.0);
  std::printf("  logins the server counted      %zu of %d sessions   (goal: one a session)   %s\n",
              counted, sessions, counted == static_cast<std::size_t>(sessions) ? "met" : "MISSED");
  std::printf("  errors                         %d   (goal: 0)   %s\n", errors,
              errors == 0 ? "met" : "MISSED");
  return page <= 5.0 && errors == 0 && counted == static_cast<std::size_t>(sessions) ? 0 : 1;
}
