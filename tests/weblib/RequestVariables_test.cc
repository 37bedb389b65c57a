// Tests of the daemon's request-variables step and the protected names.
#include "weblib/RequestVariables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

using weblib::BuildRequestVariables;
using weblib::RequestInput;

// Passes the length along, so a zero byte inside the text does not cut it short.
std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

// Builds the variables of one request and parses the text back, as the
// session process will.
struct Built {
  weblib::RequestVariables result;
  www_Variables session;
};

// A request from 10.1.2.3 to port 8000; views into `request`.
RequestInput Input(const std::string& request) {
  RequestInput in;
  in.request = request;
  weblib::SplitRequestLine(in.request, in.method, in.url);
  in.remoteAddress = "10.1.2.3";
  in.port = 8000;
  return in;
}

// Takes one request the whole way: split and describe it, build the variable text, then parse that
// text into `session`. Tests look mostly at `session`, so they check what arrives rather than how
// the text is spelled. An empty `inUse` stands for a daemon that knows no number, and without
// `immutable` the setting is not stored at all.
Built Build(const std::string& request, const char* immutable = nullptr,
            const weblib::UserNumberInUse& inUse = {}) {
  core_Config settings;
  if (immutable) settings.StoreItem("immutable.attributes", immutable);
  RequestInput in = Input(request);
  Built b;
  b.result = BuildRequestVariables(in, settings, inUse);
  b.session.ParseQuery(b.result.variableText, false);
  return b;
}

std::string Get(const www_Variables& v, const char* name) {
  const char* value = v.GetItem(name);
  // Keeps a missing variable apart from an empty one. SCRIPT_NAME for "/" is present and empty.
  return value ? value : "(absent)";
}

TEST(WeblibRequestVariables, ScriptPathAndQueryComeFromTheMethod) {
  // A GET takes its variables from behind the first question mark, so a later one is data: "a=3?b"
  // gives "3?b". A POST takes them from the body, which begins after the blank line, whether lines
  // end in CR LF or LF and whether or not a length is given.
  const struct {
    std::string request;
    const char* script;
    const char* a;
  } kCases[] = {
      {"GET /search.htm?a=1 HTTP/1.0\r\n\r\n", "/search.htm", "1"},
      {"GET /?a=2 HTTP/1.0\r\n\r\n", "", "2"},
      {"GET / HTTP/1.0\r\n\r\n", "", "(absent)"},
      {"GET /dir/x?a=3?b HTTP/1.0\r\n\r\n", "/dir/x", "3?b"},
      {"POST /form?x=9 HTTP/1.0\r\nContent-Length: 3\r\n\r\na=4", "/form", "4"},
      {"POST /? HTTP/1.0\r\nContent-Length: 3\r\n\r\na=5", "", "5"},
      {"POST /plain HTTP/1.0\r\n\r\na=6", "/plain", "6"},
      {"POST /lf HTTP/1.0\nContent-Length: 3\n\na=7", "/lf", "7"},
  };
  for (const auto& c : kCases) {
    Built b = Build(c.request);
    EXPECT_EQ(c.script, Get(b.session, "SCRIPT_NAME")) << c.request;
    EXPECT_EQ(c.a, Get(b.session, "a")) << c.request;
    // scriptPath is the script name without its leading slash. The condition is needed for "/",
    // where the name is empty and substr(1) would throw.
    EXPECT_EQ(std::string(c.script).substr(c.script[0] ? 1 : 0), Str(b.result.scriptPath));
  }
}

