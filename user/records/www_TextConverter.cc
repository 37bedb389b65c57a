// www_TextConverter.cc: the escape-code scanner, web addresses, hotlinks,
// plain text and word wrap.
#include "user/records/www_TextConverter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Hotlink.h"
#include "coreapi/core_Record.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroHelper.h"
#include "user/records/www_CodePage.h"
#include "user/records/www_TermLinks.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// An escape code is this byte plus one code byte, and the pair is handled as a unit: HtmlEscape
// copies it untouched and the scanner steps over both bytes at once.
constexpr char kEsc = 27;

// Process-wide: a preformatted block may span the fields of a page.
bool gInPre = false;
// Raised when FormatHtml or the special code 'W' opens a block and lowered by the special code
// 'w'. WriteFinish clears gInPre but leaves this count as it stands.
unsigned gPreCount = 0;

// `at` must not lie past the end of `text`, because the subtraction below is unsigned and would
// wrap.
bool StartsNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  return strncasecmp(text.data() + at, word.data(), word.size()) == 0;
}

// The casts matter: std::isspace is undefined for a negative char, which bytes above 127 can be.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The position after the next ESC `code` from `from`, or the end.
std::size_t SkipPast(std::string_view text, std::size_t from, unsigned char code) {
  // Both bytes of the pair must be present, so an ESC as the last byte never matches. Without a
  // match the result is the text's size, which ends the caller's scan.
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == kEsc && static_cast<unsigned char>(text[i + 1]) == code) return i + 2;
  }
  return text.size();
}

std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

// Removes the resolver text (ESC 163, a length, "," and that many bytes)
// from a hotlink's text and returns it.
std::string TakeResolverText(std::string& body) {
  // With "go", ESC 163 and "4,abcdXY", the ESC is at 2 and the comma at 5, so the resolver is
  // "abcd", `end` is 10 and the body becomes "goXY". Without a comma everything from the ESC on is
  // removed and the result is empty.
  std::string resolver;
  std::size_t at = body.find("\x1b\xa3");
  if (at == std::string::npos) return resolver;
  std::size_t comma = body.find(',', at + 2);
  std::size_t end = body.size();
  if (comma != std::string::npos) {
    unsigned long n = std::strtoul(body.c_str() + at + 2, nullptr, 10);
    // The stated length comes from the text, so it is held to the bytes that really follow the
    // comma.
    resolver = body.substr(comma + 1, std::min<std::size_t>(n, body.size() - comma - 1));
    end = comma + 1 + resolver.size();
  }
  body.erase(at, end - at);
  return resolver;
}

}  // namespace

www_TextConverter::www_TextConverter(core_Database* db, www_MacroHelper* links)
    : db_(db), links_(links) {}

void www_TextConverter::ResetPreState() {
  gInPre = false;
  gPreCount = 0;
}

unsigned www_TextConverter::PreCount() { return gPreCount; }

void www_TextConverter::Init(core_Database* db) {
  // The settings fall back to their defaults before the early return, so a converter moved to a
  // null database keeps nothing from the one before.
  db_ = db;
  preformatDetect_ = 0;
  codePage437_ = false;
  if (!db_ || !db_->GetDatabaseInfo()) return;
  const core_DBListInfo* info = db_->GetDatabaseInfo();
  // Only a database that says its text is in code page 437 is converted:
  // the others hold UTF-8, which the pages are written in.
  codePage437_ = strcasecmp(info->GetItem("C00.ALL", ""), "pc-437") == 0;
  preformatDetect_ = info->GetItem("!11", 0L);
  // "!08" counts only when "!11" is zero or absent and the database type is below 2.
  if (preformatDetect_ == 0 && db_->GetType() < 2) preformatDetect_ = info->GetItem("!08", 0L);
}

std::string www_TextConverter::HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The code byte can be a character that would otherwise be escaped: ESC '[' closes a centred
    // block, and turning its '[' into "&#91;" would lose the code.
    if (c == kEsc && i + 1 < text.size()) {
      // An escape code's byte is not text.
      out += c;
      out += text[++i];
    } else if (c == '[') {
      // Record text never opens a macro call on the page.
      out += "&#91;";
    } else {
      www_AppendHtmlChar(out, c);
    }
  }
  return out;
}

