// MarcExport.cc: MARC 21 records built field by field through YAZ's writer.
#include "qdb/engine/MarcExport.h"

#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>

#include "qdb/engine/Sqlite.h"

namespace qdb {
namespace {

// The header holds the YAZ handle as a void*, so each use casts it back here.
yaz_marc_t Marc(void* p) { return static_cast<yaz_marc_t>(p); }

// Adds one data field, or nothing when every value is null or empty, so callers pass optional
// values unchecked. With no publisher and the year 1999, field 260 comes out with $c alone.
void AddData(yaz_marc_t mt, const char* tag, const char* indicators,
             std::initializer_list<std::pair<char, const std::string*>> subfields) {
  bool any = false;
  for (const auto& [code, value] : subfields) any = any || (value && !value->empty());
  if (!any) return;
  yaz_marc_add_datafield(mt, tag, indicators, 2);
  for (const auto& [code, value] : subfields) {
    if (!value || value->empty()) continue;
    // YAZ takes the subfield code and its text as one run of bytes: code 'a' and "Dune" go in as
    // "aDune".
    std::string data = std::string(1, code) + *value;
    yaz_marc_add_subfield(mt, data.data(), data.size());
  }
}

// Repeats the whole field for each value, where AddData would put its values into one field.
void AddEach(yaz_marc_t mt, const char* tag, const char* indicators, char code,
             const std::vector<std::string>& values) {
  for (const std::string& v : values) AddData(mt, tag, indicators, {{code, &v}});
}

}  // namespace

MarcWriter::MarcWriter(ExportFormat format) : format_(format), marc_(yaz_marc_create()) {
  yaz_marc_xml(Marc(marc_), format == ExportFormat::kMarcXml ? YAZ_MARC_MARCXML : YAZ_MARC_ISO2709);
}

MarcWriter::~MarcWriter() { yaz_marc_destroy(Marc(marc_)); }

std::string MarcWriter::Head() const {
  if (format_ != ExportFormat::kMarcXml) return "";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n";
}

std::string MarcWriter::Tail() const {
  return format_ == ExportFormat::kMarcXml ? "</collection>\n" : "";
}

Status MarcWriter::Write(const RoleValues& r, std::string* out) {
  using R = ExportRole;
  yaz_marc_t mt = Marc(marc_);
  // The handle is reused for every record; without the reset, the fields of the previous record
  // would be written again with this one.
  yaz_marc_reset(mt);
  int indicator_length = 0, identifier_length = 0, base_address = 0, length_data_entry = 0,
      length_starting = 0, length_implementation = 0;
  // YAZ hands back the lengths it reads from the leader, which are not needed here. The zeros for
  // record length and base address are placeholders that YAZ fills in when it writes ISO 2709.
  yaz_marc_set_leader(mt, "00000nam a2200000 a 4500", &indicator_length, &identifier_length,
                      &base_address, &length_data_entry, &length_starting, &length_implementation);
  std::string accession = r.Joined(R::kAccession, " ");
  if (!accession.empty()) yaz_marc_add_controlfield(mt, "001", accession.data(), accession.size());
  std::string year = YearOf(r.Joined(R::kYear, " "));
  // Field 008 is 40 characters addressed by position, so each replacement must keep the length.
  // Position 6 is "s" with a year in 7-10, or "n" with those left blank.
  std::string fixed(40, ' ');
  fixed.replace(6, 1, year.empty() ? "n" : "s");
  if (!year.empty()) fixed.replace(7, 4, year);
  std::string language = r.Get(R::kLanguage).empty() ? "" : r.Get(R::kLanguage).front();
  // Only a three-character code fits positions 35-37. "eng" is copied there; "en" leaves them
  // blank but still goes into 041 below.
  if (language.size() == 3) fixed.replace(35, 3, language);
  yaz_marc_add_controlfield(mt, "008", fixed.data(), fixed.size());
  AddEach(mt, "020", "  ", 'a', r.Get(R::kIsbn));
  AddEach(mt, "041", "0 ", 'a', r.Get(R::kLanguage));
  AddEach(mt, "050", " 4", 'a', r.Get(R::kClassification));
  const std::vector<std::string>& authors = r.Get(R::kAuthor);
  if (!authors.empty()) AddData(mt, "100", "1 ", {{'a', &authors.front()}});
  std::string title = r.Joined(R::kTitle, " ");
  // The first indicator is 1 when a 100 field precedes the title and 0 when there is no author.
  AddData(mt, "245", authors.empty() ? "00" : "10", {{'a', &title}});
  std::string edition = r.Joined(R::kEdition, " ");
  AddData(mt, "250", "  ", {{'a', &edition}});
  std::string publisher = r.Joined(R::kPublisher, " ");
  AddData(mt, "260", "  ", {{'b', &publisher}, {'c', &year}});
  std::string description = r.Joined(R::kDescription, " ");
  AddData(mt, "300", "  ", {{'a', &description}});
  std::string series = r.Joined(R::kSeries, " ");
  AddData(mt, "490", "0 ", {{'a', &series}});
  AddEach(mt, "500", "  ", 'a', r.Get(R::kNote));
  std::string contents = r.Joined(R::kContents, " ");
  AddData(mt, "505", "0 ", {{'a', &contents}});
  std::string abstract = r.Joined(R::kAbstract, " ");
  AddData(mt, "520", "  ", {{'a', &abstract}});
  AddEach(mt, "650", " 0", 'a', r.Get(R::kSubject));
  // Starts at 1 because the first author is already in 100; placed here, the 700 fields keep the
  // tags in ascending order.
  for (std::size_t i = 1; i < authors.size(); ++i) AddData(mt, "700", "1 ", {{'a', &authors[i]}});
  AddEach(mt, "856", "40", 'u', r.Get(R::kUrl));
  WRBUF w = wrbuf_alloc();
  int rc = yaz_marc_write_mode(mt, w);
  // Output is appended only on success, so a refused record leaves *out as it was. The buffer is
  // freed before either return.
  if (rc == 0) out->append(wrbuf_buf(w), wrbuf_len(w));
  wrbuf_destroy(w);
  if (rc != 0) return Status::Invalid("the record is too large for MARC");
  return Status::Ok();
}

namespace {

// Writes records of one format one after another.
class FormatWriter {
 public:
  explicit FormatWriter(ExportFormat format) : format_(format), marc_(format) {}
  std::string Head() const { return IsMarc() ? marc_.Head() : ""; }
  std::string Tail() const { return IsMarc() ? marc_.Tail() : ""; }
  Status Write(const RoleValues& r, std::string* out) {
    ++number_;
    switch (format_) {
      case ExportFormat::kRis:
        out->append(ToRis(r));
        return Status::Ok();
      case ExportFormat::kBibtex:
        // The blank line goes between entries, so the first one has none before it.
        if (number_ > 1) out->push_back('\n');
        out->append(ToBibtex(r, number_));
        return Status::Ok();
      // Both MARC formats come here, and so would any new format without a case of its own.
      default:
        return marc_.Write(r, out);
    }
  }

