// Fuzzes the daemon's request-variables step: any request text gives a
// variable text with no protected name, whatever the browser sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "weblib/RequestVariables.h"

// Turns raw bytes into a request, splits its first line into method and URL, and runs
// BuildRequestVariables on it. The resulting text is parsed into a session set, and the
// QUERY_STRING inside it is parsed into the same set, so a protected name hidden one level down is
// found too. A broken rule ends in abort, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), size);
  weblib::RequestInput in;
  in.request = request;
  weblib::SplitRequestLine(in.request, in.method, in.url);
  in.remoteAddress = "127.0.0.1";
  in.port = 8000;
  core_Config settings;
  // Both names listed here must be missing from the session set at the end.
  settings.StoreItem("immutable.attributes", "admin,secret");
  weblib::RequestVariables out = weblib::BuildRequestVariables(in, settings, {});
  if (out.userNumber < 2) std::abort();

  www_Variables session;
  session.ParseQuery(out.variableText, false);
  www_Variables inner;
  inner.ParseQuery(session.GetItem("QUERY_STRING", ""), false);
  session.ParseQuery(inner.ToQueryString(), false);
  for (const core_ConfigItem* i = session.FirstItem(); i; i = session.NextItem()) {
    if (weblib::IsProtectedName(i->GetName())) std::abort();
  }
  if (session.GetItem("admin") || session.GetItem("secret")) std::abort();
  return 0;
}
