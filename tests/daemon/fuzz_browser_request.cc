// Any bytes from a browser get a verdict without a crash, a complete request
// never claims more bytes than arrived, and the request log's mask leaves no
// password variable readable: the masked query text, parsed as the session
// parses it (the query text of QUERY_STRING included), holds no password.
#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/BrowserRequest.h"
#include "daemon/BrowserRequestRule.h"
#include "daemon/DaemonLog.h"
#include "daemon/PasswordMask.h"
#include "weblib/www_Variables.h"

namespace {

bool HasPasswordName(std::string_view name) {
  for (std::size_t i = 0; i + 8 <= name.size(); ++i) {
    if (strncasecmp(name.data() + i, "password", 8) == 0) return true;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A masked value: "***", or list elements of it. A list may also hold the
// text of pairs without "=" under the same name (names match in any letter
// case): that text is the name itself, with a list name's final "." or "|",
// not a secret, so it is taken out before the rest is checked.
bool Masked(std::string_view name, std::string_view value) {
  std::string rest = Lower(value);
  const std::string lower = Lower(name);
  for (const std::string& own : {lower + ".", lower + "|", lower}) {
    if (own.empty()) continue;
    for (std::size_t at = rest.find(own); at != std::string::npos; at = rest.find(own, at)) {
      rest.erase(at, own.size());
    }
  }
  return rest.find_first_not_of("*,|") == std::string::npos;
}

void CheckParsed(std::string_view text, int depth) {
  if (depth > 3) return;
  www_Variables variables;
  variables.ParseQuery(text, false);
  for (const core_ConfigItem* i = variables.FirstItem(); i; i = variables.NextItem()) {
    std::string_view name(i->GetName());
    std::string_view value(i->GetValue());
    if (HasPasswordName(name) && !Masked(name, value)) {
      std::abort();
    }
  }
  // The session parses the value of QUERY_STRING again, and only that one.
  if (const char* inner = variables.GetItem("QUERY_STRING")) CheckParsed(inner, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nimbald::RequestCheck check = nimbald::CheckBrowserRequest(text, 51200);
  if (check.state == nimbald::RequestState::Complete && check.length > text.size()) std::abort();
  // The parsed value keeps its words inside its own text, and a request it
  // calls a static document is a GET with no query.
  nimbald::BrowserRequest request{std::string(text)};
  const std::string& kept = request.Text();
  for (std::string_view word : {request.Method(), request.Url()}) {
    if (!word.empty() &&
        (word.data() < kept.data() || word.data() + word.size() > kept.data() + kept.size())) {
      std::abort();
    }
  }
  if (request.IsStaticDocument() &&
      (request.Method() != "GET" || request.Url().find('?') != std::string_view::npos)) {
    std::abort();
  }
  std::string_view head = text.substr(0, 4096);
  nimbald::RedactPasswords(head);
  nimbald::RedactRequest(head);
  CheckParsed(nimbald::RedactQuery(head), 0);
  nimbald::PageMayBeLogged(text);
  return 0;
}
