// www_Template.cc: template loading, the comment and macro passes, page
// header lines and the hidden form fields.
//
// An expansion that would go deeper than kMaxTemplateDepth gives an error
// text instead, and one past the page's work budget gives nothing
// (www_PageBudget.h).
#include "user/macro/www_Template.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Field.h"
#include "coreapi/prFormat.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_MacroExpander.h"
#include "user/macro/www_TemplateTrace.h"
#include "user/session/www_AnswerHead.h"
#include "user/session/www_Progress.h"
#include "user/session/www_Session.h"

namespace {

// This is a template text, not finished HTML: the form action, the way back to the record and the
// title screens are macro calls, so it must go through the macro pass before it is sent. The
// hidden field's NAME repeats the submit button's VALUE, so the two strings have to be changed
// together.
const char kCopyrightPage[] =
    "<!DOCTYPE HTML SYSTEM \"html.dtd\">"
    "<HTML>"
    "<HEAD>"
    "<TITLE>Copyright Information</TITLE>"
    "</HEAD>"
    "<BODY>"
    "<FORM [QX_MACRO]qx.include filename=\"action.htm\"[/QX_MACRO]>"
    "<INPUT TYPE=\"SUBMIT\" VALUE=\"Return to records page\" NAME=\"qx.nextform\">"
    "<INPUT TYPE=\"hidden\" NAME=\"Return to records page\" "
    "VALUE=\"[qx_macro]qx.form.show.p[/qx_macro] action='record.again'\">"
    "[QX_MACRO]qx.database.titlescreens[/QX_MACRO]"
    "</FORM>"
    "</BODY>"
    "</HTML>";

// Keeps the depth right on every way out of Process().
class DepthGuard {
 public:
  explicit DepthGuard(www_PageBudget& budget) : budget_(budget) { budget_.Enter(); }
  ~DepthGuard() { budget_.Leave(); }
  // A copy would call Leave() a second time for one Enter() and leave the depth too low.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  www_PageBudget& budget_;
};

// Compares only as many bytes as the prefix has. A shorter text simply fails to match, as the
// comparison ends at its NUL, so `text` must be NUL-terminated.
bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

prString FromStd(const std::string& s) {
  return prString(s.data(), static_cast<unsigned>(s.size()));
}

}  // namespace

www_Template::www_Template(www_Session* session, const prString& name) : www_MacroHelper(session) {
  // The load also fills name_ and arguments_. LastTemplateFound() takes no argument saying which
  // load is meant, so it is asked directly afterwards, before another load can happen.
  text_ = LoadTemplateFile(name, &name_, &arguments_);
  found_ = LastTemplateFound();
  if (!found_) session->SetError(prString("no template file found, name:") + name_, true);
}

www_Template::www_Template(www_Session* session) : www_MacroHelper(session) {}

www_Template::~www_Template() = default;

// name_ stays empty on this path, so Process() records no progress and opens no trace frame. A
// problem inside such a text is therefore told by the named template around it.
void www_Template::SetText(const char* text) {
  text_ = text;
  found_ = true;
}

const char* www_Template::CopyrightPage() { return kCopyrightPage; }

// Order matters here: limits first, then arguments, comment pass, macro pass and, for a page only,
// header lines and form fields. The returned reference is to result_, which lives as long as this
// object.
const prString& www_Template::Process(bool valueMode) {
  www_Session* session = Session();
  www_PageBudget& budget = session->PageBudget();
  // Tested before StartExpansion(), so a call refused for its depth takes nothing from the work
  // budget.
  if (budget.depth() >= kMaxTemplateDepth) {
    result_ = "[template nesting deeper than 32 levels";
    if (name_.GetSize()) result_ += prString(": ") + name_;
    result_ += "]";
    return result_;
  }
  if (!budget.StartExpansion()) {
    // The message is given only when TakeExhaustedReport() says so; other expansions past the
    // budget leave an empty text in the page.
    result_ = budget.TakeExhaustedReport() ? "[template expansion limit reached]" : prString();
    return result_;
  }
  // Made only after both early returns, so a refused call neither enters nor leaves a level.
  DepthGuard guard(budget);
  valueMode_ = valueMode;
  // Page mode only: a value expansion nested in a page must not replace the form name that
  // FormFields() reads once the page's macros have run.
  if (!valueMode_) session->StoreItem("qx.thisform", static_cast<const char*>(name_));
  if (name_.GetSize()) {
    www_RecordProgress(www_ProgressKind::Template, "Opening template %s",
                       static_cast<const char*>(name_));
  }
  // Must come before the macro pass, so that calls in this template see the values given with its
  // name.
  if (arguments_.GetSize()) ApplyArguments();
  // Problems found in the macro pass are told by the innermost named template.
  std::optional<www_TemplateTraceFrame> frame;
  // The frame keeps pointers to name_ and text_, not copies, so neither may change until it is
  // gone. It is opened before the macro pass and closed when Process() returns, after nested
  // templates have closed theirs.
  if (name_.GetSize()) frame.emplace(name_, text_);
  // Comments go first, so a macro call inside a comment is never run. A text with neither comments
  // nor calls is used as it is.
  prString body = NeedsPasses(text_) ? ExpandMacros(StripComments(text_)) : text_;
  if (valueMode_) {
    result_ = body;
    return result_;
  }
  // Fields are inserted into the expanded text, so a form written by a macro gets them too.
  result_ = InsertFormFields(BuildHeaders(body));
  return result_;
}

