// Facets.cc: counting a result set's records by field values.
#include "qdb/engine/Facets.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "qdb/engine/Sqlite.h"
#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// The first run of digits, as range searches read a value; empty without one.
std::string_view FirstNumber(std::string_view value) {
  // Both KeyOf and FacetQuery read numbers through here, so a value is grouped and searched by the
  // same digits: "c1952." gives 1952 in both.
  std::size_t i = 0;
  while (i < value.size() && !std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  std::size_t j = i;
  while (j < value.size() && std::isdigit(static_cast<unsigned char>(value[j]))) ++j;
  // Longer numbers than the query language reads are no numbers here.
  if (j - i > 9) return {};
  return value.substr(i, j - i);
}

std::string_view TrimShown(std::string_view value) {
  auto trailing = [](char c) {
    return c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '/' || c == '\t';
  };
  while (!value.empty() && trailing(value.back())) value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

std::string KeyOf(const Field& field, std::string_view value) {
  if (field.Has(kFlagRange)) {
    // Leading zeros go so that "0007" and "7" share a key; the size test keeps the last digit, so
    // "000" stays "0". Without a number the key is empty and Add ignores the value.
    std::string_view n = FirstNumber(value);
    while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
    return std::string(n);
  }
  return HeadingKey(value);
}

// Words of malformed UTF-8 may swallow ASCII bytes after a bad lead
// byte; none of the query language's marks may reach the text that way.
void DropMarks(std::string& words) {
  for (char& c : words) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '(' || c == ')' || c == '#' ||
        c == '*' || c == '=' || c == '<' || c == '>' || c == ',')
      c = ' ';
  }
}

// Dense sets are read with one scan over their id range, sparse ones a
// record at a time: a scan step costs far less than a lookup.
constexpr std::size_t kScanDensity = 4;

}  // namespace

std::vector<std::string> FacetFields(const FieldTable& table) {
  std::vector<std::string> out;
  for (const Field& f : table.all())
    if (!f.IsSet() && f.Has(kFlagFacet)) out.push_back(f.short_name);
  return out;
}

// Only the pointers are kept, so the Field objects must outlive the counter; Add and Finish read
// through them.
FacetCounter::FacetCounter(std::vector<const Field*> fields, std::size_t limit) : limit_(limit) {
  slots_.reserve(fields.size());
  for (const Field* f : fields) slots_.push_back({f, {}});
}

void FacetCounter::Add(std::string_view short_name, std::string_view value) {
  for (Slot& slot : slots_) {
    if (slot.field->short_name.size() != short_name.size() ||
        strncasecmp(slot.field->short_name.data(), short_name.data(), short_name.size()) != 0)
      continue;
    std::string key = KeyOf(*slot.field, value);
    if (key.empty()) return;
    Entry& e = slot.values[key];
    if (e.count == 0) {
      e.shown = slot.field->Has(kFlagRange) ? key : std::string(TrimShown(value));
    }
    // record_ starts at 0, as does last_record, so NextRecord must be called before a record's
    // first Add or nothing is counted. If record 5 holds "Opera." and "opera", the second finds
    // last_record == 5 and leaves the count alone.
    if (e.last_record != record_) {
      e.last_record = record_;
      ++e.count;
    }
    return;
  }
}

std::vector<Facet> FacetCounter::Finish() {
  std::vector<Facet> out;
  out.reserve(slots_.size());
  for (Slot& slot : slots_) {
    Facet facet;
    facet.field = slot.field->short_name;
    facet.long_name = slot.field->long_name;
    facet.total = slot.values.size();
    std::vector<FacetValue> all;
    all.reserve(slot.values.size());
    for (auto& [key, e] : slot.values) all.push_back({std::move(e.shown), key, e.count});
    // Keys are distinct within a slot, so breaking ties by key gives a total order. Without it,
    // equal counts would come out in the arbitrary order of the hash map, and the cut at limit
    // could keep different values.
    auto order = [](const FacetValue& a, const FacetValue& b) {
      return a.count != b.count ? a.count > b.count : a.key < b.key;
    };
    std::size_t keep = std::min(limit_, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                      order);
    all.resize(keep);
    facet.values = std::move(all);
    // The shown texts were moved out above, so the entries are no longer usable.
    slot.values.clear();
    out.push_back(std::move(facet));
  }
  return out;
}

