// RecordFormats.cc: the server's record forms.
#include "qdb/z3950/RecordFormats.h"

#include "qdb/engine/MarcExport.h"
#include "qdb/engine/RecordText.h"

namespace qdb::z3950 {

// Turns one database record into the form a client asked for. WriteRecord picks the route: SUTRS
// takes the record's whole text, while the other forms first gather the field texts by export
// role. Dublin Core is then built here as an XML string, and both MARC forms go to MarcWriter.
// XmlEscape guards every value put into that string.
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, because with a signed char the bytes of UTF-8 text would be negative and count as
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 allows no control character but tab and line feed.
        out.push_back(u < 0x20 && c != '\t' && c != '\n' ? ' ' : c);
    }
  }
  return out;
}

std::string ToDublinCore(const RoleValues& r) {
  using R = ExportRole;
  std::string out =
      "<srw_dc:dc xmlns:srw_dc=\"info:srw/schema/1/dc-schema\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  // Writes one element per value, so three authors give three creator elements and an empty role
  // writes nothing.
  auto add = [&](const char* element, const std::vector<std::string>& values) {
    for (const std::string& v : values)
      out += std::string("  <dc:") + element + ">" + XmlEscape(v) + "</dc:" + element + ">\n";
  };
  add("title", r.Get(R::kTitle));
  add("creator", r.Get(R::kAuthor));
  add("subject", r.Get(R::kSubject));
  add("description", r.Get(R::kAbstract));
  add("publisher", r.Get(R::kPublisher));
  // Without a year the date element is left out, not written empty.
  std::string year = YearOf(r.Joined(R::kYear, " "));
  if (!year.empty()) add("date", {year});
  add("language", r.Get(R::kLanguage));
  add("identifier", r.Get(R::kIsbn));
  add("identifier", r.Get(R::kUrl));
  out += "</srw_dc:dc>\n";
  return out;
}

bool WriteRecord(const RecordText& record, const ItemList& items, RecordForm form,
                 std::string* out) {
  out->clear();
  if (form == RecordForm::kSutrs) {
    *out = WholeRecordText(record, 0);
    return true;
  }
  ExportRecord e;
  for (const RecordFieldText& f : record.fields) e.fields.emplace_back(f.short_name, f.text);
  RoleValues roles = SortByRole(e, items);
  if (form == RecordForm::kDublinCore) {
    *out = ToDublinCore(roles);
    return true;
  }
  // Only the two MARC forms get here, so only they can return false.
  MarcWriter writer(form == RecordForm::kMarcXml ? ExportFormat::kMarcXml : ExportFormat::kIso2709);
  return writer.Write(roles, out).ok();
}

}  // namespace qdb::z3950
