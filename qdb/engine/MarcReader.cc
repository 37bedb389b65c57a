// MarcReader.cc: ISO 2709 through YAZ (converted to a MARCXML tree), MARCXML
// through libxml2, both walked by one function.
#include "qdb/engine/MarcReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <yaz/marcdisp.h>
#include <yaz/yaz-iconv.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

bool NameIs(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string Attr(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

std::string Content(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

void WalkRecord(const xmlNode* rec, MarcRecord* out) {
  *out = MarcRecord();
  for (const xmlNode* n = rec->children; n; n = n->next) {
    if (NameIs(n, "leader")) {
      out->leader = Content(n);
    } else if (NameIs(n, "controlfield")) {
      MarcField f;
      f.tag = Attr(n, "tag");
      f.data = Content(n);
      out->fields.push_back(std::move(f));
    } else if (NameIs(n, "datafield")) {
      MarcField f;
      f.tag = Attr(n, "tag");
      f.indicators = Attr(n, "ind1") + Attr(n, "ind2");
      if (f.indicators.empty()) f.indicators = "  ";
      for (const xmlNode* s = n->children; s; s = s->next) {
        if (!NameIs(s, "subfield")) continue;
        std::string code = Attr(s, "code");
        f.subfields.emplace_back(code.empty() ? ' ' : code[0], Content(s));
      }
      out->fields.push_back(std::move(f));
    }
  }
}

const xmlNode* NextRecordNode(const xmlNode* n) {
  for (; n; n = n->next) {
    if (NameIs(n, "record")) return n;
  }
  return nullptr;
}

}  // namespace

struct MarcReader::Impl {
  std::string data;
  std::string name;
  bool xml = false;
  std::size_t offset = 0;
  std::size_t number = 0;
  yaz_marc_t marc = nullptr;
  yaz_iconv_t marc8 = nullptr;
  xmlDoc* doc = nullptr;
  const xmlNode* next = nullptr;
  bool started = false;
  ~Impl() {
    if (marc) yaz_marc_destroy(marc);
    if (marc8) yaz_iconv_close(marc8);
    if (doc) xmlFreeDoc(doc);
  }
};

MarcReader::MarcReader(std::string data, std::string name) : impl_(new Impl) {
  impl_->data = std::move(data);
  impl_->name = std::move(name);
  std::size_t first = impl_->data.find_first_not_of(" \t\r\n");
  impl_->xml = first != std::string::npos && impl_->data[first] == '<';
}

MarcReader::~MarcReader() = default;

std::string MarcReader::Where() const {
  return impl_->name + " record " + std::to_string(impl_->number);
}

Status MarcReader::Next(MarcRecord* record, bool* end) {
  *end = false;
  return impl_->xml ? NextXml(record, end) : NextIso(record, end);
}

Status MarcReader::NextXml(MarcRecord* record, bool* end) {
  Impl& m = *impl_;
  if (!m.started) {
    m.started = true;
    if (m.data.size() > static_cast<std::size_t>(INT32_MAX))
      return Status::Invalid(m.name + ": file too large");
    m.doc =
        xmlReadMemory(m.data.data(), static_cast<int>(m.data.size()), m.name.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!m.doc) {
      const xmlError* e = xmlGetLastError();
      std::string why = e && e->message ? e->message : "not well-formed XML";
      while (!why.empty() && why.back() == '\n') why.pop_back();
      return Status::Invalid(m.name + " line " + std::to_string(e ? e->line : 0) + ": " + why);
    }
    const xmlNode* root = xmlDocGetRootElement(m.doc);
    if (!root) return Status::Invalid(m.name + ": empty XML document");
    if (NameIs(root, "record")) {
      m.next = root;
    } else if (NameIs(root, "collection")) {
      m.next = NextRecordNode(root->children);
    } else {
      return Status::Invalid(m.name + ": root element is neither collection nor record");
    }
  }
  if (!m.next) {
    *end = true;
    return Status::Ok();
  }
  ++m.number;
  WalkRecord(m.next, record);
  m.next = NextRecordNode(m.next->next);
  for (const MarcField& f : record->fields) {
    if (f.tag.size() != 3)
      return Status::Invalid(Where() + ": field tag \"" + f.tag + "\" is not three characters");
  }
  return Status::Ok();
}

Status MarcReader::NextIso(MarcRecord* record, bool* end) {
  Impl& m = *impl_;
  // Files often end in padding: blanks, line ends, stray terminators, NULs.
  while (m.offset < m.data.size() && (m.data[m.offset] == '\0' || m.data[m.offset] == '\x1d' ||
                                      std::strchr(" \r\n\t", m.data[m.offset]))) {
    ++m.offset;
  }
  if (m.offset >= m.data.size()) {
    *end = true;
    return Status::Ok();
  }
  ++m.number;
  const char* buf = m.data.data() + m.offset;
  std::size_t left = m.data.size() - m.offset;
  if (left < 24)
    return Status::Invalid(Where() + ": truncated record (" + std::to_string(left) + " bytes)");
  int length = 0;
  if (!atoi_n_check(buf, 5, &length) || length < 24) {
    return Status::Invalid(Where() + ": record length \"" + std::string(buf, 5) +
                           "\" is not a number");
  }
  if (static_cast<std::size_t>(length) > left) {
    return Status::Invalid(Where() + ": record says " + std::to_string(length) +
                           " bytes, file has " + std::to_string(left));
  }
  if (buf[length - 1] != '\x1d')
    return Status::Invalid(Where() + ": record does not end with a record terminator");
  if (!m.marc) m.marc = yaz_marc_create();
  yaz_marc_reset(m.marc);
  if (buf[9] == 'a') {
    yaz_marc_iconv(m.marc, nullptr);
  } else {
    if (!m.marc8) m.marc8 = yaz_iconv_open("UTF-8", "MARC8");
    yaz_marc_iconv(m.marc, m.marc8);
  }
  int got = yaz_marc_read_iso2709(m.marc, buf, length);
  if (got <= 0) return Status::Invalid(Where() + ": not a valid ISO 2709 record");
  m.offset += static_cast<std::size_t>(length);
  xmlNode* root = nullptr;
  if (yaz_marc_write_xml(m.marc, &root, "http://www.loc.gov/MARC21/slim", nullptr, nullptr) != 0 ||
      !root) {
    if (root) xmlFreeNode(root);
    return Status::Invalid(Where() + ": record cannot be decoded");
  }
  WalkRecord(root, record);
  xmlFreeNode(root);
  return Status::Ok();
}

Status ParseFieldMap(std::string_view text, const Database& db, std::vector<MapRule>* rules) {
  rules->clear();
  int line_no = 0;
  for (const std::string& raw : SplitList(text, '\n')) {
    ++line_no;
    if (raw.empty() || raw[0] == '#') continue;
    std::vector<std::string> w = SplitList(raw, ' ');
    auto bad = [&](const std::string& why) {
      return Status::Invalid("field map line " + std::to_string(line_no) + ": " + why);
    };
    if (w.size() < 3 || w.size() > 4) return bad("expected TAG SUBFIELDS FIELD [subdivisions]");
    MapRule r;
    std::string tag = w[0];
    std::size_t slash = tag.find('/');
    if (slash != std::string::npos) {
      int from = -1, to = -1;
      if (std::sscanf(tag.c_str() + slash + 1, "%d-%d", &from, &to) != 2 || from < 0 || to < from ||
          to > 9999) {
        return bad("bad slice in \"" + tag + "\"");
      }
      r.from = from;
      r.to = to;
      tag.resize(slash);
    }
    if (tag.size() != 3) return bad("tag \"" + tag + "\" is not three characters");
    r.tag = tag;
    r.subfields = w[1] == "-" ? "" : w[1];
    r.field = w[2];
    const Field* f = db.fields().Find(r.field);
    if (!f || f->IsSet()) return bad("\"" + r.field + "\" is not a field of the database");
    r.field = f->short_name;
    if (w.size() == 4) {
      if (w[3] != "subdivisions") return bad("unknown option \"" + w[3] + "\"");
      r.subdivisions = true;
    }
    rules->push_back(std::move(r));
  }
  return Status::Ok();
}

InputRecord ApplyFieldMap(const MarcRecord& marc, const std::vector<MapRule>& rules) {
  InputRecord out;
  for (const MarcField& f : marc.fields) {
    for (const MapRule& r : rules) {
      if (r.tag != f.tag) continue;
      std::string value;
      if (f.IsControl()) {
        if (r.from >= 0) {
          if (static_cast<std::size_t>(r.from) < f.data.size()) {
            value = f.data.substr(r.from, r.to - r.from + 1);
          }
        } else {
          value = f.data;
        }
      } else {
        for (const auto& [code, text] : f.subfields) {
          if (r.subfields != "*" && r.subfields.find(code) == std::string::npos) continue;
          std::string piece = CleanValue(text);
          if (piece.empty()) continue;
          if (!value.empty()) value += (r.subdivisions && std::strchr("vxyz", code)) ? " -- " : " ";
          value += piece;
        }
      }
      value = CleanValue(value);
      if (value.empty()) continue;
      if (r.field == "AN" && out.accession.empty()) out.accession = value;
      out.fields.push_back({r.field, std::move(value)});
    }
  }
  return out;
}

Status MarcSource::Next(InputRecord* record, bool* end) {
  MarcRecord marc;
  NM_RETURN_IF_ERROR(reader_.Next(&marc, end));
  if (*end) return Status::Ok();
  *record = ApplyFieldMap(marc, rules_);
  return Status::Ok();
}

}  // namespace qdb
