// bench_database_list: the database page of the default site (the tree of
// dblist.htm) over 200 local databases, through the whole chain: HTTP to
// nimbald, the session process, the login gate, the list read again, the
// tree drawn through its templates, and the answer back.
//
// Makes 200 small databases with the engine in a private directory, serves
// the site's own templates over them (an open site: no accounts file) with
// nimbald on loopback, warms one user's session up, then asks for the page
// back to back in five rounds. Prints the median (the median of the rounds'
// medians) against the goal: at most 5 ms.
// Usage: bench_database_list [REQUESTS [DATABASES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"
#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// The requests are split evenly and the remainder is dropped: 1003 requests give five rounds of
// 200, and 1000 is the number printed.
constexpr int kRounds = 5;

// Creates database n with one record; the number varies the definition. For n = 13 that is DB013
// in SET6, dates 1963-2026 and L31 = 1. For n = 20 it is DB020 in SET6, dates 1970-2026, with L31
// and L32 both 0. Every tenth database, counting from 0, gets those zeros, and main expects the
// page to leave exactly these out.
bool MakeDatabase(const std::string& path, int n) {
  char id[16];
  std::snprintf(id, sizeof id, "DB%03d", n);
  std::string definition = std::string("[database]\nid = ") + id + "\nsetid = SET" +
                           std::to_string(n % 7) + "\nname = Database number " + std::to_string(n) +
                           "\ndates = 19" + std::to_string(50 + n % 50) +
                           "-2026\nL31 = " + std::to_string(n % 10 == 0 ? 0 : 1) +
                           (n % 10 == 0 ? "\nL32 = 0" : "") +
                           "\n[field TI]\nlong = Title\nflags = all searchable showable\n"
                           "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable\n"
                           "[field AN]\nlong = Accession Number\nflags = searchable\n";
  qdb::Definition def;
  qdb::Status s = qdb::ParseDefinition(definition, &def);
  std::unique_ptr<qdb::Database> db;
  // Runs only after a good parse, so the single check below reports whichever of the two steps
  // failed first.
  if (s.ok()) s = qdb::Database::Create(path, def, &db);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return false;
  }
  qdb::TaggedSource source(
      "AN: A1\nTI: A record of database " + std::to_string(n) + "\nAU: Writer, A.\n\n", "records");
  qdb::LoadOptions options;
  qdb::LoadResult result;
  return qdb::LoadRecords(*db, source, options, &result).ok();
}