TEST(WeblibRequestVariables, StoresTheCgiVariablesOverWhatTheBrowserSent) {
  Built b = Build("POST /x HTTP/1.0\r\n\r\nREMOTE_ADDR=6.6.6.6&SERVER_PORT=1&REQUEST_METHOD=GET");
  EXPECT_EQ("localhost:8000", Get(b.session, "SERVER_NAME"));
  EXPECT_EQ("HTTP/1.0", Get(b.session, "SERVER_PROTOCOL"));
  EXPECT_EQ("8000", Get(b.session, "SERVER_PORT"));
  EXPECT_EQ("10.1.2.3", Get(b.session, "REMOTE_ADDR"));
  EXPECT_EQ("/x", Get(b.session, "SCRIPT_NAME"));
  EXPECT_EQ("POST", Get(b.session, "REQUEST_METHOD"));
}

TEST(WeblibRequestVariables, ImmutableAttributesAreDropped) {
  // Names are compared after decoding, without regard to case and without a closing "." or "|", so
  // "AD%4DIN" and "admin|" are both "admin". With a list set, pairs after an empty piece are lost:
  // "x=1&&y=2" keeps x and drops y. A leading "&" does not stop the split, and without a list both
  // pairs stay.
  const struct {
    const char* label;
    std::string query;
    const char* list;
    std::set<std::string> gone;
    std::set<std::string> kept;
  } kCases[] = {
      {"listed name", "x=1&ADMIN=2&y=3", "admin", {"admin"}, {"x", "y"}},
      {"split stops at an empty piece", "x=1&&y=2", "admin", {"y"}, {"x"}},
      {"leading ampersand", "&x=1&admin=2", "admin", {"admin"}, {"x"}},
      {"encoded name", "AD%4DIN=1&x=1", "admin", {"admin"}, {"x"}},
      {"list suffix", "admin.=1&admin|=2&x=1", "admin", {"admin"}, {"x"}},
      {"several names with blanks", "a=1&b=2&c=3", "a, c", {"a", "c"}, {"b"}},
      {"no list", "x=1&&y=2", nullptr, {}, {"x", "y"}},
  };
  for (const auto& c : kCases) {
    Built b = Build("GET /?" + c.query + " HTTP/1.0\r\n\r\n", c.list);
    for (const auto& n : c.gone)
      EXPECT_EQ("(absent)", Get(b.session, n.c_str())) << c.label << " " << n;
    for (const auto& n : c.kept)
      EXPECT_NE("(absent)", Get(b.session, n.c_str())) << c.label << " " << n;
  }
}

TEST(WeblibRequestVariables, ProtectedNamesNeverReachTheSession) {
  // The attempts go from plain names through other cases and list suffixes to encoded names, then
  // to names wrapped in a QUERY_STRING value or in another variable. The wrapped ones matter
  // because each decoding can uncover a name that the one before saw as mere text.
  const char* kAttempts[] = {
      "www.id=9",
      "WWW.htdocs_directory=/",
      "qdb.x=1",
      "Exec.1.command=sh",
      "debug.level=99",
      "timeout.adultIdle=1",
      "SLog.LogDir=/tmp",
      "dd.root.path=/",
      "qx.mailcmd=sh",
      "QX.MAILCMDNAME=sh",
      "qx.qdb.serveraddress=evil",
      "qx.qdb.backup.serveraddress=evil",
      "qx.qdb.emergency.mailto=a@b",
      "qx.qdb.noaddresschecking=1",
      "qx.administrator.email.p=a@b",
      "qx.errors.sent.to.administrator.p=1",
      "qx.export.destination.p=/etc",
      "qx.url_directory.p=/",
      "qx.alert.path.p=/",
      "alert.admin.username.p=me",
      "QX.STATE.DELETE.TIME=1",
      "ISRELOGIN=Y",
      "port=1",
      "usernumber=5",
      "WWWID=1",
      "alert=x",
      "www.id.=9",
      "port|=1",
      "%50ORT=1",
      "QUERY_STRING=port%3D1",
      "QUERY_STRING=a%3D1%26port%3D1",
      "QUERY_STRING=QUERY_STRING%3Dport%253D1",
      "QUERY_STRING=a%3Dx%2526port%253D1",
      "x=a%26port%3D1",
      "x%26port%3D1=1",
  };
  for (const char* attempt : kAttempts) {
    Built b = Build(std::string("GET /?") + attempt + "&keep=1 HTTP/1.0\r\n\r\n");
    // The session also decodes QUERY_STRING into its variables.
    www_Variables inner;
    // Repeats that second decoding. "QUERY_STRING%3Dport%253D1" becomes "QUERY_STRING=port%3D1"
    // after one round and would give "port=1" after another, so the inner value must be clean as
    // well.
    inner.ParseQuery(b.session.GetItem("QUERY_STRING", ""), false);
    b.session.ParseQuery(inner.ToQueryString(), false);
    // NextItem takes no argument, so the position is kept in the collection itself; a second walk
    // over it inside this loop would disturb the first.
    for (const core_ConfigItem* i = b.session.FirstItem(); i; i = b.session.NextItem()) {
      EXPECT_FALSE(weblib::IsProtectedName(i->GetName())) << attempt << " gave " << i->GetName();
    }
    // Dropping a refused name must not take the harmless pair behind it along.
    EXPECT_EQ("1", Get(b.session, "keep")) << attempt;
  }
}

