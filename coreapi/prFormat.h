// prFormat: the marker formatter of templates. It copies a text and replaces
// every call written between a start and a stop marker by what a
// prSymbolExpander makes of it.
// Rules:
//  (1) markers are found without regard to case (ASCII letters);
//  (2) a call ends at its balancing stop marker: start markers inside a call
//      open nested calls, which the expander receives as part of the raw text;
//  (3) calls are handed to the expander in text order, and the result is
//      never scanned again;
//  (4) a start marker without a balancing stop marker ends at the first stop
//      marker after it, as a scan without nesting would end it (and as a
//      browser ends "<!-- a <!-- b -->"); with no stop marker after it at all
//      it is ordinary text. A stop marker outside any call is ordinary text;
//  (5) an unknown call (the expander left found clear) is copied unchanged,
//      markers included, when echoMissing is set; otherwise it gives nothing;
//  (6) with a preamble character (non-zero), a start marker counts only when
//      that character directly precedes it; the character belongs to the
//      call and is removed with it.
// Cost: one pass to find the markers and one to copy; no rescans.
#ifndef COREAPI_PRFORMAT_H
#define COREAPI_PRFORMAT_H

#include <cstddef>
#include <string>

#include "coreapi/prSymbolExpander.h"
#include "prim/prString.h"

class prFormat {
 public:
  // The markers are copied. An empty start or stop marker finds no calls.
  prFormat(const char* startMarker, const char* stopMarker, char preambleChar,
           prSymbolExpander& expander, bool echoMissing);

  // The expanded copy of text (null counts as empty).
  prString Format(const char* text);
  prString Format(const char* text, std::size_t length);
  // The same into a standard string, for code below the gateway.
  void Format(const char* text, std::size_t length, std::string& out);

  // The end of the block that opens at text: the position of the stop
  // marker that balances it (nested blocks counted), or null when there is
  // none. Markers here are compared WITH case. text should begin with the
  // opening start marker; when it does not, the block is taken to open just
  // before text.
  static const char* FindNested(const char* text, const char* startMarker, const char* stopMarker);

 private:
  std::string start_;  // lower-cased
  std::string stop_;   // lower-cased
  char preamble_;
  prSymbolExpander& expander_;
  bool echoMissing_;
};

#endif
