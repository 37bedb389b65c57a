// MarcReader.cc: MARC 21 records one at a time. ISO 2709 records are
// checked here and decoded by YAZ (into a MARCXML tree, walked like any
// other); MARCXML goes through libxml2's push parser, whose SAX events build
// the records directly, so no document tree of the whole file is ever made.
#include "qdb/engine/MarcReader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <sodium.h>
#include <yaz/marcdisp.h>
#include <yaz/yaz-iconv.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// Bytes handed to the XML parser at a time: small enough that the record
// cap is checked often, large enough that parsing dominates.
constexpr std::size_t kXmlPiece = 16 * 1024;

std::string Number(std::uint64_t n) { return std::to_string(n); }

// --- YAZ's tree of an ISO 2709 record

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

// --- ISO 2709 structure

// Files often end in padding: blanks, line ends, stray terminators, NULs.
bool IsPadding(char c) { return c == '\0' || c == '\x1d' || std::strchr(" \r\n\t", c); }

bool Digits(std::string_view text, int* value) {
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The leader's digit at `pos`, or `fallback` when it holds none (some
// writers leave the entry map blank, and MARC 21 has one value for it).
int LeaderDigit(std::string_view rec, std::size_t pos, int fallback) {
  char c = rec[pos];
  return c >= '0' && c <= '9' ? c - '0' : fallback;
}

// Checks what YAZ would otherwise read past or guess at: the base address,
// the directory, and every field's extent and terminator. `rec` is one whole
// record, its length checked, ending in the record terminator. On success
// `entry_map` holds the digits of leader positions 20-22 the check used
// (leader positions 10-11 are then "22").
bool CheckIsoStructure(std::string_view rec, char entry_map[3], std::string* why) {
  // MARC 21 has two indicators and two-byte subfield codes; YAZ reads past
  // the end of a field given other lengths. A blank is taken for 2.
  for (std::size_t pos : {10, 11}) {
    if (rec[pos] >= '0' && rec[pos] <= '9' && rec[pos] != '2') {
      *why = "indicator count and subfield code length \"" + std::string(rec.substr(10, 2)) +
             "\" are not 2 and 2";
      return false;
    }
  }
  int base = 0;
  if (!Digits(rec.substr(12, 5), &base)) {
    *why = "base address \"" + std::string(rec.substr(12, 5)) + "\" is not a number";
    return false;
  }
  const int length_len = LeaderDigit(rec, 20, 4), start_len = LeaderDigit(rec, 21, 5);
  const int impl_len = LeaderDigit(rec, 22, 0);
  if (length_len == 0 || start_len == 0) {
    *why = "entry map \"" + std::string(rec.substr(20, 4)) + "\" gives no field lengths";
    return false;
  }
  entry_map[0] = static_cast<char>('0' + length_len);
  entry_map[1] = static_cast<char>('0' + start_len);
  entry_map[2] = static_cast<char>('0' + impl_len);
  const std::size_t size = rec.size();
  if (base <= 24 || static_cast<std::size_t>(base) >= size) {
    *why =
        "base address " + Number(base) + " lies outside the record of " + Number(size) + " bytes";
    return false;
  }
  if (rec[base - 1] != '\x1e') {
    *why = "the directory does not end at the base address " + Number(base);
    return false;
  }
  const std::size_t entry = 3 + length_len + start_len + impl_len;
  const std::size_t directory = static_cast<std::size_t>(base) - 25;
  if (directory == 0) {
    *why = "the record has no fields";
    return false;
  }
  if (directory % entry != 0) {
    *why = "the directory of " + Number(directory) + " bytes is not a whole number of " +
           Number(entry) + "-byte entries";
    return false;
  }
  const std::size_t data = size - 1 - static_cast<std::size_t>(base);
  for (std::size_t i = 0; i < directory / entry; ++i) {
    std::string_view e = rec.substr(24 + i * entry, entry);
    std::string at = "directory entry " + Number(i + 1);
    for (char c : e.substr(0, 3)) {
      if (!std::isalnum(static_cast<unsigned char>(c))) {
        *why = at + ": the tag is not three letters or digits";
        return false;
      }
    }
    at += " (" + std::string(e.substr(0, 3)) + ")";
    int length = 0, start = 0;
    if (!Digits(e.substr(3, length_len), &length) ||
        !Digits(e.substr(3 + length_len, start_len), &start)) {
      *why = at + ": the field length or start is not a number";
      return false;
    }
    if (length == 0) {
      *why = at + ": the field length is 0";
      return false;
    }
    const std::size_t end = static_cast<std::size_t>(start) + static_cast<std::size_t>(length);
    if (end > data) {
      *why = at + ": a field of " + Number(length) + " bytes at " + Number(start) +
             " lies outside the " + Number(data) + " bytes of data";
      return false;
    }
    if (rec[base + end - 1] != '\x1e') {
      *why = at + ": the field does not end with a field terminator";
      return false;
    }
  }
  return true;
}

// --- MARCXML events

std::string Attribute(const xmlChar** attributes, int count, const char* name) {
  // Five pointers an attribute: local name, prefix, URI, value, value end.
  for (int i = 0; i < count; ++i) {
    const xmlChar** a = attributes + 5 * i;
    if (std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0) {
      return std::string(reinterpret_cast<const char*>(a[3]),
                         static_cast<std::size_t>(a[4] - a[3]));
    }
  }
  return {};
}

bool Is(const xmlChar* name, const char* want) {
  return std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

struct MarcReader::Impl {
  // Where character data goes: found again at each event, never kept as a
  // pointer, which the next field would invalidate.
  enum class Text { kNone, kLeader, kControl, kSubfield };
  enum class Kind { kUnknown, kIso, kXml };

  std::unique_ptr<InputStream> input;
  std::string name;
  std::size_t max_record = kDefaultRecordBytes;
  Kind kind = Kind::kUnknown;
  std::size_t number = 0;  // records given by Next
  // What the failure of the last Next left behind, for SkipDamaged: a
  // damaged record already read past, a damaged ISO 2709 record still at
  // the reading position, or input that cannot be read on.
  enum class Damage { kNone, kRecordRead, kRecordUnread, kInput };
  Damage damage = Damage::kNone;
  std::size_t damaged_length = 0;  // the length a damaged unread record gives, 0 when unknown

  // ISO 2709
  yaz_marc_t marc = nullptr;
  yaz_iconv_t marc8 = nullptr;
  std::string scratch;  // the record being decoded, its entry map filled in

  // MARCXML. Invariants between two Feeds:
  //  (1) `ready` holds the records parsed and not yet given, in order;
  //  (2) `boundary` is the input offset just after the last parsed record
  //      (0 before the first), so input fed past it belongs to the next one;
  //  (3) once `error` is set the parser is stopped and nothing more is given.
  xmlParserCtxtPtr xml = nullptr;
  bool parsed_all = false;
  int depth = 0;
  int record_depth = 0;  // 1 for a lone <record>, 2 inside <collection>
  bool in_record = false;
  bool in_datafield = false;
  MarcRecord current;
  Text text = Text::kNone;
  int text_depth = 0;
  std::deque<MarcRecord> ready;
  std::uint64_t parsed = 0;
  std::uint64_t boundary = 0;
  std::string error;

  ~Impl() {
    if (marc) yaz_marc_destroy(marc);
    if (marc8) yaz_iconv_close(marc8);
    if (xml) {
      // The parser makes a document of its own for an entity declaration
      // seen in a SAX parse (its "SAX compatibility" mode); it is ours to free.
      if (xml->myDoc) xmlFreeDoc(xml->myDoc);
      xmlFreeParserCtxt(xml);
    }
  }

  std::string At(std::uint64_t record) const { return name + " record " + Number(record); }

  void Detect();
  void StartXml();
  void Feed();

  // Fails the record being parsed with `why`, naming its line.
  void Stop(const std::string& why, int line = 0) {
    if (!error.empty()) return;
    if (line <= 0) line = xmlSAX2GetLineNumber(xml);
    error = At(parsed + 1) + " (line " + Number(line) + "): " + why;
    xmlStopParser(xml);
  }

  std::uint64_t Consumed() const {
    long at = xmlByteConsumed(xml);
    return at > 0 ? static_cast<std::uint64_t>(at) : boundary;
  }

  bool TooLong() {
    if (Consumed() - boundary <= max_record) return false;
    Stop("the record is longer than " + Number(max_record) + " bytes");
    return true;
  }

  // The record cap is checked at each record's end and after each piece of
  // input (Feed), not here: one piece adds at most its own size of text.
  void OnText(const char* c, int len) {
    if (text == Text::kNone) return;
    std::string* to = text == Text::kLeader    ? &current.leader
                      : text == Text::kControl ? &current.fields.back().data
                                               : &current.fields.back().subfields.back().second;
    to->append(c, static_cast<std::size_t>(len));
  }

  void OnStart(const xmlChar* local, int n_attributes, const xmlChar** attributes);
  void OnEnd();

  // libxml2's callbacks; `ctx` is the Impl.
  static Impl* Of(void* ctx) { return static_cast<Impl*>(ctx); }
  static void StartElement(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                           const xmlChar**, int n_attributes, int, const xmlChar** attributes) {
    Of(ctx)->OnStart(local, n_attributes, attributes);
  }
  static void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(ctx)->OnEnd();
  }
  static void Characters(void* ctx, const xmlChar* ch, int len) {
    Of(ctx)->OnText(reinterpret_cast<const char*>(ch), len);
  }
  // A declared entity is where every entity attack starts (nested
  // expansion, outside files, outside URLs); MARCXML needs none.
  static void EntityDecl(void* ctx, const xmlChar* entity, int, const xmlChar*, const xmlChar*,
                         xmlChar*) {
    Of(ctx)->Stop("entity declarations are not allowed (\"" +
                  std::string(reinterpret_cast<const char*>(entity)) + "\")");
  }
  // An entity the parser passes on unexpanded. None can be declared, and an
  // undeclared one is an error already; this keeps any that slips through
  // from silently losing a part of the text.
  static void Reference(void* ctx, const xmlChar* entity) {
    Of(ctx)->Stop("entity \"&" + std::string(reinterpret_cast<const char*>(entity)) +
                  ";\" is not defined");
  }
  static void Error(void* ctx, xmlErrorPtr e) {
    if (!e || e->level == XML_ERR_WARNING) return;
    // Errors the parser can go on from (a namespace slip) are passed over,
    // as they always were; an undeclared entity, reported so when the
    // document names an outside DTD (never read), is not one of them.
    if (e->level != XML_ERR_FATAL && e->code != XML_WAR_UNDECLARED_ENTITY) return;
    Impl* m = Of(ctx);
    // The push parser says "Extra content at the end of the document" also
    // when the input stops inside an element.
    bool cut = e->code == XML_ERR_DOCUMENT_END && m->depth > 0;
    m->Stop(cut ? "the input ends inside an element" : Trimmed(e->message), e->line);
  }
};

void MarcReader::Impl::OnStart(const xmlChar* local, int n_attributes, const xmlChar** attributes) {
  ++depth;
  if (depth == 1) {
    if (Is(local, "record")) {
      record_depth = 1;
    } else if (Is(local, "collection")) {
      record_depth = 2;
    } else {
      Stop("root element is neither collection nor record");
      return;
    }
  }
  if (!in_record) {
    if (depth == record_depth && Is(local, "record")) {
      in_record = true;
      current = MarcRecord();
    }
    return;
  }
  if (depth == record_depth + 1) {
    in_datafield = false;
    MarcField f;
    if (Is(local, "leader")) {
      text = Text::kLeader;
    } else if (Is(local, "controlfield")) {
      f.tag = Attribute(attributes, n_attributes, "tag");
      current.fields.push_back(std::move(f));
      text = Text::kControl;
    } else if (Is(local, "datafield")) {
      f.tag = Attribute(attributes, n_attributes, "tag");
      f.indicators =
          Attribute(attributes, n_attributes, "ind1") + Attribute(attributes, n_attributes, "ind2");
      if (f.indicators.empty()) f.indicators = "  ";
      current.fields.push_back(std::move(f));
      in_datafield = true;
      return;
    } else {
      return;
    }
    text_depth = depth;
  } else if (depth == record_depth + 2 && in_datafield && Is(local, "subfield")) {
    std::string code = Attribute(attributes, n_attributes, "code");
    current.fields.back().subfields.emplace_back(code.empty() ? ' ' : code[0], std::string());
    text = Text::kSubfield;
    text_depth = depth;
  }
}

void MarcReader::Impl::OnEnd() {
  if (text != Text::kNone && depth == text_depth) text = Text::kNone;
  if (depth == record_depth + 1) in_datafield = false;
  if (in_record && depth == record_depth) {
    in_record = false;
    if (!TooLong()) {
      ready.push_back(std::move(current));
      ++parsed;
      boundary = Consumed();
    }
  }
  --depth;
}

void MarcReader::Impl::Detect() {
  // Blank bytes are looked past up to the record cap; beyond it the input
  // is taken for ISO 2709, whose padding rule then refuses it.
  for (std::size_t want = 4096;; want *= 2) {
    // A failure to read comes again, with its record, when the reader needs
    // those bytes.
    Status s = input->Fill(want);
    std::string_view w = input->window();
    std::size_t first = w.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) {
      kind = w[first] == '<' ? Kind::kXml : Kind::kIso;
      return;
    }
    if (!s.ok() || w.size() < want || want > max_record) {
      kind = Kind::kIso;
      return;
    }
  }
}

