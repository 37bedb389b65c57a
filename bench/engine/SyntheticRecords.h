// SyntheticRecords.h: a source of made-up bibliographic records with a fixed
// seed, so that databases of any size can be generated and compared.
// Words are drawn from a vocabulary of 20,000 made-up words with a skewed
// (Zipf-like) distribution, so a few words are very common and most rare.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qdb/engine/Loader.h"

namespace qdb::bench {

// The definition text of the generated databases.
std::string SyntheticDefinition();

class SyntheticSource : public RecordSource {
 public:
  SyntheticSource(std::uint64_t count, std::uint32_t seed = 20261218);
  Status Next(InputRecord* record, bool* end) override;
  std::string Where() const override { return "synthetic record " + std::to_string(made_); }
  // The i-th word of the vocabulary (0 is the most common).
  static std::string Word(std::size_t i);

 private:
  std::string Words(int n);
  std::uint64_t count_;
  std::uint64_t made_ = 0;
  std::mt19937_64 rng_;
  std::vector<double> cumulative_;
};

}  // namespace qdb::bench