Status CountFacets(Database& db, const ResultSet& set, const std::vector<std::string>& fields,
                   std::size_t limit, std::vector<Facet>* out) {
  out->clear();
  std::vector<std::string> names = fields.empty() ? FacetFields(db.fields()) : fields;
  std::vector<const Field*> chosen;
  for (const std::string& name : names) {
    const Field* f = db.fields().Find(name);
    if (!f || f->IsSet()) return Status::Invalid("no plain field " + name + " to count");
    chosen.push_back(f);
  }
  FacetCounter counter(chosen, limit);
  // Returns before set.front() and set.back(), which need a non-empty set. Each chosen field still
  // gets a facet, with no values and a total of 0.
  if (chosen.empty() || set.empty()) {
    *out = counter.Finish();
    return Status::Ok();
  }
  ReadSnapshot snapshot(db.connection());
  // Calls NextRecord once per body, which is what makes repeats within a record count once. The
  // decoded fields are views, but the counter keeps its own strings, so nothing refers to the row
  // after the statement moves on.
  auto count_body = [&](std::string_view body) {
    std::vector<StoredFieldView> values;
    NM_RETURN_IF_ERROR(Database::DecodeFields(body, &values));
    counter.NextRecord();
    for (const StoredFieldView& v : values) counter.Add(v.name, v.value);
    return Status::Ok();
  };
  // The set must be in ascending order for this to be its id range. Three ids from 10 to 21 span
  // 12, and 3 * 4 >= 12 chooses the scan; two ids over the same span give 8 and are looked up
  // singly.
  std::uint64_t span = std::uint64_t{set.back()} - set.front() + 1;
  if (set.size() * kScanDensity >= span) {
    CachedStatement q;
    NM_RETURN_IF_ERROR(
        db.connection().Cached("SELECT id, body FROM records WHERE id BETWEEN ? AND ?", &q));
    q->Bind(1, std::int64_t{set.front()}).Bind(2, std::int64_t{set.back()});
    // Rows and set are merged in step. next only moves forward, so this relies on rows arriving by
    // ascending id; rows not in the set are skipped before their body is decoded.
    auto next = set.begin();
    while (q->Step()) {
      RecordId id = static_cast<RecordId>(q->Int(0));
      while (next != set.end() && *next < id) ++next;
      if (next == set.end()) break;
      if (*next != id) continue;
      NM_RETURN_IF_ERROR(count_body(q->View(1)));
    }
    NM_RETURN_IF_ERROR(q->Done());
  } else {
    CachedStatement q;
    NM_RETURN_IF_ERROR(db.connection().Cached("SELECT body FROM records WHERE id=?", &q));
    for (RecordId id : set) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      q->Reset();
      q->Bind(1, std::int64_t{id});
      if (q->Step()) NM_RETURN_IF_ERROR(count_body(q->View(0)));
      NM_RETURN_IF_ERROR(q->Done());
    }
  }
  *out = counter.Finish();
  return Status::Ok();
}

std::string FacetQuery(const Field& field, std::string_view value) {
  if (field.Has(kFlagRange)) {
    std::string_view n = FirstNumber(value);
    if (n.empty()) return "";
    return field.short_name + "=" + std::string(n);
  }
  std::string phrase;
  // The words are cut from the value as written, not folded, and what stood between them is
  // replaced by one blank: "Verdi, Giuseppe" in AU gives "Verdi Giuseppe" as the phrase.
  ForEachWord(value, [&](const Token& t) {
    if (!phrase.empty()) phrase += ' ';
    phrase.append(value.substr(t.start, t.length));
  });
  DropMarks(phrase);
  // DropMarks can leave nothing but blanks, so the test comes after it and looks for any other
  // character, not just for an empty string.
  if (phrase.find_first_not_of(' ') == std::string::npos) return "";
  return "\"" + phrase + "\" in " + field.short_name;
}

}  // namespace qdb