void MarcReader::Impl::StartXml() {
  static const bool initialized = (xmlInitParser(), true);
  (void)initialized;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = Characters;
  sax.cdataBlock = Characters;
  sax.entityDecl = EntityDecl;
  sax.reference = Reference;
  sax.serror = Error;
  // No handler loads an outside subset or resolves an entity, and no option
  // asks for either: no XML_PARSE_NOENT, DTDLOAD, DTDATTR, XINCLUDE or HUGE.
  xml = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, name.c_str());
  if (!xml) {
    error = At(1) + ": out of memory";
    return;
  }
  xmlCtxtUseOptions(xml, XML_PARSE_NONET);
}

void MarcReader::Impl::Feed() {
  // A failure to read more (the file cap) leaves the bytes before it to be
  // parsed first: the records they hold are good.
  Status s = input->Fill(kXmlPiece);
  std::string_view w = input->window();
  if (!s.ok() && w.empty()) {
    error = At(parsed + 1) + ": " + s.message();
    return;
  }
  int rc = 0;
  if (w.empty()) {
    rc = xmlParseChunk(xml, nullptr, 0, 1);
    parsed_all = true;
  } else {
    std::size_t n = std::min(w.size(), kXmlPiece);
    rc = xmlParseChunk(xml, w.data(), static_cast<int>(n), 0);
    input->Consume(n);
  }
  if (rc != 0 && error.empty()) {
    const xmlError* e = xmlCtxtGetLastError(xml);
    Stop(e && e->message ? Trimmed(e->message) : "not well-formed XML", e ? e->line : 0);
  }
  // Input that gives the parser no event (a text or comment without end)
  // is held in its buffer; it counts towards the record all the same.
  if (error.empty() && input->offset() - boundary > max_record) {
    Stop("the record is longer than " + Number(max_record) + " bytes");
  }
}

