// core_RecordSorter.cc: sorting the records of an array by field values.
#include "coreapi/core_RecordSorter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "coreapi/core_Database.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/RecordText.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

struct SortKey {
  std::string field;
  bool descending = false;
};

// Keys are separated by semicolons, each a field with an optional direction: "PY,D;AU" sorts by PY
// descending, then by AU ascending. Anything but d or D means ascending, and empty keys are
// skipped.
std::vector<SortKey> ParseKeys(const std::string& text) {
  std::vector<SortKey> keys;
  std::size_t pos = 0;
  // pos may equal size() after a trailing semicolon or for empty text; the empty key found there
  // is dropped, and end + 1 then ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> pieces =
        qdb::CommaPieces(std::string_view(text).substr(pos, end - pos));
    if (!pieces.empty()) {
      SortKey k;
      k.field = pieces[0];
      k.descending = pieces.size() > 1 && (pieces[1] == "d" || pieces[1] == "D");
      keys.push_back(k);
    }
    pos = end + 1;
  }
  return keys;
}

// <0, 0, >0; present values before absent ones whatever the direction.
int CompareValues(const std::string& a, const std::string& b) {
  // Two values that both begin with a digit are compared as numbers, so "9" comes before "10".
  // Equal numbers, such as "10" and "10a", and all other pairs are compared as text without regard
  // to case.
  bool na = !a.empty() && std::isdigit(static_cast<unsigned char>(a[0]));
  bool nb = !b.empty() && std::isdigit(static_cast<unsigned char>(b[0]));
  if (na && nb) {
    double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
    if (x != y) return x < y ? -1 : 1;
  }
  return strcasecmp(a.c_str(), b.c_str());
}

}  // namespace

core_RecordSorter::core_RecordSorter(core_RecordArray* array, core_Callback* /*callback*/)
    : array_(array) {}

void core_RecordSorter::SetSortFields(const char* fields) { fields_ = fields ? fields : ""; }

void core_RecordSorter::Sort(unsigned long first, unsigned long count) {
  unsigned long n = array_->GetCount();
  order_.resize(n);
  // order_[i] is the array index shown at position i. It starts as the identity, so positions
  // outside the sorted range keep their records.
  for (unsigned long i = 0; i < n; ++i) order_[i] = i;
  if (first >= n) return;
  // Comparing with n - first avoids overflow in first + count. With n = 10 and first = 4, a count
  // of 3 ends at 7 and a huge count ends at 10.
  unsigned long last = count > n - first ? n : first + count;
  std::vector<SortKey> keys = ParseKeys(fields_);
  if (keys.empty()) return;
  // Read every value once, raw: the records of one database in one batch
  // per key (only the key's field), the others one at a time.
  std::vector<std::vector<std::string>> values(n, std::vector<std::string>(keys.size()));
  std::vector<std::vector<bool>> present(n, std::vector<bool>(keys.size(), false));
  // index[j] and ids[j] belong to the same record, which is how a fetched text finds its way back
  // to its array position.
  struct Batch {
    std::vector<unsigned long> index;
    std::vector<qdb::RecordId> ids;
  };
  std::map<qdb::OpenDatabase*, Batch> batches;
  std::vector<unsigned long> single;
  for (unsigned long i = first; i < last; ++i) {
    core_Record& record = (*array_)[i];
    core_Database* db = record.GetDatabase();
    qdb::OpenDatabase* engine = db ? db->Engine() : nullptr;
    // Without an engine there is nothing to batch; such records are read through core_Record
    // below.
    if (!engine) {
      single.push_back(i);
      continue;
    }
    Batch& b = batches[engine];
    b.index.push_back(i);
    b.ids.push_back(static_cast<qdb::RecordId>(record.GetNormalizedRecordNumber()));
  }
  for (auto& [engine, b] : batches) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const qdb::Field* def = engine->fields().Find(keys[k].field);
      // One key that cannot be read in a batch sends all records of this database to the single
      // path, which reads all their keys again and overwrites values already stored.
      if (!def || def->IsSet()) {
        single.insert(single.end(), b.index.begin(), b.index.end());
        break;
      }
      qdb::FetchOptions options;
      options.field_list = def->short_name;
      std::vector<qdb::RecordText> texts;
      // Texts are matched to records by position alone, so a different number of texts makes the
      // batch unusable.
      if (!engine->FetchMany(b.ids, options, &texts).ok() || texts.size() != b.ids.size()) {
        single.insert(single.end(), b.index.begin(), b.index.end());
        break;
      }
      for (std::size_t j = 0; j < texts.size(); ++j) {
        // No field came back: the value stays marked absent, which is not the same as present but
        // blank.
        if (texts[j].fields.empty()) continue;
        values[b.index[j]][k] = qdb::TrimBlanks(texts[j].fields[0].text);
        present[b.index[j]][k] = true;
      }
    }
  }
  // Batches are visited in the order of their engine pointers; sorting puts the indices back in
  // array order.
  std::sort(single.begin(), single.end());
  single.erase(std::unique(single.begin(), single.end()), single.end());
  for (unsigned long i : single) {
    // A copy, so that setting the markup level to 0 does not alter the record the array has handed
    // out.
    core_Record record = (*array_)[i];
    record.SetMarkupLevel(0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      core_RecordField& f = record[keys[k].field.c_str()];
      values[i][k] = f.AtValidField() ? qdb::TrimBlanks(f.GetText()) : "";
      present[i][k] = f.AtValidField() != 0;
    }
  }
  // Stable, so records equal in all keys keep their order in the array.
  std::stable_sort(order_.begin() + first, order_.begin() + last,
                   [&](unsigned long a, unsigned long b) -> bool {
                     for (std::size_t k = 0; k < keys.size(); ++k) {
                       // Decided before the direction is looked at, so absent values come last in
                       // descending order too. If both are absent, the next key decides.
                       if (present[a][k] != present[b][k]) return present[a][k];
                       if (!present[a][k]) continue;
                       int c = CompareValues(values[a][k], values[b][k]);
                       if (c != 0) return keys[k].descending ? c > 0 : c < 0;
                     }
                     return false;
                   });
  // Handed-out records are stored by position, and a position may now stand for another record.
  DropHandedOut();
}

bool core_RecordSorter::RecordAt(unsigned long i, core_Record* out) {
  // Before Sort() has run, order_ has no entry for the position and the array's own order is used.
  unsigned long index = i < order_.size() ? order_[i] : i;
  if (index >= array_->GetCount()) return false;
  *out = (*array_)[index];
  return true;
}
