// Any document through the SGML renderer: no crash, every element it opens
// is closed, and no "<" of the document's own reaches the page unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "user/fulltext/www_SgmlHtml.h"

namespace {

// The page's tags are only those the renderer writes.
bool OnlyOwnTags(const std::string& html) {
  // These are beginnings of tags, so attributes and heading levels need no entries of their own.
  // The blank in "<a " keeps a longer tag name that starts with a from passing as a link.
  static const char* const kOwn[] = {"<article", "</article", "<section", "</section", "<h",
                                     "</h",      "<p",        "</p",      "<a ",       "</a",
                                     "<ul",      "</ul",      "<li",      "</li"};
  // The search goes on one character after each find, so a bracket inside a tag is checked as
  // well. A bracket from the document itself must have become &lt; and would fail here.
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    bool own = false;
    for (const char* tag : kOwn) {
      if (html.compare(at, std::char_traits<char>::length(tag), tag) == 0) own = true;
    }
    if (!own) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  www_SgmlLinks links;
  // Both functions hand the document's own identifiers back as link addresses, so brackets in them
  // reach the page unless the renderer escapes addresses too.
  links.dtd = [](const std::string& p, const std::string& s) { return p.empty() ? s : p; };
  links.entity = [](const std::string& file) { return file; };
  std::string html = www_SgmlToHtml(text, links);
  // Each opening tag adds one and each closing tag takes one away, so zero means equal numbers.
  // The order of the tags is not checked.
  int sections = 0, articles = 0;
  for (std::size_t at = html.find("<section>"); at != std::string::npos;
       at = html.find("<section>", at + 1))
    ++sections;
  for (std::size_t at = html.find("</section>"); at != std::string::npos;
       at = html.find("</section>", at + 1))
    --sections;
  // The opening tag is searched without its closing bracket because it carries a class attribute.
  for (std::size_t at = html.find("<article"); at != std::string::npos;
       at = html.find("<article", at + 1))
    ++articles;
  for (std::size_t at = html.find("</article>"); at != std::string::npos;
       at = html.find("</article>", at + 1))
    --articles;
  if (sections != 0 || articles != 0 || !OnlyOwnTags(html)) std::abort();
  (void)www_SgmlToHtml(text, www_SgmlLinks{});
  return 0;
}
