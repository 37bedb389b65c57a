// bench_request_cycle: the session's own work for one request, without the
// daemon and the sockets: decode the request, restore the state, merge the
// configuration, choose the form, build the page from a template, save the
// state, empty the session. Goal: at most 100 us per request, so that the
// session leaves most of the 1 ms page budget to the daemon and the network.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/session/www_Session.h"

namespace {

const char kPage[] =
    "<HTML><HEAD><TITLE>Search</TITLE></HEAD><BODY>\n"
    "<FORM ACTION=\"/\" METHOD=\"POST\">\n<H1>Search the catalogue</H1>\n"
    "Visit for [QX_MACRO]QX.HTMLESCAPE RAWTEXT=qx.name.p[/QX_MACRO]\n"
    "<INPUT TYPE=\"TEXT\" NAME=\"qx.search.value.p\" "
    "VALUE=\"[QX_MACRO]qx.search.value.p[/QX_MACRO]\">\n"
    "<INPUT TYPE=\"SUBMIT\" NAME=\"qx.nextform\" VALUE=\"search.htm\">\n</FORM></BODY></HTML>\n";

void BM_RequestCycle(benchmark::State& state) {
  std::string dir = "/tmp/nimbal-bench-cycle-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir + "/templates");
  std::filesystem::create_directories(dir + "/users");
  std::ofstream(dir + "/templates/search.htm") << kPage;
  www_Variables settings;
  settings.StoreItem("www.connection.template_directory", (dir + "/templates").c_str());
  settings.StoreItem("www.connection.state_key_file", (dir + "/key").c_str());
  www_Session session;
  session.SetSettings(&settings);
  session.SetStateIdentity(prString("0"), 42);
  prString users((dir + "/users/").c_str());
  const char request[] =
      "qx.usernumber.p=42&QX.NEXTFORM=search.htm&qx.search.value.p=cats&qx.name.p=Reader&"
      "REMOTE_ADDR=127.0.0.1&SERVER_NAME=localhost%3A8000&SCRIPT_NAME=&REQUEST_METHOD=POST&";
  size_t bytes = 0;
  for (auto _ : state) {
    session.LoadRequest(request);
    session.LoadState(0, users);
    session.Merge(settings, false);
    session.MergeQueryString();
    if (session.ChooseForm()) bytes += session.BuildPage().GetSize();
    session.SaveState(42, users);
    session.Reset();
  }
  state.counters["page_bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RequestCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("goal: at most 100 us per request cycle (see the Time column)\n");
  benchmark::Shutdown();
  return 0;
}
