// core_RecordSorter.cc: sorting the records of an array by field values.
#include "coreapi/core_RecordSorter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "qdb/wrap/db/ClientErrors.h"

namespace {

struct SortKey {
  std::string field;
  bool descending = false;
};

std::vector<SortKey> ParseKeys(const std::string& text) {
  std::vector<SortKey> keys;
  std::size_t pos = 0;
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
  for (unsigned long i = 0; i < n; ++i) order_[i] = i;
  if (first >= n) return;
  unsigned long last = count > n - first ? n : first + count;
  std::vector<SortKey> keys = ParseKeys(fields_);
  if (keys.empty()) return;
  // Read every value once, raw.
  std::vector<std::vector<std::string>> values(n);
  std::vector<std::vector<bool>> present(n);
  for (unsigned long i = first; i < last; ++i) {
    core_Record record = (*array_)[i];
    record.SetMarkupLevel(0);
    for (const SortKey& k : keys) {
      core_RecordField& f = record[k.field.c_str()];
      values[i].push_back(f.AtValidField() ? qdb::TrimBlanks(f.GetText()) : "");
      present[i].push_back(f.AtValidField() != 0);
    }
  }
  std::stable_sort(order_.begin() + first, order_.begin() + last,
                   [&](unsigned long a, unsigned long b) -> bool {
                     for (std::size_t k = 0; k < keys.size(); ++k) {
                       if (present[a][k] != present[b][k]) return present[a][k];
                       if (!present[a][k]) continue;
                       int c = CompareValues(values[a][k], values[b][k]);
                       if (c != 0) return keys[k].descending ? c > 0 : c < 0;
                     }
                     return false;
                   });
  DropHandedOut();
}

bool core_RecordSorter::RecordAt(unsigned long i, core_Record* out) {
  unsigned long index = i < order_.size() ? order_[i] : i;
  if (index >= array_->GetCount()) return false;
  *out = (*array_)[index];
  return true;
}
