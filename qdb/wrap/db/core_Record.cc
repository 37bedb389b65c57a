// core_Record.cc: records read through the engine on first use.
#include "coreapi/core_Record.h"

#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "qdb/backend/Backend.h"
#include "qdb/wrap/db/ClientErrors.h"
#include "qdb/wrap/db/FieldLists.h"

// Represents a record by its database and number and fetches its text through the engine on first
// access. Load() does this once and the accessors call it themselves. Changing the field list or
// markup level, or assigning another record, goes through Invalidate(), so the next access fetches
// again. Fields taken by index come from that one fetch, while fields taken by name are fetched
// singly and kept in named_. References to either kind end with the next Invalidate().
prString core_RecordField::GetAll(void*) {
  return prString(text_.data(), static_cast<unsigned>(text_.size()));
}

core_Record::core_Record() = default;

core_Record::core_Record(core_Database* db, std::uint32_t id, Highlights highlights)
    : db_(db), id_(id), highlights_(std::move(highlights)) {}

// Copies what identifies the record and how it is to be read, but not the fields already read; the
// copy fetches its own on first use.
core_Record::core_Record(const core_Record& other)
    : db_(other.db_),
      id_(other.id_),
      highlights_(other.highlights_),
      fieldList_(other.fieldList_),
      markup_(other.markup_) {}

core_Record& core_Record::operator=(const core_Record& other) {
  // Without this check, self-assignment would discard the loaded fields and break references to
  // them.
  if (this == &other) return *this;
  db_ = other.db_;
  id_ = other.id_;
  highlights_ = other.highlights_;
  fieldList_ = other.fieldList_;
  markup_ = other.markup_;
  Invalidate();
  return *this;
}

core_Record::~core_Record() = default;

void core_Record::Invalidate() {
  loaded_ = false;
  valid_ = false;
  fields_.clear();
  named_.clear();
  current_ = 0;
}

void core_Record::SetFieldList(const char* list) {
  fieldList_ = list ? list : "";
  Invalidate();
}

void core_Record::SetMarkupLevel(unsigned level) {
  markup_ = level;
  Invalidate();
}

void core_Record::Load() {
  if (loaded_) return;
  // Set before the fetch, so a failed read is not repeated, nor its error set again, on each
  // access; only Invalidate() allows another attempt.
  loaded_ = true;
  qdb::OpenDatabase* engine = db_ ? db_->Engine() : nullptr;
  if (!engine) return;
  bool named = false;
  qdb::FetchOptions options;
  options.field_list = qdb::EngineFieldList(db_, fieldList_, &named);
  options.markup = markup_;
  if (highlights_) options.highlights = *highlights_;
  qdb::RecordText text;
  if (named && options.field_list.empty()) {
    // A list of names this database lacks: the record has none of them.
    options.field_list = "HITS";
    // "HITS" without highlights brings no fields, yet the fetch still succeeds and supplies
    // accession and date.
    options.highlights.clear();
  }
  qdb::Status s = engine->Fetch(id_, options, &text);
  if (!s.ok()) {
    core_ErrorSet(qdb::kErrDatabaseRead, s.message().c_str());
    return;
  }
  valid_ = true;
  accession_ = text.accession;
  dateAdded_ = text.date_added;
  for (qdb::RecordFieldText& f : text.fields) {
    core_RecordField field;
    field.shortName_ = std::move(f.short_name);
    field.longName_ = std::move(f.long_name);
    field.text_ = std::move(f.text);
    const qdb::Field* def = engine->fields().Find(field.shortName_);
    // A field the engine has no definition for counts as not full text.
    field.fullText_ = def && (def->Has(qdb::kFlagFullText) || def->Has(qdb::kFlagSgml));
    field.valid_ = true;
    field.record_ = id_;
    fields_.push_back(std::move(field));
  }
}

bool core_Record::IsValid() {
  Load();
  return valid_;
}

unsigned long core_Record::CountFields() {
  Load();
  return fields_.size();
}

// An index out of range returns invalid_, reset on each such call but carrying the record number,
// and leaves current_ as it was.
core_RecordField& core_Record::operator[](unsigned long i) {
  Load();
  if (i >= fields_.size()) {
    invalid_ = core_RecordField();
    invalid_.record_ = id_;
    return invalid_;
  }
  current_ = i;
  return fields_[i];
}

// Finds a field by name even if the field list leaves it out, because it fetches that one field by
// itself. The result is kept in named_, failures included, so asking again under the same short
// name costs no second fetch.
core_RecordField& core_Record::operator[](const char* name) {
  Load();
  std::string want = qdb::TrimBlanks(name ? name : "");
  for (auto& f : named_) {
    if (qdb::SameTextNoCase(f->shortName_, want)) return *f;
  }
  // Each field has its own allocation, so references returned earlier stay valid when named_
  // grows.
  auto field = std::make_unique<core_RecordField>();
  field->shortName_ = want;
  field->record_ = id_;
  qdb::OpenDatabase* engine = db_ ? db_->Engine() : nullptr;
  const qdb::Field* def = engine && !want.empty() ? engine->fields().Find(want) : nullptr;
  // Names that stand for a set of fields are not fetched; like unknown names, they return a field
  // not marked valid.
  if (def && !def->IsSet()) {
    qdb::FetchOptions options;
    options.field_list = def->short_name;
    options.markup = markup_;
    if (highlights_) options.highlights = *highlights_;
    qdb::RecordText text;
    if (engine->Fetch(id_, options, &text).ok() && !text.fields.empty()) {
      field->shortName_ = text.fields[0].short_name;
      field->longName_ = text.fields[0].long_name;
      field->text_ = text.fields[0].text;
      field->fullText_ = def->Has(qdb::kFlagFullText) || def->Has(qdb::kFlagSgml);
      field->valid_ = true;
    } else {
      // The database defines the field but this record gave no text for it: the long name is
      // filled in, the field is not marked valid.
      field->longName_ = def->long_name;
    }
  }
  named_.push_back(std::move(field));
  return *named_.back();
}

// The current field is the one last taken by a valid index; in a record without fields this gives
// the invalid field.
core_RecordField& core_Record::GetCurrent() { return (*this)[current_]; }

const char* core_Record::GetAccession() {
  Load();
  return accession_.c_str();
}

const char* core_Record::GetDateAdded() {
  Load();
  return dateAdded_.c_str();
}
