// Fuzz target: an alert file (.def) read into the alert list, its expiry
// date checked, written back and read again; and the text as an alert
// run's argument.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/alerts/www_AlertRunFile.h"
#include "user/alerts/www_AlertStore.h"
#include "user/session/www_Session.h"
#include "weblib/FileNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    // Below TMPDIR, which the fuzz runner points into its scratch directory.
    std::string name =
        std::filesystem::temp_directory_path().string() + "/nimbal-fuzz-alert-XXXXXX";
    std::string made = ::mkdtemp(name.data());
    std::filesystem::create_directories(made + "/alerts/u");
    return made;
  }();
  static www_Variables settings = [] {
    www_Variables s;
    s.StoreItem("qx.alert.path.p", (dir + "/alerts").c_str());
    s.StoreItem("www.connection.state_key_file", (dir + "/key").c_str());
    return s;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(dir + "/alerts/u/a.def", std::ios::binary | std::ios::trunc);
    out << text;
  }
  www_Session session;
  session.SetSettings(&settings);
  www_AlertStore& store = www_AlertStore::Instance();
  store.SetSession(&session);
  store.Clear();
  int n = store.LoadAlert("u", "a");
  if (n != 1) std::abort();  // an existing file always gives its one entry
  prString entry = store.GetAlertRequest("a");
  if (entry.GetSize() < 2 || std::string(entry, 2) != "a&") std::abort();
  www_Variables vars;
  store.ParseEntry(entry, vars);
  session.StoreItem("qx.alert.expiredate.p", vars.GetItem("qx.alert.expiredate.p", ""));
  session.StoreItem("ALERT.GRACE.DAYS", vars.GetItem("ALERT.GRACE.DAYS", ""));
  www_AlertStore::Expiry e = store.CheckExpiry(std::time(nullptr));
  if (e.inGrace && e.expired) std::abort();
  // Written back and read again, the alert keeps its one entry.
  if (!store.StoreAlertRequest("a", "u", vars.ToQueryString(), prString())) std::abort();
  store.Clear();
  if (store.LoadAlert("u", "a") != 1) std::abort();

  std::string user, id;
  if (www_alert_run::ParseRunArgument(dir + "/alerts", text, user, id) &&
      (!weblib::IsPlainName(user) || !www_AlertStore::IsAlertId(id)))
    std::abort();
  return 0;
}
