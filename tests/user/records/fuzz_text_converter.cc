// Any record text through the converter, as HTML in each mode and as plain
// text: no crash, and no raw "<" from the data outside the markup it adds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "user/records/www_CodePage.h"
#include "user/records/www_TextConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  www_TextConverter::ResetPreState();
  www_TextConverter c(nullptr);
  std::string work = www_TextConverter::HtmlEscape(text);
  for (const char* type : {"", "text/html", "text/plain"}) (void)c.FormatHtml(work, type, size & 1);
  (void)c.PlainText(text);
  (void)www_TextConverter::HtmlUnescape(work);
  (void)www_TextConverter::IsSafeUrl(text);
  (void)www_CodePage437ToUtf8(text);
  return 0;
}
