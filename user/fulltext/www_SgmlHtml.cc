// www_SgmlHtml.cc: the SGML documents of full-text fields as HTML.
#include "user/fulltext/www_SgmlHtml.h"

#include <strings.h>

#include <cctype>
#include <vector>

#include "user/macro/www_HtmlText.h"

namespace {

// Turns an SGML document into an HTML fragment in one forward pass. Run sends the text between
// tags through TextOf and hands each "<" to Markup, which skips a comment, reads a declaration, or
// opens or closes an element on a stack. Each stack entry holds the end tag it still owes, so
// popping it writes that tag, and Run pops whatever is left at the end. DocType handles the
// document type declaration and asks the caller's link functions for addresses.
bool NameChar(char c) {
  // The cast is needed because the character functions of the C library are undefined for negative
  // values, which a plain char above 127 can have.
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':';
}

// Element names and keywords pass through here before they are compared, so "SEC" and "sec" name
// the same element.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Escaped(std::string_view text) {
  prString e = www_EscapeHtml(text);
  // The length is given explicitly, so a zero byte in the text does not cut the copy short.
  return std::string(e, e.GetSize());
}

// Text with the five basic entities read, then escaped for the page.
std::string TextOf(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  static const struct {
    const char* ref;
    char c;
  } kBasic[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  // One pass only, so what an entity yields is not read again: "&amp;lt;" becomes the plain text
  // "&lt;" and not "<". A reference outside the table, such as "&eacute;", is copied as ordinary
  // characters.
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool done = false;
    if (text[i] == '&') {
      for (const auto& b : kBasic) {
        std::string_view ref(b.ref);
        // substr stops at the end of the text, so a reference cut off there just compares unequal.
        if (text.substr(i, ref.size()) == ref) {
          plain.push_back(b.c);
          // The loop's own ++i adds the last step past the reference.
          i += ref.size() - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) plain.push_back(text[i]);
  }
  return Escaped(plain);
}

// A quoted literal at `pos` ('"' or "'"); false when there is none.
bool Literal(std::string_view s, std::size_t& pos, std::string* out) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  // On failure only leading white space has been passed and `out` is untouched, so the caller may
  // try to read something else at the same place.
  if (pos >= s.size() || (s[pos] != '"' && s[pos] != '\'')) return false;
  char q = s[pos];
  std::size_t end = s.find(q, pos + 1);
  if (end == std::string_view::npos) return false;
  *out = std::string(s.substr(pos + 1, end - pos - 1));
  pos = end + 1;
  return true;
}

std::string Word(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  // "%" counts as a word character so that the mark of a parameter entity comes back as a word of
  // its own. The result is "" when another character stands here.
  std::size_t start = pos;
  while (pos < s.size() && (NameChar(s[pos]) || s[pos] == '%')) ++pos;
  return std::string(s.substr(start, pos - start));
}

std::string Anchor(const std::string& href, const std::string& label) {
  // Both arguments are escaped here, so callers pass them raw; escaping them earlier would do it
  // twice.
  return "<a href=\"" + Escaped(href) + "\">" + Escaped(label) + "</a>";
}

// The document type declaration (without "<!DOCTYPE" and the final ">"):
// its definition's link and the links of the external entities it declares.
std::string DocType(std::string_view decl, const www_SgmlLinks& links) {
  std::size_t pos = 0;
  Word(decl, pos);  // the document element
  std::string publicId, systemId;
  std::string keyword = Lower(Word(decl, pos));
  if (keyword == "public") {
    // The public identifier comes first and the system identifier may be missing, in which case
    // systemId stays empty.
    Literal(decl, pos, &publicId);
    Literal(decl, pos, &systemId);
  } else if (keyword == "system") {
    Literal(decl, pos, &systemId);
  }
  std::string out;
  if (!publicId.empty() || !systemId.empty()) {
    // The caller may leave either link function unset, and calling an empty std::function throws,
    // hence the test.
    std::string href = links.dtd ? links.dtd(publicId, systemId) : "";
    std::string label = publicId.empty() ? systemId : publicId;
    out += "<p class=\"doctype\">Document type: ";
    out += href.empty() ? Escaped(label) : Anchor(href, label);
    out += "</p>\n";
  }
  std::size_t open = decl.find('[');
  if (open == std::string_view::npos) return out;
  std::string entities;
  std::string_view subset = decl.substr(open + 1);
  for (std::size_t at = subset.find("<!ENTITY"); at != std::string_view::npos;
       at = subset.find("<!ENTITY", at + 1)) {
    // 8 is the length of "<!ENTITY". For fig1 SYSTEM "fig1.gif" NDATA gif, the name is fig1 and
    // the file fig1.gif; what follows the literal is not read.
    std::size_t p = at + 8;
    std::string name = Word(subset, p);
    if (name.empty() || name[0] == '%') continue;
    // Entities with a replacement text or a public identifier have no "system" here and get no
    // list item.
    if (Lower(Word(subset, p)) != "system") continue;
    std::string file;
    if (!Literal(subset, p, &file)) continue;
    std::string href = links.entity ? links.entity(file) : "";
    entities += "<li>";
    entities += href.empty() ? Escaped(name) : Anchor(href, name);
    entities += "</li>";
  }
  if (!entities.empty()) out += "<ul class=\"entities\">" + entities + "</ul>\n";
  return out;
}

// One open element. Elements that give no markup are pushed too, with an empty `close`, so that
// their end tags find a match and their titles are not taken for the parent's.
struct Open {
  std::string name;   // SGML element, lower case
  std::string close;  // HTML end tag to write, "" for none
  int titles = 0;     // titles met directly inside
};

// Serves one document: output, stack and section count are not reset between runs.
class Renderer {
 public:
  explicit Renderer(const www_SgmlLinks& links) : links_(links) {}

  std::string Run(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t lt = s.find('<', i);
      if (lt == std::string_view::npos) lt = s.size();
      if (lt > i) out_ += TextOf(s.substr(i, lt - i));
      if (lt >= s.size()) break;
      // Markup returns a position beyond `lt` in each case, which is what makes this loop end.
      i = Markup(s, lt);
    }
    while (!stack_.empty()) Pop();
    return out_;
  }

 private:
  // Reads the markup at `lt`; returns the position after it.
  std::size_t Markup(std::string_view s, std::size_t lt) {
    // Must come before the declaration test, since a comment also starts with "<!". A comment that
    // is not closed takes the rest of the document.
    if (s.compare(lt, 4, "<!--") == 0) {
      std::size_t end = s.find("-->", lt + 4);
      return end == std::string_view::npos ? s.size() : end + 3;
    }
    if (s.compare(lt, 2, "<!") == 0 || s.compare(lt, 2, "<?") == 0) {
      std::size_t end = DeclarationEnd(s, lt + 2);
      // The nine characters matched hold no ">", so `end` is at least lt + 9 and the length passed
      // to substr cannot wrap.
      if (s.size() - lt >= 9 && strncasecmp(s.data() + lt, "<!DOCTYPE", 9) == 0)
        out_ += DocType(s.substr(lt + 9, end - lt - 9), links_);
      return end == s.size() ? end : end + 1;
    }
    bool closing = lt + 1 < s.size() && s[lt + 1] == '/';
    std::size_t p = lt + (closing ? 2 : 1);
    std::size_t start = p;
    while (p < s.size() && NameChar(s[p])) ++p;
    if (p == start) {  // a "<" that opens no tag is text
      out_ += "&lt;";
      return lt + 1;
    }
    std::string name = Lower(s.substr(start, p - start));
    // Attributes lie between `p` and the ">" and are passed over unread.
    std::size_t gt = s.find('>', p);
    std::size_t next = gt == std::string_view::npos ? s.size() : gt + 1;
    if (closing) {
      End(name);
    } else {
      Start(name);
    }
    return next;
  }

  // The ">" that ends a declaration, past a bracketed subset.
  static std::size_t DeclarationEnd(std::string_view s, std::size_t from) {
    // Quotes outrank brackets, and brackets outrank ">": in a subset that declares an entity as
    // "x>y", neither that ">" nor the one ending the entity ends the whole declaration.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
      char c = s[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        return i;
      }
    }
    return s.size();
  }

  int SectionDepth() const {
    int d = 0;
    for (const Open& o : stack_) d += o.name == "sec";
    return d;
  }

  void Start(const std::string& name) {
    if (stack_.size() >= static_cast<std::size_t>(kSgmlMaxDepth)) return;
    Open o{name, "", 0};
    // Points into the stack, so it is valid only until the push_back at the end of this method.
    Open* parent = stack_.empty() ? nullptr : &stack_.back();
    if (name == "doc") {
      out_ += "<article class=\"fulltext\">";
      o.close = "</article>";
    } else if (name == "sec") {
      out_ += "<section>";
      o.close = "</section>";
    } else if (name == "p") {
      out_ += "<p>";
      o.close = "</p>";
    } else if (name == "author") {
      out_ += "<p class=\"author\">";
      o.close = "</p>";
    } else if (name == "title" && parent && parent->titles++ == 0 &&
               (parent->name == "doc" || parent->name == "sec")) {
      if (parent->name == "doc") {
        out_ += "<h1>";
        o.close = "</h1>";
      } else {
        // The title's section is already on the stack, so a top-level section counts 1 and gets
        // h2; from the fifth level down it stays h6.
        int level = SectionDepth() + 1;
        if (level > 6) level = 6;
        std::string h = std::to_string(level);
        // Only titled sections take a number. The tables of contents jump to these anchors, so
        // both sides must count alike.
        out_ += "<h" + h + " id=\"s" + std::to_string(++sections_) + "\">";
        o.close = "</h" + h + ">";
      }
    }
    stack_.push_back(std::move(o));
  }

  void End(const std::string& name) {
    // Finds the innermost open element of that name. With doc, sec, p open, the end of sec gives n
    // = 2, and p is closed before sec.
    std::size_t n = stack_.size();
    while (n > 0 && stack_[n - 1].name != name) --n;
    if (n == 0) return;  // not open: ignored
    while (stack_.size() >= n) Pop();
  }

  void Pop() {
    out_ += stack_.back().close;
    stack_.pop_back();
  }

  // A reference, so the caller's links must outlive the renderer.
  const www_SgmlLinks& links_;
  std::vector<Open> stack_;
  std::string out_;
  int sections_ = 0;
};

}  // namespace

std::string www_SgmlToHtml(std::string_view sgml, const www_SgmlLinks& links) {
  return Renderer(links).Run(sgml);
}