TEST(WeblibRequestVariables, QueryStringPairsStillArrive) {
  // The other side of the protection: harmless pairs inside QUERY_STRING become variables of their
  // own. The value decodes to "a=1&b=x%20y", and the second round turns b into "x y".
  Built b = Build("GET /?QUERY_STRING=a%3D1%26b%3Dx%2520y HTTP/1.0\r\n\r\n");
  EXPECT_EQ("1", Get(b.session, "a"));
  EXPECT_EQ("x y", Get(b.session, "b"));
}

TEST(WeblibIsProtectedName, MatchesCaseBlindAndIgnoresListSuffixes) {
  const struct {
    const char* name;
    bool result;
  } kCases[] = {
      {"www.port", true},     {"WwW.x", true},
      {"www", false},         {"wwwid", true},
      {"WWWID.", true},       {"QX.USERNUMBER.P", false},
      {"qx.mailcmd", true},   {"qx.mailcmd.x", false},
      {"dd.root.", true},     {"dd.other", false},
      {"alert", true},        {"alerts", false},
      {"QX.NEXTFORM", false}, {"", false},
      {nullptr, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.result, weblib::IsProtectedName(c.name)) << (c.name ? c.name : "(null)");
  }
}

TEST(WeblibRefusedNames, DefaultStandInsAndListedNamesAreRefused) {
  // A lookup of NAME falls back to "default.NAME": that item is refused as
  // NAME itself is, from everyone; a protected or listed name only from the
  // browser.
  const char* kListed = "QX.RECORD.HOWMANY.P, secret.";
  // Stacked prefixes all come off, so "DEFAULT.Default.x" is judged as "x". The prefix needs its
  // dot, and "default." with nothing behind it is refused by neither function. The list has its
  // own spelling, and the entry "secret." still matches "secret".
  const struct {
    const char* name;
    bool fromBrowser;  // IsRefusedBrowserName
    bool fromAnyone;   // IsRefusedDefaultName
  } kCases[] = {
      {"www.connection.template_directory.p", true, false},
      {"default.www.connection.template_directory.p", true, true},
      {"DEFAULT.Default.qx.url_directory.p", true, true},
      {"default.qx.mailcmdname|", true, true},
      {"qx.record.howmany.p", true, false},
      {"default.QX.RECORD.HOWMANY.P", true, true},
      {"secret", true, false},
      {"default.secret.", true, true},
      {"default.qx.color.p", false, false},
      {"qx.color.p", false, false},
      {"default.", false, false},
      {"defaultwww.x", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.fromBrowser, weblib::IsRefusedBrowserName(c.name, kListed)) << c.name;
    EXPECT_EQ(c.fromAnyone, weblib::IsRefusedDefaultName(c.name, kListed)) << c.name;
  }
  // With a null list only the protected names are left to refuse, directly or behind "default.".
  EXPECT_FALSE(weblib::IsRefusedBrowserName("qx.record.howmany.p", nullptr));
  EXPECT_TRUE(weblib::IsRefusedBrowserName("default.www.x", nullptr));
}

