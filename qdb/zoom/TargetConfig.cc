// TargetConfig.cc: the target file's own section, then its definition and
// field map through the engine's parsers.
#include "qdb/zoom/TargetConfig.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "qdb/engine/Database.h"
#include "qdb/engine/InputFile.h"

namespace qdb::zoom {
namespace {

// Reads a target file, which mixes a [target] section with an ordinary database definition.
// ParseTargetConfig splits the two line by line: target lines go to ApplyTargetKey, the rest is
// collected for the engine's definition parser. Only when the definition is known are the use
// attributes checked against its fields and the separate field map file read and checked. The
// first problem ends the parse with a message that names the file.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Applied both when a use attribute is stored and when it is looked up, so "use.ti" in the file
// answers for "TI" and "ti" alike.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The limit of nine digits keeps the sum below from overflowing even a 32-bit long. Signs and
// inner blanks are refused, leading zeros are not.
bool Number(std::string_view text, long lo, long hi, long* out) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

Status LineError(const std::string& path, int line, const std::string& why) {
  return Status::Invalid(path + " line " + std::to_string(line) + ": " + why);
}

// The directory part of a path, with its final "/" ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Each value is checked before it is stored, and a repeated key overwrites the earlier one. The
// field map's name goes to a separate string, because it can be resolved only after the whole file
// is read.
Status ApplyTargetKey(TargetConfig* c, std::string_view key, std::string_view value,
                      const std::string& path, int line, std::string* fieldmap) {
  long n = 0;
  if (key == "host") {
    if (value.empty()) return LineError(path, line, "host is empty");
    // Port and database have keys of their own, so a colon or slash here would make the text built
    // by Address ambiguous.
    for (char ch : value)
      if (std::isspace(static_cast<unsigned char>(ch)) || ch == '/' || ch == ':')
        return LineError(path, line, "host must be a name or an address alone");
    c->host = std::string(value);
  } else if (key == "port") {
    if (!Number(value, 1, 65535, &n)) return LineError(path, line, "port must be 1 to 65535");
    c->port = static_cast<int>(n);
  } else if (key == "database") {
    if (value.empty()) return LineError(path, line, "database is empty");
    c->database = std::string(value);
  } else if (key == "syntax") {
    // The view need not end in a NUL, so the comparison is bounded by its length. That alone would
    // let a prefix such as "usm" match, hence the test for the full size.
    if (strncasecmp(value.data(), "usmarc", value.size()) == 0 && value.size() == 6)
      c->syntax = RecordSyntax::kUsmarc;
    else if (strncasecmp(value.data(), "marcxml", value.size()) == 0 && value.size() == 7)
      c->syntax = RecordSyntax::kMarcXml;
    else
      return LineError(path, line, "syntax must be usmarc or marcxml");
  } else if (key == "timeout") {
    if (!Number(value, 1, 300, &n)) return LineError(path, line, "timeout must be 1 to 300");
    c->timeout_seconds = static_cast<int>(n);
  } else if (key == "max_hits") {
    if (!Number(value, 1, 10000000, &n))
      return LineError(path, line, "max_hits must be 1 to 10000000");
    c->max_hits = static_cast<std::size_t>(n);
  } else if (key == "fieldmap") {
    *fieldmap = std::string(value);
  } else if (key.size() > 4 && key.substr(0, 4) == "use.") {
    // A bare "use." with no field name does not get here; it is reported as an unknown key.
    if (!Number(value, 1, 99999, &n)) return LineError(path, line, "a use attribute is 1 to 99999");
    c->use[Upper(key.substr(4))] = static_cast<int>(n);
  } else {
    return LineError(path, line, "unknown target key \"" + std::string(key) + "\"");
  }
  return Status::Ok();
}

}  // namespace

// Returns a reference into the definition's items, or to a static empty string when there is no
// id, so it is never left dangling by a temporary. The first id counts.
const std::string& TargetConfig::Id() const {
  static const std::string kEmpty;
  for (const auto& [name, value] : definition.items)
    if (name == "id") return value;
  return kEmpty;
}

std::string TargetConfig::Address() const {
  return host + ":" + std::to_string(port) + "/" + database;
}

// Zero can stand for "not searchable" because the parser accepts only use attributes from 1 up.
int TargetConfig::UseOf(std::string_view short_name) const {
  auto it = use.find(Upper(short_name));
  return it == use.end() ? 0 : it->second;
}

// Clears *out first, so nothing of an earlier configuration survives. After an error *out may be
// partly filled and should not be used.
Status ParseTargetConfig(std::string_view text, const std::string& path, TargetConfig* out) {
  *out = TargetConfig();
  out->path = path;
  std::string definition, fieldmap;
  bool in_target = false, seen_target = false;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line feed ends at the end of the text; pos then moves past it and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    std::string_view line = Trim(raw);
    // Any line that opens with a bracket decides anew, so the next section header ends the target
    // section and goes to the definition itself.
    if (!line.empty() && line.front() == '[') in_target = Trim(line) == "[target]";
    if (in_target) {
      seen_target = true;
      // The definition keeps its line numbers: an empty line stands in.
      definition += "\n";
      if (line.empty() || line.front() == '#' || line.front() == '[') continue;
      // Splits at the first equals sign, so a value may contain further ones.
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) return LineError(path, line_no, "no \"=\"");
      NM_RETURN_IF_ERROR(ApplyTargetKey(out, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)),
                                        path, line_no, &fieldmap));
      continue;
    }
    // Passed on untrimmed, since the definition parser has its own rules for these lines.
    definition.append(raw);
    definition += "\n";
  }
  if (!seen_target) return Status::Invalid(path + ": no [target] section");
  if (out->host.empty()) return Status::Invalid(path + ": [target] needs a host");
  Status s = ParseDefinition(definition, &out->definition);
  if (!s.ok()) return Status::Invalid(path + ": " + s.message());
  // This check has to wait for the parsed definition, as the target section may stand before the
  // fields it names.
  FieldTable table(out->definition.fields);
  for (const auto& [name, use] : out->use) {
    const Field* f = table.Find(name);
    if (!f || f->IsSet())
      return Status::Invalid(path + ": use." + name + " names no plain field of the definition");
  }
  if (fieldmap.empty()) return Status::Invalid(path + ": [target] needs a fieldmap");
  // A relative name counts from the target file's directory, not the working directory: for
  // "/etc/t/a.conf", "marc.map" becomes "/etc/t/marc.map". A name starting with a slash is taken
  // as it is.
  std::string map_path = fieldmap.front() == '/' ? fieldmap : DirectoryOf(path) + fieldmap;
  std::string map_text;
  s = ReadInputFile(map_path, &map_text, kDefaultWholeFileBytes);
  if (!s.ok()) return Status::Invalid(path + ": fieldmap " + map_path + ": " + s.message());
  // The map names fields of a database: check it against a scratch one in
  // memory made from the same definition.
  std::unique_ptr<Database> scratch;
  s = Database::Create(":memory:", out->definition, &scratch);
  if (!s.ok()) return Status::Invalid(path + ": " + s.message());
  s = ParseFieldMap(map_text, *scratch, &out->field_map);
  if (!s.ok()) return Status::Invalid(path + ": fieldmap " + map_path + ": " + s.message());
  return Status::Ok();
}

// The path is handed on with the text because messages quote it and a relative field map is found
// through it.
Status LoadTargetConfig(const std::string& path, TargetConfig* out) {
  std::string text;
  NM_RETURN_IF_ERROR(ReadInputFile(path, &text, 1 << 20));
  return ParseTargetConfig(text, path, out);
}

}  // namespace qdb::zoom
