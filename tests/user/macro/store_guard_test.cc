// The one store guard (www_Session::MayStore), reached by every path that
// stores a name chosen at run time: the request, its QUERY_STRING, template
// arguments, a command request's macros, a template's own assignment and
// loop, a name taken from a variable, and the state files. And the reads
// that must not fall back to a "default." value set after start-up.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_UntrustedMacroScope.h"

namespace {

class StoreGuard : public MacroFixture {
 protected:
  void SetUp() override {
    MacroFixture::SetUp();
    settings_.StoreItem("www.connection.template_directory", dir_.c_str());
    settings_.StoreItem("immutable.attributes", "QX.RECORD.HOWMANY.P");
    session_.SetSettings(&settings_);
    Write("show.htm", "shown");
  }
  // An empty session: only the process configuration remains.
  void Empty() { session_.SetConfig(nullptr, false); }

  std::string Command(const std::string& calls) {
    Set("url", "cmd");
    Set("URL.ARGS", calls.c_str());
    const prString& answer = session_.RunCommands();
    return std::string(answer, answer.GetSize());
  }

  www_Variables settings_;
};

// Where the name was chosen decides what the guard lets through.
enum class Source { kBrowser, kSite };

struct Route {
  const char* label;
  Source source;
  std::function<void(const std::string& name)> store;  // stores name = "v"
};

TEST_F(StoreGuard, EveryRouteAsksTheSameGuard) {
  const Route kRoutes[] = {
      {"request", Source::kBrowser,
       [this](const std::string& name) { session_.LoadRequest((name + "=v&").c_str()); }},
      {"QUERY_STRING", Source::kBrowser,
       [this](const std::string& name) {
         session_.LoadRequest(("QUERY_STRING=" + name + "%3Dv&").c_str());
         session_.MergeQueryString();
       }},
      {"template argument", Source::kBrowser,
       [this](const std::string& name) { Page("show.htm " + name + "='v'"); }},
      {"command request assignment", Source::kBrowser,
       [this](const std::string& name) {
         Command("QX.ASSIGN MACRO=\"" + name + "\" VALUE=\"v\"");
       }},
      {"command request loop target", Source::kBrowser,
       [this](const std::string& name) {
         Command("QX.FOREACH ITERATOR=\"LIST\" LIST=\"v\" VARIABLE=\"" + name + "\" TEXT=\"\"");
       }},
      {"command request include of a template that assigns", Source::kBrowser,
       [this](const std::string& name) {
         Write("assign.htm", "[QX_MACRO]QX.ASSIGN MACRO=\"" + name + "\" VALUE=\"v\"[/QX_MACRO]");
         Command("QX.INCLUDE FILENAME=\"assign.htm\"");
       }},
      {"assignment to a name from a variable", Source::kBrowser,
       [this](const std::string& name) {
         Set("target", name.c_str());
         Expand("[QX_MACRO]QX.ASSIGN MACRO=target VALUE=\"v\"[/QX_MACRO]");
       }},
      {"loop target from a variable", Source::kBrowser,
       [this](const std::string& name) {
         Set("target", name.c_str());
         Expand(
             "[QX_MACRO]QX.FOREACH ITERATOR=\"LIST\" LIST=\"v\" VARIABLE=target "
             "TEXT=\"\"[/QX_MACRO]");
       }},
      {"template's own assignment", Source::kSite,
       [this](const std::string& name) {
         Expand("[QX_MACRO]QX.ASSIGN MACRO=\"" + name + "\" VALUE=\"v\"[/QX_MACRO]");
       }},
      {"template's own loop", Source::kSite,
       [this](const std::string& name) {
         Expand("[QX_MACRO]QX.FOREACH ITERATOR=\"LIST\" LIST=\"v\" VARIABLE=\"" + name +
                "\" TEXT=\"\"[/QX_MACRO]");
       }},
      {"site's variable file", Source::kSite,
       [this](const std::string& name) {
         Write("vars.cfg", name + "=v\n");
         Expand("[QX_MACRO]QX.ASSIGN.BATCH FILENAME=\"vars.cfg\"[/QX_MACRO]");
       }},
      {"state file", Source::kSite,
       [this](const std::string& name) {
         std::ofstream(dir_ + "/partial.0.42.state") << name << "=v&";
         Set("qx.usernumber.p", "42");
         session_.LoadState(0, prString((dir_ + "/").c_str()));
       }},
  };
  const struct {
    const char* name;
    bool fromSite;     // stored when the site chose it
    bool fromBrowser;  // stored when the browser chose it
  } kNames[] = {
      {"qx.color.p", true, true},
      {"default.qx.color.p", true, true},
      {"www.connection.template_directory.p", true, false},
      {"qx.url_directory.p", true, false},
      {"QX.RECORD.HOWMANY.P", true, false},  // listed in immutable.attributes
      {"default.www.connection.template_directory.p", false, false},
      {"DEFAULT.default.qx.url_directory.p", false, false},
      {"default.qx.record.howmany.p", false, false},
  };
  for (const Route& route : kRoutes) {
    for (const auto& n : kNames) {
      Empty();
      route.store(n.name);
      bool wanted = route.source == Source::kSite ? n.fromSite : n.fromBrowser;
      const char* stored = session_.GetItem(n.name);
      EXPECT_EQ(wanted, stored != nullptr && std::string(stored) == "v")
          << route.label << ": " << n.name << " = " << (stored ? stored : "(absent)");
      session_.SetError(prString(), false);
      std::filesystem::remove(dir_ + "/partial.0.42.state");
    }
  }
}

TEST_F(StoreGuard, TheListOfImmutableNamesIsNeverTheBrowsers) {
  // A browser's own "immutable.attributes" changes nothing: the list is the
  // process configuration's.
  session_.LoadRequest("immutable.attributes=&");
  Command("QX.ASSIGN MACRO=\"QX.RECORD.HOWMANY.P\" VALUE=\"555\"");
  EXPECT_EQ(nullptr, session_.GetItem("QX.RECORD.HOWMANY.P"));
}

TEST_F(StoreGuard, ProtectedReadsNeverFallBackToADefaultSetLater) {
  // Even if a "default." stand-in got into the session, the template
  // directories and the download directory come from the configuration.
  std::string other = dir_ + "/other";
  std::filesystem::create_directory(other);
  std::ofstream(other + "/secret.htm") << "SECRET";
  Set("default.www.connection.template_directory.p", other.c_str());
  EXPECT_EQ("", Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"secret.htm\"[/QX_MACRO]"));
  session_.SetError(prString(), false);

  Set("default.qx.url_directory.p", other.c_str());
  Set("qx.usernumber.p", "9");
  EXPECT_EQ("", Expand("[QX_MACRO]QX.SAVE template=\"show.htm\" filebase=\"f\"[/QX_MACRO]"));
  EXPECT_FALSE(std::filesystem::exists(other + "/download"));

  // A value the configuration gives still applies.
  settings_.StoreItem("www.connection.template_directory.p", other.c_str());
  EXPECT_EQ("SECRET", Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"secret.htm\"[/QX_MACRO]"));
}

}  // namespace
