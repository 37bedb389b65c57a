// bench_federated.cc: one search over the local opera database and a real
// Zebra (on loopback, over the MARC sample) at once, through the whole
// client chain (group list, target list and its module, ZOOM, Zebra), and
// the first ten records of it read with their fields.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "coreapi/core_Config.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_GroupDBList.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_TargetDBList.h"
#include "coreapi/core_Volume.h"
#include "tests/e2e/support/E2e.h"
#include "tests/e2e/zoom/ZebraServer.h"

namespace {

namespace e2e = nimbal::e2e;

// Members are destroyed in reverse order of declaration, and that order matters here: `all` holds
// raw pointers to the two lists, and `targets` was given the address of `config`. So `both` goes
// first, then the group, the lists, the configuration, the server, and last the directory it was
// started with.
struct Setup {
  e2e::TempDir dir;
  e2e::ZebraServer zebra;
  core_Config config;
  std::unique_ptr<core_LocalDBList> local;
  std::unique_ptr<core_TargetDBList> targets;
  core_GroupDBList all;
  std::unique_ptr<core_Database> both;
};
Setup* g = nullptr;

bool Prepare() {
  g = new Setup();
  std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
  std::string fields = e2e::ReadFile(site + "loc-fields.inc");
  // The same field definitions end the local database's definition and the target file below, so
  // one field list fits both databases.
  g->dir.Write("opera.def", e2e::ReadFile(site + "loc-opera.def") + fields);
  g->dir.MakeDirectory("dbs");
  std::string tool = std::string(NIMBAL_BINARY_DIR) + "/bin/nimbal-db";
  // The load needs the database file that create makes; a failed create skips the load through the
  // short circuit.
  if (e2e::Run({.argv = {tool, "create", g->dir.File("dbs/opera.qdb"), g->dir.File("opera.def")}})
              .status != 0 ||
      e2e::Run({.argv = {tool, "load", g->dir.File("dbs/opera.qdb"),
                         "/usr/share/doc/idzebra-2.0/examples/marcxml/collection-opera-43.xml.gz",
                         "--map", site + "loc-marc.fieldmap"}})
              .status != 0)
    return false;
  // The server must run before the target file is written, because its port goes into that file.
  if (!g->zebra.Start(g->dir)) {
    std::fprintf(stderr, "bench_federated: %s\n", g->zebra.Problem().c_str());
    return false;
  }
  g->dir.Write("targets/zebra.target",
               "[target]\nhost = 127.0.0.1\nport = " + std::to_string(g->zebra.Port()) +
                   "\ndatabase = Default\ntimeout = 5\nfieldmap = " + site +
                   "loc-marc.fieldmap\nuse.TI = 4\nuse.AU = 1003\nuse.SU = 21\nuse.PY = 31\n"
                   "[database]\nid = ZEBRA\nname = Zebra\n" +
                   fields);
  g->config.StoreItem("QDB.TARGETPATH", g->dir.File("targets").c_str());
  core_SetVolumePath(g->dir.File("dbs").c_str());
  g->local = std::make_unique<core_LocalDBList>(nullptr, 0);
  g->targets = std::make_unique<core_TargetDBList>(&g->config);
  g->all.AddMember(g->local.get());
  g->all.AddMember(g->targets.get());
  g->both.reset(g->all.CreateDB("OPERA,ZEBRA"));
  // Both names must have been opened; with a count of 1 the benchmark would time a search of a
  // single database.
  return g->both && g->both->Count() == 2;
}

// Builds a new search on each call and returns the full count, but reads field 0 of at most ten
// records: a count of 3 reads three, a count of 250 reads ten.
unsigned long SearchAndRead(const char* text) {
  core_Search search(g->both.get(), text);
  search.SetFieldList("TI,AU");
  unsigned long n = search.CountRecords();
  for (unsigned long i = 0; i < n && i < 10; ++i)
    benchmark::DoNotOptimize(search[i][0UL].GetText());
  return n;
}

void BM_FederatedSearch(benchmark::State& state) {
  unsigned long n = 0;
  for (auto _ : state) n = SearchAndRead("opera OR computer");
  // The count comes from the last iteration only.
  state.counters["records"] = static_cast<double>(n);
  state.SetLabel("goal: at most 100 ms");
}
BENCHMARK(BM_FederatedSearch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) return 1;
  auto start = std::chrono::steady_clock::now();
  // Timed once, ahead of the benchmark loop and with other search words, so this figure includes
  // any first-use cost.
  unsigned long n = SearchAndRead("verdi OR program");
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The ratio is time over goal, so 50 ms prints 0.50; a missed goal does not change the exit
  // status.
  std::printf(
      "federated search over OPERA and ZEBRA: %lu records, %.1f ms with the first ten read"
      " (goal: at most 100 ms; ratio %.2f)\n",
      n, ms, ms / 100.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  core_SetVolumePath("");
  // `g` is a plain pointer, so without this delete the destructors of the server and the directory
  // would not run.
  delete g;
  return 0;
}
