// SiteFixture.h: a session process's world without the daemon: a private
// working directory with templates, local databases made with the engine,
// optionally a local accounts file, the environment started on a
// "nimbal_user.cfg" of the test's settings, and the session with the plugs
// of the families installed, as www_UserProcess::Initialize installs them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Volume.h"
#include "qdb/accounts/Accounts.h"
#include "tests/qdb/wrap/db/DbFixture.h"
#include "tests/user/session/SessionTestSupport.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

class SiteFixture : public ::testing::Test {
 protected:
  // The databases of the site: file name and definition text, with records.
  struct Database {
    std::string file;
    std::string definition;
    std::string records;
  };

  ~SiteFixture() override {
    // Databases the helpers hold go before their lists, lists before the
    // session they report to.
    session_.Reset();
    env_.StopHoldings();
    env_.SetSession(nullptr);
    core_SetVolumePath("");
  }

  // Makes the site: databases, then "nimbal_user.cfg" with `settings`
  // (NAME=VALUE lines) and the environment started on it.
  void MakeSite(const std::vector<Database>& databases, const std::string& settings) {
    std::filesystem::create_directory(dir_ / "t");
    std::filesystem::create_directory(dir_ / "db");
    for (const Database& d : databases) AddDatabase(d);
    session_test::WriteFile(dir_ / "nimbal_user.cfg",
                            "www.connection.template_directory=" + (dir_ / "t") +
                                "\nWWW.CONNECTION.VOLUMEPATH=" + (dir_ / "db") + "\n" + settings);
    session_test::WriteFile(dir_ / "qxcore.err", "");
    www_InstallServerPlugs();
    www_InstallDatabasePlugs();
    env_.Start();
    env_.SetSession(&session_);
    session_.SetSettings(env_.GetConfiguration());
    session_.TemplateMarkers() = www_TemplateMarkers();
    NewRequest();
    env_.GetDatabaseList();  // the lists, and the login target with them
  }
  void AddDatabase(const Database& d) const {
    qdb::Definition def;
    qdb::Status s = qdb::ParseDefinition(d.definition, &def);
    ASSERT_TRUE(s.ok()) << s.message();
    std::unique_ptr<qdb::Database> db;
    s = qdb::Database::Create(dir_ / ("db/" + d.file), def, &db);
    ASSERT_TRUE(s.ok()) << s.message();
    if (d.records.empty()) return;
    qdb::TaggedSource source(d.records, "records");
    qdb::LoadOptions options;
    qdb::LoadResult result;
    s = qdb::LoadRecords(*db, source, options, &result);
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // A local accounts file with users (name, password), for the setting
  // "www.connection.accounts_file".
  std::string MakeAccounts(
      const std::vector<std::pair<std::string, qdb::server::AccountChange>>& users,
      const std::string& password = "right-pw") {
    std::string file = dir_ / "accounts.db";
    qdb::server::Accounts accounts;
    EXPECT_TRUE(accounts.Open(file).ok());
    for (const auto& [name, change] : users)
      EXPECT_TRUE(accounts.AddAccount(name, password, change).ok()) << name;
    return file;
  }

  // What the request cycle does between two requests: the unused cached
  // databases go, the session is emptied, and the configuration and the
  // persistent variables the test keeps come back; the connection's error
  // is cleared, as a page starts with.
  void NewRequest(const std::vector<std::pair<std::string, std::string>>& keep = {}) {
    if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
    session_.Reset();
    if (www_ServerLink* link = session_.ServerLink()) {
      link->AddErrorText(prString());
      link->SetErrorCode(prString());
    }
    for (const auto& [name, value] : keep) session_.StoreItem(name.c_str(), value.c_str());
    core_Config* config = env_.GetConfiguration();
    for (const core_ConfigItem* item = config->FirstItem(); item; item = config->NextItem()) {
      if (!session_.GetItem(item->GetName())) session_.StoreItem(item->GetName(), item->GetValue());
    }
  }

  void Template(const std::string& name, const std::string& text) const {
    session_test::WriteFile(dir_ / ("t/" + name), text);
  }
  // The text expanded as a value.
  std::string Expand(const std::string& text) {
    www_Template t(&session_);
    t.SetText(text.c_str());
    const prString& r = t.Process(true);
    return std::string(r, r.GetSize());
  }
  // The page of form `name`, as BuildPage makes it.
  std::string Page(const std::string& name) {
    session_.StoreItem("QX.NEXTFORM", name.c_str());
    EXPECT_TRUE(session_.ChooseForm());
    const prString& page = session_.BuildPage();
    return std::string(page, page.GetSize());
  }
  void Set(const char* name, const char* value) { session_.StoreItem(name, value); }
  std::string Var(const char* name) { return session_.GetItem(name, ""); }
  void Login(const char* user, const char* password) {
    Set("QX.USERNAME", user);
    Set("QX.PASSWORD", password);
  }

  session_test::ScratchDir dir_;
  www_Environment env_;
  www_Session session_;
};
