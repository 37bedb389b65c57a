// RequestVariables.cc: one browser request → the variable text of a session
// request, with the protected names removed and a user number assigned.
#include "weblib/RequestVariables.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AsciiText.h"

namespace weblib {
namespace {

// Nested "QUERY_STRING" texts deeper than this are dropped whole.
constexpr int kMaxQueryNesting = 4;

// Accepted from the browser at the top level of a request, where ParseRequestVariables reads it,
// but removed from a nested QUERY_STRING. FinishRequestVariables stores a newly drawn number under
// it.
constexpr const char* kUserNumberName = "QX.USERNUMBER.P";

constexpr std::string_view kProtectedPrefixes[] = {
    "www.", "qdb.", "exec.", "debug.", "timeout.", "slog.", "dd.root.",
};

// Compared with the whole name after its list suffix is gone, so entries must be written without a
// trailing "." or "|".
constexpr std::string_view kProtectedNames[] = {
    "qx.mailcmd",
    "qx.mailcmdname",
    "qx.qdb.serveraddress",
    "qx.qdb.backup.serveraddress",
    "qx.qdb.emergency.mailto",
    "qx.qdb.noaddresschecking",
    "qx.administrator.email.p",
    "qx.errors.sent.to.administrator.p",
    "qx.export.destination.p",
    "qx.url_directory.p",
    "qx.alert.path.p",
    "alert.admin.username.p",
    "qx.state.delete.time",
    "isrelogin",
    "port",
    "usernumber",
    "wwwid",
    "alert",
};

// Strips a whole run of suffix characters: "port.|." becomes "port". A name made of nothing else
// becomes empty.
std::string_view WithoutListSuffix(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == '|')) name.remove_suffix(1);
  return name;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when `name` (without list suffix) is one of the comma list's names.
bool InNameList(std::string_view name, const char* list) {
  // A null or empty list refuses nothing. Both sides lose their list suffix and the items their
  // surrounding blanks, so the list "a, b." contains the name "b|".
  if (!list || !*list) return false;
  name = WithoutListSuffix(name);
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = WithoutListSuffix(Trim(rest.substr(0, comma)));
    // Empty items, as in "a,,b", are skipped; otherwise they would match an empty name.
    if (!item.empty() && platform::FoldEqual(item, name)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Declared early because DropNames and RewriteQueryString call each other, one level deeper for
// each nested QUERY_STRING, until kMaxQueryNesting stops them.
int DropNames(www_Variables& variables, const char* extraNames, int depth);

// The query text of "QUERY_STRING" reaches the session as variables; filter
// it like the request itself. It is rewritten as "&" + its pairs, so that the
// session takes the pairs straight from the request frame: none of them passes
// through a second round of decoding, which could bring back a name or pair
// that was removed here.
int RewriteQueryString(www_Variables& variables, const char* extraNames, int depth) {
  const char* value = variables.GetItem("QUERY_STRING");
  if (!value || !*value) return 0;
  // Text at this depth is emptied unread, which bounds the recursion, and counts as one dropped
  // name.
  if (depth >= kMaxQueryNesting) {
    variables.StoreItem("QUERY_STRING", "");
    return 1;
  }
  www_Variables inner;
  inner.ParseQuery(value, false);
  int dropped = DropNames(inner, extraNames, depth + 1);
  // The user number is the daemon's to give, in the request itself.
  if (inner.GetItem(kUserNumberName) != nullptr) {
    inner.DeleteItem(kUserNumberName);
    ++dropped;
  }
  const prString& text = inner.ToQueryString();
  std::string rewritten;
  if (text.GetSize() > 0) {
    // The leading "&" is added and the trailing one left out: "a=1&b=2&" is stored as "&a=1&b=2".
    // If no pair survived, an empty text is stored.
    rewritten = "&";
    rewritten.append(text, text.GetSize() - 1);  // without the final "&"
  }
  variables.StoreItem("QUERY_STRING", std::string_view(rewritten));
  return dropped;
}

// Works in two passes, since deleting items during the FirstItem/NextItem walk would disturb it.
// The names are copied into strings because the views point into the items about to be deleted.
// The result also counts what was dropped from nested query texts.
int DropNames(www_Variables& variables, const char* extraNames, int depth) {
  std::vector<std::string> doomed;
  for (const core_ConfigItem* item = variables.FirstItem(); item; item = variables.NextItem()) {
    const std::string_view name(item->GetName());
    if (IsRefusedBrowserName(name, extraNames)) doomed.emplace_back(name);
  }
  for (const std::string& name : doomed) variables.DeleteItem(name.c_str());
  int dropped = static_cast<int>(doomed.size());
  dropped += RewriteQueryString(variables, extraNames, depth);
  if (!doomed.empty()) variables.SetModified();
  return dropped;
}

// The literal step on the undecoded text: split at "&" (stopping at the first
// empty piece) and drop the pieces whose name is listed.
std::string DropListedPieces(std::string_view query, const char* list) {
  // One leading "&" is skipped, as the empty piece before it would end the loop at once. With the
  // list "b", "&a=1&b=2&&c=3" gives "a=1": "b=2" is listed, and the empty piece after it stops the
  // scan before "c=3".
  if (!query.empty() && query.front() == '&') query.remove_prefix(1);
  std::string out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.empty()) break;
    // A piece without "=" is taken as a name in full, because substr accepts npos as its length.
    const std::string_view name = piece.substr(0, piece.find('='));
    bool listed = false;
    // Items are compared as they stand here, blanks included. InNameList, which sees the names
    // after parsing, trims them.
    std::string_view rest(list);
    while (!listed) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      if (!item.empty() && platform::FoldEqual(item, name)) listed = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!listed) {
      if (!out.empty()) out += '&';
      out.append(piece);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The result is a view into `url` without the query and without one leading slash: "/a/b?x=1"
// gives "a/b". For a POST, "/?" gives an empty path, and a "?" in the very first position is not
// taken as the start of a query.
std::string_view ScriptPath(std::string_view method, std::string_view url) {
  std::string_view path = url;
  if (platform::FoldEqual(method, "post")) {
    if (path == "/?") {
      path = std::string_view();
    } else {
      const std::size_t q = path.find('?');
      if (q != std::string_view::npos && q > 0) path = path.substr(0, q);
    }
  } else {
    path = path.substr(0, path.find('?'));
  }
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

// A POST takes its variables from the body alone; a query in its URL is ignored. Without a blank
// line after the header, or without a "?" for other methods, the text is empty.
std::string_view QueryText(std::string_view method, std::string_view url,
                           std::string_view request) {
  if (platform::FoldEqual(method, "post")) {
    std::size_t body = request.find("\r\n\r\n");
    if (body != std::string_view::npos) return request.substr(body + 4);
    // The framing rule also accepts a header ended by LF LF.
    body = request.find("\n\n");
    return body != std::string_view::npos ? request.substr(body + 2) : std::string_view();
  }
  const std::size_t q = url.find('?');
  return q == std::string_view::npos ? std::string_view() : url.substr(q + 1);
}

// One getrandom call may deliver fewer bytes than asked for or be interrupted, so the loop goes on
// until the word is full. On any other error the process stops rather than hand out a predictable
// number.
std::uint64_t RandomWord() {
  std::uint64_t word = 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(&word);
  std::size_t got = 0;
  while (got < sizeof word) {
    ssize_t n = ::getrandom(p + got, sizeof word - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom(2) without flags only fails on kernels that lack it.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  return word;
}

}  // namespace

bool IsProtectedName(std::string_view name) {
  for (std::string_view prefix : kProtectedPrefixes) {
    if (platform::FoldStartsWith(name, prefix)) return true;
  }
  name = WithoutListSuffix(name);
  for (std::string_view fixed : kProtectedNames) {
    if (platform::FoldEqual(name, fixed)) return true;
  }
  return false;
}

bool IsProtectedName(const char* name) { return name && IsProtectedName(std::string_view(name)); }

namespace {

constexpr std::string_view kDefaultPrefix = "default.";

// A protected name or one of the list's names, without any "default.".
bool IsRefusedPlainName(std::string_view name, const char* extraNames) {
  return IsProtectedName(name) || InNameList(name, extraNames);
}

}  // namespace

// Answers false for a name without the prefix, even a protected one; IsRefusedBrowserName covers
// both cases. The prefix is removed repeatedly, so "default.default.port" is judged as "port".
bool IsRefusedDefaultName(std::string_view name, const char* extraNames) {
  if (!platform::FoldStartsWith(name, kDefaultPrefix)) return false;
  while (platform::FoldStartsWith(name, kDefaultPrefix)) name.remove_prefix(kDefaultPrefix.size());
  return IsRefusedPlainName(name, extraNames);
}

bool IsRefusedBrowserName(std::string_view name, const char* extraNames) {
  return IsRefusedPlainName(name, extraNames) || IsRefusedDefaultName(name, extraNames);
}

// Matches the word at any position, so "old_password2" counts as well.
bool IsSecretName(std::string_view name) {
  return platform::FoldFind(name, "password") != std::string_view::npos;
}

int DropProtectedNames(www_Variables& variables, const char* extraNames) {
  return DropNames(variables, extraNames, 0);
}

// Zero is left out because ParseUserNumber uses it for "no number", and 1 is not drawn either. A
// number that `inUse` reports as taken is drawn again; with an empty `inUse` the first one in
// range is returned.
std::uint64_t DrawUserNumber(const UserNumberInUse& inUse) {
  constexpr std::uint64_t kLowest = 2;
  constexpr std::uint64_t kHighest = std::uint64_t{1} << 62;
  constexpr std::uint64_t kSpan = kHighest - kLowest + 1;  // 2^62 - 1 numbers
  for (;;) {
    // 62 random bits give 0 ... 2^62 - 1; the one value past the span is
    // drawn again, so every number is equally likely.
    const std::uint64_t r = RandomWord() >> 2;
    if (r >= kSpan) continue;
    // The lowest draw, 0, gives 2, and the highest accepted one, 2^62 - 2, gives 2^62.
    const std::uint64_t n = kLowest + r;
    if (!inUse || !inUse(n)) return n;
  }
}

// Zero stands for failure: null, empty text, a sign, a blank or any other non-digit, or a value
// over 64 bits. The text "0" gives the same result. Leading zeros are accepted.
std::uint64_t ParseUserNumber(const char* text) {
  if (!text || !*text) return 0;
  std::uint64_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. With n =
    // 1844674407370955161, the digit 5 still fits and gives UINT64_MAX, while for 6 the limit
    // falls to 1844674407370955160 and the text is refused.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

// Both results are views into `request` and live no longer than its bytes. "GET /a?b=1 HTTP/1.0"
// gives "GET" and "/a?b=1"; a line without a blank is all method, with an empty url.
void SplitRequestLine(std::string_view request, std::string_view& method, std::string_view& url) {
  const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  const std::size_t sp = line.find(' ');
  method = line.substr(0, sp);
  url = std::string_view();
  if (sp == std::string_view::npos) return;
  const std::string_view rest = line.substr(sp + 1);
  url = rest.substr(0, rest.find(' '));
}

// The half of the work that needs no knowledge of the users in use. FinishRequestVariables must
// follow with the same `variables`, since it may store a new number there and build the text
// again.
RequestVariables ParseRequestVariables(const RequestInput& input, const char* immutable,
                                       www_Variables& variables) {
  RequestVariables out;
  const std::string_view path = ScriptPath(input.method, input.url);
  out.scriptPath = prString(path.data(), static_cast<unsigned>(path.size()));

  std::string_view query = QueryText(input.method, input.url, input.request);
  if (!immutable) immutable = "";
  // Declared outside the block because `query` becomes a view into it and is read after the block
  // ends.
  std::string kept;
  if (*immutable) {
    kept = DropListedPieces(query, immutable);
    query = kept;
  }
  variables.ParseQuery(query, false);
  // Filtering again after parsing catches names that were percent-encoded in the raw text:
  // "%70ort" gets past the literal step but is "port" by now.
  DropProtectedNames(variables, immutable);

  const char* urlValue = variables.GetItem("URL");
  if (urlValue && platform::FoldEqual(urlValue, "cmd")) {
    // The list is finished before it is stored, so storing cannot disturb the walk. At this point
    // it holds the names that survived the filter and none of the server variables set below.
    std::string names;
    for (const core_ConfigItem* item = variables.FirstItem(); item; item = variables.NextItem()) {
      if (!names.empty()) names += ", ";
      names += item->GetName();
    }
    variables.StoreItem("url.args", std::string_view(names));
  }

  const std::string port = std::to_string(input.port);
  // These are stored after the browser's variables, so a browser that sends the same names cannot
  // choose their values.
  variables.StoreItem("SERVER_NAME", std::string_view("localhost:" + port));
  variables.StoreItem("SERVER_PROTOCOL", "HTTP/1.0");
  variables.StoreItem("SERVER_PORT", std::string_view(port));
  variables.StoreItem("REMOTE_ADDR", input.remoteAddress ? input.remoteAddress : "");
  variables.StoreItem("SCRIPT_NAME",
                      std::string_view(path.empty() ? std::string() : "/" + std::string(path)));
  variables.StoreItem("REQUEST_METHOD", input.method);

  // Without a usable number the text is left unbuilt, as FinishRequestVariables has to add a
  // number and build it anyway.
  out.userNumber = ParseUserNumber(variables.GetItem(kUserNumberName));
  if (out.userNumber != 0) {
    variables.SetModified();
    out.variableText = variables.ToQueryString();
  }
  return out;
}

void FinishRequestVariables(RequestVariables& out, const UserNumberInUse& inUse,
                            www_Variables& variables) {
  // A number from the browser is kept only if `inUse` confirms it; the text built during parsing
  // then stands. An unknown number, or an empty `inUse`, leads to a new user.
  if (out.userNumber != 0 && inUse && inUse(out.userNumber)) return;
  out.userNumber = DrawUserNumber(inUse);
  out.newUser = true;
  // Replaces a number the browser sent that was not accepted. It has to be stored before the text
  // is built, or the session would receive the old one.
  variables.StoreItem(kUserNumberName, std::string_view(std::to_string(out.userNumber)));
  variables.SetModified();
  out.variableText = variables.ToQueryString();
}

RequestVariables BuildRequestVariables(const RequestInput& input, const core_Config& settings,
                                       const UserNumberInUse& inUse, www_Variables& variables) {
  RequestVariables out =
      ParseRequestVariables(input, settings.GetItem("immutable.attributes", ""), variables);
  FinishRequestVariables(out, inUse, variables);
  return out;
}

// For callers that need just the result: the parsed variables are discarded on return.
RequestVariables BuildRequestVariables(const RequestInput& input, const core_Config& settings,
                                       const UserNumberInUse& inUse) {
  www_Variables variables;
  return BuildRequestVariables(input, settings, inUse, variables);
}

}  // namespace weblib
