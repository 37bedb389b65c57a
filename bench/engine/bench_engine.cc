// bench_engine.cc: search, fetch, browse and load speed on a generated
// database of 1,000,000 records (made once, kept in $TMPDIR).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "bench/engine/SyntheticRecords.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/IndexBrowse.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/Search.h"

namespace {

using qdb::bench::SyntheticSource;

constexpr std::uint64_t kRecords = 1000000;
// Set by OpenCache, which must run before any benchmark that searches, fetches or browses.
std::unique_ptr<qdb::Database> g_db;

// Ends the whole process, since figures taken after a failed step would mean nothing.
void Check(const qdb::Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "bench_engine: %s\n", s.message().c_str());
    std::exit(1);
  }
}

// Records made before the clock starts, so that only the loader is timed.
class VectorSource : public qdb::RecordSource {
 public:
  explicit VectorSource(std::uint64_t count) {
    SyntheticSource make(count);
    qdb::InputRecord r;
    bool end = false;
    while (make.Next(&r, &end).ok() && !end) records_.push_back(std::move(r));
  }
  qdb::Status Next(qdb::InputRecord* record, bool* end) override {
    *end = next_ >= records_.size();
    // Handed over, not copied: each record is read once, and a copy would
    // be timed as if it were the loader's work.
    if (!*end) *record = std::move(records_[next_++]);
    return qdb::Status::Ok();
  }
  // next_ has already moved past the record last handed out, so this counts from 1.
  std::string Where() const override { return "record " + std::to_string(next_); }

 private:
  std::vector<qdb::InputRecord> records_;
  std::size_t next_ = 0;
};

// Only LoadRecords is on the clock; parsing the definition and creating the database come before
// it. The count serves just to work out the rate, so it must equal the number of records the
// source yields.
double LoadInto(const std::string& path, qdb::RecordSource& source, std::uint64_t count) {
  qdb::Definition def;
  Check(qdb::ParseDefinition(qdb::bench::SyntheticDefinition(), &def));
  std::unique_ptr<qdb::Database> db;
  Check(qdb::Database::Create(path, def, &db));
  qdb::LoadOptions options;
  options.batch_size = 20000;
  options.date_added = "2026-01-01";
  qdb::LoadResult result;
  auto start = std::chrono::steady_clock::now();
  Check(qdb::LoadRecords(*db, source, options, &result));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(count) / seconds;
}

std::string CachePath() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbal-bench-engine";
  ::mkdir(dir.c_str(), 0700);
  // The name carries the layout version: a changed layout makes a new cache.
  return dir + "/synth-v5-" + std::to_string(kRecords) + ".db";
}

