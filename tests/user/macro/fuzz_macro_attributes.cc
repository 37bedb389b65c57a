// Arbitrary call texts parsed into attributes, and every attribute read back
// (blocks expand, so this reaches the engine through its attributes too).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/user/macro/FuzzSession.h"
#include "user/macro/www_MacroAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static www_Session& session = FuzzSession();
  static const std::string root = session.GetItem("www.connection.template_directory", "");
  if (size > 64 * 1024) return 0;
  ResetFuzzSession(session, root.c_str());
  std::string call(reinterpret_cast<const char*>(data), size);
  www_MacroAttributes attributes(&session);
  attributes.Parse(call.c_str());
  std::vector<std::string> names;
  for (const core_ConfigItem* item = attributes.FirstItem(); item; item = attributes.NextItem()) {
    names.emplace_back(item->GetName());
  }
  for (const std::string& name : names) {
    attributes.GetString(name.c_str(), "");
    attributes.GetLong(name.c_str(), 0);
  }
  return 0;
}
