// bench_search_pages: a search and its history page through the whole
// chain: HTTP to nimbald, a session process, the site's own templates
// (search.htm, history.htm) and the database, local and over qdbd.
//
// Makes a synthetic database of RECORDS records (1,000,000 by default),
// times the engine's own search for each of a set of words (the engine's
// figure), then, for each chain, a session that searches the words in turn
// (each search page runs a new search and records it in the history) and
// shows its history page after each search. Prints the medians against the
// goal (at most 10 ms each) and their ratio to the engine's figure.
// Usage: bench_search_pages [RECORDS [SEARCHES]]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/SyntheticRecords.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/Search.h"
#include "tests/e2e/server/ServerFixture.h"
#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

constexpr double kGoalMs = 10.0;

double Milliseconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Between(const std::string& text, const std::string& lead, const std::string& end) {
  std::size_t at = text.find(lead);
  if (at == std::string::npos) return "";
  at += lead.size();
  std::size_t stop = text.find(end, at);
  return stop == std::string::npos ? "" : text.substr(at, stop - at);
}

bool MakeDatabase(const std::string& file, long records) {
  std::string text = qdb::bench::SyntheticDefinition();
  qdb::Definition def;
  qdb::Status s = qdb::ParseDefinition(text, &def);
  std::unique_ptr<qdb::Database> db;
  if (s.ok()) s = qdb::Database::Create(file, def, &db);
  qdb::bench::SyntheticSource source(static_cast<std::uint64_t>(records));
  qdb::LoadOptions options;
  qdb::LoadResult result;
  if (s.ok()) s = qdb::LoadRecords(*db, source, options, &result);
  if (!s.ok()) std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), s.message().c_str());
  return s.ok();
}

// The engine's own time for each word, and the counts it found.
double EngineFigure(const std::string& file, const std::vector<std::string>& words,
                    std::vector<std::size_t>* counts) {
  std::unique_ptr<qdb::Database> db;
  if (!qdb::Database::Open(file, true, &db).ok()) return 0;
  std::vector<double> times;
  counts->clear();
  for (int round = 0; round < 3; ++round) {
    for (const std::string& w : words) {
      qdb::SearchOutcome out;
      auto t0 = std::chrono::steady_clock::now();
      qdb::Status s = qdb::RunSearch(*db, w, qdb::SearchHistory{}, &out);
      double ms = Milliseconds(t0);
      if (round > 0) times.push_back(ms);
      if (round == 0) counts->push_back(s.ok() ? out.records.size() : 0);
    }
  }
  return Median(times);
}

struct ChainFigures {
  double search = 0, history = 0;
  int errors = 0;
};

class Site {
 public:
  // The site's templates over the databases of `volume` (local), or over
  // the qdbd at `server` with the account bench / bench-pw.
  bool Start(const std::string& volume, const std::string& server) {
    const std::string bin = e2e::BinDir();
    dir_.Link("nimbal_user", bin + "/nimbal_user");
    dir_.Link("templates", std::string(NIMBAL_SOURCE_DIR) + "/site/templates");
    dir_.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
    std::string cfg = e2e::ReadFile(std::string(NIMBAL_SOURCE_DIR) + "/site/nimbal_user.cfg") +
                      "\nwww.connection.userdirectory=users\nwww.connection.accounts_file=\n";
    if (server.empty()) {
      cfg += "WWW.CONNECTION.VOLUMEPATH=" + volume + "\n";
    } else {
      cfg += "QDB.QDBCLIENT=1\nQDB.QDBONLY=1\nqx.qdb.serveraddress=" + server + "\n";
    }
    dir_.Write("nimbal_user.cfg", cfg);
    if (!daemon_.Start({.argv = {bin + "/nimbald", "-console"},
                        .env = {"NIMBAL_HOME=" + dir_.Path()},
                        .cwd = dir_.Path(),
                        .output = dir_.File("nimbald.out")}))
      return false;
    std::string port = dir_.WaitForText("nimbald.port", 20000);
    if (port.empty()) return false;
    port_ = std::stoi(port);
    user_ = Between(e2e::HttpExchange(port_, "GET / HTTP/1.0\r\n\r\n"),
                    "NAME=\"qx.usernumber.p\" VALUE=\"", "\"");
    if (user_.empty()) return false;
    if (!server.empty()) {
      Post("qx.login.form.used.p=1&qx.nextform=dblist.htm&QX.USERNAME=bench&QX.PASSWORD=bench-pw");
    }
    Post("qx.nextform=fields.htm&QX.DBID.P=SYNTH");
    return true;
  }
  std::string Post(const std::string& body) {
    std::string all = "qx.usernumber.p=" + user_ + "&" + body;
    return e2e::HttpExchange(port_, "POST / HTTP/1.0\r\nContent-Length: " +
                                        std::to_string(all.size()) + "\r\n\r\n" + all);
  }
  std::string Get(const std::string& args) {
    return e2e::HttpExchange(
        port_, "GET /?qx.usernumber.p=" + user_ + "&url=yes&" + args + " HTTP/1.0\r\n\r\n");
  }
  void Stop() { daemon_.Stop(); }

