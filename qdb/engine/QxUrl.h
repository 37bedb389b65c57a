// QxUrl.h: the coded text that names records and documents across databases.
//
// A QX URL is a sequence of parts, each a code character (a letter, or ","
// which separates the URLs of a list) followed by its body in parentheses:
//   I(OPERA)J(12)            record 12 of database OPERA
//   I(OPERA)F(verdi in AU)J(3)   the third record of that search (from 1)
// Bodies are escaped with a backslash before "(", ")" and "\"; the decoder
// also accepts balanced, unescaped parentheses, so texts written by hand
// read as expected. Encode(Decode(x)) is x for every x that Encode gave.
//
// Part codes the engine gives a meaning to: "I" database id, "S" set id,
// "F" search text, "J" record number (with "F": position in that search's
// result, from 1; otherwise the record id), "L" field list, "M" content
// type, "W" document name, "V" server kind, and, inside hotlink texts, "P"
// prompt, "G" goto address, "T" raw data type, "X" literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Status.h"

namespace qdb {

struct QxPart {
  char code = 0;
  std::string body;
};

class QxUrl {
 public:
  // Decodes `text`; a failure gives the byte offset of the fault.
  static Status Decode(std::string_view text, QxUrl* out);

  void Add(char code, std::string_view body) { parts_.push_back({code, std::string(body)}); }
  std::string Encode() const;
  const std::vector<QxPart>& parts() const { return parts_; }
  bool Has(char code) const;
  // The body of the first part with `code`; empty when there is none.
  std::string Body(char code) const;
  // The URLs of a list: a new one begins after each "," part.
  std::vector<QxUrl> Split() const;

 private:
  std::vector<QxPart> parts_;
};

// The body as Encode writes it.
std::string EscapeQxBody(std::string_view body);

}  // namespace qdb
