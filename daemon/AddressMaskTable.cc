// AddressMaskTable.cc: reading "nimbal.net" and matching addresses.
#include "daemon/AddressMaskTable.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace nimbald {
namespace {

// Turns the text of a site's file into named sets of variables and a list of address ranges, then
// finds the set for an address. Load hands the file to Parse, which cuts it into pieces for
// HandleLine; in_masks_ decides whether a piece is read as section text or as a range. A range
// stores the index of a section already read, so sections must come before the ranges that name
// them. Lookup converts the address to a number and walks the ranges in file order.
constexpr std::size_t kPiece = 127;  // a line buffer of 128 bytes

std::vector<std::string> SplitDots(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.emplace_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// atoi without its overflow: digits after optional blanks and sign, clamped.
long ReadNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are skipped once value reaches 100000, so it cannot overflow: "4294967296"
    // reads as 429496, still far above any octet.
    if (value < 100000) value = value * 10 + (*p - '0');
    ++p;
  }
  return negative ? -value : value;
}

// Stricter than ReadNumber, which takes "12x" as 12: here one byte that is no digit refuses the
// text. The low bound lets the caller refuse 0.
bool IsOctetNumber(const std::string& text, long low) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  long value = ReadNumber(text);
  return value >= low && value <= 255;
}

// Leading blanks dropped, inner runs of blanks made one, CR/LF and trailing
// blanks removed.
std::string Normalise(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  std::size_t start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = start; i < raw.size(); ++i) {
    if (raw[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(raw[i]);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

}  // namespace

std::uint32_t AddressMaskTable::AddressNumber(std::string_view address) {
  std::vector<std::string> parts = SplitDots(address);
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    long octet = i < parts.size() ? ReadNumber(parts[i]) : 0;
    if (octet < 0 || octet > 255) return 0;
    number = (number << 8) | static_cast<std::uint32_t>(octet);
  }
  return number;
}

void AddressMaskTable::Clear() {
  configurations_.clear();
  ranges_.clear();
  default_ = -1;
  current_ = -1;
  in_masks_ = false;
  discarded_ = MaskConfiguration{};
}

bool AddressMaskTable::Load(const std::string& path) {
  Clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Parse(text);
  return true;
}

void AddressMaskTable::Parse(std::string_view text) {
  Clear();
  // Pieces as a 128-byte line buffer returns them: up to and including a line
  // feed, never longer than 127 bytes.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    // A longer line is handled as several separate ones: 300 bytes become pieces of 127, 127 and
    // 46, each judged by its own first byte.
    if (stop - pos > kPiece) stop = pos + kPiece;
    HandleLine(std::string(text.substr(pos, stop - pos)));
    pos = stop;
  }
  current_ = -1;
}

void AddressMaskTable::HandleLine(std::string raw) {
  if (raw.empty() || raw[0] == '!' || raw[0] == '#' || raw[0] == '\n') return;
  if (raw == "\r\n") return;
  std::string line = Normalise(raw);
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  if (in_masks_) {
    HandleRangeLine(line);
  } else if (line == "[IPMASKS]") {
    // Only Clear resets this, so every later line of the text is read as a range.
    in_masks_ = true;
  } else {
    HandleSectionLine(line);
  }
}

void AddressMaskTable::HandleSectionLine(const std::string& line) {
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    if (configurations_.size() >= kMaxConfigurations) {
      std::fprintf(stderr, "Warning: cannot add ip configuration, maxed out at %d\n",
                   static_cast<int>(kMaxConfigurations));
      discarded_ = MaskConfiguration{};
      // The pairs that follow go to discarded_; with current_ unchanged they would be added to the
      // last section kept.
      current_ = -2;
      return;
    }
    configurations_.push_back(MaskConfiguration{line.substr(1, line.size() - 2), {}});
    current_ = static_cast<int>(configurations_.size()) - 1;
    if (configurations_.back().name == "DEFAULTCONFIGURATION" && default_ < 0) default_ = current_;
    return;
  }
  if (current_ == -1) return;
  std::size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return;
  std::size_t next = line.find('=', eq + 1);
  std::string key = line.substr(0, eq);
  // The value ends at a second "=": "A=b=c" stores "b", while "A==c" has an empty value and is
  // dropped.
  std::string value =
      line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
  if (value.empty()) return;
  MaskConfiguration& target =
      current_ >= 0 ? configurations_[static_cast<std::size_t>(current_)] : discarded_;
  for (auto& pair : target.variables) {
    if (strcasecmp(pair.first.c_str(), key.c_str()) == 0) {
      pair.second = value;
      return;
    }
  }
  target.variables.emplace_back(std::move(key), std::move(value));
}