 private:
  bool IsMarc() const {
    return format_ == ExportFormat::kMarcXml || format_ == ExportFormat::kIso2709;
  }
  ExportFormat format_;
  MarcWriter marc_;
  std::size_t number_ = 0;
};

}  // namespace

// Appends as it goes: on an error *out keeps the head and the records already written, without the
// tail, and *written tells how many there are.
Status ExportRecords(Database& db, const ResultSet& set, ExportFormat format, std::string* out,
                     std::size_t* written) {
  *written = 0;
  FormatWriter writer(format);
  out->append(writer.Head());
  // Opened before the first read and held until the function returns, so that all reads fall
  // within it.
  ReadSnapshot snapshot(db.connection());
  for (RecordId id : set) {
    StoredRecord record;
    Status s = db.ReadRecord(id, &record);
    if (s.code() == StatusCode::kNotFound) continue;
    NM_RETURN_IF_ERROR(s);
    ExportRecord e;
    // The values are moved, since the stored record is dropped at the end of this pass.
    for (StoredField& f : record.fields)
      e.fields.emplace_back(std::move(f.name), std::move(f.value));
    NM_RETURN_IF_ERROR(writer.Write(SortByRole(e, db.items()), out));
    ++*written;
  }
  out->append(writer.Tail());
  return Status::Ok();
}

// The record is built in a separate string first, so a failure leaves *out untouched, unlike in
// ExportRecords.
Status ExportOne(const ExportRecord& record, const ExportItems& items, ExportFormat format,
                 std::string* out) {
  FormatWriter writer(format);
  std::string body;
  NM_RETURN_IF_ERROR(writer.Write(SortByRole(record, items), &body));
  out->append(writer.Head());
  out->append(body);
  out->append(writer.Tail());
  return Status::Ok();
}

}  // namespace qdb
