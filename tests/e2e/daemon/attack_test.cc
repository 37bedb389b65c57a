// Attack requests against the real daemon and session program, as an
// outsider would send them: each must fail. Chosen user numbers, floods of
// new sessions, header tricks, requests the daemon cannot serve, and
// passwords spelt so that the request log's mask would miss them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {
namespace {

// A site served by nimbald and nimbal_user in a private directory.
class AttackSite {
 public:
  // The settings passed in are laid over the defaults, so a test states only what differs. All of
  // the site's files are written here, before Start, because the daemon is then given this
  // directory as both NIMBAL_HOME and working directory.
  explicit AttackSite(const std::map<std::string, std::string>& settings = {}) {
    const std::string bin = BinDir();
    dir_.Link("nimbal_user", bin + "/nimbal_user");
    dir_.Write("htdocs/index.htm", "<html>index</html>\n");
    dir_.Write("mediatypes.cfg", "htm=text/html\n");
    // Port 0 asks the system for a free port, so sites can run side by side; Start learns the
    // browsers' port from nimbald.port. The two debug logs are switched on because the password
    // test reads rawreq.log and webforms.log.
    std::map<std::string, std::string> cfg = {
        {"www.port", "0"},
        {"www.request_port", "0"},
        {"www.listen_loopback", "yes"},
        {"www.htdocs_directory", "htdocs"},
        {"debug.log_requests", "yes"},
        {"debug.log_forms", "yes"},
    };
    for (const auto& [k, v] : settings) cfg[k] = v;
    std::string text;
    for (const auto& [k, v] : cfg) text += k + "=" + v + "\n";
    dir_.Write("nimbald.cfg", text);
    dir_.Write("nimbal_user.cfg",
               "www.connection.template_directory=templates\n"
               "www.connection.userdirectory=users\n"
               "www.connection.state_key_file=state.key\n"
               "QX.NEXTFORM=home.htm\n");
    // The page shows qx.color.p behind "color=", so a test can tell from the answer that its value
    // got through to the session. The template has no field for the user number; UserNumber relies
    // on one being in the page as served.
    dir_.Write("templates/home.htm",
               "<HTML><BODY><FORM ACTION=\"/\" METHOD=\"POST\">\n"
               "HOME color=[QX_MACRO]qx.color.p[/QX_MACRO]\n</FORM></BODY></HTML>\n");
    dir_.Write("templates/error.htm", "<HTML>ERROR</HTML>\n");
    dir_.Write("templates/login.htm", "<HTML>LOGIN</HTML>\n");
  }
  // The destructor's body runs before the members are destroyed, so the daemon is stopped while
  // its directory object still exists.
  ~AttackSite() { daemon_.Stop(); }

  // Gives false as soon as a step fails, so callers wrap it in ASSERT_TRUE. The order is fixed:
  // the process must run before it can write its port, and the port must be known before it can be
  // tried.
  bool Start() {
    if (!daemon_.Start({.argv = {BinDir() + "/nimbald", "-console"},
                        .env = {"NIMBAL_HOME=" + dir_.Path()},
                        .cwd = dir_.Path(),
                        .output = dir_.File("nimbald.out")})) {
      return false;
    }
    std::string port = dir_.WaitForText("nimbald.port", 20000);
    // The newline marks a finished number: without it the text could be the first part of a longer
    // one, such as 80 of 8012. The test for empty comes first because back() needs at least one
    // character.
    if (port.empty() || port.back() != '\n') return false;
    port_ = std::stoi(port);
    return WaitForPort(port_, 10000);
  }

