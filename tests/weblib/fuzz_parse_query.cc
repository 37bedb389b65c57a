// Fuzzes the query parser, the query writer and the URL decoder: any bytes
// must parse without a crash, and the written text must parse back to the
// same variables.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "weblib/www_Variables.h"

namespace {

// The written text leaves out "CORE." names and turns double quotes into
// single ones; compare what must survive.
std::string Dump(const www_Variables& v) {
  std::string out;
  for (const core_ConfigItem* i = v.FirstItem(); i; i = v.NextItem()) {
    const std::string name = i->GetName();
    if (name.size() >= 5 && strncasecmp(name.c_str(), "core.", 5) == 0) continue;
    out += name + '\x01' + i->GetValue() + '\x02';
  }
  for (char& c : out) {
    if (c == '"') c = '\'';
  }
  return out;
}

// Names ending in "." or "|" read back as lists, "QUERY_STRING" is written
// as it stands, and a name that starts with "%", "&", "=" or "+" must be
// escaped, which joins it to the pair before: sets holding them need not come
// back whole. Nor need names with a double quote, which comes back as a
// single quote and may then equal another name.
bool RoundTrips(const www_Variables& v) {
  for (const core_ConfigItem* i = v.FirstItem(); i; i = v.NextItem()) {
    const std::string name = i->GetName();
    if (www_Variables::IsListName(name.c_str()) || strcasecmp(name.c_str(), "QUERY_STRING") == 0 ||
        std::strchr("%&=+", name[0]) != nullptr || name.find('"') != std::string::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool overwrite = size > 0 && (data[0] & 1);

  www_Variables v;
  v.ParseQuery(std::string_view(text), overwrite);
  const prString& written = v.ToQueryString();
  www_Variables back;
  back.ParseQuery(written, false);
  if (RoundTrips(v) && Dump(back) != Dump(v)) std::abort();

  prString decoded;
  www_Variables::UrlDecode(decoded, text.c_str());
  if (decoded.GetSize() > text.size()) std::abort();
  prString encoded;
  www_Variables::UrlEncode(encoded, text.c_str(), overwrite);
  www_Variables::DecodeSearchText(text.c_str());
  v.IsTrue("a", false);
  v.IndexInList("a", text.c_str());
  return 0;
}