MarcReader::MarcReader(std::unique_ptr<InputStream> input, std::string name,
                       std::size_t max_record_bytes)
    : impl_(new Impl) {
  impl_->input = std::move(input);
  impl_->name = std::move(name);
  impl_->max_record = max_record_bytes;
}

MarcReader::MarcReader(std::string data, std::string name)
    : MarcReader(InputStream::FromString(std::move(data)), std::move(name)) {}

MarcReader::~MarcReader() = default;

std::string MarcReader::Where() const { return impl_->At(impl_->number); }

Status MarcReader::Next(MarcRecord* record, bool* end) {
  *end = false;
  Impl& m = *impl_;
  m.damage = Impl::Damage::kNone;
  if (m.kind == Impl::Kind::kUnknown) m.Detect();
  Status read = m.kind == Impl::Kind::kXml ? NextXml(record, end) : NextIso(record, end);
  if (!read.ok()) {
    // NextIso says what it left behind; a failing XML parser stops for good.
    if (m.damage == Impl::Damage::kNone) m.damage = Impl::Damage::kInput;
    return read;
  }
  if (*end) return Status::Ok();
  m.damage = Impl::Damage::kRecordRead;
  if (record->fields.empty()) return Status::Invalid(Where() + ": the record has no fields");
  for (const MarcField& f : record->fields) {
    if (f.tag.size() != 3)
      return Status::Invalid(Where() + ": field tag \"" + f.tag + "\" is not three characters");
  }
  m.damage = Impl::Damage::kNone;
  return Status::Ok();
}