void OpenCache() {
  std::string path = CachePath();
  struct stat st;
  // A file under the final name is taken as complete, because it gets that name only after loading
  // and checkpointing.
  if (::stat(path.c_str(), &st) != 0) {
    std::printf("generating %llu records into %s ...\n", static_cast<unsigned long long>(kRecords),
                path.c_str());
    std::string partial = path + ".partial";
    std::remove(partial.c_str());
    // SQLite keeps its write-ahead log and shared memory in files beside the database. Those left
    // by an interrupted run must not meet a new file of the same name.
    std::remove((partial + "-wal").c_str());
    std::remove((partial + "-shm").c_str());
    SyntheticSource source(kRecords);
    // The source makes its records while the loader runs, so this rate includes generating them;
    // BM_Load20000 makes them beforehand.
    double rate = LoadInto(partial, source, kRecords);
    std::printf("load of %llu records: %.0f records/s (goal: at least 20000)\n",
                static_cast<unsigned long long>(kRecords), rate);
    {
      std::unique_ptr<qdb::Database> db;
      Check(qdb::Database::Open(partial, false, &db));
      // Moves everything from the write-ahead log into the main file. The rename below takes only
      // that file, so records still in the log would be left behind. The block closes the
      // connection before the rename.
      Check(db->connection().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    std::rename(partial.c_str(), path.c_str());
  }
  Check(qdb::Database::Open(path, true, &g_db));
  std::uint64_t bytes = 0, terms = 0, count = 0;
  Check(g_db->Sizes(&bytes, &terms));
  Check(g_db->CountRecords(&count));
  // The divisor falls back to 1 for an empty database, which avoids dividing by zero.
  std::printf("database: %llu records, %llu bytes, %.0f bytes per record, %llu index terms\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(bytes),
              static_cast<double>(bytes) / static_cast<double>(count ? count : 1),
              static_cast<unsigned long long>(terms));
}

// The shared loop of the query benchmarks. Each pass runs the query with an empty history, and the
// hits shown are those of the last pass.
void Search(benchmark::State& state, const char* query, const char* goal) {
  qdb::SearchOutcome out;
  for (auto _ : state) {
    qdb::Status s = qdb::RunSearch(*g_db, query, qdb::SearchHistory(), &out);
    if (!s.ok()) state.SkipWithError(s.message().c_str());
    benchmark::DoNotOptimize(out.records.size());
  }
  state.counters["hits"] = static_cast<double>(out.records.size());
  state.SetLabel(goal);
}

// A word of middling frequency (rank 300 of 20,000).
std::string MidWord() { return SyntheticSource::Word(300); }

void BM_OneWordCount(benchmark::State& state) {
  std::string q = MidWord();
  Search(state, q.c_str(), "goal: at most 5 ms");
}

void BM_FieldLimitedAnd(benchmark::State& state) {
  // Gives "fivo in TI AND kafi in TI": two common words, both limited to the title.
  std::string q =
      SyntheticSource::Word(150) + " in TI AND " + SyntheticSource::Word(200) + " in TI";
  Search(state, q.c_str(), "goal: at most 5 ms");
}

void BM_RightTruncation(benchmark::State& state) {
  // Word(3) is "neka", so the query is "nek*". It covers the words that begin with "neka" or
  // "neke", 100 of the 20,000.
  std::string q = SyntheticSource::Word(3).substr(0, 3) + "*";
  Search(state, q.c_str(), "goal: at most 150 ms");
}

void BM_FirstPageHighlighted(benchmark::State& state) {
  qdb::SearchOutcome out;
  // The search runs once, outside the loop, so only fetching is timed. Its highlights go into the
  // options, so the cost of marking the hits is included.
  Check(qdb::RunSearch(*g_db, MidWord(), qdb::SearchHistory(), &out));
  qdb::FetchOptions options;
  options.markup = qdb::kMarkupDisplay;
  options.highlights = out.highlights;
  for (auto _ : state) {
    for (std::size_t i = 0; i < 20 && i < out.records.size(); ++i) {
      qdb::RecordText r;
      Check(qdb::FetchRecord(*g_db, out.records[i], options, &r));
      benchmark::DoNotOptimize(r.fields.size());
    }
  }
  state.SetLabel("goal: at most 10 ms for 20 records");
}

void Browse(benchmark::State& state, qdb::BrowseDirection d) {
  std::vector<qdb::IndexTerm> terms;
  bool exact = false;
  std::size_t i = 0;
  for (auto _ : state) {
    // 7919 has no factor in common with 20000, so the start words jump about (0, 7919, 15838,
    // 3757) and all 20,000 are used before one repeats.
    std::string from = SyntheticSource::Word((i++ * 7919) % 20000);
    Check(qdb::BrowseIndex(*g_db, {"TI", "AB"}, from, d, 20, &terms, &exact));
    benchmark::DoNotOptimize(terms.size());
  }
  state.SetLabel("goal: at most 2 ms");
}

void BM_BrowseForward(benchmark::State& state) { Browse(state, qdb::BrowseDirection::kForward); }
void BM_BrowseBackward(benchmark::State& state) { Browse(state, qdb::BrowseDirection::kBackward); }

void BM_HistoryAnd(benchmark::State& state) {
  qdb::ResultSet a, b;
  // Both sets are built in ascending order and stay within the million records: the last numbers
  // are 989968 and 509988. They share every 561st number from 430 on, which makes 909 hits.
  for (qdb::RecordId i = 1; a.size() < 30000; i += 33) a.push_back(i);
  for (qdb::RecordId i = 5; b.size() < 30000; i += 17) b.push_back(i);
  // The history holds pointers to the sets, so both must live as long as it is used.
  qdb::SearchHistory history{{&a, &b}};
  qdb::SearchOutcome out;
  for (auto _ : state) {
    Check(qdb::RunSearch(*g_db, "#1 AND #2", history, &out));
    benchmark::DoNotOptimize(out.records.size());
  }
  state.counters["hits"] = static_cast<double>(out.records.size());
  state.SetLabel("goal: at most 5 ms");
}

void BM_Load20000(benchmark::State& state) {
  std::string path = CachePath() + ".load";
  double rate = 0;
  for (auto _ : state) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    state.PauseTiming();
    // A new source for each pass, because loading moves the records out of it. Making them is kept
    // off the benchmark's clock.
    VectorSource source(20000);
    state.ResumeTiming();
    // This rate comes from LoadInto's own clock, while the benchmark's time also holds creating
    // the database and deleting old files.
    rate = LoadInto(path, source, 20000);
  }
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  state.counters["records_per_s"] = rate;
  state.SetLabel("goal: at least 20000 records/s");
}

// Five repetitions with only the aggregates shown, so that a median can be held against each goal.
#define NM_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
NM_BENCH(BM_OneWordCount);
NM_BENCH(BM_FieldLimitedAnd);
NM_BENCH(BM_RightTruncation);
NM_BENCH(BM_FirstPageHighlighted);
NM_BENCH(BM_BrowseForward);
NM_BENCH(BM_BrowseBackward);
NM_BENCH(BM_HistoryAnd);
// One load per repetition; otherwise the library would choose the number of loads itself.
BENCHMARK(BM_Load20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows the progress messages at once even when the output goes to a pipe or
  // file; generating the records can take long.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  benchmark::Initialize(&argc, argv);
  // Comes before the benchmarks run because they use g_db without testing it.
  OpenCache();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
