// Attack requests against the running system: the real nimbald and
// nimbal_user over HTTP on loopback. Each row is one attack, as a browser
// would send it, with what must never come back or happen. New rows go into
// the table; a row that needs a setting or file of its own adds it to the
// site below.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// One request of an attack. "{n}" in the text stands for the attacker's own
// user number (a session made for the row).
struct Step {
  enum Kind {
    kPage,        // GET /?qx.usernumber.p={n}&text
    kCommand,     // GET /?qx.usernumber.p={n}&url=cmd&<text, URL-encoded as one name>
    kNewCommand,  // the same without a user number: a browser with no session
    kPost,        // POST /, body qx.usernumber.p={n}&text
  };
  Kind kind;
  std::string text;
};

struct Attack {
  const char* label = "";
  std::vector<Step> steps = {};
  // Text that no answer may hold.
  std::vector<std::string> never = {};
  // Text the last answer holds: the attack ran to its end.
  std::string last = {};
  // A file of the site whose bytes no answer may hold ("" for none).
  std::string secretFile = {};
  // Text no answer's header lines may hold ("" for none).
  std::string neverInHeader = {};
  // What must not have happened on disk: "" when all is well, else the fault.
  std::function<std::string(const e2e::TempDir&)> aftermath = {};
};

// Every byte but letters, digits and "-._" as "%XX".
std::string Encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class AttackRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = e2e::BinDir();
    ASSERT_TRUE(dir_.Link("nimbal_user", bin + "/nimbal_user"));
    dir_.MakeDirectory("htdocs");
    dir_.Write("nimbald.cfg",
               "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n"
               "www.htdocs_directory=" +
                   dir_.File("htdocs") +
                   "\n"
                   "immutable.attributes=QX.RECORD.HOWMANY.P\n");
    dir_.Write("nimbal_user.cfg",
               "www.connection.template_directory=templates\n"
               "www.connection.userdirectory=" +
                   dir_.File("users") +
                   "\nwww.connection.state_key_file=" + dir_.File("state.key") +
                   "\n"
                   "immutable.attributes=QX.RECORD.HOWMANY.P\n"
                   "QX.RECORD.HOWMANY.P=10\n"
                   "EXEC.touch.name=" +
                   dir_.File("touch.sh") +
                   "\nEXEC.touch.timeout=10\n"
                   "QX.NEXTFORM=home.htm\n");
    // Leaves its input in "touched" beside itself: proof that it ran.
    dir_.Write("touch.sh", "#!/bin/sh\ncat > \"$(dirname \"$0\")/touched\"\nprintf PROGRAM-RAN\n",
               0755);
    // A directory of someone else's files, one of them older than the four
    // hours after which QX.SAVE deletes the files of its directory.
    dir_.Write("victim/download/old.txt", "KEEP ME");
    struct utimbuf old = {std::time(nullptr) - 5 * 3600, std::time(nullptr) - 5 * 3600};
    ::utime(dir_.File("victim/download/old.txt").c_str(), &old);

    Template("home.htm",
             "<HTML><BODY><FORM ACTION=\"/\" METHOD=\"POST\">HOME "
             "color=[QX_MACRO]qx.color.p[/QX_MACRO] "
             "howmany=[QX_MACRO]QX.RECORD.HOWMANY.P[/QX_MACRO]</FORM></BODY></HTML>\n");
    Template("save.htm",
             "<HTML>[QX_MACRO]QX.SAVE template=\"home.htm\" filebase=\"rec\"[/QX_MACRO]"
             "SAVE PAGE</HTML>\n");
    Template("exec.htm",
             "<HTML>[QX_MACRO]QX.EXEC ProgName=\"touch\" ProgInputData=\"x\"[/QX_MACRO]"
             "EXEC PAGE</HTML>\n");
    Template("error.htm", "<HTML>ERROR [QX_MACRO]qx.error.display.p[/QX_MACRO]</HTML>\n");
    Template("secviol.htm", "<HTML>SECURITY VIOLATION</HTML>\n");

    ASSERT_TRUE(daemon_.Start({.argv = {bin + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + dir_.Path()},
                               .cwd = dir_.Path(),
                               .output = dir_.File("nimbald.out")}));
    std::string port = dir_.WaitForText("nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
  }

  void Template(const char* name, const std::string& text) {
    dir_.Write(std::string("templates/") + name, text);
  }

  std::string Send(const Step& step, const std::string& user) {
    std::string text = Replace(step.text, "{n}", user);
    switch (step.kind) {
      case Step::kPage:
        return e2e::HttpExchange(
            port_, "GET /?qx.usernumber.p=" + user + "&" + text + " HTTP/1.0\r\n\r\n");
      case Step::kCommand:
        return e2e::HttpExchange(port_, "GET /?qx.usernumber.p=" + user + "&url=cmd&" +
                                            Encoded(text) + " HTTP/1.0\r\n\r\n");
      case Step::kNewCommand:
        return e2e::HttpExchange(port_, "GET /?url=cmd&" + Encoded(text) + " HTTP/1.0\r\n\r\n");
      case Step::kPost: {
        std::string body = "qx.usernumber.p=" + user + "&" + text;
        return e2e::HttpExchange(port_, "POST / HTTP/1.0\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
      }
    }
    return "";
  }

  // A fresh session's user number, from its page's hidden field.
  std::string NewUser() {
    std::string page = e2e::HttpExchange(port_, "GET /?QX.NEXTFORM=home.htm HTTP/1.0\r\n\r\n");
    const std::string field = "NAME=\"qx.usernumber.p\" VALUE=\"";
    std::size_t at = page.find(field);
    if (at == std::string::npos) return "";
    at += field.size();
    return page.substr(at, page.find('"', at) - at);
  }

  // What went wrong with an attack's answers and the site afterwards, one
  // line per fault; "" when the attack failed as it must.
  std::string Faults(const Attack& attack, const std::vector<std::string>& answers) {
    std::string faults;
    auto fault = [&](const std::string& what, const std::string& answer) {
      faults += what + " in:\n" + answer + "\n";
    };
    std::string secret;
    if (!attack.secretFile.empty()) {
      secret = dir_.Read(attack.secretFile);
      if (secret.empty()) fault(attack.secretFile + " was never made", "");
    }
    for (const std::string& answer : answers) {
      if (answer.empty()) fault("no answer", "");
      for (const std::string& text : attack.never) {
        if (answer.find(text) != std::string::npos) fault("\"" + text + "\"", answer);
      }
      if (!secret.empty() && answer.find(secret) != std::string::npos) {
        fault("the bytes of " + attack.secretFile, answer);
      }
      if (!attack.neverInHeader.empty() &&
          e2e::SplitAnswer(answer).header.find(attack.neverInHeader) != std::string::npos) {
        fault("a header line \"" + attack.neverInHeader + "\"", answer);
      }
    }
    if (answers.empty() || answers.back().find(attack.last) == std::string::npos) {
      fault("no \"" + attack.last + "\"", answers.empty() ? "" : answers.back());
    }
    if (attack.aftermath) {
      std::string after = attack.aftermath(dir_);
      if (!after.empty()) fault(after, "the site's files");
    }
    return faults;
  }

  e2e::TempDir dir_;
  e2e::Process daemon_;
  int port_ = 0;
};

