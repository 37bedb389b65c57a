// The template engine on a typical page: a 20 KB template with 200 macro
// calls (variables, assignments, conditions with blocks, a list loop, text
// utilities, form fields) expanded as a page.
// Goal: median at most 1 ms per page.
#include <benchmark/benchmark.h>

#include <string>

#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

namespace {

// QX.IF and QX.FOREACH carry a nested macro inside a block, so the 200 calls of the page count the
// outer ones only.
const char* const kCalls[] = {
    "[QX_MACRO]qx.search.value.p[/QX_MACRO]",
    "[QX_MACRO]QX.ASSIGN MACRO=\"qx.count\" VALUE=\"1\" ADD=\"YES\"[/QX_MACRO]",
    "[QX_MACRO]QX.IF CONDITION=\"EQ\" LeftValue=qx.output RightVALUE=\"\" "
    "THEN=[QX_BLOCK]<B>[QX_MACRO]qx.dbname.p[/QX_MACRO]</B>[/QX_BLOCK] ELSE=\"plain\"[/QX_MACRO]",
    "[QX_MACRO]QX.HTMLESCAPE RAWTEXT=qx.search.value.p[/QX_MACRO]",
    "[QX_MACRO]QX.GETVALUE MACRO=\"qx.search.value.p\" URLENCODE=\"YES\"[/QX_MACRO]",
    "[QX_MACRO]QX.ISINLIST SELECTIONS=qx.dbid.p VALUE=\"ERIC\" IFTRUE=\"CHECKED\" "
    "IFFALSE=\"\"[/QX_MACRO]",
    "[QX_MACRO]QX.GENERATE_URL NEXTFORM=\"results.htm\" ARGS=\"action='record.next'\"[/QX_MACRO]",
    "[QX_MACRO]QX.FOREACH ITERATOR=\"LIST\" LIST=\"a,b,c\" VARIABLE=\"it\" "
    "TEXT=[QX_BLOCK]<OPTION>[QX_MACRO]it[/QX_MACRO][/QX_BLOCK][/QX_MACRO]",
};
// Taken from the array, so a new call joins both benchmarks by itself; with 8 kinds, 200 calls
// make 25 of each.
constexpr int kCallKinds = sizeof kCalls / sizeof kCalls[0];

// The search value holds spaces, an ampersand and angle brackets to give the escaping and
// URL-encoding calls work, and ERIC is in the qx.dbid.p list that QX.ISINLIST tests.
void FillSession(www_Session& session) {
  session.StoreItem("qx.usernumber.p", "4711");
  session.StoreItem("qx.search.value.p", "cats and <dogs> & birds");
  session.StoreItem("qx.dbname.p", "ERIC");
  session.StoreItem("qx.dbid.p", "ERIC,MEDLINE");
  session.StoreItem("SCRIPT_NAME", "/nimbal");
}

// Filler is added after each call until the text reaches 103 bytes per call so far. The target is
// absolute, so an overshoot shortens the next padding: after call 200 the text has just over
// 20,600 bytes.
std::string PageText() {
  const std::string filler =
      "<TR><TD CLASS=\"label\">Some ordinary page text that surrounds the calls</TD></TR>\n";
  std::string text = "<HTML><BODY><FORM ACTION=\"/nimbal\" METHOD=POST>\n";
  for (int i = 0; i < 200; ++i) {
    text += kCalls[i % kCallKinds];
    while (text.size() < static_cast<std::size_t>(i + 1) * 103) text += filler;
  }
  text += "</FORM></BODY></HTML>\n";
  return text;
}

// Building the session and the text stays outside the timed loop. The session is shared by all
// iterations, while each gets a new template.
void BM_ExpandPage(benchmark::State& state) {
  www_Session session;
  FillSession(session);
  const std::string text = PageText();
  for (auto _ : state) {
    www_Template t(&session);
    t.SetText(text.c_str());
    benchmark::DoNotOptimize(t.Process(false).GetSize());
  }
  // Throughput counts the template text read, not the expanded output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel("goal: median <= 1 ms for " + std::to_string(text.size() / 1024) +
                 " KB, 200 calls");
}
// The goal is a median, hence nine repetitions with only their aggregates shown; 1 ms reads as
// 1000 us.
BENCHMARK(BM_ExpandPage)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One call of each kind, to see where a page's time goes.
void BM_ExpandOneCall(benchmark::State& state) {
  www_Session session;
  FillSession(session);
  const char* call = kCalls[state.range(0)];
  for (auto _ : state) {
    www_Template t(&session);
    t.SetText(call);
    benchmark::DoNotOptimize(t.Process(true).GetSize());
  }
  // Skips the 10 characters of the opening tag, so the label starts at the macro's name.
  state.SetLabel(std::string("goal: 200 calls of the page mix <= 1 ms; ") +
                 std::string(call).substr(10, 24));
}
// DenseRange includes its upper end, so the last index is kCallKinds - 1.
BENCHMARK(BM_ExpandOneCall)->DenseRange(0, kCallKinds - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
