// RequestVariables.h: how the daemon turns one browser request into the
// variable text it hands to a session process, and the names a browser may
// never set.
//
// Invariants of the variable text:
//  (1) it holds no name IsRefusedBrowserName refuses (protected, listed in
//      the setting "immutable.attributes", or either behind "default."),
//      not even inside the query text of "QUERY_STRING";
//  (2) it holds the CGI variables SERVER_NAME, SERVER_PROTOCOL, SERVER_PORT,
//      REMOTE_ADDR, SCRIPT_NAME and REQUEST_METHOD as the daemon saw them,
//      whatever the browser sent under those names;
//  (3) it holds "QX.USERNUMBER.P" = a user number above 1, which the daemon
//      either drew for this request or knew already: a browser cannot choose
//      one. Inside "QUERY_STRING" there is none.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "coreapi/core_Config.h"
#include "prim/prString.h"
#include "weblib/www_Variables.h"

namespace weblib {

// True for the names that only templates, configuration and address masks
// may set: every name beginning "www.", "qdb.", "exec.", "debug.",
// "timeout.", "slog." or "dd.root.", and a fixed list of session and server
// settings. Compared without regard to case, ignoring final "." or "|".
bool IsProtectedName(const char* name);
bool IsProtectedName(std::string_view name);

// The rule every store of a name chosen at run time applies (the daemon's
// request decoding, and in the session process the request, template
// arguments and macro targets). `extraNames` is the comma list of the
// setting "immutable.attributes" (may be null or empty; compared case-blind,
// ignoring final "." or "|").
//  - IsRefusedDefaultName: "default." (any case, repeated any number of
//    times) followed by a protected or listed name. A lookup of NAME falls
//    back to "default.NAME", so such an item stands in for the protected
//    name itself: no one may store it after start-up, templates included.
//  - IsRefusedBrowserName: what a browser may never set: a protected name,
//    a listed name, and every name IsRefusedDefaultName refuses.
bool IsRefusedDefaultName(std::string_view name, const char* extraNames);
bool IsRefusedBrowserName(std::string_view name, const char* extraNames);

// True for the name of a secret: it contains "password" in any letter case.
// Such a variable is never printed by a macro or a variable call, and its
// value is masked in the logs; only the code that logs in reads it, by its
// fixed name.
bool IsSecretName(std::string_view name);

// Deletes from `variables` every name IsRefusedBrowserName refuses, and the
// same names inside the query text held in "QUERY_STRING", which is
// rewritten without them. Returns the number of variables dropped.
int DropProtectedNames(www_Variables& variables, const char* extraNames);

// Tells whether a user number is taken: the daemon drew it, and its session
// or its state may still exist.
using UserNumberInUse = std::function<bool(std::uint64_t)>;

// A fresh user number, uniform in 2 ... 2^62, from getrandom(2), for which
// `inUse` (may be empty) is false.
std::uint64_t DrawUserNumber(const UserNumberInUse& inUse);

// Reads a stored user number: the decimal digits of `text`, 0 when the text
// is empty, holds anything else, or is out of range.
std::uint64_t ParseUserNumber(const char* text);

// What the daemon knows of one request that is not a static document.
struct RequestInput {
  std::string_view request;        // the complete request text
  std::string_view method;         // first word of the request line
  std::string_view url;            // second word of the request line
  const char* remoteAddress = "";  // the browser's dotted address
  int port = 0;                    // the configured browser port
};

struct RequestVariables {
  prString variableText;  // ToQueryString of the set
  prString scriptPath;    // the URL path without its leading "/"
  std::uint64_t userNumber = 0;
  bool newUser = false;  // the number was drawn for this request
};

// Builds the request's variable set into `variables` (which should be empty)
// and returns its text. `settings` supplies "immutable.attributes"; `inUse`
// tells which user numbers the daemon knows (see FinishRequestVariables).
RequestVariables BuildRequestVariables(const RequestInput& input, const core_Config& settings,
                                       const UserNumberInUse& inUse, www_Variables& variables);
// The same with a scratch set.
RequestVariables BuildRequestVariables(const RequestInput& input, const core_Config& settings,
                                       const UserNumberInUse& inUse);

// The two halves of BuildRequestVariables. The first needs nothing but the
// request and the comma list of immutable names (may be null), so any thread
// may run it; `userNumber` is the number the browser sent (0 for none), and
// the text is built for it. The second decides the number: one the browser
// sent stands when `inUse` says the daemon knows it, and is then left as it
// is; any other (none, 0, out of range, or a number the daemon never drew or
// has forgotten) is replaced by a freshly drawn one (`newUser`), and the
// text is built again.
RequestVariables ParseRequestVariables(const RequestInput& input, const char* immutableNames,
                                       www_Variables& variables);
void FinishRequestVariables(RequestVariables& out, const UserNumberInUse& inUse,
                            www_Variables& variables);

// Splits the first line of a request at blanks into method and URL (views
// into `request`; empty when missing).
void SplitRequestLine(std::string_view request, std::string_view& method, std::string_view& url);

}  // namespace weblib