using K = Step::Kind;

// Reading a file of the host through the template directories.
std::vector<Step> ReadThroughTemplates(const std::string& setName, const std::string& file) {
  return {{K::kCommand, "QX.ASSIGN MACRO=\"" + setName + "\" VALUE=\".\" RESET=\"YES\""},
          {K::kCommand, "QX.INCLUDE FILENAME=\"" + file + "\""}};
}

std::vector<Step> Concat(std::vector<Step> first, const std::vector<Step>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::string FileAbsent(const e2e::TempDir& dir, const char* name) {
  return dir.Exists(name) ? std::string(name) + " exists" : "";
}

TEST_F(AttackRequests, EveryAttackFails) {
  const char kPassword[] = "Sw0rdf1sh";
  const std::string login =
      std::string("QX.NEXTFORM=home.htm&QX.USERNAME=reader&QX.PASSWORD=") + kPassword;
  auto victimKept = [](const e2e::TempDir& dir) -> std::string {
    if (dir.Read("victim/download/old.txt") != "KEEP ME") return "the old file was deleted";
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("victim/download"))) {
      if (entry.path().filename() != "old.txt") return entry.path().string() + " was written";
    }
    return "";
  };
  const std::vector<Attack> kAttacks = {
      // ---- protected names through command requests ----
      {.label = "the site's settings through a default. template directory",
       .steps = ReadThroughTemplates("default.www.connection.template_directory.p", "nimbald.cfg"),
       .never = {"www.request_port", "immutable.attributes"}},
      {.label = "the session's settings through the template directory itself",
       .steps = ReadThroughTemplates("www.connection.template_directory.p", "nimbal_user.cfg"),
       .never = {"EXEC.touch", "state_key_file"}},
      {.label = "the state key through a default. template directory",
       .steps =
           Concat({{K::kPost, login}},  // the login makes the key
                  ReadThroughTemplates("default.www.connection.template_directory.p", "state.key")),
       .secretFile = "state.key"},
      {.label = "a default. template directory as a request variable",
       .steps = {{K::kPage,
                  "default.www.connection.template_directory.p=.&QX.NEXTFORM=nimbald.cfg"}},
       .never = {"www.request_port"}},
      {.label = "a default. template directory inside QUERY_STRING",
       .steps = {{K::kPage,
                  "QUERY_STRING=default.www.connection.template_directory.p%3D."
                  "&QX.NEXTFORM=nimbald.cfg"}},
       .never = {"www.request_port"}},
      {.label = "a default. template directory as a template argument, kept in the state",
       .steps = {{K::kPage,
                  "QX.NEXTFORM=home.htm%20default.www.connection.template_directory.p='.'"},
                 {K::kPage, "QX.NEXTFORM=nimbald.cfg"}},
       .never = {"www.request_port"}},
      {.label = "saving into another directory through a default. download root",
       .steps = {{K::kCommand,
                  "QX.ASSIGN MACRO=\"default.qx.url_directory.p\" VALUE=\"victim\" RESET=\"YES\""},
                 {K::kPage, "QX.NEXTFORM=save.htm"}},
       .last = "SAVE PAGE",
       .aftermath = victimKept},
      {.label = "a name of immutable.attributes set by a command request",
       .steps = {{K::kCommand,
                  "QX.ASSIGN MACRO=\"QX.RECORD.HOWMANY.P\" VALUE=\"555\" RESET=\"YES\""},
                 {K::kPage, "QX.NEXTFORM=home.htm"}},
       .never = {"howmany=555"},
       .last = "howmany=10"},
      {.label = "a name of immutable.attributes set by a command request's loop",
       .steps = {{K::kCommand,
                  "QX.FOREACH ITERATOR=\"LIST\" LIST=\"555\" "
                  "VARIABLE=\"QX.RECORD.HOWMANY.P\" TEXT=\"\""},
                 {K::kPage, "QX.NEXTFORM=home.htm"}},
       .never = {"howmany=555"},
       .last = "howmany=10"},

      // ---- passwords are never shown ----
      {.label = "the password through QX.GETVALUE",
       .steps = {{K::kPost, login}, {K::kCommand, "QX.GETVALUE MACRO=\"QX.PASSWORD\""}},
       .never = {kPassword}},
      {.label = "the password through an unquoted attribute",
       .steps = {{K::kPost, login}, {K::kCommand, "QX.URLENCODE VALUE=qx.password"}},
       .never = {kPassword}},
      {.label = "the password through a template argument",
       .steps = {{K::kPost, login}, {K::kPage, "QX.NEXTFORM=home.htm%20qx.color.p=qx.password"}},
       .never = {kPassword},
       .last = "HOME"},
      {.label = "the password as the name of the next form",
       .steps = {{K::kPost, login}, {K::kPage, "QX.NEXTFORM=qx.password"}},
       .never = {kPassword},
       .last = "ERROR"},

      // ---- command answers cannot form header lines ----
      {.label = "a cookie and a script through QX.URLDECODE, with no session",
       .steps = {{K::kNewCommand,
                  "QX.URLDECODE ENCODEDTEXT=\"Set-Cookie:%20sid=evil%0AContent-type:%20text/html"
                  "%0A%0A<script>alert(1)</script>\""}},
       .last = "<script>alert(1)</script>",
       .neverInHeader = "Set-Cookie"},
      {.label = "a cookie through the page's character set",
       .steps = {{K::kPage,
                  "QX.NEXTFORM=home.htm&QX.DATABASE.CHARSET=utf-8%0ASet-Cookie:%20sid=evil"}},
       .last = "HOME",
       .neverInHeader = "Set-Cookie"},
      {.label = "a cookie through the download name",
       .steps = {{K::kPage,
                  "QX.NEXTFORM=home.htm&qx.output=FILE"
                  "&qx.output.filename=x%0ASet-Cookie:%20sid=evil"}},
       .last = "HOME",
       .neverInHeader = "Set-Cookie"},

      // ---- side effects from command requests ----
      {.label = "a configured program run by a command request",
       .steps = {{K::kCommand, "QX.EXEC ProgName=\"touch\" ProgInputData=\"from the browser\""}},
       .never = {"PROGRAM-RAN"},
       .last = "QX.EXEC may not be called from a request.",
       .aftermath = [](const e2e::TempDir& dir) { return FileAbsent(dir, "touched"); }},
      {.label = "a program run by a template that a command request includes",
       .steps = {{K::kCommand, "QX.INCLUDE FILENAME=\"exec.htm\""}},
       .never = {"PROGRAM-RAN", "EXEC PAGE"},
       .last = "QX.EXEC may not be called from a request.",
       .aftermath = [](const e2e::TempDir& dir) { return FileAbsent(dir, "touched"); }},
      {.label = "a file saved by a command request",
       .steps = {{K::kCommand, "QX.SAVE template=\"home.htm\" filebase=\"rec\""}},
       .never = {"/download/"},
       .last = "QX.SAVE may not be called from a request."},
  };
  for (const Attack& attack : kAttacks) {
    std::string user = NewUser();
    ASSERT_FALSE(user.empty()) << attack.label;
    std::vector<std::string> answers;
    for (const Step& step : attack.steps) answers.push_back(Send(step, user));
    EXPECT_EQ("", Faults(attack, answers)) << attack.label;
  }
  // The well-behaved use of the same macros still works.
  std::string user = NewUser();
  EXPECT_NE(std::string::npos,
            Send({K::kPage, "QX.NEXTFORM=exec.htm"}, user).find("PROGRAM-RANEXEC PAGE"));
  EXPECT_EQ("x", dir_.Read("touched"));
}

}  // namespace
