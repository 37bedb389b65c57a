// Fuzz target: a supplier's settings file loaded by the document-delivery
// manager, then a user's file over it; and the text as a file name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/delivery/DD.h"
#include "weblib/FileNames.h"

// One input serves several purposes: the whole text is the provider's file and later a file name,
// its second half is the user's file, and its first 40 bytes are the ranking list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The directory is made once, on the first input, and later inputs overwrite the two files in
  // it.
  static const std::string dir = [] {
    // Below TMPDIR, which the fuzz runner points into its scratch directory.
    std::string name = std::filesystem::temp_directory_path().string() + "/nimbal-fuzz-dd-XXXXXX";
    // The call replaces the X characters in place, so it needs the string's own writable buffer.
    std::string made = ::mkdtemp(name.data());
    std::filesystem::create_directories(made + "/providers");
    std::filesystem::create_directories(made + "/users/u");
    return made;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    // The inner block closes the stream, which flushes the text to disk before LoadProviders reads
    // it.
    std::ofstream out(dir + "/providers/p.cfg", std::ios::binary | std::ios::trunc);
    out << text;
  }
  {
    std::ofstream out(dir + "/users/u/p.cfg", std::ios::binary | std::ios::trunc);
    // Half of an empty text starts at position 0, which substr accepts.
    out << text.substr(text.size() / 2);
  }
  www_Variables config;
  config.StoreItem("DD.ROOT.SPEC.DIRECTORY.P", dir.c_str());
  config.StoreItem("DD.TEMPLATE.CHOICE.P", "c.htm");
  config.StoreItem("dd.provider.show.sorted.p", text.substr(0, 40).c_str());
  DD dd;
  dd.LoadProviders(config);
  // There is exactly one .cfg file, so no content may remove the provider or add another.
  if (dd.Count() != 1) std::abort();
  dd.LoadUserConfig(prString(dir.c_str()), "u");
  DeliveryProvider* p = dd.GetProvider(0);
  if (!p || p->GetIndex() != 0) std::abort();
  for (int i = 0; i < p->GetMethodCount(); ++i) {
    DeliveryMethod* m = p->GetMethod(i);
    // A method without a name ends the list, so one that is counted must have a name.
    if (!m || m->GetName().GetSize() == 0) std::abort();
    for (int k = 1; k <= 5; ++k) {
      if (!m->GetAddress(k) || m->GetAddress(k)->GetSize() > 33) std::abort();
    }
  }
  www_Variables* settings = p->GetSettings();
  for (const core_ConfigItem* item = settings->FirstItem(); item; item = settings->NextItem()) {
    // The name is put in upper case first because setting names are matched without regard to
    // case.
    prString upper(item->GetName());
    upper.UpperCase();
    if (p->IsPublicKey(item->GetName()) && std::strstr(upper, "PASSWORD")) std::abort();
  }
  p->GetFormatTemplate("ONE", "SET");
  // The text is passed as a C string, so the name ends at the first NUL byte of the input.
  prString name = ProviderNameOf(text.c_str());
  if (name.GetSize() && !weblib::IsPlainName(std::string(name))) std::abort();
  return 0;
}
