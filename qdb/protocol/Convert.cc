// Convert.cc: field-by-field copies between engine values and messages.
#include "qdb/protocol/Convert.h"

namespace qdb::wire {

// Copies engine values into protocol messages and back, one overload pair per type. In this
// namespace a bare name such as Field or TocEntry is the message, and qdb::Field or qdb::TocEntry
// the engine's type. ToWire fills a message that the caller owns, while FromWire builds and
// returns a new value; lists keep their order in both directions. Larger types reuse the item list
// overloads, and records are moved instead of copied.
void ToWire(const ItemList& items, google::protobuf::RepeatedPtrField<Item>* out) {
  for (const auto& [name, value] : items) {
    Item* i = out->Add();
    i->set_name(name);
    i->set_value(value);
  }
}

ItemList FromWire(const google::protobuf::RepeatedPtrField<Item>& items) {
  ItemList out;
  out.reserve(items.size());
  for (const Item& i : items) out.emplace_back(i.name(), i.value());
  return out;
}

void ToWire(const qdb::Field& f, Field* out) {
  out->set_short_name(f.short_name);
  out->set_long_name(f.long_name);
  out->set_type(f.type);
  out->set_index_type(f.index_type);
  out->set_flags(f.flags);
  // Members are appended while the plain fields are overwritten, so out should come in empty; a
  // message used twice would hold both member lists.
  for (const std::string& m : f.members) out->add_members(m);
  out->set_display_level(f.display_level);
  out->set_column(f.column);
}

qdb::Field FromWire(const Field& f) {
  qdb::Field out;
  out.short_name = f.short_name();
  out.long_name = f.long_name();
  out.type = f.type();
  out.index_type = f.index_type();
  out.flags = f.flags();
  out.members.assign(f.members().begin(), f.members().end());
  out.display_level = f.display_level();
  out.column = f.column();
  return out;
}

void ToWire(const qdb::DatabaseEntry& e, DatabaseEntry* out) {
  out->set_id(e.id);
  // The items are appended too, so the same holds here: a reused message would keep its earlier
  // items in front.
  ToWire(e.items, out->mutable_items());
  out->set_records(e.records);
  out->set_has_fulltext(e.has_fulltext);
  out->set_has_sgml(e.has_sgml);
  out->set_fulltext_field(e.fulltext_field);
}

qdb::DatabaseEntry FromWire(const DatabaseEntry& e) {
  qdb::DatabaseEntry out;
  out.id = e.id();
  out.items = FromWire(e.items());
  out.records = e.records();
  out.has_fulltext = e.has_fulltext();
  out.has_sgml = e.has_sgml();
  out.fulltext_field = e.fulltext_field();
  return out;
}

void ToWire(const std::vector<HighlightTerm>& h,
            google::protobuf::RepeatedPtrField<Highlight>* out) {
  for (const HighlightTerm& t : h) {
    Highlight* w = out->Add();
    w->set_word(t.word);
    w->set_prefix(t.prefix);
    for (const std::string& f : t.fields) w->add_fields(f);
  }
}

std::vector<HighlightTerm> FromWire(const google::protobuf::RepeatedPtrField<Highlight>& h) {
  std::vector<HighlightTerm> out;
  for (const Highlight& w : h) {
    HighlightTerm t;
    t.word = w.word();
    t.prefix = w.prefix();
    t.fields.assign(w.fields().begin(), w.fields().end());
    out.push_back(std::move(t));
  }
  return out;
}

void ToWire(const qdb::TocEntry& t, TocEntry* out) {
  out->set_id(t.id);
  out->set_parent(t.parent);
  out->set_position(t.position);
  out->set_type(t.type);
  out->set_text(t.text);
  out->set_record(t.record);
  out->set_field_span(t.field_span);
  out->set_has_children(t.has_children);
}

// A member added to the entry must be copied here and in ToWire above; left out of either, it
// reaches the other side with its default value.
qdb::TocEntry FromWire(const TocEntry& t) {
  qdb::TocEntry out;
  out.id = t.id();
  out.parent = t.parent();
  out.position = t.position();
  out.type = t.type();
  out.text = t.text();
  out.record = t.record();
  out.field_span = t.field_span();
  out.has_children = t.has_children();
  return out;
}

// Takes the record apart: its strings are moved into the reply, so long field texts need no copy
// and the caller must not rely on them afterwards. Other members of the reply are left as they
// were.
void ToWire(RecordText&& r, DbReply* out) {
  out->set_record_id(r.id);
  out->set_accession(std::move(r.accession));
  out->set_update_number(r.update_number);
  out->set_date_added(std::move(r.date_added));
  out->mutable_fields()->Reserve(static_cast<int>(r.fields.size()));
  for (RecordFieldText& f : r.fields) {
    FieldText* w = out->add_fields();
    w->set_short_name(std::move(f.short_name));
    w->set_long_name(std::move(f.long_name));
    w->set_text(std::move(f.text));
  }
}

// The reverse move: the strings are taken out of the reply, which should not be read for them
// again.
RecordText FromWire(DbReply&& r) {
  RecordText out;
  out.id = r.record_id();
  out.accession = std::move(*r.mutable_accession());
  out.update_number = r.update_number();
  out.date_added = std::move(*r.mutable_date_added());
  out.fields.reserve(static_cast<std::size_t>(r.fields_size()));
  // The loop needs the mutable list, as strings cannot be moved out of const messages. The values
  // in braces are matched by position, so their order must follow the members of RecordFieldText.
  for (FieldText& f : *r.mutable_fields())
    out.fields.push_back({std::move(*f.mutable_short_name()), std::move(*f.mutable_long_name()),
                          std::move(*f.mutable_text())});
  return out;
}

}  // namespace qdb::wire
