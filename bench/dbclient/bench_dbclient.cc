// bench_dbclient.cc: what one request costs through the database-client
// classes on a generated database of 100,000 records (made once, kept in
// $TMPDIR): opening a cached database, a result page, an index page, and the
// list refresh every request may make.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/engine/SyntheticRecords.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Dictionary.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_Volume.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"

namespace {

constexpr std::uint64_t kRecords = 100000;

// The final file name serves as the sign of a complete database: records are loaded under a
// partial name and renamed at the end. An interrupted run therefore leaves no synthetic.qdb that
// the next run would take as finished. A changed generator is not noticed; the old file must be
// deleted by hand.
std::string VolumeDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/nimbal-bench-dbclient";
  std::string file = dir + "/synthetic.qdb";
  if (std::filesystem::exists(file)) return dir;
  std::filesystem::create_directories(dir);
  std::string partial = dir + "/making.partial";
  std::filesystem::remove(partial);
  qdb::Definition def;
  qdb::ParseDefinition(qdb::bench::SyntheticDefinition(), &def);
  std::unique_ptr<qdb::Database> db;
  qdb::Status s = qdb::Database::Create(partial, def, &db);
  qdb::bench::SyntheticSource source(kRecords);
  qdb::LoadOptions options;
  options.batch_size = 20000;
  options.date_added = "2026-01-01";
  qdb::LoadResult result;
  // Loads only if the database was created, so the message printed below is that of the first step
  // that failed.
  if (s.ok()) s = qdb::LoadRecords(*db, source, options, &result);
  if (!s.ok()) {
    std::fprintf(stderr, "bench_dbclient: %s\n", s.message().c_str());
    std::exit(1);
  }
  // The database must be closed before its file gets the final name.
  db.reset();
  std::filesystem::rename(partial, file);
  return dir;
}

// Members are destroyed in reverse order: the open database first, then the list that made it,
// then the sanctuary.
struct World {
  World() : sanctuary(), list(nullptr, 0) {
    core_SetVolumePath(VolumeDir().c_str());
    db.reset(list.CreateDB(list.GetDbInfo(0)->GetId()));
    if (!db) {
      std::fprintf(stderr, "bench_dbclient: the database does not open\n");
      std::exit(1);
    }
  }
  core_DatabaseSanctuary sanctuary;
  core_LocalDBList list;
  std::unique_ptr<core_Database> db;
};

// Built on the first call. Each benchmark calls this before its loop, so making and opening the
// database is not timed.
World& TheWorld() {
  static World world;
  return world;
}

void BM_OpenCachedDatabase(benchmark::State& state) {
  World& w = TheWorld();
  std::string id = w.db->GetId();
  for (auto _ : state) {
    // The world keeps its own object for the same database open all the while, so this times a
    // further open and not a first one.
    std::unique_ptr<core_Database> db(w.list.CreateDB(id.c_str()));
    benchmark::DoNotOptimize(db.get());
  }
  state.SetLabel("goal: at most 1 ms");
}
BENCHMARK(BM_OpenCachedDatabase)->Unit(benchmark::kMicrosecond);

void BM_ResultPage(benchmark::State& state) {
  World& w = TheWorld();
  // The argument is a word's rank: 0 is the most common word (kaka), 500 gives kasalo and 15000
  // the rare kafinulo.
  std::string word = qdb::bench::SyntheticSource::Word(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    core_Search search(w.db.get(), word.c_str());
    search.SetFieldList("*A,HITS");
    search.SetMarkupLevel(484);
    unsigned long n = search.CountRecords();
    std::size_t bytes = 0;
    // Stops at 20 records, or sooner when the search found fewer.
    for (unsigned long i = 0; i < n && i < 20; ++i) {
      core_Record& r = search[i];
      // Reads the text of every field, so that the whole cost of showing a record is in the time.
      for (unsigned long f = 0; f < r.CountFields(); ++f)
        bytes += std::string(r[f].GetText()).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel("goal: at most 20 ms for a search and 20 records");
}
BENCHMARK(BM_ResultPage)->Arg(0)->Arg(500)->Arg(15000)->Unit(benchmark::kMillisecond);

void BM_IndexPage(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    // A new dictionary each pass, so every pass reads the same first 20 words.
    core_Dictionary dict(w.db.get(), "", "*", "m");
    for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(dict.Next().GetNumberOfPostings());
  }
  state.SetLabel("goal: at most 20 ms for 20 words");
}
BENCHMARK(BM_IndexPage)->Unit(benchmark::kMillisecond);

void BM_RefreshUnchangedList(benchmark::State& state) {
  World& w = TheWorld();
  // Nothing here changes the volume between calls, so this is the cost of finding that there is
  // nothing to do.
  for (auto _ : state) benchmark::DoNotOptimize(w.list.Refresh());
  state.SetLabel("goal: at most 1 ms");
}
BENCHMARK(BM_RefreshUnchangedList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