// One pass, with nothing read twice: "&amp;lt;" becomes "&lt;" and not "<". That makes it undo
// exactly one HtmlEscape.
std::string www_TextConverter::HtmlUnescape(std::string_view text) {
  static const struct {
    const char* ref;
    char c;
  } kRefs[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
               {"&quot;", '"'}, {"&#39;", '\''}, {"&#91;", '['}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool done = false;
    if (text[i] == '&') {
      for (const auto& r : kRefs) {
        std::size_t n = std::strlen(r.ref);
        if (text.compare(i, n, r.ref) == 0) {
          out += r.c;
          // One less than the reference's length, since the loop's own ++i takes the last step.
          i += n - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) out += text[i];
  }
  return out;
}

bool www_TextConverter::IsSafeUrl(std::string_view url) {
  if (url.empty()) return false;
  // These bytes are refused wherever they stand, before the scheme is looked at, so a quote or a
  // blank rules out a relative address as well.
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' ||
        c == '\\')
      return false;
  }
  // A scheme is the text before the first ":" when no "/", "?" or "#"
  // comes before it.
  std::size_t colon = url.find(':');
  // In "a/b:c" the "/" at 1 comes before the ":" at 3, so there is no scheme and the address is
  // relative. In "data:x" nothing comes before the colon, so "data" is checked against the list
  // and refused.
  std::size_t stop = url.find_first_of("/?#");
  if (colon == std::string_view::npos || (stop != std::string_view::npos && stop < colon))
    return true;  // relative
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "gopher" ||
         scheme == "mailto";
}

// Text and simple markup go through here, so codes inside a guide link or a hotlink land in the
// collected text and not in the page. Guide text wins when both are being collected.
std::string& www_TextConverter::Sink() {
  if (collectingGuide_) return guideText_;
  if (collectingHotlink_) return hotlink_;
  return out_;
}

// pending_ has room for one closing tag, that of the latest opening. WriteFinish writes it when
// the text ends before the closing code comes.
void www_TextConverter::OpenPending(const char* open, const char* close) {
  Sink() += open;
  pending_ = close;
}

void www_TextConverter::ClosePending(const char* close) {
  Sink() += close;
  if (pending_ == close) pending_.clear();
}

// An empty result means that no link can be made, and callers then write the text alone. Otherwise
// the URL comes back escaped, ready for an attribute.
std::string www_TextConverter::SessionLink(const char* form, const std::string& args) {
  if (!links_) return std::string();
  prString url =
      links_->MakeFormUrl(prString(form), prString(), prString(args.c_str()), form && *form);
  return HtmlEscape(Str(url));
}