namespace {

// True when `text` holds `marker`, compared without regard to case. Looks
// for the marker's first byte with memchr, which is far faster than a
// general case-blind search over a page.
bool ContainsNoCase(const char* text, std::size_t size, const char* marker) {
  std::size_t m = std::strlen(marker);
  if (m == 0) return true;
  unsigned char first = static_cast<unsigned char>(marker[0]);
  int lower = std::tolower(first), upper = std::toupper(first);
  for (std::size_t pos = 0; pos + m <= size;) {
    const void* a = std::memchr(text + pos, lower, size - pos);
    // A first byte without case, such as the '[' of the default marker, needs only one search.
    const void* b = lower == upper ? nullptr : std::memchr(text + pos, upper, size - pos);
    // Takes the earlier of the two hits, or the only one; taking the later could skip a match that
    // starts before it.
    const char* hit = static_cast<const char*>(!a ? b : !b ? a : (a < b ? a : b));
    if (!hit) return false;
    std::size_t at = static_cast<std::size_t>(hit - text);
    // The length test keeps the comparison inside the text when the first byte turns up near its
    // end.
    if (at + m <= size && strncasecmp(hit, marker, m) == 0) return true;
    pos = at + 1;
  }
  return false;
}

}  // namespace

bool www_Template::NeedsPasses(const prString& text) {
  const www_TemplateMarkers& markers = Session()->TemplateMarkers();
  // Until the markers are loaded there is nothing to search for. Answering true sends the text
  // through ExpandMacros(), which loads them.
  if (!markers.loaded) return true;
  const char* t = text;
  return std::strstr(t, "<!--") || ContainsNoCase(t, text.GetSize(), markers.start);
}

void www_Template::ApplyArguments() {
  www_Session* session = Session();
  std::unique_ptr<www_MacroAttributes> attributes(ParseAttributes(arguments_));
  for (const auto& helper : session->Helpers()) helper->MarkUninitialised();
  for (const core_ConfigItem* item = attributes->FirstItem(); item; item = attributes->NextItem()) {
    // The form name may come from the browser: its arguments must not set
    // a name that only templates and configuration may set.
    if (!session->MayStore(item->GetName(), www_Session::NameSource::kBrowser)) continue;
    session->StoreItem(item->GetName(), item->GetValue());
  }
}

prString www_Template::StripComments(const prString& text) {
  if (!std::strstr(text, "<!--")) return text;
  www_CommentStripper stripper;
  prFormat format("<!--", "-->", 0, stripper, false);
  return format.Format(text, text.GetSize());
}

prString www_Template::ExpandMacros(const prString& text) {
  www_Session* session = Session();
  // Held by reference, so that what is loaded here stays in the session for later expansions. Once
  // `loaded` is set, changing the two configuration items has no effect.
  www_TemplateMarkers& markers = session->TemplateMarkers();
  if (!markers.loaded) {
    markers.loaded = true;
    markers.start = session->GetItem("WWW.CONNECTION.START_MACRO", "[QX_MACRO]");
    markers.stop = session->GetItem("WWW.CONNECTION.STOP_MACRO", "[/QX_MACRO]");
  }
  www_MacroExpander expander(session);
  prFormat format(markers.start, markers.stop, 0, expander, false);
  return format.Format(text, text.GetSize());
}