  // One exchange from a loopback address of the caller's choice.
  std::string Send(const std::string& request, const char* from = "127.0.0.1") const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    struct sockaddr_in source {};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    struct sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port_));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // Binding has to come before connecting. Otherwise the kernel would choose the source address
    // itself, and the steps of the flood test would no longer come from different addresses.
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&source), sizeof source) == 0 &&
        ::connect(fd, reinterpret_cast<struct sockaddr*>(&target), sizeof target) == 0 &&
        SendAll(fd, request)) {
      answer = ReadAll(fd, 30000);
    }
    ::close(fd);
    return answer;
  }
  // The query is not escaped here, so the caller writes its own escapes: the %3D in
  // QUERY_STRING=qx.usernumber.p%3D4343 goes out as it stands.
  std::string Get(const std::string& query, const char* from = "127.0.0.1") const {
    return Send("GET /?" + query + " HTTP/1.0\r\n\r\n", from);
  }
  // lengthLine is the header up to its number, such as "Content-Length: ". The size of the body in
  // bytes is appended, so header and body agree.
  std::string Post(const std::string& body, const std::string& lengthLine) const {
    return Send("POST / HTTP/1.0\r\n" + lengthLine + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  }

  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  Process daemon_;
  int port_ = -1;
};

// The user number of a page's hidden field ("" when there is none).
std::string UserNumber(const std::string& page) {
  const std::string field = "NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  // Subtracting at turns the position of the closing quote into a length: for VALUE="42" the quote
  // lies two places after at, so two characters are taken. If no quote follows, npos minus at is
  // still large enough for substr to take the rest.
  return page.substr(at, page.find('"', at) - at);
}

std::string Status(const std::string& answer) { return SplitAnswer(answer).statusLine; }

// Five ways of choosing a number, two visits each, must yield ten different numbers, none of them
// the chosen one of its row. One site serves them all, so a number handed out twice would be
// noticed across rows as well.
TEST(Attacks, ChosenUserNumbersGetFreshOnes) {
  AttackSite site;
  ASSERT_TRUE(site.Start());
  // Someone writes a number into a link and waits for a victim to follow it.
  const struct {
    const char* what;
    std::function<std::string(const AttackSite&)> send;
    // Kept as text, since it is compared with the text of a page and built into a file name. The
    // largest one, 18446744073709551615, is 2^64 - 1.
    const char* chosen;
  } kAttacks[] = {
      {"a small number", [](const AttackSite& s) { return s.Get("qx.usernumber.p=42"); }, "42"},
      {"the number 1", [](const AttackSite& s) { return s.Get("QX.USERNUMBER.P=1"); }, "1"},
      {"the largest number",
       [](const AttackSite& s) { return s.Get("qx.usernumber.p=18446744073709551615"); },
       "18446744073709551615"},
      {"a number in a POST",
       [](const AttackSite& s) {
         return s.Post("qx.usernumber.p=4242&qx.color.p=red", "Content-Length: ");
       },
       "4242"},
      {"a number inside QUERY_STRING",
       [](const AttackSite& s) { return s.Get("QUERY_STRING=qx.usernumber.p%3D4343"); }, "4343"},
  };
  std::vector<std::string> given;
  for (const auto& a : kAttacks) {
    for (int visit = 0; visit < 2; ++visit) {  // the one who chose it, then the victim
      std::string answer = a.send(site);
      ASSERT_EQ("HTTP/1.0 200 OK", Status(answer)) << a.what << ": " << answer;
      std::string user = UserNumber(answer);
      EXPECT_NE(a.chosen, user) << a.what;
      EXPECT_FALSE(user.empty()) << a.what << ": " << answer;
      // The new number is compared with the earlier ones before it joins them; the other way round
      // it would meet itself and fail.
      for (const std::string& other : given) EXPECT_NE(other, user) << a.what;
      given.push_back(user);
    }
    // The page alone could hide a session stored under the chosen number, so the disk is checked
    // too: for the first row users/partial.0.42.state must not exist.
    EXPECT_FALSE(site.Dir().Exists(std::string("users/partial.0.") + a.chosen + ".state"))
        << a.what;
  }
  // The numbers the daemon gave out stay the browsers' own.
  std::string back =
      site.Post("qx.usernumber.p=" + given[0] + "&qx.color.p=blue", "Content-Length: ");
  // The counterpart to the table: a number the daemon drew itself is kept when it comes back.
  // Without this check a daemon that replaced the number on each request would pass.
  EXPECT_EQ(given[0], UserNumber(back));
  EXPECT_NE(std::string::npos, back.find("color=blue")) << back;
}