TEST(WeblibRefusedNames, SecretNamesHoldPasswordInAnyCase) {
  // The word counts anywhere in the name, at the start, in the middle or after a dot. Shorter or
  // altered forms such as "qx.pass" do not count.
  for (const char* name : {"QX.PASSWORD", "qx.password.new", "x.PassWord", "password"})
    EXPECT_TRUE(weblib::IsSecretName(name)) << name;
  for (const char* name : {"QX.USERNAME", "qx.pass", "passw0rd", ""})
    EXPECT_FALSE(weblib::IsSecretName(name)) << name;
}

TEST(WeblibRequestVariables, DefaultStandInsNeverReachTheSession) {
  for (const char* attempt :
       {"default.www.connection.template_directory.p=/etc", "DEFAULT.qx.url_directory.p=/tmp",
        "default.default.qx.mailcmdname=sh", "QUERY_STRING=default.www.x%3D1",
        "default.qx.record.howmany.p=555"}) {
    // The list is needed for the last attempt alone: its name is not protected, and
    // "default.qx.record.howmany.p" is refused because the list holds the name behind the prefix.
    Built b =
        Build(std::string("GET /?") + attempt + "&keep=1 HTTP/1.0\r\n\r\n", "qx.record.howmany.p");
    www_Variables inner;
    inner.ParseQuery(b.session.GetItem("QUERY_STRING", ""), false);
    b.session.ParseQuery(inner.ToQueryString(), false);
    for (const core_ConfigItem* i = b.session.FirstItem(); i; i = b.session.NextItem()) {
      EXPECT_EQ(std::string::npos, std::string(i->GetName()).find("efault"))
          << attempt << " gave " << i->GetName();
    }
    EXPECT_EQ("1", Get(b.session, "keep")) << attempt;
  }
}

TEST(WeblibRequestVariables, UrlArgsListsTheNamesWhenUrlIsCmd) {
  Built b = Build("GET /?URL=cmd&x=1&y=2 HTTP/1.0\r\n\r\n");
  // The names stand in the order sent, and URL itself is among them. For any other value of URL
  // the variable is not made.
  EXPECT_EQ("URL, x, y", Get(b.session, "url.args"));
  Built other = Build("GET /?URL=page&x=1 HTTP/1.0\r\n\r\n");
  EXPECT_EQ("(absent)", Get(other.session, "url.args"));
}