prString www_Template::BuildHeaders(const prString& body) {
  www_Session* session = Session();
  prString output(session->GetItem("qx.output", ""));
  output.UpperCase();
  if (output == "FILE") {
    // The name may come from the request: a header line never holds what
    // is not a plain token.
    const char* name = session->GetItem("qx.output.filename", "download.txt");
    if (!www_AnswerHead::IsToken(name)) {
      session->SetWarning(prString("The download name is not allowed; download.txt is used."));
      name = "download.txt";
    }
    prString page("Content-type: application/octet-stream");
    page += "\nContent-disposition: inline; filename=";
    page += name;
    page += "\n\n";
    // A download keeps the body byte for byte, including leading white space, which the HTML
    // branch drops.
    page += body;
    return page;
  }
  if (output == "MAIL") return body;
  const char* charset = session->GetItem("QX.DATABASE.CHARSET", "ISO-8859-1");
  // An empty value and PC-437 are both treated as ISO-8859-1, the one value for which the header
  // names no character set.
  if (!*charset || strcasecmp(charset, "PC-437") == 0) charset = "ISO-8859-1";
  if (!www_AnswerHead::IsToken(charset)) {
    session->SetWarning(prString("The character set of the page is not allowed; none is sent."));
    charset = "ISO-8859-1";
  }
  prString page("Content-type: text/html");
  if (std::strcmp(charset, "ISO-8859-1") != 0) {
    page += " charset=";
    page += charset;
  }
  page += "\n\n";
  const char* start = body;
  while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
  // The length is what remains after the skipped white space: a body of 100 bytes starting with 3
  // line feeds appends 97.
  page.Append(start,
              static_cast<unsigned>(body.GetSize() - (start - static_cast<const char*>(body))));
  return page;
}

// Builds the fields that carry the session's state into the next request. Without a user number
// only the form name is written.
prString www_Template::FormFields() {
  www_Session* session = Session();
  prString fields;
  const char* number = session->GetItem("qx.usernumber.p");
  if (number) {
    session->RefreshStateTexts();
    fields += "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    fields += number;
    fields += "\">\n";
  }
  fields += "<INPUT TYPE=\"HIDDEN\" NAME=\"QX.THISFORM\" VALUE=\"";
  // name_ stands in only when no form name is stored.
  fields += session->GetItem("qx.thisform", static_cast<const char*>(name_));
  fields += "\">\n";
  return fields;
}

// Copies the page in pieces, adding the fields right after each opening form tag. `copied` marks
// the end of what is already in `out`, `pos` where the search goes on. For a tag at bytes 10 to
// 29, bytes 0 to 29 are copied, the fields follow, and `copied` becomes 30.
prString www_Template::InsertFormFields(const prString& page) {
  const char* text = page;
  std::size_t size = page.GetSize();
  std::string out;
  std::string fields;
  bool haveFields = false;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const char* open = static_cast<const char*>(std::memchr(text + pos, '<', size - pos));
    if (!open) break;
    std::size_t tagStart = open - text;
    const char* close = static_cast<const char*>(std::memchr(open, '>', size - tagStart));
    // A tag that is never closed ends the search; the rest of the page is copied unchanged.
    if (!close) break;
    std::size_t tagEnd = close - text + 1;
    // The length test makes open[5] a byte of the tag. White space is required there, so longer
    // tag names that merely begin with "form" do not count.
    bool formTag = tagEnd - tagStart > 5 && StartsWithNoCase(open, "<form") &&
                   std::isspace(static_cast<unsigned char>(open[5]));
    if (!formTag) {
      // Moves on by one byte rather than to the tag's end, so a '<' inside the skipped stretch is
      // still looked at.
      pos = tagStart + 1;
      continue;
    }
    // Built at the first form and reused for the others, so a page without forms does not refresh
    // the state texts and all forms carry the same values.
    if (!haveFields) {
      prString f = FormFields();
      fields.assign(f, f.GetSize());
      haveFields = true;
    }
    out.append(text + copied, tagEnd - copied);
    out += fields;
    copied = tagEnd;
    // Go on after this form's closing tag, so a form gets its fields once;
    // without one, right after the inserted fields.
    pos = tagEnd;
    for (std::size_t at = tagEnd; at < size;) {
      const char* next = static_cast<const char*>(std::memchr(text + at, '<', size - at));
      if (!next) break;
      at = next - text + 1;
      if (StartsWithNoCase(next, "</form")) {
        pos = at;
        break;
      }
    }
  }
  // With no form found, `out` is still empty and the page itself is the result.
  if (!haveFields) return page;
  out.append(text + copied, size - copied);
  return FromStd(out);
}

// ---- output helpers of the record pages ----

void www_Template::AddFullTextLink(const prString& url, const prString& label) {
  // The two lists run in parallel: entry i of one belongs to entry i of the other, so they must
  // grow together.
  linkUrls_.push_back(url);
  linkLabels_.push_back(label);
}

