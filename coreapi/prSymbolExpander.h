// prSymbolExpander: what prFormat calls for every marked call in a text.
// A subclass turns the raw call text into its replacement and says whether
// it knew the call; prFormat echoes unknown calls only when asked to.
#ifndef COREAPI_PRSYMBOLEXPANDER_H
#define COREAPI_PRSYMBOLEXPANDER_H

#include "prim/prString.h"

class prSymbolExpander {
 public:
  prSymbolExpander() = default;
  virtual ~prSymbolExpander();

  // key: the raw text between the start and the stop marker, untrimmed (it
  // may span lines and hold nested calls), as a NUL-terminated copy valid
  // during the call. Returns the replacement; the reference must stay valid
  // until the next call on this expander. prFormat clears the found mark
  // before each call; the expander sets it for a key it knew.
  virtual const prString& Expand(const char* key) = 0;

  void SetFound(bool found) { found_ = found; }
  bool GetFound() const { return found_; }

 private:
  bool found_ = false;
};

#endif
