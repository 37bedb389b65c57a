// SyntheticRecords.cc: the generator.
#include "bench/engine/SyntheticRecords.h"

#include <algorithm>
#include <cmath>

namespace qdb::bench {
namespace {
// Must cover every index Next passes to Word; the highest is 8000 + 4999 = 12999.
constexpr std::size_t kVocabulary = 20000;
const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ba", "de",
                                  "fi", "go", "hu", "ja", "ke", "li", "mo", "nu", "pa", "re"};
}  // namespace

// The field names here must match those that Next puts into its records.
std::string SyntheticDefinition() {
  return "[database]\nid = SYNTH\nname = Synthetic records\n"
         "[field TI]\nlong = Title\nflags = all searchable showable sortable\n"
         "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable link browse\n"
         "[field PY]\nlong = Publication Year\nflags = all searchable showable range\n"
         "[field AB]\nlong = Abstract\nflags = all searchable showable\n"
         "[field SU]\nlong = Subject\nindex = 3\nflags = all searchable showable browse\n"
         "[field AN]\nlong = Accession Number\nflags = all searchable showable\n";
}

std::string SyntheticSource::Word(std::size_t i) {
  // Three or four syllables from the index: distinct for every i below 20^4.
  std::string w;
  std::size_t n = i;
  // The index is written in base 20, lowest digit first, and two digits reach 20 * 20 = 400, three
  // reach 8000. Word(300) has the digits 0 and 15 and gives "kali".
  int syllables = i < 400 ? 2 : i < 8000 ? 3 : 4;
  for (int k = 0; k < syllables; ++k) {
    w += kSyllables[n % 20];
    n /= 20;
  }
  return w;
}

SyntheticSource::SyntheticSource(std::uint64_t count, std::uint32_t seed)
    : count_(count), rng_(seed) {
  cumulative_.resize(kVocabulary);
  double sum = 0;
  for (std::size_t i = 0; i < kVocabulary; ++i) {
    // Weights fall with rank, and the 10 added flattens the top: word 90 weighs 1/100^0.9, about
    // an eighth of word 0 at 1/10^0.9. The running sums are divided by the total below, so they
    // rise to 1.
    sum += 1.0 / std::pow(static_cast<double>(i + 10), 0.9);
    cumulative_[i] = sum;
  }
  for (double& c : cumulative_) c /= sum;
}

std::string SyntheticSource::Words(int n) {
  std::uniform_real_distribution<double> u(0, 1);
  std::string out;
  for (int k = 0; k < n; ++k) {
    // Finds the first running sum not below a random number in [0, 1), so each word is drawn in
    // proportion to its weight.
    auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng_));
    std::size_t i = static_cast<std::size_t>(it - cumulative_.begin());
    if (i >= kVocabulary) i = kVocabulary - 1;
    out += (k ? " " : "") + Word(i);
  }
  return out;
}

Status SyntheticSource::Next(InputRecord* record, bool* end) {
  *end = made_ >= count_;
  if (*end) return Status::Ok();
  ++made_;
  *record = InputRecord();
  record->accession = "S" + std::to_string(made_);
  // All draws share one generator, so adding, removing or reordering a draw changes every later
  // record for the same seed.
  std::uniform_int_distribution<int> year(1950, 2025), authors(1, 3), names(0, 4999),
      subjects(0, 1999);
  record->fields.push_back({"TI", Words(8)});
  int a = authors(rng_);
  for (int k = 0; k < a; ++k) {
    int n = names(rng_);
    // The second part follows from n, so there are at most 5000 different authors.
    record->fields.push_back({"AU", Word(8000 + n) + ", " + Word(400 + n % 300)});
  }
  record->fields.push_back({"PY", std::to_string(year(rng_))});
  record->fields.push_back({"AB", Words(30)});
  int s = subjects(rng_);
  // For s = 1234 this is Word(434), the separator, then Word(1234): 2000 headings under 400 main
  // ones.
  record->fields.push_back({"SU", Word(400 + s % 400) + " -- " + Word(s)});
  record->fields.push_back({"AN", record->accession});
  return Status::Ok();
}

}  // namespace qdb::bench