void www_Template::AppendFullTextLinks(prString& out) {
  long count = static_cast<long>(linkUrls_.size());
  // With a threshold of 3, two links are written plainly and three become a list. A threshold of 0
  // gives a list even with no links.
  if (linkThreshold_ >= 0 && count >= linkThreshold_) {
    prString name("slsel");
    // The session's running number keeps the names of several lists on one page apart. The script
    // finds the list by this name in the page's first form, so the output has to stand inside that
    // form.
    name += Session()->NextElementNumber();
    out += "<A HREF=\"\" TARGET=\"link\" onclick=\"this.href=document.forms[0].";
    out += name;
    out += ".options[document.forms[0].";
    out += name;
    out += ".selectedIndex].value;window.open('','link');\">\n";
    prString image("<IMG SRC=\"linkto.gif\" BORDER=0 ALT=\"Click here to display full text\">");
    AddImageDirectory(image);
    out += image;
    out += "\n</A>\n<SELECT NAME=\"";
    out += name;
    out +=
        "\" STYLE=\"font-size:smaller\" "
        "onChange=\"window.open(this.options[this.selectedIndex].value,'link');\">\n";
    for (std::size_t i = 0; i < linkUrls_.size(); ++i) {
      out += "<OPTION VALUE=\"";
      out += linkUrls_[i];
      out += "\">";
      out += linkLabels_[i];
      out += "\n";
    }
    out += "</SELECT>\n";
    return;
  }
  for (std::size_t i = 0; i < linkUrls_.size(); ++i) {
    if (i) out += " ";
    out += "<A HREF=\"";
    out += linkUrls_[i];
    out += "\" TARGET=\"link\" onClick=\"window.open('','link')\">\n";
    prString image(
        "<IMG SRC=\"linkto.gif\" BORDER=0 ALIGN=ABSBOTTOM ALT=\"Click here to display full "
        "text\">");
    AddImageDirectory(image);
    out += image;
    out += "\n";
    out += linkLabels_[i];
    out += "</A>\n";
  }
}

bool www_Template::AddImageDirectory(prString& tag) {
  std::string t(tag, tag.GetSize());
  // Upper-casing keeps the length, so a position found in this copy is valid in `t`, which keeps
  // its original case.
  std::string upper = t;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t src = upper.find("SRC");
  if (src == std::string::npos) return false;
  std::size_t i = src + 3;
  while (i < t.size() && (std::isspace(static_cast<unsigned char>(t[i])) || t[i] == '=')) ++i;
  if (i >= t.size() || t[i] != '"') return false;
  std::size_t valueStart = i + 1;
  std::size_t valueEnd = t.find('"', valueStart);
  // An empty or unclosed value is left alone, as is one without quotes.
  if (valueEnd == std::string::npos || valueEnd == valueStart) return false;
  const char* value = t.c_str() + valueStart;
  if (StartsWithNoCase(value, "http://") || *value == '/') return false;
  const char* dir = Session()->GetItem("qx.nimbal.imagedir.p", "");
  if (!*dir) return false;
  // The directory goes in exactly as configured, with no separator added: "img/" turns linkto.gif
  // into img/linkto.gif.
  t.insert(valueStart, dir);
  tag = FromStd(t);
  return true;
}

void www_Template::AppendLink(prString& out, const prString& url, const prString& label,
                              const prString& suffix) {
  out += "<A HREF=\"";
  out += url;
  out += "\" TARGET=\"link\" onClick=\"window.open('','link')\">";
  out += label;
  out += "</A>";
  out += suffix;
}

// Tracks square brackets because a '>' in the internal subset ends an inner declaration, not the
// DOCTYPE. A null text, a missing declaration and one that is never closed all give false.
bool www_Template::HasDocTypeDeclaration(const char* text) {
  const char* decl = text ? std::strstr(text, "<!DOCTYPE") : nullptr;
  if (!decl) return false;
  bool inSubset = false;
  for (const char* p = decl; *p; ++p) {
    if (*p == '[')
      inSubset = true;
    else if (*p == ']')
      inSubset = false;
    else if (*p == '>' && !inSubset)
      return true;
  }
  return false;
}