 private:
  e2e::TempDir dir_;
  e2e::Process daemon_;
  int port_ = 0;
  std::string user_;
};

ChainFigures Chain(Site& site, const std::vector<std::string>& words,
                   const std::vector<std::size_t>& counts, int searches) {
  ChainFigures f;
  std::vector<double> search, history;
  // One search of each word first: the session process and its database
  // files are then open, as on a site in use.
  site.Post("qx.nextform=search.htm&qx.search.words=" + words[0]);
  for (int i = 0; i < searches; ++i) {
    std::size_t w = static_cast<std::size_t>(i + 1) % words.size();
    auto t0 = std::chrono::steady_clock::now();
    std::string page = site.Post("qx.nextform=search.htm&qx.search.words=" + words[w]);
    search.push_back(Milliseconds(t0));
    if (Between(page, "<span id=\"hits\">", "</span>") != std::to_string(counts[w])) ++f.errors;
    auto t1 = std::chrono::steady_clock::now();
    std::string hist = site.Get("qx.nextform=history.htm");
    history.push_back(Milliseconds(t1));
    if (hist.find("id=\"history\"") == std::string::npos) ++f.errors;
  }
  f.search = Median(search);
  f.history = Median(history);
  return f;
}

void Report(const char* chain, const ChainFigures& f, double engine) {
  std::printf(
      "  %-10s search page   median %7.2f ms   (goal: at most %.0f ms)   %s   ratio to "
      "the engine %.1f\n",
      chain, f.search, kGoalMs, f.search <= kGoalMs ? "met" : "MISSED",
      engine > 0 ? f.search / engine : 0.0);
  std::printf("  %-10s history page  median %7.2f ms   (goal: at most %.0f ms)   %s\n", chain,
              f.history, kGoalMs, f.history <= kGoalMs ? "met" : "MISSED");
  std::printf("  %-10s errors        %d   (goal: 0)\n", chain, f.errors);
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (records <= 0) records = 1000000;
  int searches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  e2e::TempDir server;
  const std::string file = server.File("synth.qdb");
  auto made = std::chrono::steady_clock::now();
  if (!MakeDatabase(file, records)) return 1;
  std::printf("a database of %ld synthetic records made in %.0f s\n", records,
              Milliseconds(made) / 1000);
  // Words from common to rare: each search runs anew.
  std::vector<std::string> words;
  for (std::size_t i : {50, 80, 120, 200, 300, 500, 800, 1200, 2000, 3000})
    words.push_back(qdb::bench::SyntheticSource::Word(i));
  std::vector<std::size_t> counts;
  double engine = EngineFigure(file, words, &counts);
  std::printf("engine's own search (the same words)   median %.2f ms\n", engine);

  Site local;
  if (!local.Start(server.Path(), "")) {
    std::fprintf(stderr, "cannot start the local site\n");
    return 1;
  }
  ChainFigures l = Chain(local, words, counts, searches);
  local.Stop();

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
  Site remote;
  if (!remote.Start("", qdbd.Address())) {
    std::fprintf(stderr, "cannot start the site over qdbd\n");
    return 1;
  }
  ChainFigures r = Chain(remote, words, counts, searches);
  remote.Stop();

  std::printf("a search and its history page through nimbald, %ld records, %d searches\n", records,
              searches);
  Report("local", l, engine);
  Report("over qdbd", r, engine);
  bool met = l.search <= kGoalMs && l.history <= kGoalMs && r.search <= kGoalMs &&
             r.history <= kGoalMs && l.errors == 0 && r.errors == 0;
  return met ? 0 : 1;
}