// Cuts the user number out of the hidden form field of a page. The match is on the exact text,
// capitals and attribute order included, so a template that writes the field differently yields an
// empty string, which main treats as a failed start.
std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  return page.substr(at, page.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  // Each round needs at least one request, because its median is read from times without an
  // emptiness check. Text that is no number becomes 0 in atoi and so falls back to the default as
  // well.
  if (requests < kRounds) requests = 1000;
  int databases = argc > 2 ? std::atoi(argv[2]) : 200;
  if (databases <= 0) databases = 200;
  e2e::TempDir dir;
  const std::string bin = e2e::BinDir();
  dir.MakeDirectory("databases");
  for (int n = 0; n < databases; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "databases/db%03d.qdb", n);
    if (!MakeDatabase(dir.File(name), n)) {
      std::fprintf(stderr, "cannot make %s\n", name);
      return 1;
    }
  }
  // The session program and the templates are linked into the private directory, which serves as
  // nimbald's home and working directory below.
  dir.Link("nimbal_user", bin + "/nimbal_user");
  dir.Link("templates", std::string(NIMBAL_SOURCE_DIR) + "/site/templates");
  dir.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
  // The site's own settings come first, then the two lines for this run: an empty accounts file
  // and a user directory given by a relative path.
  dir.Write("nimbal_user.cfg",
            e2e::ReadFile(std::string(NIMBAL_SOURCE_DIR) + "/site/nimbal_user.cfg") +
                "\nwww.connection.accounts_file=\n"
                "www.connection.userdirectory=users\n");
  e2e::Process daemon;
  if (!daemon.Start({.argv = {bin + "/nimbald", "-console"},
                     .env = {"NIMBAL_HOME=" + dir.Path()},
                     .cwd = dir.Path(),
                     .output = dir.File("nimbald.out")})) {
    std::fprintf(stderr, "cannot start nimbald\n");
    return 1;
  }
  // The configuration names no fixed port, so the number is taken from the file nimbald.port once
  // it appears. Empty text has to be caught before stoi, which throws on it.
  std::string portText = dir.WaitForText("nimbald.port", 20000);
  if (portText.empty()) {
    std::fprintf(stderr, "nimbald did not start\n");
    return 1;
  }
  const int port = std::stoi(portText);
  // This request carries no user number, so the answer brings a new one. All later requests repeat
  // it and thus stay with one user instead of starting another each time.
  std::string first = e2e::HttpExchange(port, "GET /?qx.nextform=dblist.htm HTTP/1.0\r\n\r\n");
  std::string user = UserNumber(first);
  if (user.empty()) {
    std::fprintf(stderr, "no user number in the first page:\n%s\n", first.c_str());
    return 1;
  }
  const std::string request =
      "GET /?qx.usernumber.p=" + user + "&url=yes&qx.nextform=dblist.htm HTTP/1.0\r\n\r\n";
  std::string page = e2e::HttpExchange(port, request);
  // Counts the database entries before anything is timed, so that a page which is quick only
  // because it is incomplete stops the run.
  std::size_t listed = 0;
  for (std::size_t at = page.find("name=\"QX.DBID.P.\""); at != std::string::npos;
       at = page.find("name=\"QX.DBID.P.\"", at + 1))
    ++listed;
  // Takes off the multiples of ten from 0 up, rounded up: 200 databases leave 200 - 20 = 180, and
  // 201 leave 201 - 21 = 180, since number 200 is left out too.
  std::size_t expected = static_cast<std::size_t>(databases - (databases + 9) / 10);
  if (listed != expected) {
    std::fprintf(stderr, "the page lists %zu databases, not %zu:\n%s\n", listed, expected,
                 page.c_str());
    return 1;
  }
  // Untimed requests, so that the first round does not carry the cost of a cold start.
  for (int i = 0; i < 50; ++i) e2e::HttpExchange(port, request);

  std::vector<double> roundMedians, all;
  int errors = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> times;
    for (int i = 0; i < requests / kRounds; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      std::string answer = e2e::HttpExchange(port, request);
      auto t1 = std::chrono::steady_clock::now();
      // Checked after t1 is taken, so the text search does not count as latency. A bad answer
      // still adds its time to the round.
      if (answer.find("HTTP/1.0 200") != 0 || answer.find("DB199") == std::string::npos) ++errors;
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    roundMedians.push_back(times[times.size() / 2]);
    all.insert(all.end(), times.begin(), times.end());
  }
  std::sort(all.begin(), all.end());
  // Sorted as a copy, because the rounds are printed further down in the order they ran.
  std::vector<double> sorted = roundMedians;
  std::sort(sorted.begin(), sorted.end());
  // With five rounds this is the third smallest, so one or two disturbed rounds cannot set the
  // result by themselves.
  double median = sorted[sorted.size() / 2];
  std::printf(
      "database page (tree) of %d local databases through nimbald, %d requests in %d "
      "rounds, %zu bytes a page\n",
      databases, requests / kRounds * kRounds, kRounds, page.size());
  std::printf("  median latency   %.3f ms   (goal: at most 5 ms)   %s   ratio %.2f\n", median,
              median <= 5.0 ? "met" : "MISSED", median / 5.0);
  std::printf("    the rounds' medians:");
  for (double m : roundMedians) std::printf(" %.3f", m);
  // For 1000 samples this is index 990 of the sorted times; the integer division keeps it below
  // the size for any non-empty list.
  std::printf("\n  99th percentile  %.3f ms\n", all[all.size() * 99 / 100]);
  std::printf("  errors           %d        (goal: 0)              %s\n", errors,
              errors == 0 ? "met" : "MISSED");
  daemon.Stop();
  // The exit status is 0 only when the latency goal is met without errors, so a calling script can
  // tell the outcome without reading the text.
  return median <= 5.0 && errors == 0 ? 0 : 1;
}
