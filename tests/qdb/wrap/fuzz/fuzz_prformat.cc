// Any text through the marker formatter with nested markers, with an
// expander that formats each call's text again to a bounded depth (as the
// macro engine does with block values), and through FindNested.
#include <cstddef>
#include <cstdint>
#include <string>

#include "coreapi/prFormat.h"
#include "prim/prString.h"

namespace {

class Nesting : public prSymbolExpander {
 public:
  explicit Nesting(int depth) : depth_(depth) {}
  const prString& Expand(const char* key) override {
    SetFound(key[0] != 'x');
    if (depth_ < 8) {
      Nesting inner(depth_ + 1);
      prFormat f("[QX_MACRO]", "[/QX_MACRO]", 0, inner, true);
      value_ = f.Format(key);
    } else {
      value_ = key;
    }
    return value_;
  }

 private:
  int depth_;
  prString value_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Nesting top(0);
  prFormat macros("[QX_MACRO]", "[/QX_MACRO]", 0, top, size % 2 == 0);
  prString out = macros.Format(text.c_str(), text.size());
  if (out.GetSize() > 0 && static_cast<const char*>(out) == nullptr) __builtin_trap();
  Nesting comments(8);
  prFormat strip("<!--", "-->", size % 3 == 0 ? '!' : 0, comments, false);
  strip.Format(text.c_str(), text.size());
  const char* end = prFormat::FindNested(text.c_str(), "[QX_BLOCK]", "[/QX_BLOCK]");
  if (end != nullptr && (end < text.c_str() || end > text.c_str() + text.size())) __builtin_trap();
  return 0;
}
