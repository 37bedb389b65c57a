// bench_records: record display inside the session process, over a
// synthetic database made with the engine in a private directory:
//  - a search for a common word and the first page of 20 records, each
//    field converted with its highlights (the site's built-in layout);
//  - the same search sorted by year, up to 10,000 records.
// Each request is a fresh page: the session is emptied between requests,
// as the request cycle does. Prints the medians against the goals: at most
// 20 ms for the page, at most 100 ms for the sort.
// Usage: bench_records [RECORDS [REQUESTS]] (default 100000 records; the
// goal is stated for 1000000).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/SyntheticRecords.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_Volume.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "user/macro/www_MacroHelper.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"

namespace {

// The records of a search for "bench.search" over the opened selection,
// served as the source "_BENCH".
class BenchSource : public www_MacroHelper {
 public:
  explicit BenchSource(www_Session* session) : www_MacroHelper(session) {}
  core_RecordArray* GetRecordArray(const char* name) override {
    if (!name || strcasecmp(name, "_BENCH") != 0) return nullptr;
    if (!search_) {
      core_Database* db = Session()->GetDatabaseSet();
      if (!db) return nullptr;
      search_ = std::make_unique<core_Search>(db, Session()->GetItem("bench.search", ""));
    }
    return search_.get();
  }
  void ResetForRequest() override { search_.reset(); }

 private:
  std::unique_ptr<core_Search> search_;
};

www_MacroHelper* NewBenchSource(www_Session* session) { return new BenchSource(session); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 100000;
  if (records <= 0) records = 100000;
  int requests = argc > 2 ? std::atoi(argv[2]) : 50;
  if (requests <= 0) requests = 50;
  const std::string dir = "/tmp/nimbal-bench-records-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir + "/db");
  std::filesystem::create_directories(dir + "/t");
  // The page's database, and one of 10,000 records for the sort.
  auto make = [&](const std::string& file, const std::string& id, long count) {
    std::string text = qdb::bench::SyntheticDefinition();
    text.replace(text.find("id = SYNTH"), 10, "id = " + id);
    qdb::Definition def;
    qdb::Status s = qdb::ParseDefinition(text, &def);
    std::unique_ptr<qdb::Database> db;
    if (s.ok()) s = qdb::Database::Create(dir + "/db/" + file, def, &db);
    qdb::bench::SyntheticSource source(static_cast<std::uint64_t>(count));
    qdb::LoadOptions options;
    qdb::LoadResult result;
    if (s.ok()) s = qdb::LoadRecords(*db, source, options, &result);
    if (!s.ok()) std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), s.message().c_str());
    return s.ok();
  };
  if (!make("synth.qdb", "SYNTH", records) || !make("sort.qdb", "SORT10K", 10000)) return 1;
  std::ofstream(dir + "/nimbal_user.cfg") << "www.connection.template_directory=" << dir
                                          << "/t\nWWW.CONNECTION.VOLUMEPATH=" << dir << "/db\n";
  std::ofstream(dir + "/qxcore.err") << "";
  RegisterMacroHelper(NewBenchSource);
  www_InstallServerPlugs();
  www_InstallDatabasePlugs();
  std::filesystem::current_path(dir);
  www_Environment env;
  env.Start();
  www_Session session;
  env.SetSession(&session);
  session.SetSettings(env.GetConfiguration());
  env.GetDatabaseList();

  // The most common word finds the most records.
  const std::string word = qdb::bench::SyntheticSource::Word(0);
  auto page = [&](bool sort) {
    session.Reset();
    core_Config* config = env.GetConfiguration();
    for (const core_ConfigItem* item = config->FirstItem(); item; item = config->NextItem())
      session.StoreItem(item->GetName(), item->GetValue());
    session.StoreItem("QX.DBID.P", sort ? "SORT10K" : "SYNTH");
    session.StoreItem("QX.RECORD.SOURCE.P", "_BENCH");
    // Every record has a year: the sort gets all 10,000.
    session.StoreItem("bench.search", sort ? "PY > 0" : word.c_str());
    session.StoreItem("QX.RECORD.HOWMANY.P", "20");
    if (sort) {
      session.StoreItem("qx.record.sortrecords.p", "sort");
      session.StoreItem("qx.record.sortfields.p", "PY");
      session.StoreItem("qx.record.sortlimit.p", "10001");
    }
    auto start = std::chrono::steady_clock::now();
    www_Template t(&session);
    t.SetText("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO][QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
    std::size_t bytes = t.Process(true).GetSize();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (bytes < 100) std::fprintf(stderr, "short page: %zu bytes\n", bytes);
    return ms;
  };
  page(false);  // warm the caches
  std::vector<double> plain, sorted;
  for (int i = 0; i < requests; ++i) plain.push_back(page(false));
  std::printf(
      "search and first page of 20 highlighted records, %ld records: median %.2f ms "
      "(goal: at most 20 ms at 1000000 records, ratio %.2f)\n",
      records, Median(plain), Median(plain) / 20.0);
  // The sort asks for at most 10,000 records: a search of that size.
  session.Reset();
  for (int i = 0; i < std::max(3, requests / 10); ++i) sorted.push_back(page(true));
  std::printf(
      "sort of %s records by year (%s): median %.2f ms (goal: at most 100 ms, ratio %.2f)\n",
      session.GetItem("qx.record.counts", "?"), session.GetItem("qx.sort.info.p", ""),
      Median(sorted), Median(sorted) / 100.0);
  session.Reset();
  env.SetSession(nullptr);
  core_SetVolumePath("");
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
