// AlertFixture.h: a site with local accounts, one database and an alert
// directory, for the alert tests.
#pragma once

#include <filesystem>
#include <string>

#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"
#include "tests/user/SiteFixture.h"
#include "user/alerts/www_Alert.h"
#include "user/alerts/www_AlertStore.h"

// Builds a site with the users reader, other and boss, one database ONE and an alert directory,
// boss being the administrator. A test calls LogIn to start a request as a user, then StoreAlert
// or Expand to run macros, and looks at the files through AlertFile, Exists and Read. The run
// owner and the alert store are shared by the whole process, so SetUp resets both.
class AlertFixture : public SiteFixture {
 protected:
  void SetUp() override {
    std::string accounts = MakeAccounts({{"reader", {}}, {"other", {}}, {"boss", {}}});
    MakeSite({{"one.qdb", dbclient_test::Definition("ONE"), dbclient_test::kRecords}},
             "www.connection.accounts_file=" + accounts + "\nqx.alert.path.p=" + (dir_ / "alerts") +
                 "\nwww.connection.state_key_file=" + (dir_ / "state.key") +
                 "\nalert.admin.username.p=boss\n" + ExtraSettings());
    www_Alert::SetRunOwner("");
    www_AlertStore::Instance().Clear();
    www_AlertStore::Instance().SetSession(&session_);
  }
  void TearDown() override { www_Alert::SetRunOwner(""); }
  // Called from SetUp, not from a constructor, so a derived fixture's override takes effect.
  virtual std::string ExtraSettings() { return ""; }

  void LogIn(const char* user) {
    // NewRequest empties the session, so the login has to be set after it.
    NewRequest();
    Login(user, "right-pw");
  }
  std::string AlertFile(const std::string& user, const std::string& id,
                        const char* ext = ".def") const {
    return dir_ / ("alerts/" + user + "/" + id + ext);
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
  // A missing file reads as an empty string.
  std::string Read(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Adds records to the database.
  void AddRecords(const std::string& records) {
    std::unique_ptr<qdb::Database> db;
    ASSERT_TRUE(qdb::Database::Open(dir_ / "db/one.qdb", false, &db).ok());
    qdb::TaggedSource source(records, "records");
    qdb::LoadOptions options;
    qdb::LoadResult result;
    ASSERT_TRUE(qdb::LoadRecords(*db, source, options, &result).ok());
  }
  // Stores alert `id` over the search, as the create page does.
  void StoreAlert(const std::string& id, const std::string& search, const std::string& extra = "") {
    // `extra` is expanded between create and store, so it can change the variables that go into
    // the file. The caller must have logged in.
    Set("qx.search.value.p", search.c_str());
    Set("qx.dbid.p", "ONE");
    Expand("[QX_MACRO]qx.alert.create[/QX_MACRO]" + extra +
           "[QX_MACRO]qx.alert.store TEMPLATE=\"alertrun.htm\" ALERTID=\"" + id + "\"[/QX_MACRO]");
  }
};