bool MarcReader::SkipDamaged() {
  Impl& m = *impl_;
  Impl::Damage damage = m.damage;
  m.damage = Impl::Damage::kNone;
  if (damage == Impl::Damage::kRecordRead) return true;
  if (damage != Impl::Damage::kRecordUnread) return false;
  InputStream& in = *m.input;
  // Its own length is trusted when the bytes after it begin the next record
  // (five digits) or the end of the input: then a record whose damage is a
  // missing terminator does not take the record after it along.
  std::size_t length = m.damaged_length;
  if (length > 0 && in.Fill(length + 5).ok()) {
    std::string_view w = in.window();
    int next = 0;
    if (w.size() == length || (w.size() >= length + 5 && Digits(w.substr(length, 5), &next))) {
      in.Consume(length);
      return true;
    }
  }
  // Else the damaged record runs to the next record terminator after its
  // first byte. It is passed in pieces, so a damaged record of any length
  // costs no memory.
  in.Consume(1);
  for (;;) {
    if (!in.Fill(65536).ok()) return false;
    std::string_view w = in.window();
    if (w.empty()) return true;  // the damaged record was the last
    std::size_t at = w.find('\x1d');
    if (at != std::string_view::npos) {
      in.Consume(at + 1);
      return true;
    }
    in.Consume(w.size());
  }
}