int AddressMaskTable::FindConfiguration(std::string_view name) const {
  for (std::size_t i = 0; i < configurations_.size(); ++i) {
    // The match is exact, case included; of two sections with the same name the first is found.
    if (configurations_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void AddressMaskTable::HandleRangeLine(const std::string& line) {
  std::size_t space = line.find(' ');
  if (space == std::string::npos || space == 0) return;
  std::string range = line.substr(0, space);
  std::string name = line.substr(space + 1);
  std::size_t nameEnd = name.find(' ');
  if (nameEnd != std::string::npos) name.resize(nameEnd);
  if (name.empty()) return;
  int configuration = FindConfiguration(name);
  // A name without a kept section drops the range, so each stored index points into
  // configurations_.
  if (configuration < 0) return;

  AddressRange r;
  r.configuration = static_cast<std::size_t>(configuration);
  std::size_t dash = range.find('-');
  if (dash != std::string::npos) {
    std::string high = range.substr(dash + 1);
    if (high.find('*') != std::string::npos) return;
    r.low = AddressNumber(range.substr(0, dash));
    r.high = AddressNumber(high);
  } else if (range.find('*') == std::string::npos) {
    r.low = AddressNumber(range);
  } else {
    std::vector<std::string> parts = SplitDots(range);
    if (parts.size() < 3 || parts.size() > 4) return;
    // "10.1.*" is read as "10.1.*.*".
    if (parts.size() == 3) parts.emplace_back("*");
    if (!IsOctetNumber(parts[0], 1) || !IsOctetNumber(parts[1], 1) || parts[2].empty()) return;
    std::uint32_t top = (static_cast<std::uint32_t>(ReadNumber(parts[0])) << 24) |
                        (static_cast<std::uint32_t>(ReadNumber(parts[1])) << 16);
    if (parts[2] == "*" && parts[3] == "*") {
      r.low = top;
      r.high = top | 0xFFFFu;
    } else if (parts[3] == "*" && IsOctetNumber(parts[2], 0)) {
      // "10.1.2.*" covers 0x0A010200 to 0x0A0102FF. A star in the third part with a number in the
      // fourth is refused below.
      r.low = top | (static_cast<std::uint32_t>(ReadNumber(parts[2])) << 8);
      r.high = r.low | 0xFFu;
    } else {
      return;
    }
  }
  // high is still 0 for a single address, and also when the upper end did not convert; both become
  // a range of one address.
  if (r.high == 0) r.high = r.low;
  ranges_.push_back(r);
}

const MaskConfiguration* AddressMaskTable::Lookup(std::string_view address) const {
  if (configurations_.empty()) return nullptr;
  const MaskConfiguration* fallback =
      default_ >= 0 ? &configurations_[static_cast<std::size_t>(default_)] : nullptr;
  std::uint32_t number = AddressNumber(address);
  // An address that did not convert must not reach the ranges, because a range with a low end of 0
  // would match it.
  if (number == 0 || ranges_.empty()) return fallback;
  for (const AddressRange& r : ranges_) {
    // When high is below low the second test cannot hold, so such a range matches its low address
    // alone.
    if (number == r.low || (r.low <= number && number <= r.high))
      return &configurations_[r.configuration];
  }
  return fallback;
}

}  // namespace nimbald
