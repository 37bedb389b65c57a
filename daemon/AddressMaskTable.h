// AddressMaskTable.h: variables a site gives to browsers from chosen IPv4
// ranges, read from a site's "nimbal.net".
//
// File form: configuration sections ("[NAME]" then key=value lines) up to the
// line "[IPMASKS]", then one range line each: "RANGE NAME", where RANGE is
// LOW-HIGH, a single address, or a wildcard a.b.*.* / a.b.c.*. Lines starting
// with "!" or "#" are comments; lines are read in pieces of at most 127 bytes.
// Invalid lines are skipped silently; only the section limit is reported.
// Invariants:
//  (1) ranges keep file order; Lookup returns the first that matches.
//  (2) at most kMaxConfigurations sections can be selected; later ones are read
//      and discarded.
#ifndef DAEMON_ADDRESSMASKTABLE_H
#define DAEMON_ADDRESSMASKTABLE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbald {

// One section: its exact name and its variables in file order. A name that
// comes twice (compared without regard to case) keeps its last value.
struct MaskConfiguration {
  std::string name;
  std::vector<std::pair<std::string, std::string>> variables;
};

class AddressMaskTable {
 public:
  static constexpr std::size_t kMaxConfigurations = 2000;

  // Replaces the contents by the file's. False (table left empty) when the file
  // cannot be opened.
  bool Load(const std::string& path);
  // Replaces the contents by what `text` defines.
  void Parse(std::string_view text);
  void Clear();

  // The configuration for a dotted address, or null: the first range holding
  // the address, else the "DEFAULTCONFIGURATION" section (if any). An address
  // that does not convert gets the default. The pointer lives until the next
  // Load, Parse or Clear.
  const MaskConfiguration* Lookup(std::string_view address) const;

  bool Empty() const { return configurations_.empty(); }
  std::size_t ConfigurationCount() const { return configurations_.size(); }
  std::size_t RangeCount() const { return ranges_.size(); }

  // "a.b.c.d" as a number, first octet in the high byte; parts read as atoi
  // reads them, missing parts 0; 0 when a part lies outside 0..255.
  static std::uint32_t AddressNumber(std::string_view address);

 private:
  struct AddressRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::size_t configuration = 0;  // index into configurations_
  };
  void HandleLine(std::string line);
  void HandleSectionLine(const std::string& line);
  void HandleRangeLine(const std::string& line);
  int FindConfiguration(std::string_view name) const;

  std::vector<MaskConfiguration> configurations_;
  std::vector<AddressRange> ranges_;
  int default_ = -1;
  // Parse state: the section being read (-1 none, -2 one past the limit).
  int current_ = -1;
  bool in_masks_ = false;
  MaskConfiguration discarded_;
};

}  // namespace nimbald

#endif