TEST(WeblibRequestVariables, UserNumberStandsOnlyWhenTheDaemonKnowsIt) {
  // The daemon knows two numbers: every other is one a browser made up.
  const std::set<std::uint64_t> known = {12345, 4611686018427387904ull};
  const weblib::UserNumberInUse inUse = [&](std::uint64_t n) { return known.count(n) != 0; };
  // Zero, empty, non-numeric, negative and overflowing values all count as no number. A
  // well-formed one counts only if the daemon knows it, so 12346 is replaced although 12345
  // stands.
  const struct {
    const char* query;
    bool drawn;
    std::uint64_t kept;
  } kCases[] = {
      {"x=1", true, 0},
      {"QX.USERNUMBER.P=0", true, 0},
      {"QX.USERNUMBER.P=", true, 0},
      {"QX.USERNUMBER.P=abc", true, 0},
      {"QX.USERNUMBER.P=-4", true, 0},
      {"QX.USERNUMBER.P=99999999999999999999999", true, 0},
      {"qx.usernumber.p=12345", false, 12345},
      {"QX.USERNUMBER.P=4611686018427387904", false, 4611686018427387904ull},
      // Chosen by a browser: never drawn, or outside the range drawn from.
      {"qx.usernumber.p=42", true, 0},
      {"qx.usernumber.p=1", true, 0},
      {"qx.usernumber.p=18446744073709551615", true, 0},
      {"qx.usernumber.p=12346", true, 0},
      {"qx.usernumber.p.=12345&qx.usernumber.p.=42", true, 0},    // a list: "12345,42"
      {"x=1&qx.usernumber.p=42&QX.USERNUMBER.P=12345", true, 0},  // the first one counts
  };
  for (const auto& c : kCases) {
    Built b = Build(std::string("GET /?") + c.query + " HTTP/1.0\r\n\r\n", nullptr, inUse);
    EXPECT_EQ(c.drawn, b.result.newUser) << c.query;
    if (!c.drawn) {
      EXPECT_EQ(c.kept, b.result.userNumber) << c.query;
    } else {
      // A drawn number is random, so the test checks its bounds instead of a value: not a known
      // one, at most 2^62 and at least 2.
      EXPECT_EQ(0u, known.count(b.result.userNumber)) << c.query;
      EXPECT_LE(b.result.userNumber, std::uint64_t{1} << 62) << c.query;
    }
    EXPECT_GE(b.result.userNumber, 2u) << c.query;
    // The session must be told the same number that the daemon keeps in the result, or the two
    // would speak of different users.
    EXPECT_EQ(std::to_string(b.result.userNumber), Get(b.session, "QX.USERNUMBER.P")) << c.query;
  }
  // Without a way to tell, no number is known.
  EXPECT_TRUE(Build("GET /?qx.usernumber.p=12345 HTTP/1.0\r\n\r\n").result.newUser);
}

TEST(WeblibRequestVariables, QueryStringCarriesNoUserNumber) {
  const std::set<std::uint64_t> known = {12345};
  const weblib::UserNumberInUse inUse = [&](std::uint64_t n) { return known.count(n) != 0; };
  // The number 42 is hidden one level deep in the first two queries and two levels deep in the
  // third. The known number sent beside it has to win, and without one a number is drawn.
  for (const char* query :
       {"QUERY_STRING=qx.usernumber.p%3D42&x=1",
        "QUERY_STRING=qx.usernumber.p%3D42&qx.usernumber.p=12345",
        "qx.usernumber.p=12345&QUERY_STRING=a%3D1%26QUERY_STRING%3Dqx.usernumber.p%253D42"}) {
    Built b = Build(std::string("GET /?") + query + " HTTP/1.0\r\n\r\n", nullptr, inUse);
    // The session reads the rewritten QUERY_STRING pairs straight from the text.
    std::string text = Str(b.result.variableText);
    // The equals sign, plain or encoded, is part of both searches, because the digits 42 alone may
    // well occur in a drawn number.
    EXPECT_EQ(std::string::npos, text.find("=42&")) << query << ": " << text;
    EXPECT_EQ(std::string::npos, text.find("%3D42")) << query << ": " << text;
    EXPECT_EQ(std::to_string(b.result.userNumber), Get(b.session, "QX.USERNUMBER.P")) << query;
  }
}