// Resets the state of the last call, picks the markup for the content type, finds preformatted
// lines, then scans once from left to right. Handlers get `i` by reference and move it past what
// they consume. The process-wide PRE state is not reset here, so line feeds follow a block that is
// already open.
std::string www_TextConverter::FormatHtml(std::string_view text, std::string_view contentType,
                                          bool fullText, std::string_view field) {
  out_.clear();
  gathered_.clear();
  resolverLayout_ = 0;
  // Without a session the layout stays 0, which ResolverLink treats like 1: each link is written
  // at once.
  if (session_) {
    std::string format = session_->GetItem("QX.FULCRUM.FORMAT", "SELECT");
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (field.empty() || format == "V1") {
      resolverLayout_ = 1;
    } else if (format == "SELECT" || format == "TEXT") {
      if (fullText || field == "FTXT") {
        resolverLayout_ = 2;
        // The -1 makes FinishResolverLinks write separate links however many were gathered.
        selectMin_ = format == "TEXT" ? -1 : session_->GetItem("QX.FULCRUM.FORMAT.SELECT.MIN", 3L);
      } else {
        resolverLayout_ = 1;
      }
    }
  }
  special_ = collectingHotlink_ = collectingGuide_ = false;
  highlight_ = false;
  pending_.clear();
  hotlink_.clear();
  guideText_.clear();
  contentType_ = std::string(contentType);
  preOpenedHere_ = false;
  preRegionStart_ = preRegionEnd_ = std::string::npos;

  if (contentType_.empty()) {
    lineBreak_ = "<br>";
    boldOpen_ = "<b>";
    boldClose_ = "</b>";
    htmlMode_ = true;
  } else if (StartsNoCase(contentType_, 0, "text/html")) {
    lineBreak_ = "\n";
    boldOpen_ = "<b>";
    boldClose_ = "</b>";
    // With htmlMode_ false, linkAddresses_ is false too, so web addresses in typed content stay as
    // they are.
    htmlMode_ = false;
  } else {
    lineBreak_ = "\n";
    boldOpen_.clear();
    boldClose_.clear();
    htmlMode_ = false;
  }
  // A text that carries its own anchors gets no address links of ours.
  linkAddresses_ = htmlMode_;
  {
    std::size_t a = text.find("<a");
    if (a == std::string_view::npos) a = text.find("<A");
    if (a != std::string_view::npos && text.find('>', a) != std::string_view::npos)
      linkAddresses_ = false;
  }

  // Preformatted lines: three blanks in a row.
  if (contentType_.empty() && preformatDetect_ != 0) {
    std::size_t run = text.find("   ");
    if (run != std::string_view::npos) {
      // A full-text field becomes one block from its start, which WriteFinish closes. Other fields
      // get a block around the first group of adjoining lines that hold a run.
      if (fullText) {
        out_ += "\n<PRE>\n";
        gInPre = true;
        ++gPreCount;
        preOpenedHere_ = true;
      } else {
        // From the line of the first run, the lines that hold a run.
        std::size_t start = text.rfind('\n', run);
        // For "ab\nx   y\nz" the run is at 4 and the line feed before it at 2, so `start` is 3.
        // The line "x   y" moves `end` to 9, and "z" has no run, so the region is 3 up to but not
        // including 9.
        start = start == std::string_view::npos ? 0 : start + 1;
        std::size_t end = start;
        while (end < text.size()) {
          std::size_t lf = text.find('\n', end);
          std::size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
          if (text.substr(end, lineEnd - end).find("   ") == std::string_view::npos) break;
          end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        preRegionStart_ = start;
        preRegionEnd_ = end;
      }
    }
  }

  std::size_t i = 0;
  while (i < text.size()) {
    if (i == preRegionStart_) out_ += "<pre>";
    if (i == preRegionEnd_ && preRegionEnd_ != preRegionStart_) out_ += "</pre>";
    char c = text[i];
    if (c == '\0') break;
    if (c == '\n') {
      // The step comes before the region test, so `i` is one past the line feed. That is why the
      // test takes i > start and i <= end: a line feed at 8 closing a region that ends at 9 still
      // counts as inside.
      ++i;
      if (!contentType_.empty()) {
        Sink() += lineBreak_;
      } else if (i == text.size()) {
        // A final line feed adds no break.
      } else if (gInPre || (i > preRegionStart_ && i <= preRegionEnd_ &&
                            preRegionStart_ != std::string::npos)) {
        Sink() += "\n";
      } else {
        Sink() += "<BR>";
      }
      continue;
    }
    if (c == kEsc) {
      if (i + 1 >= text.size()) break;
      unsigned char code = static_cast<unsigned char>(text[i + 1]);
      // Both bytes are passed before the code is handled, so a handler finds its operands, if it
      // has them, at `i`.
      i += 2;
      if (code == 0) break;
      // The same byte means different things in the two tables: 'R' is underlined italics in Code
      // and a guide topic in SpecialCode.
      if (special_)
        SpecialCode(text, i, code);
      else
        Code(text, i, code);
      continue;
    }
    if (linkAddresses_ && !collectingHotlink_ && std::isalpha(static_cast<unsigned char>(c)) &&
        (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) && WebAddress(text, i)) {
      continue;
    }
    Sink() += c;
    ++i;
  }
  // The loop never reaches i == text.size(), so a region that runs to the end of the text is
  // closed here.
  if (preRegionEnd_ == text.size() && preRegionStart_ != std::string::npos) out_ += "</pre>";
  WriteFinish();
  return out_;
}

void www_TextConverter::WriteFinish() {
  // From here on output goes to out_. Hotlink or guide text whose closing code never came is
  // dropped.
  collectingGuide_ = collectingHotlink_ = false;
  if (!pending_.empty() || highlight_) {
    if (highlight_ && pending_ != boldClose_) out_ += boldClose_;
    out_ += pending_;
    pending_.clear();
  }
  if (gInPre) {
    if (gPreCount > 0) out_ += "</PRE>";
    gInPre = false;
  }
  // Converting once over the whole output leaves the markup alone, because its ASCII bytes are the
  // same in code page 437 and UTF-8.
  if (codePage437_) out_ = www_CodePage437ToUtf8(out_);
  FinishResolverLinks();
}

std::string www_TextConverter::ImageSource(const std::string& src) const {
  std::string out = src;
  if (session_ && !StartsNoCase(src, 0, "http://"))
    out = std::string(session_->GetItem("qx.nimbal.imagedir.p", "")) + src;
  return HtmlEscape(out);
}

// `prompt` is HTML already, made by the nested converter in EndHotlink, and is written as it is.
// `target` is raw and gets escaped where it enters an attribute.
void www_TextConverter::ResolverLink(const std::string& target, const std::string& prompt,
                                     const std::string& resolver) {
  if (!IsSafeUrl(target)) {
    out_ += prompt;
    return;
  }
  if (resolverLayout_ == 2) {
    if (!resolver.empty()) gathered_.push_back({target, prompt});
    return;
  }
  // The resolver's image, when its text names one: only its source is
  // taken, and only when it is a safe URL.
  std::string text = prompt;
  std::size_t img = resolver.find("SRC=\"");
  if (img == std::string::npos) img = resolver.find("src=\"");
  if (img != std::string::npos) {
    // The 5 is the length of SRC=" with its quote. Without a closing quote the source becomes
    // empty, IsSafeUrl refuses it, and the prompt stays as the link's text.
    std::size_t start = img + 5, end = resolver.find('"', start);
    std::string src = resolver.substr(start, end == std::string::npos ? 0 : end - start);
    if (IsSafeUrl(src))
      text = "<IMG SRC=\"" + ImageSource(src) + "\" BORDER=0 ALT=\"" + prompt + "\">";
  }
  out_ += "<A HREF=\"" + HtmlEscape(target) +
          "\" TARGET=\"link\" onClick=\"window.open('','link')\">" + text + "</A>";
}

void www_TextConverter::FinishResolverLinks() {
  if (gathered_.empty()) return;
  // Kept across calls so that each selection box in the process has its own name. The script finds
  // the box by that name in the page's first form, and two fields sharing a name would be
  // confused.
  static unsigned long sequence = 0;
  const std::size_t k = gathered_.size();
  // With the default minimum of 3, two gathered links are written side by side and three become a
  // selection box.
  if (selectMin_ != -1 && static_cast<long>(k) >= selectMin_) {
    const std::string name = "slsel" + std::to_string(sequence++);
    // The HREF is empty until the click, when the script fills it with the value of the chosen
    // option.
    out_ += "<A HREF=\"\" TARGET=\"link\" onclick=\"this.href=document.forms[0]." + name +
            ".options[document.forms[0]." + name + ".selectedIndex].value;" +
            "window.open('','link');\">\n";
    out_ += "<IMG SRC=\"" + ImageSource("linkto.gif") +
            "\" BORDER=0 ALT=\"Click here to display full text\">\n</A>\n";
    out_ +=
        "<SELECT NAME=\"" + name +
        "\" STYLE=\"font-size:smaller\" onChange=\"window.open(this.options[this.selectedIndex]."
        "value,'link');\">\n";
    for (const Gathered& g : gathered_)
      out_ += "<OPTION VALUE=\"" + HtmlEscape(g.target) + "\">" + g.prompt + "\n";
    out_ += "</SELECT>\n";
  } else {
    for (std::size_t i = 0; i < k; ++i) {
      if (i) out_ += " ";
      out_ += "<A HREF=\"" + HtmlEscape(gathered_[i].target) +
              "\" TARGET=\"link\" onClick=\"window.open('','link')\">\n<IMG SRC=\"" +
              ImageSource("linkto.gif") +
              "\" BORDER=0 ALIGN=ABSBOTTOM ALT=\"Click here to display full text\">\n" +
              gathered_[i].prompt + "</A>\n";
    }
  }
  gathered_.clear();
}

// On entry `i` is just past the code byte. Codes that carry text to be left out move it further;
// the others leave it alone.
void www_TextConverter::Code(std::string_view text, std::size_t& i, unsigned char code) {
  switch (code) {
    case 'H':
      highlight_ = true;
      OpenPending(boldOpen_.c_str(), boldClose_.c_str());
      return;
    case 'h':
      // Writes what pending_ holds and not a fixed "</b>", so a plain content type, whose bold
      // strings are empty, gets no tag.
      highlight_ = false;
      if (!pending_.empty()) {
        Sink() += pending_;
        pending_.clear();
      }
      return;
    case 'B':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
      OpenPending("<b>", "</b>");
      return;
    case 'b':
    case '9':
      ClosePending("</b>");
      return;
    case 'U':
      OpenPending("<u>", "</u>");
      return;
    case 'u':
      ClosePending("</u>");
      return;
    case 'I':
      OpenPending("<i>", "</i>");
      return;
    case 'i':
      ClosePending("</i>");
      return;
    case 'R':
      OpenPending("<u><i>", "</i></u>");
      return;
    case 'r':
      ClosePending("</i></u>");
      return;
    case '^':
      OpenPending("<center>", "</center>");
      return;
    case '[':
      ClosePending("</center>");
      return;
    case 'E':
      if (contentType_.empty()) {
        Sink() += "<H4>";
        // The heading's text up to the next ESC also names an anchor. `i` does not move, so the
        // same text is then written as the heading: ESC E, "Intro", ESC e gives <H4><A
        // NAME="Intro"></A>Intro</H4>.
        std::size_t next = text.find(kEsc, i);
        if (next != std::string_view::npos) {
          // The text is escaped already, so the name cannot leave its quotes.
          Sink() += "<A NAME=\"" + Trim(text.substr(i, next - i)) + "\"></A>";
        }
        pending_ = "</H4>";
      } else {
        // Typed content loses the heading altogether, text and closing code included.
        i = SkipPast(text, i, 'e');
      }
      return;
    case 'e':
      if (contentType_.empty()) ClosePending("</H4>");
      return;
    case 240:
      special_ = true;
      return;
    case 255:
      special_ = false;
      return;
    default:
      // Each range is left out through its own end code, 239 or 255. The end code is swallowed
      // with the text, so this 255 does not reach the case that clears special_.
      if (code >= 224 && code <= 231) {
        i = SkipPast(text, i, 239);
      } else if (code >= 241 && code <= 247) {
        i = SkipPast(text, i, 255);
      }
      return;  // other codes are dropped
  }
}

// Used between the codes 240 and 255. A guide link takes three steps in order: 'O', 'R' or 'x'
// builds guideUrl_, 'P' starts collecting the text, and 'o' or 'r' writes the link.
void www_TextConverter::SpecialCode(std::string_view text, std::size_t& i, unsigned char code) {
  switch (code) {
    case 'L':
      collectingHotlink_ = true;
      hotlink_.clear();
      return;
    case 'l':
      EndHotlink();
      return;
    case 'O':
    case 'R':
    case 'x': {
      // The topic takes two bytes. When fewer remain, the scan ends rather than show half a code
      // as text.
      if (i + 2 > text.size()) {
        i = text.size();
        return;
      }
      long topic = www_DecodeGuideTopic(text.substr(i, 2));
      i += 2;
      std::string args = "qx.guide.topic=" + std::to_string(topic) + "&qx.guide.dbid.p=";
      if (session_) {
        prString id;
        // Encoded because it becomes one argument of the URL; an "&" in the value would otherwise
        // start another.
        www_Variables::UrlEncode(id, session_->GetItem("QX.GUIDE.DBID.P", ""), true);
        args += Str(id);
      }
      guideUrl_ = SessionLink("dbutext.htm", args);
      return;
    }
    case 'P':
      collectingGuide_ = true;
      guideText_.clear();
      return;
    case 'o':
    case 'r': {
      // Must be cleared before Sink() is called. Otherwise the finished link would be added to
      // guideText_ and lost when that is cleared.
      collectingGuide_ = false;
      if (guideUrl_.empty()) {
        Sink() += guideText_;
      } else {
        Sink() += "<A HREF=\"" + guideUrl_ + "\">" + guideText_ + "</A>\n";
      }
      guideText_.clear();
      return;
    }
    case 'W':
      // A second opening inside an open block is ignored, so PRE elements do not nest and the
      // count rises once per block.
      if (!gInPre) {
        gInPre = true;
        ++gPreCount;
        Sink() += "<PRE>";
        pending_ = "</PRE>";
      }
      return;
    case 'w':
      Sink() += "</PRE>";
      if (pending_ == "</PRE>") pending_.clear();
      // The count is unsigned, and a closing code without an opening would wrap it round from
      // zero.
      if (gPreCount > 0) --gPreCount;
      gInPre = false;
      return;
    case 'V': {
      // ESC V then the letter of the value.
      if (i >= text.size()) return;
      // The letter is consumed before the database is checked, so it does not show up as text when
      // there is no database. Letters other than 'D' and 'R' write nothing.
      char what = text[i++];
      if (!db_ || !db_->GetDatabaseInfo()) return;
      const core_DBListInfo* info = db_->GetDatabaseInfo();
      if (what == 'D') Sink() += HtmlEscape(info->GetDatesCovered());
      if (what == 'R') Sink() += std::to_string(info->GetNumberOfRecords());
      return;
    }
    case 163: {
      // The resolver text of a hotlink: kept with the hotlink's text.
      if (!collectingHotlink_) return;
      std::size_t comma = text.find(',', i);
      if (comma == std::string_view::npos) {
        i = text.size();
        return;
      }
      // The block is copied by its length, so bytes in it that look like codes are not run. The
      // ESC 163 goes in front again because TakeResolverText looks for it.
      unsigned long n = std::strtoul(std::string(text.substr(i, comma - i)).c_str(), nullptr, 10);
      std::size_t end = std::min(text.size(), comma + 1 + static_cast<std::size_t>(n));
      hotlink_ += "\x1b\xa3";
      hotlink_.append(text.substr(i, end - i));
      i = end;
      return;
    }
    case 255:
      special_ = false;
      return;
    default:
      return;
  }
}

// Parses the text collected since 'L' and writes one of four things: a resolver link, the literal,
// an anchor, or the bare prompt when no session link can be made.
void www_TextConverter::EndHotlink() {
  collectingHotlink_ = false;
  // core_Hotlink is given the text as it was before escaping. What comes out of it is therefore
  // raw again and is escaped anew when written.
  std::string body = HtmlUnescape(hotlink_);
  hotlink_.clear();
  // A link-resolver link carries the resolver's text after ESC 163: a
  // length, "," and that many bytes. It is not part of the link's URL.
  std::string resolver = TakeResolverText(body);
  core_Hotlink link;
  link.SetFromDatabase(db_);
  link.SetHotlinkText(body.c_str());

  std::string prompt = link.GetPrompt();
  if (!prompt.empty()) {
    // Formatting the prompt with this object would wipe out_ and the scan state. The nested
    // converter gets no Init, so it neither looks for preformatted lines nor converts the code
    // page; a prompt written to out_ is converted once, in the outer WriteFinish.
    www_TextConverter nested(db_, links_);
    nested.SetSession(session_);
    std::string formatted = nested.FormatHtml(HtmlEscape(prompt), "", false);
    while (!formatted.empty() && std::isspace(static_cast<unsigned char>(formatted.back())))
      formatted.pop_back();
    // A prompt in quotes keeps them; a stray final quote goes.
    if (formatted.size() >= 6 && formatted.compare(formatted.size() - 6, 6, "&quot;") == 0 &&
        formatted.compare(0, 6, "&quot;") != 0)
      formatted.erase(formatted.size() - 6);
    prompt = formatted;
  }
  const std::string literal = link.GetLiteral();
  if (link.GetRawDataType() == 42) {
    // A link-resolver link: its goto address, when it is a safe one. The
    // resolver text follows ESC 163 as a length, "," and that many bytes.
    ResolverLink(link.GetGOTOField(), prompt, resolver);
    return;
  }
  if (!literal.empty()) {
    out_ += HtmlEscape(literal);
    return;
  }
  std::string target = "hotlink";
  // A hotlink that names neither a set nor a database is taken to point into the current one. This
  // must come before BuildURL.
  if (*link.GetSetId() == 0 && *link.GetDatabaseId() == 0 && db_) link.SetDatabaseId(db_->GetId());
  std::string url = link.BuildURL();
  std::string mime = link.GetMimeType();
  bool record = false;
  if (!mime.empty()) {
    url += "M(" + mime + ")";
    // An empty target leaves out both TARGET and the script call, so TIFF images open as ordinary
    // links.
    if (mime == "image/tiff") target.clear();
  } else {
    std::string kind = link.GetQXDataTypeInformation();
    // With no MIME type and no data type, "*BOS" in the URL marks a TIFF image. Otherwise a
    // missing type or "DXP" means a record, the one case that uses the session's hotlink form.
    if (kind.empty() && url.find("*BOS") != std::string::npos) {
      url += "M(image/tiff)";
      target.clear();
    } else if (kind.empty() || kind == "DXP") {
      record = true;
    }
  }
  prString encoded;
  // The hotlink's URL travels as the single argument qx.url.p, so its own "&" and "=" must be
  // encoded.
  www_Variables::UrlEncode(encoded, url.c_str(), true);
  std::string args = "qx.url.p=" + Str(encoded) + "&qx.record.source.p=_HOTLINK&qx.recordnum.p=";
  if (session_) args += session_->GetItem("QX.CURRENTRECORD", "");
  std::string form;
  if (record && session_) form = session_->GetItem("qx.form.hotlink.p", "");
  std::string href = SessionLink(form.c_str(), args);
  if (href.empty()) {
    out_ += prompt;
    return;
  }
  out_ += "<A HREF=\"" + href + "\"";
  if (!target.empty()) out_ += " TARGET=\"" + target + "\" onClick=\"top.FollowHotlink()\"";
  out_ += ">" + prompt + "</A>\n";
}

// Returns false with `i` and the output untouched when no address starts here. On true the link is
// written and `i` is past what was read.
bool www_TextConverter::WebAddress(std::string_view text, std::size_t& i) {
  static const char* const kSchemes[] = {"http://", "https://", "ftp://", "gopher://"};
  std::size_t schemeLength = 0;
  for (const char* s : kSchemes) {
    if (StartsNoCase(text, i, s)) {
      schemeLength = std::strlen(s);
      break;
    }
  }
  if (schemeLength == 0) return false;
  std::size_t end = i + schemeLength;
  std::string address(text.substr(i, schemeLength));
  bool skipped = false;
  while (end < text.size()) {
    char c = text[end];
    // Escape codes inside an address are passed over, so a highlighted word in the middle does not
    // cut the link short.
    if (c == kEsc) {
      skipped = true;
      end += 2;
      continue;
    }
    if (c == '\0' || c == '"' || c == ')' || c == ',' || c == ';' || c == '<' || c == ']' ||
        std::isspace(static_cast<unsigned char>(c)))
      break;
    // The text is escaped: a reference other than "&amp;" ends the address
    // (it stands for a quote, a bracket or an angle bracket).
    if (c == '&' && text.compare(end, 5, "&amp;") != 0) break;
    address += c;
    ++end;
  }
  std::size_t keep = address.size();
  if (keep > schemeLength && address[keep - 1] == '.') --keep;
  std::string host = address.substr(schemeLength, keep - schemeLength);
  bool hasAlnum = false;
  for (char c : host) hasAlnum = hasAlnum || std::isalnum(static_cast<unsigned char>(c));
  if (!hasAlnum || host.find_first_of("./@") == std::string::npos) return false;
  address.resize(keep);
  // Only what was read stays consumed: the full stop left outside is text.
  std::size_t consumed = end;
  if (keep < address.size() + 1 && end > i && text[end - 1] == '.' && !skipped) consumed = end - 1;
  // The address comes from escaped text, with any "&amp;" kept whole, so it goes into the
  // attribute and the link text without a second escaping.
  Sink() += "<A HREF=\"" + address + "\"TARGET=\"link\" onClick=\"window.open('','link')\">" +
            address + "</A>";
  // The code that ends the highlight may be among those passed over, so bold is closed here and
  // its pending tag dropped.
  if (skipped && highlight_) {
    Sink() += "</b>";
    highlight_ = false;
    pending_.clear();
  }
  i = consumed;
  return true;
}

std::string www_TextConverter::PlainText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') break;
    if (c == kEsc && i + 1 < text.size()) {
      unsigned char code = static_cast<unsigned char>(text[i + 1]);
      if (code == 'L') {
        // The "l" may follow \x1b directly because it is no hex digit; a letter from a to f there
        // would become part of the number.
        std::size_t end = text.find("\x1bl", i + 2);
        if (end == std::string_view::npos) break;  // an unterminated hotlink ends the text
        core_Hotlink link;
        link.SetFromDatabase(db_);
        std::string body(text.substr(i + 2, end - i - 2));
        // Called for its effect on `body`; the resolver text itself has no place in plain output.
        TakeResolverText(body);
        link.SetHotlinkText(body.c_str());
        // A literal comes first, then a resolver link as prompt, blank and address, then the
        // prompt alone.
        if (*link.GetLiteral())
          out += link.GetLiteral();
        else if (link.GetRawDataType() == 42)
          out += std::string(link.GetPrompt()) + " " + link.GetGOTOField();
        else
          out += link.GetPrompt();
        // `end` is the ESC of the closing pair, so this is its code byte and the loop's ++i goes
        // past it.
        i = end + 1;
        continue;
      }
      ++i;  // the code byte goes with its ESC
      continue;
    }
    if (c == '\n') {
      out += "\r\n";
      continue;
    }
    out += c;
  }
  return codePage437_ ? www_CodePage437ToUtf8(out) : out;
}

