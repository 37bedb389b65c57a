// Definition.cc: the definition file parser.
#include "qdb/engine/Definition.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace qdb {
namespace {

// Turns definition text into information items and fields, one line at a time. A bracketed header
// selects the section, and the key = value lines after it go to the item list or to the field
// added last. Check runs after the last line, so a field set may name fields defined further down.
// The first error ends the parse.
struct FlagName {
  const char* name;
  std::uint32_t bit;
};

// FlagByName returns 0 for an unknown word, so an entry added here needs a non-zero bit.
constexpr FlagName kFlagNames[] = {
    {"all", kFlagAll},
    {"searchable", kFlagSearchable},
    {"showable", kFlagShowable},
    {"printable", kFlagPrintable},
    {"downloadable", kFlagDownloadable},
    {"sortable", kFlagSortable},
    {"hidden", kFlagHidden},
    {"focus", kFlagFocus},
    {"range", kFlagRange},
    {"link", kFlagLink},
    {"fulltext", kFlagFullText},
    {"wide", kFlagWide},
    {"preformat", kFlagPreformat},
    {"universal", kFlagUniversal},
    {"dotindexed", kFlagDotIndexed},
    {"browse", kFlagDisplayIndex},
    {"sgml", kFlagSgml},
    {"facet", kFlagFacet},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool ValidShortName(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '*' && c != '_') return false;
  }
  return true;
}

bool ParseInt(std::string_view text, int lo, int hi, int* out) {
  // Six digits keep the value at 999999 or less, so the sum below cannot overflow an int. Signs
  // are refused as non-digits, and *out changes only on success.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

Status LineError(int line, const std::string& why) {
  return Status::Invalid("definition line " + std::to_string(line) + ": " + why);
}

Status ApplyFieldKey(Field& f, std::string_view key, std::string_view value, int line) {
  if (key == "long") {
    f.long_name = std::string(value);
  } else if (key == "index") {
    if (!ParseInt(value, 0, 3, &f.index_type)) return LineError(line, "index must be 0, 1, 2 or 3");
  } else if (key == "level") {
    if (!ParseInt(value, 0, 9, &f.display_level)) return LineError(line, "level must be 0 to 9");
  } else if (key == "flags") {
    for (const std::string& w : SplitList(value, ' ')) {
      std::uint32_t bit = FlagByName(w);
      if (!bit) return LineError(line, "unknown flag \"" + w + "\"");
      // Bits accumulate, so a second flags line adds to the first, whereas a repeated long, index,
      // level or members line replaces the earlier value.
      f.flags |= bit;
    }
  } else if (key == "members") {
    f.members = SplitList(value);
    f.type = 1;
  } else {
    return LineError(line, "unknown field key \"" + std::string(key) + "\"");
  }
  return Status::Ok();
}

Status Check(Definition& def) {
  bool has_id = false;
  for (auto& [name, value] : def.items) {
    if (name == "id") {
      has_id = !value.empty() && value.size() <= 16;
    }
  }
  if (!has_id) return Status::Invalid("definition: [database] needs an id of 1 to 16 characters");
  FieldTable table(def.fields);
  for (const Field& f : def.fields) {
    for (const std::string& m : f.members) {
      if (!table.Find(m))
        return Status::Invalid("definition: field set " + f.short_name + " names unknown field " +
                               m);
    }
  }
  for (Field& f : def.fields) {
    // Done after parsing so that a set loses its index whether its index line came before or after
    // its members line. CreateTables relies on neither order.
    if (f.IsSet()) f.index_type = kIndexNone;
    if (f.long_name.empty()) f.long_name = f.short_name;
  }
  return Status::Ok();
}

}  // namespace

std::uint32_t FlagByName(std::string_view name) {
  for (const FlagName& f : kFlagNames) {
    // Without the length test an abbreviation would match: "show" agrees with "showable" in its
    // first four characters.
    if (std::strlen(f.name) == name.size() && strncasecmp(f.name, name.data(), name.size()) == 0)
      return f.bit;
  }
  return 0;
}

Status ParseDefinition(std::string_view text, Definition* out) {
  *out = Definition();
  enum class Section { kNone, kDatabase, kField } section = Section::kNone;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; `pos` then lands past the end and
    // the loop stops. Trim also removes the carriage return of CRLF files.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    // Skipped lines have already been counted, so error messages give the line number an editor
    // shows. A "#" later in a line belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return LineError(line_no, "section header without \"]\"");
      // A lone "[" has failed the test for "]", so the line has at least two characters here and
      // size() - 2 cannot wrap.
      std::string_view head = Trim(line.substr(1, line.size() - 2));
      if (head == "database") {
        section = Section::kDatabase;
      } else if (head.substr(0, 6) == "field ") {
        std::string_view name = Trim(head.substr(6));
        if (!ValidShortName(name))
          return LineError(line_no, "bad field name \"" + std::string(name) + "\"");
        if (FieldTable(out->fields).Find(name))
          return LineError(line_no, "field " + std::string(name) + " defined twice");
        Field f;
        f.short_name = std::string(name);
        out->fields.push_back(std::move(f));
        section = Section::kField;
      } else {
        return LineError(line_no, "unknown section \"" + std::string(head) + "\"");
      }
      continue;
    }
    // The first "=" splits the line, so a value may contain further ones.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return LineError(line_no, "expected key = value");
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) return LineError(line_no, "empty key");
    if (section == Section::kNone) return LineError(line_no, "key outside a section");
    if (section == Section::kDatabase) {
      bool replaced = false;
      // A repeated key, in any letter case, takes the later value but keeps its first place and
      // spelling.
      for (auto& item : out->items) {
        if (strncasecmp(item.first.data(), key.data(), key.size()) == 0 &&
            item.first.size() == key.size()) {
          item.second = std::string(value);
          replaced = true;
        }
      }
      if (!replaced) out->items.emplace_back(std::string(key), std::string(value));
    } else {
      // The field section is entered only after a push_back, so back() exists.
      NM_RETURN_IF_ERROR(ApplyFieldKey(out->fields.back(), key, value, line_no));
    }
  }
  return Check(*out);
}

}  // namespace qdb