void www_Template::RewritePublicIdentifiers(www_Session* session, const prString& databaseId,
                                            prString& text,
                                            prString (*lookup)(const prString&, void*), void* ctx) {
  static const struct {
    const char* publicId;
    const char* file;
  } kBuiltIn[] = {{"-//QX//DTD-TOC//EN", "qxtoc.dtd"},
                  {"HMSO-1992//ENTITIES SSEC//EN", "hmsosmc.pub"},
                  {"HMSO-1992//ENTITIES SMC//EN", "sse.pub"}};
  std::string t(text, text.GetSize());
  std::string base = static_cast<const char*>(session->Setting("www.public_url", ""));
  bool web = base.rfind("http://", 0) == 0 || base.rfind("https://", 0) == 0;
  // A space, quote, angle bracket or line break would break out of the quoted identifier built
  // below, so such an address is replaced by one made from the server name. Both branches leave
  // `base` ending in '/'.
  if (!web || base.find_first_of(" \"'<>\r\n") != std::string::npos) {
    base = std::string("http://") + session->GetItem("SERVER_NAME", "") + "/";
  } else if (base.back() != '/') {
    base += '/';
  }
  std::size_t pos = 0;
  while ((pos = t.find("PUBLIC", pos)) != std::string::npos) {
    // Steps over the word itself, so every `continue` below still makes progress.
    pos += 6;
    std::size_t q = pos;
    while (q < t.size() && std::isspace(static_cast<unsigned char>(t[q]))) ++q;
    if (q >= t.size() || t[q] != '"') continue;
    std::size_t close = t.find('"', q + 1);
    if (close == std::string::npos) break;
    std::string id = t.substr(q + 1, close - q - 1);
    // The lookup gets the identifier with spaces turned into hyphens, so "A B" is asked for as
    // "A-B". The built-in table is compared with both spellings, since some of its entries contain
    // spaces.
    std::string keyed = id;
    for (char& c : keyed)
      if (c == ' ') c = '-';
    std::size_t after = close + 1;
    while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after]))) ++after;
    pos = after;
    if (after < t.size() && t[after] == '"') continue;  // a system identifier is there
    std::string file;
    if (lookup) {
      prString found = lookup(FromStd(keyed), ctx);
      file.assign(found, found.GetSize());
    }
    // The built-in names are only a fallback; a file name from the lookup wins.
    if (file.empty()) {
      for (const auto& b : kBuiltIn) {
        if (keyed == b.publicId || id == b.publicId) file = b.file;
      }
    }
    // An identifier nobody knows stays as it was; `pos` is already past it.
    if (file.empty()) continue;
    // On the site's public address when one is set (the request's own host
    // name is what the browser typed, which a proxy may have changed).
    std::string system = " \"" + base;
    // Leading slashes are dropped because `base` already ends in one.
    const char* script = session->GetItem("SCRIPT_NAME", "");
    while (*script == '/') ++script;
    system += script;
    system += "?qx.usernumber.p=";
    system += session->GetItem("QX.USERNUMBER.P", "");
    system += "&url=cmd&qx.url.p=I(";
    system += static_cast<const char*>(databaseId);
    system += ")W(";
    system += file;
    system += ")\" ";
    t.insert(after, system);
    // Goes on behind the inserted text, so the word PUBLIC in an address or file name is not taken
    // for another identifier.
    pos = after + system.size();
  }
  text = FromStd(t);
}

namespace {

// The information item `prefix` + the field's application value, or null
// when the field has none.
const char* ContentItem(const core_Field& field, const char* prefix) {
  // Null and "" mean different things to the callers: null is a field without an application
  // value, "" a value for which no database information or item exists. A value of 12 looks up the
  // prefix followed by 12.
  if (!field.HasWhateverIWant()) return nullptr;
  core_Database* db = field.GetDatabase();
  const core_DBListInfo* info = db ? db->GetDatabaseInfo() : nullptr;
  if (!info) return "";
  std::string key = prefix + std::to_string(field.GetWhateverIWant());
  return info->GetItem(key.c_str(), "");
}

}  // namespace

prString www_Template::GetContentType(const core_Field& field) {
  const char* v = ContentItem(field, "ContentType.");
  return prString(v ? v : "");
}

prString www_Template::GetContentField(const core_Field& field) {
  const char* v = ContentItem(field, "ContentField.");
  // Only null falls back to the set name; a field with a value but no matching item gives an empty
  // text.
  return prString(v ? v : field.GetSetName());
}

// One pass from left to right, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;" and
// stops there. Entities other than these three, and upper-case spellings, are left as they are.
void www_Template::DecodeBasicEntities(prString& text) {
  std::string t(text, text.GetSize());
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t.compare(i, 5, "&amp;") == 0) {
      out += '&';
      // One less than the entity's length, as the loop adds the last step.
      i += 4;
    } else if (t.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 3;
    } else if (t.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 3;
    } else
      out += t[i];
  }
  text = FromStd(out);
}