Status MarcReader::NextXml(MarcRecord* record, bool* end) {
  Impl& m = *impl_;
  if (!m.xml && m.error.empty()) m.StartXml();
  while (m.ready.empty() && m.error.empty() && !m.parsed_all) m.Feed();
  if (!m.ready.empty()) {
    *record = std::move(m.ready.front());
    m.ready.pop_front();
    ++m.number;
    return Status::Ok();
  }
  if (!m.error.empty()) return Status::Invalid(m.error);
  *end = true;
  return Status::Ok();
}

Status MarcReader::NextIso(MarcRecord* record, bool* end) {
  Impl& m = *impl_;
  InputStream& in = *m.input;
  // A damaged record at the reading position can be passed over; input
  // that cannot be read (or ends inside a record) cannot.
  auto fail = [&](std::uint64_t n, const std::string& why) {
    m.damage = Impl::Damage::kRecordUnread;
    return Status::Invalid(m.At(n) + ": " + why);
  };
  m.damaged_length = 0;
  auto fail_input = [&](std::uint64_t n, const std::string& why) {
    m.damage = Impl::Damage::kInput;
    return Status::Invalid(m.At(n) + ": " + why);
  };
  const std::uint64_t begin = in.offset();
  while (true) {
    Status s = in.Fill(1);
    if (!s.ok()) return fail_input(m.number + 1, s.message());
    std::string_view w = in.window();
    if (w.empty()) {
      *end = true;
      return Status::Ok();
    }
    std::size_t i = 0;
    while (i < w.size() && IsPadding(w[i])) ++i;
    in.Consume(i);
    if (in.offset() - begin > m.max_record) {
      return fail_input(m.number + 1, "more than " + Number(m.max_record) +
                                          " bytes of padding before the record");
    }
    if (i < w.size()) break;
  }
  ++m.number;
  const std::uint64_t padding = in.offset() - begin;
  Status s = in.Fill(24);
  if (!s.ok()) return fail_input(m.number, s.message());
  std::string_view w = in.window();
  if (w.size() < 24) {
    return fail_input(m.number, "truncated record (" + Number(w.size()) + " bytes)");
  }
  int length = 0;
  if (!Digits(w.substr(0, 5), &length) || length < 24)
    return fail(m.number, "record length \"" + std::string(w.substr(0, 5)) + "\" is not a number");
  if (padding + static_cast<std::uint64_t>(length) > m.max_record)
    return fail(m.number, "the record is longer than " + Number(m.max_record) + " bytes");
  m.damaged_length = static_cast<std::size_t>(length);
  s = in.Fill(static_cast<std::size_t>(length));
  if (!s.ok()) return fail_input(m.number, s.message());
  w = in.window();
  if (w.size() < static_cast<std::size_t>(length)) {
    // A wrong length may run past the end; the records after it can be found
    // by their terminators all the same.
    return fail(m.number, "record says " + Number(length) + " bytes, file has " + Number(w.size()));
  }
  std::string_view rec = w.substr(0, static_cast<std::size_t>(length));
  if (rec.back() != '\x1d') return fail(m.number, "record does not end with a record terminator");
  char entry_map[3];
  std::string why;
  if (!CheckIsoStructure(rec, entry_map, &why)) return fail(m.number, why);
  m.scratch.assign(rec);
  m.scratch.replace(10, 2, "22");
  m.scratch.replace(20, 3, entry_map, 3);
  in.Consume(rec.size());
  m.damage = Impl::Damage::kRecordRead;  // from here a failure has read its record

  if (!m.marc) m.marc = yaz_marc_create();
  yaz_marc_reset(m.marc);
  if (m.scratch[9] == 'a') {
    yaz_marc_iconv(m.marc, nullptr);
  } else {
    if (!m.marc8) m.marc8 = yaz_iconv_open("UTF-8", "MARC8");
    yaz_marc_iconv(m.marc, m.marc8);
  }
  if (yaz_marc_read_iso2709(m.marc, m.scratch.data(), length) <= 0)
    return fail(m.number, "not a valid ISO 2709 record");
  xmlNode* root = nullptr;
  if (yaz_marc_write_xml(m.marc, &root, "http://www.loc.gov/MARC21/slim", nullptr, nullptr) != 0 ||
      !root) {
    if (root) xmlFreeNode(root);
    return fail(m.number, "record cannot be decoded");
  }
  WalkRecord(root, record);
  xmlFreeNode(root);
  return Status::Ok();
}

std::string ContentKey(const MarcRecord& record) {
  static const bool initialized = sodium_init() >= 0;
  (void)initialized;
  crypto_generichash_state state;
  unsigned char hash[16];
  crypto_generichash_init(&state, nullptr, 0, sizeof hash);
  // Every piece goes in with its length first, so that no two records give
  // the same byte sequence.
  auto add = [&](std::string_view piece) {
    unsigned char size[8];
    std::uint64_t n = piece.size();
    for (unsigned char& b : size) {
      b = static_cast<unsigned char>(n & 0xff);
      n >>= 8;
    }
    crypto_generichash_update(&state, size, sizeof size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
  };
  for (const MarcField& f : record.fields) {
    add(f.tag);
    if (f.IsControl()) {
      add("c");
      add(f.data);
      continue;
    }
    add("d");
    add(f.indicators);
    add(Number(f.subfields.size()));
    for (const auto& [code, text] : f.subfields) {
      add(std::string_view(&code, 1));
      add(text);
    }
  }
  crypto_generichash_final(&state, hash, sizeof hash);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return std::string("digest:") + hex;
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
  if (record->accession.empty()) {
    record->accession = ContentKey(marc);
    record->content_key = true;
  }
  return Status::Ok();
}

}  // namespace qdb
