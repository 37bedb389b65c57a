// The configuration store and the marker formatter on their hot paths.
// Goals: storing the pairs of a 64 KB form text well above 200 MB/s (the
// request decoder built on the store must reach 200 MB/s); a 20 KB template
// with 200 calls formatted in well under 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "coreapi/core_Config.h"
#include "coreapi/prFormat.h"
#include "prim/prString.h"

namespace {

// Adds whole pairs until the text is at least the wanted size, so it can run over by part of one
// pair. Field numbers wrap at 700 while the values go on counting: pair 700 is
// QX.FIELD0.P=value+number+700. A 64 KB text holds about 2100 pairs, so each name comes about
// three times.
std::string FormText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "QX.FIELD" + std::to_string(i % 700) + ".P=value+number+" + std::to_string(i) + "&";
  }
  return text;
}

void BM_StoreFormPairs(benchmark::State& state) {
  const std::string text = FormText(64 * 1024);
  std::string name, value;
  for (auto _ : state) {
    // A new store for each pass, so every pass starts empty and meets the same mix of new and
    // repeated names.
    core_Config store;
    store.SetTryDefault(false);
    // Each call fills name and value and returns where to go on; a null return ends the text and
    // the loop.
    for (const char* p = text.c_str(); (p = core_Config::ResolveTagValue(p, name, value, '&'));) {
      store.StoreNewItem(name, value);
    }
    benchmark::DoNotOptimize(store.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel("goal: > 200 MB/s for 64 KB");
}
BENCHMARK(BM_StoreFormPairs);

void BM_GetItemHit(benchmark::State& state) {
  core_Config store;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("qx.variable." + std::to_string(i) + ".p");
    store.StoreItem(names.back().c_str(), "v");
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // Walks through all 2000 names in turn, so the lookups spread over the whole store and each
    // one finds its item.
    benchmark::DoNotOptimize(store.GetItem(names[i++ % names.size()].c_str(), ""));
  }
  state.SetLabel("goal: O(1), as fast as BM_StdMapHit");
}
BENCHMARK(BM_GetItemHit);

// Baseline for BM_GetItemHit: a case-sensitive standard map.
void BM_StdMapHit(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("qx.variable." + std::to_string(i) + ".p");
    map[names.back()] = "v";
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(names[i++ % names.size()]));
  state.SetLabel("baseline");
}
BENCHMARK(BM_StdMapHit);

// Answers every call with the same member text, so the time measured belongs to the formatter and
// not to an expansion. The reference returned points into this object, which must outlive its use.
class Echo : public prSymbolExpander {
 public:
  const prString& Expand(const char*) override {
    SetFound(true);
    return value_;
  }
  prString value_{"replacement text"};
};

void BM_FormatTemplate(benchmark::State& state) {
  std::string page;
  for (int i = 0; i < 200; ++i) {
    // One row is 135 bytes, so 200 rows make 27000 bytes and the label, by whole division, says 26
    // KB.
    page += "<TR><TD>some html text around a call, with attributes &amp; entities</TD><TD>";
    page += "[QX_MACRO]qx.record.field name=\"TI\" [/QX_MACRO]</TD></TR>\n";
  }
  Echo echo;
  for (auto _ : state) {
    prFormat f("[QX_MACRO]", "[/QX_MACRO]", 0, echo, false);
    benchmark::DoNotOptimize(f.Format(page.c_str(), page.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.SetLabel("goal: " + std::to_string(page.size() / 1024) + " KB, 200 calls in < 1 ms");
}
BENCHMARK(BM_FormatTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
