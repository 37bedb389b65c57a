// Fuzz target: a state file's text read back into a session.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/session/www_Session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    // Below TMPDIR, which the fuzz runner points into its scratch directory.
    std::string name =
        std::filesystem::temp_directory_path().string() + "/nimbal-fuzz-state-XXXXXX";
    return std::string(::mkdtemp(name.data())) + "/";
  }();
  {
    std::ofstream out(dir + "partial.0.9.state", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static www_Variables settings = [] {
    www_Variables s;
    s.StoreItem("www.connection.state_key_file", (dir + "key").c_str());
    return s;
  }();
  www_Session session;
  session.SetSettings(&settings);
  session.SetStateIdentity(prString("0"), 9);
  session.StoreItem("qx.usernumber.p", "9");
  session.LoadState(0, prString(dir.c_str()));
  // No file brings back a name the store guard refuses ("default." + a
  // protected name).
  for (const core_ConfigItem* item = session.FirstItem(); item; item = session.NextItem()) {
    if (!session.MayStore(item->GetName(), www_Session::NameSource::kSite)) std::abort();
  }
  session.BuildStateTexts(prString());
  return 0;
}
