// www_TermLinks.cc: the term scanner and the search and thesaurus links.
#include "user/records/www_TermLinks.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_Help.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_Term.h"
#include "user/macro/www_MacroHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whether a comma list names the field ("NAME" or "SETID:NAME").
bool Listed(const std::string& list, const std::string& name, const std::string& setid) {
  // Commas around both the list and the name make whole entries match, so "TI" is not found in
  // "TITLE". Blanks are not trimmed: in "AB, TI" the second entry does not match.
  std::string l = "," + Upper(list) + ",";
  return l.find("," + Upper(name) + ",") != std::string::npos ||
         l.find("," + Upper(setid) + ":" + Upper(name) + ",") != std::string::npos;
}

bool IsLinkField(www_Session* s, const char* prefix, const char* extra, const std::string& name,
                 const std::string& setid) {
  // The prefix must end in a dot, since "p" and "exclude.p" are added to it directly. An empty
  // session list refuses at once, so the extra fields can only extend a list that is set; the
  // exclude list has the last word.
  std::string list = s->GetItem((std::string(prefix) + "p").c_str(), "");
  if (list.empty()) return false;
  if (extra && *extra) list += std::string(",") + extra;
  if (!Listed(list, name, setid)) return false;
  std::string exclude = s->GetItem((std::string(prefix) + "exclude.p").c_str(), "");
  return exclude.empty() || !Listed(exclude, name, setid);
}

bool SingleSet(core_Database* db) {
  if (!db) return false;
  // A set with one member or none counts as single. Larger ones qualify only when each member has
  // the first one's set id, as several parts of one database would.
  if (db->Count() <= 1) return true;
  std::string first = db->GetMember(0)->GetSetid();
  for (unsigned long i = 1; i < db->Count(); ++i)
    if (first != db->GetMember(i)->GetSetid()) return false;
  return true;
}

// The plain (unescaped) pieces of a field: terms and the filler between.
struct Piece {
  std::string text;
  bool term;
};

// Splits at the separator (";" when the text holds one, else ".", else
// ";"); a term is a piece's text from its first letter or digit to its
// last one. At most `max` terms (0: no limit); the rest is filler.
std::vector<Piece> Scan(const std::string& text, char separator, unsigned long max) {
  // Joined together, the pieces give the input text again. "Aspirin (oral); ." at ";" gives the
  // term "Aspirin (oral)", then ";" and " ." as filler. A closing parenthesis at the end is kept
  // with its term.
  std::vector<Piece> out;
  std::size_t i = 0;
  unsigned long terms = 0;
  while (i < text.size()) {
    std::size_t end = text.find(separator, i);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(i, end - i);
    std::size_t b = 0, e = piece.size();
    // Bytes from 0x80 up count as letters, so accented or multibyte characters at the edge of a
    // term are not cut off.
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); };
    while (b < e && !word(piece[b])) ++b;
    while (e > b && !word(piece[e - 1]) && piece[e - 1] != ')') --e;
    if (b < e && (max == 0 || terms < max)) {
      out.push_back({piece.substr(0, b), false});
      out.push_back({piece.substr(b, e - b), true});
      out.push_back({piece.substr(e), false});
      ++terms;
    } else {
      out.push_back({piece, false});
    }
    if (end < text.size()) out.push_back({std::string(1, separator), false});
    i = end + 1;
  }
  return out;
}

std::string Html(const std::string& plain) {
  std::string escaped = www_TextConverter::HtmlEscape(plain);
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\r') continue;
    if (escaped[i] == '\n') {
      // Line feeds become breaks, except one at the very end, and carriage returns are dropped:
      // "a\r\nb\n" gives "a<BR>b".
      if (i + 1 < escaped.size()) out += "<BR>";
      continue;
    }
    out += escaped[i];
  }
  return out;
}

}  // namespace

long www_DecodeGuideTopic(std::string_view code) {
  // The view may be short and need not end in a null byte, so up to two characters are copied into
  // a terminated buffer.
  char two[3] = {code.size() > 0 ? code[0] : '\0', code.size() > 1 ? code[1] : '\0', '\0'};
  return core_DecodeGuideTopic(two);
}

