// bench_record_pages: the records page of the default site (results.htm)
// through the whole chain: HTTP to nimbald, the session process, the
// search over a synthetic database, the first page of 20 records with
// their highlights through the site's templates, and the answer back.
//
// Makes the database with the engine in a private directory (100,000
// records unless told; the goal is stated for 1,000,000), serves the site's
// own templates over it (an open site: no accounts file) with nimbald on
// loopback, warms one user's session up, then asks for the page back to
// back in five rounds. Prints the median of the rounds' medians against the
// goal: at most 20 ms.
// With --server the database is served by qdbd (a login first), and the
// goal is at most 25 ms.
// Usage: bench_record_pages [--server] [RECORDS [REQUESTS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/SyntheticRecords.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "tests/e2e/server/ServerFixture.h"
#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

constexpr int kRounds = 5;

std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  return page.substr(at, page.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  bool server = argc > 1 && std::string(argv[1]) == "--server";
  if (server) {
    --argc;
    ++argv;
  }
  long records = argc > 1 ? std::atol(argv[1]) : 100000;
  if (records <= 0) records = 100000;
  int requests = argc > 2 ? std::atoi(argv[2]) : 200;
  if (requests < kRounds) requests = 200;
  const double goal = server ? 25.0 : 20.0;
  e2e::TempDir dir;
  e2e::TempDir served;
  const std::string bin = e2e::BinDir();
  dir.MakeDirectory("databases");
  const std::string databaseFile =
      server ? served.File("synth.qdb") : dir.File("databases/synth.qdb");
  {
    qdb::Definition def;
    qdb::Status s = qdb::ParseDefinition(qdb::bench::SyntheticDefinition(), &def);
    std::unique_ptr<qdb::Database> db;
    if (s.ok()) s = qdb::Database::Create(databaseFile, def, &db);
    qdb::bench::SyntheticSource source(static_cast<std::uint64_t>(records));
    qdb::LoadOptions options;
    qdb::LoadResult result;
    if (s.ok()) s = qdb::LoadRecords(*db, source, options, &result);
    if (!s.ok()) {
      std::fprintf(stderr, "cannot make the database: %s\n", s.message().c_str());
      return 1;
    }
  }
  e2e::Qdbd qdbd;
  std::string settings =
      "\nwww.connection.accounts_file=\nwww.connection.userdirectory=users\n"
      "WWW.CONNECTION.VOLUMEPATH=databases\n";
  if (server) {
    e2e::RunResult added = e2e::Admin({"user", "add", served.Path(), "bench"}, "bench-pw");
    if (added.status != 0 || !qdbd.Start(served.Path())) {
      std::fprintf(stderr, "cannot serve the database:\n%s\n", added.output.c_str());
      return 1;
    }
    settings =
        "\nwww.connection.userdirectory=users\nQDB.QDBCLIENT=1\nQDB.QDBONLY=1\n"
        "qx.qdb.serveraddress=" +
        qdbd.Address() + "\n";
  }
  dir.Link("nimbal_user", bin + "/nimbal_user");
  dir.Link("templates", std::string(NIMBAL_SOURCE_DIR) + "/site/templates");
  dir.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
  dir.Write("nimbal_user.cfg",
            e2e::ReadFile(std::string(NIMBAL_SOURCE_DIR) + "/site/nimbal_user.cfg") + settings);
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
  std::string user =
      UserNumber(e2e::HttpExchange(port, "GET /?qx.nextform=dblist.htm HTTP/1.0\r\n\r\n"));
  if (user.empty()) {
    std::fprintf(stderr, "no user number in the first page\n");
    return 1;
  }
  if (server) {
    std::string body = "qx.usernumber.p=" + user +
                       "&qx.login.form.used.p=1&qx.nextform=dblist.htm&QX.USERNAME=bench"
                       "&QX.PASSWORD=bench-pw";
    e2e::HttpExchange(port, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
  }
  const std::string word = qdb::bench::SyntheticSource::Word(3);
  const std::string request = "GET /?qx.usernumber.p=" + user +
                              "&url=yes&qx.nextform=results.htm&QX.DBID.P=SYNTH"
                              "&QX.RECORD.HOWMANY.P=20&qx.search.value.p=" +
                              word + "%20in%20TI HTTP/1.0\r\n\r\n";
  std::string page = e2e::HttpExchange(port, request);
  std::size_t shown = 0;
  for (std::size_t at = page.find("<li class=\"record\""); at != std::string::npos;
       at = page.find("<li class=\"record\"", at + 1))
    ++shown;
  if (shown != 20 || page.find("<b>") == std::string::npos) {
    std::fprintf(stderr, "the page shows %zu records:\n%s\n", shown, page.c_str());
    return 1;
  }
  for (int i = 0; i < 20; ++i) e2e::HttpExchange(port, request);

  std::vector<double> roundMedians;
  int errors = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> times;
    for (int i = 0; i < requests / kRounds; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      std::string answer = e2e::HttpExchange(port, request);
      auto t1 = std::chrono::steady_clock::now();
      if (answer.find("HTTP/1.0 200") != 0 ||
          answer.find("Records 1 to 20 of") == std::string::npos)
        ++errors;
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    roundMedians.push_back(times[times.size() / 2]);
  }
  std::sort(roundMedians.begin(), roundMedians.end());
  double median = roundMedians[roundMedians.size() / 2];
  std::printf(
      "search and the first page of 20 highlighted records through nimbald, %ld %s "
      "records, %zu bytes a page\n",
      records, server ? "qdbd" : "local", page.size());
  std::printf(
      "  median latency   %.3f ms   (goal: at most %.0f ms at 1000000 records)   ratio %.2f\n",
      median, goal, median / goal);
  std::printf("  errors           %d        (goal: 0)\n", errors);
  daemon.Stop();
  return errors == 0 ? 0 : 1;
}
