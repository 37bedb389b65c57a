// bench_facets.cc: facet counts (author, subject, year) over a result set
// of 100,000 records of the synthetic database, the goal being a median of
// at most 50 ms; and a set of 10,000 spread over the same records.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/engine/SyntheticRecords.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Facets.h"

namespace {

constexpr std::uint64_t kRecords = 100000;
std::unique_ptr<qdb::Database> g_db;

void Check(const qdb::Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "bench_facets: %s\n", s.message().c_str());
    std::exit(1);
  }
}

void OpenDatabase() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbal-bench-facets";
  ::mkdir(dir.c_str(), 0700);
  // The name carries the record count, so a new kRecords makes a new file. A changed generator or
  // definition does not, and the old file must then be deleted by hand.
  std::string path = dir + "/synth-" + std::to_string(kRecords) + ".db";
  struct stat st;
  // Only a finished database ever gets this name, so its existence is enough to skip the
  // generating.
  if (::stat(path.c_str(), &st) != 0) {
    std::printf("generating %llu records into %s ...\n", static_cast<unsigned long long>(kRecords),
                path.c_str());
    std::string partial = path + ".partial";
    std::remove(partial.c_str());
    qdb::Definition def;
    Check(qdb::ParseDefinition(qdb::bench::SyntheticDefinition(), &def));
    std::unique_ptr<qdb::Database> db;
    Check(qdb::Database::Create(partial, def, &db));
    qdb::bench::SyntheticSource source(kRecords);
    qdb::LoadOptions options;
    options.batch_size = 20000;
    qdb::LoadResult result;
    Check(qdb::LoadRecords(*db, source, options, &result));
    // Brings the records still in the write-ahead log into the main file, since only that file is
    // renamed. The reset below then closes the database before the rename.
    Check(db->connection().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    db.reset();
    std::rename(partial.c_str(), path.c_str());
  }
  Check(qdb::Database::Open(path, true, &g_db));
}

// Takes every step-th record number from 1, outside the timed loop. Step 1 gives all 100,000; step
// 10 gives 1, 11, 21 up to 99991, which is 10,000 records spread over the whole database.
void Count(benchmark::State& state, std::size_t step) {
  qdb::ResultSet set;
  for (qdb::RecordId id = 1; id <= kRecords; id += static_cast<qdb::RecordId>(step))
    set.push_back(id);
  std::vector<qdb::Facet> facets;
  for (auto _ : state) {
    Check(qdb::CountFacets(*g_db, set, {"AU", "SU", "PY"}, 10, &facets));
    benchmark::DoNotOptimize(facets.data());
  }
  state.counters["records"] = static_cast<double>(set.size());
  // Three fields are asked for, so a filled list has entries 0 to 2; an empty one counts as 0.
  state.counters["values"] =
      static_cast<double>(facets.empty() ? 0 : facets[0].total + facets[1].total + facets[2].total);
}

void BM_FacetsOver100000(benchmark::State& state) {
  Count(state, 1);
  state.SetLabel("goal: median at most 50 ms");
}
void BM_FacetsOver10000Spread(benchmark::State& state) {
  Count(state, 10);
  state.SetLabel("goal: at most 50 ms");
}

// The goal is a median, so the run is repeated five times and only the aggregates are shown.
BENCHMARK(BM_FacetsOver100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FacetsOver10000Spread)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Both the single run below and the registered benchmarks use g_db, so it must be opened first.
  OpenDatabase();
  // The goal and the ratio of one timed run, before the library's report.
  qdb::ResultSet all;
  // Built before the clock starts, so that only the counting is timed.
  for (qdb::RecordId id = 1; id <= kRecords; ++id) all.push_back(id);
  std::vector<qdb::Facet> facets;
  auto start = std::chrono::steady_clock::now();
  // The first count on the newly opened database, with nothing read ahead by an earlier pass, so
  // it may be slower than the repeated runs that follow.
  Check(qdb::CountFacets(*g_db, all, {"AU", "SU", "PY"}, 10, &facets));
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The ratio is the time over the goal: 25 ms gives 0.50, and a figure above 1 misses it.
  std::printf("facets over %llu records: %.1f ms (goal: at most 50 ms; ratio %.2f)\n",
              static_cast<unsigned long long>(kRecords), ms, ms / 50.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
