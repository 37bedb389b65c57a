// The request path of the web library: decoding a form text, encoding
// values, writing a set back as query text, and the completeness rule.
// Goals: ParseQuery and UrlEncode at least 200 MB/s on a 64 KB form text.
#include <benchmark/benchmark.h>

#include <string>

#include "prim/prString.h"
#include "weblib/MessageFraming.h"
#include "weblib/www_Variables.h"

namespace {

constexpr std::size_t kFormSize = 64 * 1024;

// A form as a search page posts it: field names, escaped values with blanks
// and punctuation, and a list of selected records.
std::string FormText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    switch (i % 4) {
      case 0:
        text += "QX.FIELD" + std::to_string(i % 700) + ".P=value+number+" + std::to_string(i) + "&";
        break;
      case 1:
        text += "qx.search.text=%28cats+OR+dogs%29+AND+PY%3E1990+%22pet+care%22&";
        break;
      case 2:
        text += "qx.sel.=" + std::to_string(i) + "&";
        break;
      default:
        text += "qx.comment.p=" + std::string(40, 'x') + "%2C+more%21&";
        break;
    }
  }
  return text;
}

// The decoded text of a form: what UrlEncode meets when a set is written.
std::string PlainText(std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += "(cats OR dogs) AND PY>1990 \"pet care\", r\xe9sum\xe9 & more=1; ";
  text.resize(size);
  return text;
}

void BM_ParseQuery(benchmark::State& state) {
  const std::string text = FormText(kFormSize);
  for (auto _ : state) {
    www_Variables v;
    v.ParseQuery(text.c_str(), false);
    benchmark::DoNotOptimize(v.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel("goal: >= 200 MB/s on a 64 KB form text");
}
BENCHMARK(BM_ParseQuery);

void BM_UrlEncode(benchmark::State& state) {
  // Two texts in turn, so that the one-entry cache never answers.
  std::string a = PlainText(kFormSize), b = a;
  b[0] = '!';
  bool flip = false;
  for (auto _ : state) {
    prString out;
    www_Variables::UrlEncode(out, (flip = !flip) ? a.c_str() : b.c_str(), false);
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.size()));
  state.SetLabel("goal: >= 200 MB/s on a 64 KB text");
}
BENCHMARK(BM_UrlEncode);

void BM_ToQueryString(benchmark::State& state) {
  const std::string text = FormText(kFormSize);
  www_Variables v;
  v.ParseQuery(text.c_str(), false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    v.SetModified();
    bytes += v.ToQueryString().GetSize();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel("goal: >= 200 MB/s written");
}
BENCHMARK(BM_ToQueryString);

void BM_CompletenessRule(benchmark::State& state) {
  std::string request =
      "POST /search HTTP/1.0\r\nHost: x\r\nContent-Length: " + std::to_string(40000) + "\r\n\r\n" +
      std::string(40000, 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(weblib::CheckMessage(request, weblib::kBrowserRequestCap));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
  state.SetLabel("goal: far above the network; runs after every 16 KB piece");
}
BENCHMARK(BM_CompletenessRule);

}  // namespace

BENCHMARK_MAIN();