std::string www_WordWrap(www_Session* session, std::string_view text) {
  if (!session || std::strcmp(session->GetItem("qx.export.wordwrap", ""), "1") != 0)
    return std::string(text);
  long width = session->GetItem("qx.record.linelength.p", 0L);
  // An unset width reads as 0 and becomes 80. The floor of 20 keeps `w` at 15 or more, well above
  // the two blanks of indent, so each folded line takes in some text.
  if (width < 20) width = 80;
  const std::size_t w = static_cast<std::size_t>(width - 5);
  if (text.size() <= w) return std::string(text);
  const std::string brk =
      std::strncmp(session->GetItem("qx.browser.p", ""), "IE", 2) == 0 ? "\n " : "\r\n ";
  std::string out(text);
  // Inserted breaks make `out` longer while it is scanned. Should the scan pass twice the original
  // length, the text is returned unfolded.
  const std::size_t limit = 2 * text.size();
  std::size_t lineStart = 0;
  std::size_t breakAt = std::string::npos;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > limit) return std::string(text);
    char c = out[i];
    // Line feeds put in below are jumped over, so one met here is the text's own and starts a
    // fresh count.
    if (c == '\n') {
      lineStart = i + 1;
      breakAt = std::string::npos;
      continue;
    }
    if (c == ' ' || c == '-') breakAt = i;
    if (i - lineStart >= w) {
      // With w = 15 and "abcdefghij klmnopqrst", the limit is met at 15 and the blank at 10 gives
      // at = 11, so the next line starts at "k". A blank or hyphen in the first fifth of the line
      // is not used, as the line would be too short; the text is cut at `i` instead.
      std::size_t at =
          (breakAt == std::string::npos || breakAt < lineStart + w / 5) ? i : breakAt + 1;
      std::string piece = brk;
      // `brk` brings one blank of the indent. The second is added unless the text already has a
      // blank at the break, which then serves.
      if (at >= out.size() || out[at] != ' ') piece += ' ';
      out.insert(at, piece);
      lineStart = at + brk.size() - 1;  // after the LF
      breakAt = std::string::npos;
      // Stops on the last inserted byte, so the loop goes on with the first character after the
      // indent.
      i = at + piece.size() - 1;
    }
  }
  return out;
}

std::string www_FormatFieldText(www_MacroHelper* helper, core_Database* db, core_RecordField& field,
                                std::string_view contentType, bool raw) {
  www_Session* session = helper ? helper->Session() : nullptr;
  prString all = field.GetAll();
  std::string text = Str(all);
  www_TextConverter converter(db, helper);
  converter.SetSession(session);
  converter.Init(db);
  // Escaping must come before FormatHtml and www_TermLinks add markup, or their tags would be
  // escaped too. Raw output and typed content take the text as stored.
  std::string work = raw || !contentType.empty() ? text : www_TextConverter::HtmlEscape(text);
  if (!raw && contentType.empty()) {
    std::string linked;
    // When the field links its terms, that HTML is the whole result and FormatHtml is not run.
    if (www_TermLinks(helper, db, field, work, &linked)) return linked;
  }
  // Folding comes after the codes are gone, so escape bytes do not count towards the line width.
  if (raw) return www_WordWrap(session, converter.PlainText(work));
  return converter.FormatHtml(work, contentType, field.IsFullText(), field.GetShortName());
}
