// bench_index_browse: the index page of the default site (browse.htm: a
// window of 20 author headings with their counts, paged from a typed term)
// through the whole chain: HTTP to nimbald, the session process, the login
// gate of an open site, the index read forward and backward, the page's
// templates, and the answer back.
//
// Makes a database of generated records (1,000,000 by default) in a private
// directory, serves the site's own templates over it with nimbald on
// loopback, places one user's window on a term, then asks for the page back
// to back in five rounds, a new term each time. Prints the median (the
// median of the rounds' medians) against the goal: at most 5 ms.
// Usage: bench_index_browse [RECORDS [REQUESTS]]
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

std::string Post(int port, const std::string& body) {
  return e2e::HttpExchange(
      port,
      "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::size_t Terms(const std::string& page) {
  std::size_t n = 0;
  for (std::size_t at = page.find("<label for=\"fsiterm"); at != std::string::npos;
       at = page.find("<label for=\"fsiterm", at + 1))
    ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (records <= 0) records = 1000000;
  int requests = argc > 2 ? std::atoi(argv[2]) : 500;
  if (requests < kRounds) requests = 500;
  e2e::TempDir dir;
  const std::string bin = e2e::BinDir();
  dir.MakeDirectory("databases");
  {
    qdb::Definition def;
    qdb::Status s = qdb::ParseDefinition(qdb::bench::SyntheticDefinition(), &def);
    std::unique_ptr<qdb::Database> db;
    if (s.ok()) s = qdb::Database::Create(dir.File("databases/synth.qdb"), def, &db);
    qdb::bench::SyntheticSource source(static_cast<std::uint64_t>(records));
    qdb::LoadOptions options;
    qdb::LoadResult result;
    auto t0 = std::chrono::steady_clock::now();
    if (s.ok()) s = qdb::LoadRecords(*db, source, options, &result);
    if (!s.ok()) {
      std::fprintf(stderr, "cannot make the database: %s\n", s.message().c_str());
      return 1;
    }
    std::fprintf(stderr, "loaded %ld records in %.1f s\n", records,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  dir.Link("nimbal_user", bin + "/nimbal_user");
  dir.Link("templates", std::string(NIMBAL_SOURCE_DIR) + "/site/templates");
  dir.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
  dir.Write("nimbal_user.cfg",
            e2e::ReadFile(std::string(NIMBAL_SOURCE_DIR) + "/site/nimbal_user.cfg") +
                "\nwww.connection.accounts_file=\nwww.connection.userdirectory=users\n");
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
      UserNumber(e2e::HttpExchange(port, "GET /?qx.nextform=welcome.htm HTTP/1.0\r\n\r\n"));
  if (user.empty()) {
    std::fprintf(stderr, "no user number\n");
    return 1;
  }
  auto page = [&](const std::string& term) {
    return Post(port, "qx.usernumber.p=" + user +
                          "&QX.DBID.P=SYNTH&QX.FSI.FIELDS.P=AU&QX.FSI.TERM.P=" + term +
                          "&qx.nextform=browse.htm+action%3D%27fsi.go%27");
  };
  std::string first = page("m");
  if (first.find("HTTP/1.0 200") != 0 || Terms(first) != 20) {
    std::fprintf(stderr, "the index page shows %zu terms, not 20:\n%s\n", Terms(first),
                 first.c_str());
    return 1;
  }
  static const char* const kTerms[] = {"a",  "ba", "ce", "do", "fi", "ga", "ho", "ki",
                                       "lu", "ma", "no", "pe", "ri", "sa", "to", "vu"};
  for (int i = 0; i < 30; ++i) page(kTerms[i % 16]);

  std::vector<double> roundMedians;
  int errors = 0;
  std::size_t bytes = first.size();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> times;
    for (int i = 0; i < requests / kRounds; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      std::string answer = page(kTerms[i % 16]);
      auto t1 = std::chrono::steady_clock::now();
      if (answer.find("HTTP/1.0 200") != 0 || Terms(answer) == 0) ++errors;
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    roundMedians.push_back(times[times.size() / 2]);
  }
  std::sort(roundMedians.begin(), roundMedians.end());
  double median = roundMedians[roundMedians.size() / 2];
  std::printf(
      "index page (20 author headings with counts) over %ld records through nimbald, %d "
      "requests in %d rounds, %zu bytes a page\n",
      records, requests / kRounds * kRounds, kRounds, bytes);
  std::printf("  median latency   %.3f ms   (goal: at most 5 ms)   %s   ratio %.2f\n", median,
              median <= 5.0 ? "met" : "MISSED", median / 5.0);
  if (errors) std::printf("  %d answers were not the index page\n", errors);
  return errors ? 1 : 0;
}
