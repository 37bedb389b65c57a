// TermCounter.h: the change a batch of records makes to the term counts.
//
// A term counts once per record and field, however often it occurs there;
// a record taken out (sign -1) subtracts the same way. The table is open
// addressing over one array of entries, because a node-based map spends
// most of a load waiting on cache misses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class TermCounter {
 public:
  struct Entry {
    std::string key;  // field, US (31), term
    std::size_t field_length = 0;
    std::string display;  // empty: the term itself
    std::int64_t postings = 0;
    std::uint64_t hash = 0;
    std::uint64_t last_record = 0;  // the record counted last, so each counts once
    int last_sign = 0;

    std::string_view field() const { return std::string_view(key).substr(0, field_length); }
    std::string_view term() const { return std::string_view(key).substr(field_length + 1); }
    std::string_view shown() const { return display.empty() ? term() : std::string_view(display); }
  };

  // Counts `term` of `field` for `record` (sign +1 adds, -1 removes).
  // `display` is kept from the first time the term is seen; empty means
  // the term itself.
  void Note(std::string_view field, std::string_view term, std::string_view display,
            std::uint64_t record, int sign);

  // The entries whose count changed, in (field, term) byte order, which is
  // the order of the terms table, so that writing them walks it once.
  std::vector<const Entry*> Changed() const;

  void Clear();
  std::size_t size() const { return entries_.size(); }

 private:
  static std::uint64_t Hash(std::string_view field, std::string_view term);
  std::uint32_t Find(std::string_view field, std::string_view term, std::uint64_t hash);
  void Grow();

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is empty
};

}  // namespace qdb
