// bench_server.cc: the database calls over qdbd on loopback, beside the same
// calls on the local file, and many clients at once.
//
// Goals: a search plus a fetch of 20 records takes at most 1 ms (median)
// over the server; 200 concurrent clients making 100 searches each see no
// error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "qdb/backend/LocalBackend.h"
#include "qdb/wrap/remote/RemoteBackend.h"
#include "tests/e2e/server/ServerFixture.h"

namespace {

using nimbal::e2e::Qdbd;
using nimbal::e2e::TempDir;

// Has to match at least kFetched records of the opera database, or SearchAndFetch counts the whole
// pass as failed.
constexpr const char* kQuery = "PY > 1900";
constexpr std::size_t kFetched = 20;

// One database directory opened twice, straight from the file and through qdbd, so that both
// timings run on the same data. ready turns true only when both opens have succeeded; until then
// local and remote may be null and must not be dereferenced.
struct World {
  TempDir dir;
  Qdbd server;
  bool ready = false;
  std::shared_ptr<qdb::OpenDatabase> local;
  std::shared_ptr<qdb::OpenDatabase> remote;
  std::shared_ptr<qdb::remote::LinkSet> links;
};

World& TheWorld() {
  // Built once, on the first call, and shared by all benchmarks after it. A failed step returns
  // the half-built world with ready still false, so the benchmarks skip instead of crashing. The
  // object is never deleted, so no destructor stops qdbd at exit; main does that itself.
  static World* w = [] {
    auto* world = new World;
    std::string out;
    if (!nimbal::e2e::MakeOperaDatabase(world->dir.Path(), &out)) {
      std::fprintf(stderr, "cannot build the database: %s\n", out.c_str());
      return world;
    }
    nimbal::e2e::Admin({"user", "add", world->dir.Path(), "bench"}, "bench-pw");
    if (!world->server.Start(world->dir.Path())) return world;
    qdb::LocalBackend local({world->dir.Path()});
    std::vector<qdb::DatabaseEntry> entries;
    if (!local.List(&entries).ok() || entries.empty() ||
        !local.Open(entries[0], &world->local).ok())
      return world;
    world->links = std::make_shared<qdb::remote::LinkSet>();
    world->links->links.push_back(
        std::make_shared<qdb::remote::ServerLink>(world->server.Address(), 10000));
    qdb::wire::LoginReply reply;
    world->links->links[0]->Login("bench", "bench-pw", "", "bench", &reply);
    qdb::remote::RemoteBackend remote(world->links);
    // The entries of the local list are still in here; without the clear they could pass for an
    // answer from qdbd.
    entries.clear();
    if (!remote.List(&entries).ok() || entries.empty() ||
        !remote.Open(entries[0], &world->remote).ok())
      return world;
    world->ready = true;
    return world;
  }();
  return *w;
}

// Zero means that this side has not finished a run. The library may call a benchmark several times
// while it looks for an iteration count, and each finished call overwrites the value, so the last
// one stands.
double gMedianUs[2] = {0, 0};  // local, remote

// One search and 20 fetches, so 21 calls on the database per pass. Too few hits is a failure,
// which also keeps the index into found.records in range.
bool SearchAndFetch(qdb::OpenDatabase& db) {
  qdb::SearchOutcome found;
  if (!db.Search(kQuery, &found).ok() || found.records.size() < kFetched) return false;
  qdb::FetchOptions options;
  options.markup = 484;
  options.highlights = found.highlights;
  for (std::size_t i = 0; i < kFetched; ++i) {
    qdb::RecordText text;
    if (!db.Fetch(found.records[i], options, &text).ok()) return false;
  }
  return true;
}

void BM_SearchFetch20(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError("no server");
    return;
  }
  bool remote = state.range(0) == 1;
  qdb::OpenDatabase& db = remote ? *w.remote : *w.local;
  std::vector<double> us;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!SearchAndFetch(db)) {
      state.SkipWithError("a call failed");
      return;
    }
    // Each pass is timed by hand because the library reports a mean, while the goal is set on the
    // median, which a few slow passes hardly move.
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(us.begin(), us.end());
  double median = us.empty() ? 0 : us[us.size() / 2];
  gMedianUs[remote ? 1 : 0] = median;
  state.counters["median_us"] = median;
  state.SetLabel(remote ? "over qdbd (goal: median <= 1000 us)" : "local file");
}
BENCHMARK(BM_SearchFetch20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One call that does almost nothing: what a round trip to qdbd costs.
void BM_RoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    std::uint64_t n = 0;
    if (!w.remote->CountRecords(&n).ok()) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.SetLabel("one COUNT call over qdbd");
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ConcurrentClients(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError("no server");
    return;
  }
  nimbal::e2e::RaiseOpenFileLimit(4096);
  constexpr int kClients = 200, kSearches = 100;
  std::atomic<int> errors{0}, searches{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      // The threads use the counters and the world by reference; the join below, inside the same
      // iteration, keeps those references valid.
      clients.emplace_back([&] {
        // Each client gets its own link and login, so 200 connections are open side by side rather
        // than sharing the world's one link.
        auto links = std::make_shared<qdb::remote::LinkSet>();
        links->links.push_back(
            std::make_shared<qdb::remote::ServerLink>(w.server.Address(), 60000));
        qdb::wire::LoginReply reply;
        if (links->links[0]->Login("bench", "bench-pw", "", "bench", &reply) !=
                qdb::remote::LinkError::kNone ||
            reply.outcome() != qdb::wire::LoginReply::OK) {
          // A client that cannot log in adds one error, not 100, and its searches are missing from
          // the other counter: a full run shows 20000 searches.
          ++errors;
          return;
        }
        qdb::remote::RemoteBackend backend(links);
        std::vector<qdb::DatabaseEntry> entries;
        std::shared_ptr<qdb::OpenDatabase> db;
        if (!backend.List(&entries).ok() || entries.empty() ||
            !backend.Open(entries[0], &db).ok()) {
          ++errors;
          return;
        }
        for (int i = 0; i < kSearches; ++i) {
          qdb::SearchOutcome found;
          // Even turns send kQuery and odd turns "opera". An empty result counts as an error too,
          // since both queries are expected to find records.
          if (db->Search(i % 2 ? "opera" : kQuery, &found).ok() && !found.records.empty())
            ++searches;
          else
            ++errors;
        }
      });
    }
    for (std::thread& t : clients) t.join();
  }
  state.counters["errors"] = errors.load();
  state.counters["searches"] = searches.load();
  state.SetLabel("200 clients x 100 searches (goal: 0 errors)");
}
// One iteration is already the whole load of 200 threads. Real time is needed because the
// measuring thread mostly waits in join, so its own CPU time would say little.
BENCHMARK(BM_ConcurrentClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // A filter on the command line can leave either median at zero; the check then drops the summary
  // and avoids a division by zero.
  if (gMedianUs[0] > 0 && gMedianUs[1] > 0)
    std::printf(
        "search + fetch of %zu records: local median %.1f us, over qdbd %.1f us (goal <= 1000 us), "
        "ratio %.2f\n",
        kFetched, gMedianUs[0], gMedianUs[1], gMedianUs[1] / gMedianUs[0]);
  benchmark::Shutdown();
  TheWorld().server.Stop();
  return 0;
}
