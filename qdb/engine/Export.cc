// Export.cc: RIS and BibTeX records, and the roles of fields in them.
#include "qdb/engine/Export.h"

#include <strings.h>

#include <cctype>

namespace qdb {
namespace {

struct RoleName {
  const char* name;
  ExportRole role;
};

constexpr RoleName kRoleNames[] = {
    {"none", ExportRole::kNone},         {"accession", ExportRole::kAccession},
    {"title", ExportRole::kTitle},       {"author", ExportRole::kAuthor},
    {"year", ExportRole::kYear},         {"publisher", ExportRole::kPublisher},
    {"edition", ExportRole::kEdition},   {"description", ExportRole::kDescription},
    {"series", ExportRole::kSeries},     {"note", ExportRole::kNote},
    {"contents", ExportRole::kContents}, {"abstract", ExportRole::kAbstract},
    {"subject", ExportRole::kSubject},   {"language", ExportRole::kLanguage},
    {"isbn", ExportRole::kIsbn},         {"classification", ExportRole::kClassification},
    {"url", ExportRole::kUrl},
};

// The short names the catalogue databases use.
constexpr RoleName kDefaultRoles[] = {
    {"AN", ExportRole::kAccession},      {"TI", ExportRole::kTitle},
    {"AU", ExportRole::kAuthor},         {"PY", ExportRole::kYear},
    {"PB", ExportRole::kPublisher},      {"ED", ExportRole::kEdition},
    {"DE", ExportRole::kDescription},    {"SE", ExportRole::kSeries},
    {"NT", ExportRole::kNote},           {"CN", ExportRole::kContents},
    {"AB", ExportRole::kAbstract},       {"SU", ExportRole::kSubject},
    {"LA", ExportRole::kLanguage},       {"IS", ExportRole::kIsbn},
    {"CL", ExportRole::kClassification}, {"UR", ExportRole::kUrl},
};

// Sizes are compared first because a string_view need not end in a NUL; it also stops "TI" from
// matching the front of "TITLE".
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Roles whose values stand one a line; the others are one text.
bool Repeats(ExportRole r) {
  // SortByRole splits values of these roles at line feeds and folds the others into a single
  // string, so moving a role between the groups changes what ToRis and ToBibtex write.
  return r == ExportRole::kAuthor || r == ExportRole::kSubject || r == ExportRole::kIsbn ||
         r == ExportRole::kUrl || r == ExportRole::kLanguage || r == ExportRole::kNote ||
         r == ExportRole::kClassification;
}

// Control bytes (line ends, tabs, escapes) become blanks and runs of
// blanks one blank; the ends are trimmed.
std::string OneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Set while a blank is owed. It is written only when another visible byte follows, and never
  // while out is empty, so neither end gets one: " a \n b " gives "a b".
  bool blank = false;
  for (char c : value) {
    // Where char is signed, the bytes of multibyte UTF-8 characters are negative and would pass
    // the < 0x20 test, turning letters into blanks.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// Writes nothing when the value folds to empty, so callers pass absent roles without testing.
// Folding also keeps a line end inside a value from starting a new line of the record.
void AppendRis(std::string& out, const char* tag, std::string_view value) {
  std::string line = OneLine(value);
  if (line.empty()) return;
  out += tag;
  out += "  - ";
  out += line;
  out += "\r\n";
}

// Each byte is mapped once, in a single pass. Replacing one character after another over the whole
// text would escape the braces that \textbackslash{} itself brings in. "R&D_1" becomes "R\&D\_1".
void AppendTex(std::string& out, std::string_view value) {
  for (char c : OneLine(value)) {
    switch (c) {
      case '\\':
        out += "\\textbackslash{}";
        break;
      case '{':
        out += "\\{";
        break;
      case '}':
        out += "\\}";
        break;
      case '~':
        out += "\\textasciitilde{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '%':
      case '&':
      case '#':
      case '$':
      case '_':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
}

// The comma stands before the field, not after it, so a field skipped for being empty leaves no
// stray comma behind the key or the last field.
void AppendBibField(std::string& out, const char* name, std::string_view value) {
  if (OneLine(value).empty()) return;
  out += ",\n  ";
  out += name;
  out += " = {";
  AppendTex(out, value);
  out += '}';
}

}  // namespace

// When no name matches, *out keeps its old value, so callers must test the result before using it.
bool ParseExportFormat(std::string_view name, ExportFormat* out) {
  const struct {
    const char* name;
    ExportFormat format;
  } kNames[] = {{"ris", ExportFormat::kRis},         {"bibtex", ExportFormat::kBibtex},
                {"bib", ExportFormat::kBibtex},      {"marcxml", ExportFormat::kMarcXml},
                {"iso2709", ExportFormat::kIso2709}, {"marc", ExportFormat::kIso2709}};
  for (const auto& n : kNames) {
    if (SameText(name, n.name)) {
      *out = n.format;
      return true;
    }
  }
  return false;
}

const char* ExportFormatName(ExportFormat format) {
  switch (format) {
    case ExportFormat::kRis:
      return "ris";
    case ExportFormat::kBibtex:
      return "bibtex";
    case ExportFormat::kMarcXml:
      return "marcxml";
    case ExportFormat::kIso2709:
      return "iso2709";
  }
  return "";
}

const char* ExportMediaType(ExportFormat format) {
  switch (format) {
    case ExportFormat::kRis:
      return "application/x-research-info-systems";
    case ExportFormat::kBibtex:
      return "application/x-bibtex";
    case ExportFormat::kMarcXml:
      return "application/marcxml+xml";
    case ExportFormat::kIso2709:
      return "application/marc";
  }
  return "application/octet-stream";
}

std::string RoleValues::Joined(ExportRole r, std::string_view separator) const {
  std::string out;
  for (const std::string& v : Get(r)) {
    if (!out.empty()) out += separator;
    out += v;
  }
  return out;
}

// The first item that matches the field decides, even when its value names no known role: the
// result is then kNone, not the default. With "export.TI = note" TI is a note; without an item it
// is a title.
ExportRole RoleOf(std::string_view short_name, const ExportItems& items) {
  for (const auto& [name, value] : items) {
    // 7 is the length of "export.". Checking the full length first keeps substr(7) within the
    // name, since it throws beyond the end.
    if (name.size() != 7 + short_name.size() || !SameText(name.substr(0, 7), "export.") ||
        !SameText(std::string_view(name).substr(7), short_name))
      continue;
    for (const RoleName& r : kRoleNames)
      if (SameText(value, r.name)) return r.role;
    return ExportRole::kNone;
  }
  for (const RoleName& r : kDefaultRoles)
    if (SameText(short_name, r.name)) return r.role;
  return ExportRole::kNone;
}

RoleValues SortByRole(const ExportRecord& record, const ExportItems& items) {
  RoleValues out;
  for (const auto& [name, value] : record.fields) {
    ExportRole role = RoleOf(name, items);
    if (role == ExportRole::kNone) continue;
    auto& into = out.of[static_cast<int>(role)];
    // These roles end up with at most one string: later fields of the same role are appended to
    // the first, so "Aida" and "an opera" become "Aida an opera".
    if (!Repeats(role)) {
      std::string text = OneLine(value);
      if (text.empty()) continue;
      if (into.empty())
        into.push_back(std::move(text));
      else
        into.front() += " " + text;
      continue;
    }
    std::size_t pos = 0;
    // With <= an empty value or the piece after a final line feed still gets a pass, and is
    // dropped as empty. After the last piece pos is value.size() + 1, which ends the loop.
    while (pos <= value.size()) {
      std::size_t end = value.find('\n', pos);
      if (end == std::string::npos) end = value.size();
      std::string text = OneLine(std::string_view(value).substr(pos, end - pos));
      if (!text.empty()) into.push_back(std::move(text));
      pos = end + 1;
    }
  }
  return out;
}

// Four digits count only with no digit on either side: "c1952." gives 1952, and "19521, 1987"
// gives 1987. The bound is written as i + 4 <= size because size - 4 would wrap for shorter
// values.
std::string YearOf(std::string_view value) {
  for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
    bool four = true;
    for (std::size_t k = 0; k < 4 && four; ++k)
      four = std::isdigit(static_cast<unsigned char>(value[i + k])) != 0;
    bool alone = i + 4 == value.size() || !std::isdigit(static_cast<unsigned char>(value[i + 4]));
    if (four && alone && (i == 0 || !std::isdigit(static_cast<unsigned char>(value[i - 1]))))
      return std::string(value.substr(i, 4));
  }
  return "";
}

// Roles read through Joined give at most one line, those looped over one line per value. TY has to
// come first and ER last, as they delimit the record.
std::string ToRis(const RoleValues& r) {
  std::string out = "TY  - BOOK\r\n";
  using R = ExportRole;
  AppendRis(out, "ID", r.Joined(R::kAccession, " "));
  AppendRis(out, "TI", r.Joined(R::kTitle, " "));
  for (const std::string& a : r.Get(R::kAuthor)) AppendRis(out, "AU", a);
  std::string year = YearOf(r.Joined(R::kYear, " "));
  AppendRis(out, "PY", year);
  AppendRis(out, "PB", r.Joined(R::kPublisher, " "));
  AppendRis(out, "ET", r.Joined(R::kEdition, " "));
  AppendRis(out, "T3", r.Joined(R::kSeries, " "));
  for (const std::string& s : r.Get(R::kSubject)) AppendRis(out, "KW", s);
  for (const std::string& s : r.Get(R::kIsbn)) AppendRis(out, "SN", s);
  for (const std::string& s : r.Get(R::kLanguage)) AppendRis(out, "LA", s);
  for (const std::string& s : r.Get(R::kClassification)) AppendRis(out, "CN", s);
  for (const std::string& s : r.Get(R::kUrl)) AppendRis(out, "UR", s);
  AppendRis(out, "AB", r.Joined(R::kAbstract, " "));
  for (const std::string& s : r.Get(R::kNote)) AppendRis(out, "N1", s);
  AppendRis(out, "N1", r.Joined(R::kContents, " "));
  AppendRis(out, "N1", r.Joined(R::kDescription, " "));
  out += "ER  - \r\n";
  return out;
}

std::string ToBibtex(const RoleValues& r, std::size_t number) {
  using R = ExportRole;
  std::string key;
  // Blanks, commas and braces are left out because they would break or end the key: "ocm 12/7"
  // becomes "ocm127".
  for (char c : r.Joined(R::kAccession, "")) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.')
      key += c;
  }
  // With number 3, "12-7" becomes "record3-12-7" and an empty key "record3". Keys of records
  // without an accession number differ only if the caller passes a different number for each.
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0])))
    key = "record" + std::to_string(number) + (key.empty() ? "" : "-" + key);
  std::string out = "@book{" + key;
  AppendBibField(out, "title", r.Joined(R::kTitle, " "));
  // BibTeX itself separates names by the word "and", so this separator is part of the format.
  AppendBibField(out, "author", r.Joined(R::kAuthor, " and "));
  AppendBibField(out, "year", YearOf(r.Joined(R::kYear, " ")));
  AppendBibField(out, "publisher", r.Joined(R::kPublisher, " "));
  AppendBibField(out, "edition", r.Joined(R::kEdition, " "));
  AppendBibField(out, "series", r.Joined(R::kSeries, " "));
  AppendBibField(out, "keywords", r.Joined(R::kSubject, "; "));
  AppendBibField(out, "isbn", r.Joined(R::kIsbn, ", "));
  AppendBibField(out, "language", r.Joined(R::kLanguage, ", "));
  AppendBibField(out, "url", r.Joined(R::kUrl, " "));
  AppendBibField(out, "abstract", r.Joined(R::kAbstract, " "));
  // Notes, contents and description share one field, as BibTeX expects a field name once per
  // entry; "; " is added only after existing text.
  std::string note = r.Joined(R::kNote, "; ");
  for (R extra : {R::kContents, R::kDescription}) {
    std::string more = r.Joined(extra, " ");
    if (!more.empty()) note += (note.empty() ? "" : "; ") + more;
  }
  AppendBibField(out, "note", note);
  out += "\n}\n";
  return out;
}

}  // namespace qdb