TEST(Attacks, FloodsOfNewSessionsAreRefusedWith503) {
  AttackSite site({{"www.max_users", "4"}, {"www.max_new_sessions_per_minute", "2"}});
  ASSERT_TRUE(site.Start());
  std::vector<std::string> users;
  const struct {
    const char* from;
    bool known;  // carries the number of the first user served
    const char* status;
  } kSteps[] = {
      {"127.0.0.1", false, "HTTP/1.0 200 OK"},
      {"127.0.0.1", false, "HTTP/1.0 200 OK"},
      {"127.0.0.1", false, "HTTP/1.0 503 Service Unavailable"},  // the address's third this minute
      {"127.0.0.1", true, "HTTP/1.0 200 OK"},                    // its users are still served
      {"127.0.0.2", false, "HTTP/1.0 200 OK"},                   // other addresses are not held up
      {"127.0.0.3", false, "HTTP/1.0 200 OK"},
      {"127.0.0.4", false, "HTTP/1.0 503 Service Unavailable"},  // four users are live
      {"127.0.0.4", true, "HTTP/1.0 200 OK"},
  };
  for (const auto& step : kSteps) {
    std::string query = "qx.color.p=red";
    // front() needs a user already served, so a row marked known may only follow a new one that
    // got a 200.
    if (step.known) query += "&qx.usernumber.p=" + users.front();
    std::string answer = site.Get(query, step.from);
    Answer a = SplitAnswer(answer);
    EXPECT_EQ(step.status, a.statusLine) << step.from << (step.known ? " known" : " new");
    // Only new sessions are recorded. A known step brings back the first number, and adding it
    // again would spoil the count of four below.
    if (a.statusLine == "HTTP/1.0 200 OK" && !step.known) users.push_back(UserNumber(answer));
    if (a.statusLine != "HTTP/1.0 200 OK") {
      EXPECT_NE(std::string::npos, a.body.find("A problem has occurred.")) << answer;
    }
  }
  EXPECT_EQ(4u, users.size());
  // Both refusals look alike to the browser, a 503 with the problem page. The log tells them
  // apart: one line names the address, the other the number of users.
  std::string log = site.Dir().Read("nimbald.log");
  EXPECT_NE(std::string::npos, log.find("New sessions refused for 127.0.0.1")) << log;
  EXPECT_NE(std::string::npos, log.find("New sessions refused: 4 users")) << log;
}