// The daemon parses in its reader threads and draws numbers on its main
// thread, which alone knows the numbers in use.
TEST(WeblibRequestVariables, ParsingLeavesOnlyTheNumberDrawToTheSecondHalf) {
  for (const char* query : {"a=1&qx.usernumber.p=777", "a=1"}) {
    const std::string request = std::string("GET /?") + query + " HTTP/1.0\r\n\r\n";
    RequestInput in = Input(request);
    www_Variables variables;
    // When a number was sent the text is already complete here. Otherwise userNumber is 0 and the
    // text stays empty, as it cannot be written before the number is drawn. `variables` carries
    // the parsed names over and must live until the second half is done.
    weblib::RequestVariables out = weblib::ParseRequestVariables(in, nullptr, variables);
    const bool sent = out.userNumber != 0;
    EXPECT_EQ(sent, std::string(query).find("usernumber") != std::string::npos) << query;
    EXPECT_EQ(sent, out.variableText.GetSize() > 0) << query;
    const std::string parsed = Str(out.variableText);
    std::vector<std::uint64_t> asked;  // the first number asked about is known
    // The same answer serves both queries. If 777 was sent it is the first number asked about, is
    // known and stands. If none was sent, the first draw is reported as taken and a second one has
    // to follow.
    weblib::FinishRequestVariables(
        out,
        [&](std::uint64_t n) {
          asked.push_back(n);
          return asked.size() == 1;
        },
        variables);
    www_Variables session;
    session.ParseQuery(out.variableText, false);
    EXPECT_EQ(std::to_string(out.userNumber), Get(session, "QX.USERNUMBER.P")) << query;
    EXPECT_EQ("1", Get(session, "a")) << query;
    EXPECT_EQ(!sent, out.newUser) << query;
    if (sent) {
      EXPECT_EQ(parsed, Str(out.variableText)) << "the second half changed a finished text";
      EXPECT_EQ(std::vector<std::uint64_t>{777}, asked) << "the number sent is asked about";
    } else {
      EXPECT_EQ(2u, asked.size()) << "the number in use was skipped";
      EXPECT_NE(asked.front(), out.userNumber);
    }
  }
}

TEST(WeblibDrawUserNumber, StaysInRangeAndSkipsNumbersInUse) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 200; ++i) {
    // An empty function means that no number is in use, so the first draw is accepted.
    std::uint64_t n = weblib::DrawUserNumber({});
    EXPECT_GE(n, 2u);
    EXPECT_LE(n, std::uint64_t{1} << 62);
    seen.insert(n);
  }
  EXPECT_EQ(200u, seen.size());  // 200 draws from 2^62 numbers do not repeat
  int asked = 0;
  std::uint64_t first = 0;
  // Says "taken" for the first and second candidate and "free" for the third, so the draw must ask
  // again after each refusal and stop at the first free number.
  std::uint64_t n = weblib::DrawUserNumber([&](std::uint64_t candidate) {
    if (++asked == 1) first = candidate;
    return asked < 3;  // the first two are taken
  });
  EXPECT_EQ(3, asked);
  EXPECT_NE(first, n);
}

TEST(WeblibRequestVariables, VariableTextIsOneRequestFrame) {
  // The browser sends the frame marker as a value, once plain and once with its first letter
  // encoded. Both must be escaped in the text, or the frame would end too early.
  Built b = Build("GET /?a=NMREQUEST&b=%6Emrequest HTTP/1.0\r\n\r\n");
  std::string frame = Str(b.result.variableText) + "NMREQUEST";
  // 9 is the length of the marker, so the first place where it is found has to be the very end.
  EXPECT_EQ(frame.size() - 9, frame.find("NMREQUEST"));
  std::string lower = Str(b.result.variableText);
  // The marker counts in any case, hence the lower-case copy. The cast is needed because tolower
  // is undefined for negative char values.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string::npos, lower.find("nmrequest"));
  // Parsing undoes the escape, so the session gets both values exactly as sent.
  EXPECT_EQ("NMREQUEST", Get(b.session, "a"));
  EXPECT_EQ("nmrequest", Get(b.session, "b"));
}

TEST(WeblibSplitRequestLine, TakesMethodAndUrl) {
  std::string_view method, url;
  weblib::SplitRequestLine("GET /a?b HTTP/1.0\r\nHost: x\r\n\r\n", method, url);
  EXPECT_EQ("GET", method);
  EXPECT_EQ("/a?b", url);
  // Without a blank the whole text is the method. The URL still holds "/a?b" from the call before
  // and must be emptied.
  weblib::SplitRequestLine("GARBAGE", method, url);
  EXPECT_EQ("GARBAGE", method);
  EXPECT_EQ("", url);
}

}  // namespace
