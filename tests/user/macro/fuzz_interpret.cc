// Arbitrary expressions of the INTERPRET language.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/user/macro/FuzzSession.h"
#include "user/macro/www_Interpret.h"

// Runs each input through Interpret as one expression, copied to get a terminating NUL. The
// session is built once and reset before every run, and inputs over 64 KB are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static www_Session& session = FuzzSession();
  static const std::string root = session.GetItem("www.connection.template_directory", "");
  if (size > 64 * 1024) return 0;
  ResetFuzzSession(session, root.c_str());
  std::string expression(reinterpret_cast<const char*>(data), size);
  Interpret(&session, expression.c_str());
  return 0;
}
