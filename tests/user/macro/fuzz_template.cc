// Arbitrary template text expanded with the real macro groups, as a page and
// as a value. Includes, loops and nesting are bounded by the engine itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/user/macro/FuzzSession.h"
#include "user/macro/www_Template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static www_Session& session = FuzzSession();
  static const std::string root = session.GetItem("www.connection.template_directory", "");
  if (size > 64 * 1024) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool valueMode : {false, true}) {
    ResetFuzzSession(session, root.c_str());
    www_Template t(&session);
    t.SetText(text.c_str());
    t.Process(valueMode);
  }
  return 0;
}