TEST(Attacks, HeaderTricksAndRequestsTheDaemonCannotServe) {
  AttackSite site;
  ASSERT_TRUE(site.Start());
  const std::string body = "qx.color.p=green";
  // The body is 16 bytes long, and that is the true length in the rows below; 40000 and 99 are the
  // false ones. Were the 40000 inside X-Note taken for the length, the request would seem
  // unfinished and no page with color=green would come.
  const std::string length = std::to_string(body.size());
  const struct {
    const char* what;
    std::string request;
    const char* status;
    bool page;  // the session's page (else the problem page)
  } kAttacks[] = {
      {"Content-Length inside another header's value",
       "POST / HTTP/1.0\r\nX-Note: Content-Length: 40000\r\nContent-Length: " + length +
           "\r\n\r\n" + body,
       "HTTP/1.0 200 OK", true},
      {"a lower-case content-length",
       "POST / HTTP/1.0\r\ncontent-length: " + length + "\r\n\r\n" + body, "HTTP/1.0 200 OK", true},
      {"two Content-Length fields that differ",
       "POST / HTTP/1.0\r\nContent-Length: " + length + "\r\nContent-Length: 99\r\n\r\n" + body,
       "HTTP/1.0 400 Bad Request", false},
      {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented", false},
      {"DELETE", "DELETE /index.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented", false},
      {"garbage", std::string("\x16\x03\x01 hello\r\n\r\n"), "HTTP/1.0 400 Bad Request", false},
      {"no request line", "\r\n\r\n", "HTTP/1.0 400 Bad Request", false},
      {"an empty query after a document", "GET /index.htm? HTTP/1.0\r\n\r\n",
       "HTTP/1.0 404 Not Found", false},
  };
  for (const auto& a : kAttacks) {
    std::string answer = site.Send(a.request);
    Answer parts = SplitAnswer(answer);
    EXPECT_EQ(a.status, parts.statusLine) << a.what << ": " << answer;
    // Three kinds of answer are told apart: the session's page, which echoes the posted colour;
    // the answer to HEAD, which by the rules of HTTP has no body but here still states a length;
    // and the problem page for the rest.
    if (a.page) {
      EXPECT_NE(std::string::npos, parts.body.find("color=green")) << a.what << ": " << answer;
    } else if (std::string(a.what) == "HEAD") {
      EXPECT_EQ("", parts.body) << "the head alone";
      EXPECT_NE("", HeaderValue(parts, "Content-length"));
    } else {
      EXPECT_NE(std::string::npos, parts.body.find("A problem has occurred.")) << a.what;
    }
  }
  // The daemon still serves after all the rows. It also shows that index.htm exists, so the 404
  // for "/index.htm?" was due to the empty query and not to the document.
  EXPECT_EQ("HTTP/1.0 200 OK", Status(site.Send("GET /index.htm HTTP/1.0\r\n\r\n")));
}

// Each row has a secret of its own, so a failure names the spelling that slipped through. All
// requests are sent first and the logs read afterwards.
TEST(Attacks, PasswordsAreMaskedInTheRequestLogHoweverTheyAreSpelt) {
  AttackSite site;
  ASSERT_TRUE(site.Start());
  auto post = [](const std::string& body) {
    return "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // %57 stands for W, %51 for Q and %2E for a dot, so QX.PASS%57ORD is QX.PASSWORD once decoded.
  // The log must keep the name as it was sent and hide the value. In the inner3 row the password
  // sits inside another field's value, and that whole value is masked.
  const struct {
    const char* secret;
    std::string request;
    const char* masked;  // as it must stand in rawreq.log
  } kSpellings[] = {
      {"plain1", "GET /?QX.PASSWORD=plain1 HTTP/1.0\r\n\r\n", "QX.PASSWORD=***"},
      {"escaped2", "GET /?QX.PASS%57ORD=escaped2&x=1 HTTP/1.0\r\n\r\n", "QX.PASS%57ORD=***&x=1"},
      {"inner3", "GET /?QUERY_STRING=QX.PASSWORD%3Dinner3%26y%3D1 HTTP/1.0\r\n\r\n",
       "QUERY_STRING=*** HTTP"},
      {"posted4", post("%51X.PASSWORD=posted4"), "%51X.PASSWORD=***"},
      {"posted5", post("qx.color.p=x&QX%2Epassword.new=posted5"), "QX%2Epassword.new=***"},
      {"joined6", "GET /?x=1&%51X.PASSWORD=joined6 HTTP/1.0\r\n\r\n", "?x=*** HTTP"},
  };
  for (const auto& s : kSpellings) {
    EXPECT_EQ("HTTP/1.0 200 OK", Status(site.Send(s.request))) << s.secret;
  }
  const std::string requests = site.Dir().Read("rawreq.log");
  const std::string forms = site.Dir().Read("webforms.log");
  for (const auto& s : kSpellings) {
    // Both checks are needed: the masked text proves that the request was logged at all, and the
    // search for the secret proves that it was not written a second time elsewhere in the file.
    EXPECT_NE(std::string::npos, requests.find(s.masked)) << s.masked << "\n" << requests;
    EXPECT_EQ(std::string::npos, requests.find(s.secret)) << s.secret;
    EXPECT_EQ(std::string::npos, forms.find(s.secret)) << s.secret;
    EXPECT_EQ(std::string::npos, site.Dir().Read("nimbald.log").find(s.secret)) << s.secret;
  }
}

}  // namespace
}  // namespace nimbal::e2e
