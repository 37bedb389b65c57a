// TermCounter.cc: open-addressing term counts.
#include "qdb/engine/TermCounter.h"

#include <algorithm>
#include <cstring>

namespace qdb {
namespace {

// Adds up how a batch of records changes the postings of each field and term. Note hashes the
// pair, Find probes slots_ for its entry or appends one, and the sign is then added to that entry.
// slots_ holds positions in entries_, so Grow can rebuild it from the entries alone, and Clear
// empties both together. Changed returns sorted pointers into entries_, to be used before the next
// Note or Clear.
constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Mix(std::uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

}  // namespace

std::uint64_t TermCounter::Hash(std::string_view field, std::string_view term) {
  std::uint64_t h = Mix(kFnvOffset, field);
  // The extra 0x1f keeps field and term apart; without it "ab" with "c" would hash like "a" with
  // "bc".
  h = Mix(h ^ 0x1f, term);
  // FNV's low bits are weak on short keys; fold the high half in.
  return h ^ (h >> 29);
}

void TermCounter::Grow() {
  std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(size, 0);
  std::size_t mask = size - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t s = entries_[i].hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

std::uint32_t TermCounter::Find(std::string_view field, std::string_view term, std::uint64_t hash) {
  // Keeps at least half of the slots empty, so the probe below is sure to end: 1024 slots hold 512
  // entries, and the next call doubles them. It has to run before the mask is taken.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  std::size_t length = field.size() + 1 + term.size();
  while (slots_[s] != 0) {
    std::uint32_t index = slots_[s] - 1;
    const Entry& e = entries_[index];
    if (e.hash == hash && e.key.size() == length && e.field_length == field.size() &&
        std::memcmp(e.key.data(), field.data(), field.size()) == 0 &&
        std::memcmp(e.key.data() + field.size() + 1, term.data(), term.size()) == 0) {
      return index;
    }
    s = (s + 1) & mask;
  }
  Entry e;
  e.key.reserve(length);
  e.key.append(field).push_back('\x1f');
  e.key.append(term);
  e.field_length = field.size();
  e.hash = hash;
  entries_.push_back(std::move(e));
  slots_[s] = static_cast<std::uint32_t>(entries_.size());
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

void TermCounter::Note(std::string_view field, std::string_view term, std::string_view display,
                       std::uint64_t record, int sign) {
  Entry& e = entries_[Find(field, term, Hash(field, term))];
  // Only the latest record is remembered, so calls for one record and sign must come together: a
  // term noted for records 7, 8, 7 counts three times.
  if (e.last_record == record && e.last_sign == sign) return;
  if (e.last_sign == 0 && display != term) e.display = std::string(display);
  e.last_record = record;
  e.last_sign = sign;
  e.postings += sign;
}

std::vector<const TermCounter::Entry*> TermCounter::Changed() const {
  std::vector<const Entry*> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    if (e.postings != 0) out.push_back(&e);
  }
  std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key < b->key; });
  return out;
}

void TermCounter::Clear() {
  entries_.clear();
  slots_.clear();
}

}  // namespace qdb