std::string www_TermSearchText(std::string_view term, std::string_view field, bool dotIndexed) {
  std::string norm;
  for (char c : term) {
    unsigned char u = static_cast<unsigned char>(c);
    // Quotes must go because the result is itself quoted. Some marks vanish while others turn into
    // blanks: "Smith, J. (ed)" in AU, not dot indexed, gives "Smith J  ed " in AU.
    if (c == ',' || c == ':' || c == '"') continue;
    if (c == '.' && !dotIndexed) continue;
    if (std::isalnum(u) || u >= 0x80 || c == ' ' || c == '-' || c == '\'' || c == '.')
      norm += c;
    else
      norm += ' ';
  }
  // Only a term without blanks is cut to 84 bytes; one with several words keeps its full length.
  if (norm.find(' ') == std::string::npos && norm.size() > 84) norm.resize(84);
  return "\"" + norm + "\" in " + std::string(field);
}

bool www_TermLinks(www_MacroHelper* helper, core_Database* db, core_RecordField& field,
                   std::string_view work, std::string* out) {
  www_Session* s = helper ? helper->Session() : nullptr;
  if (!s || !db) return false;
  if (s->GetItem("qx.record.suppress.urls", "0")[0] == '1') return false;
  core_Database* current = s->GetDatabaseSet();
  if (!SingleSet(current ? current : db)) return false;
  // In a set with several members the first one supplies the field data, set id and thesaurus for
  // the whole field.
  core_Database* member = db->GetMember(0) ? db->GetMember(0) : db;
  core_Field info(member, nullptr);
  if (!info.SetField(field.GetShortName())) return false;
  const std::string name = field.GetShortName();
  const std::string setid = member->GetSetid();

  bool thesaurus = member->GetDatabaseInfo() && member->GetDatabaseInfo()->HasThesaurus() &&
                   IsLinkField(s, "qx.thesaurus.url.fields.",
                               member->GetDatabaseInfo()->GetVocabularyMapToFields(), name, setid);
  // The thesaurus comes first: a field that qualifies for both kinds of link gets thesaurus links
  // only.
  bool search = !thesaurus && info.IsSearchable() &&
                IsLinkField(s, "qx.search.url.fields.", nullptr, name, setid);
  if (!thesaurus && !search) return false;

  www_TextConverter plain(db, helper);
  // Scan needs the real characters, since the ";" that ends an entity would pass for a separator.
  // Html escapes the text again on output.
  std::string text = www_TextConverter::HtmlUnescape(plain.PlainText(work));
  char separator = text.find(';') != std::string::npos   ? ';'
                   : text.find('.') != std::string::npos ? '.'
                                                         : ';';
  unsigned long max = 0;
  // These two fields get one link at most, and SO is always cut at periods: in "J Biol. 2001;12"
  // only "J Biol" is linked.
  if (name == "JN" || name == "SO") max = 1;
  if (name == "SO") separator = '.';

  std::string html;
  bool linked = false;
  const prString dbid(s->GetItem("qx.dbid.p", ""));
  for (const Piece& p : Scan(text, separator, max)) {
    if (!p.term) {
      html += Html(p.text);
      continue;
    }
    std::string args;
    const char* form;
    if (thesaurus) {
      // A term the thesaurus does not know stays in the output as plain text.
      if (!core_Term(member, p.text.c_str()).IsThesaurusTerm()) {
        html += Html(p.text);
        continue;
      }
      prString enc;
      www_Variables::UrlEncode(enc, p.text.c_str(), true);
      args = "qx.thesaurus.term.p=" + Str(enc);
      form = "tstmmain.htm";
    } else {
      prString enc;
      www_Variables::UrlEncode(enc, www_TermSearchText(p.text, name, info.IsDotIndexed()).c_str(),
                               true);
      args = "qx.search.value.p=" + Str(enc) + "&qx.record.source.p=_SEARCH&qx.record.number.p=1";
      form = "recmain.htm";
    }
    prString url = helper->MakeFormUrl(prString(form), dbid, prString(args.c_str()), true);
    html += "<A HREF=\"" + www_TextConverter::HtmlEscape(Str(url)) + "\" TARGET=\"main\">" +
            Html(p.text) + "</A>";
    linked = true;
  }
  // out is written only when at least one link was made; on false the caller's string is
  // untouched.
  if (!linked) return false;
  *out = html;
  return true;
}
