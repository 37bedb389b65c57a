// core_Text.cc: case-blind text comparison.
#include "coreapi/core_Text.h"

// Compares text without regard to ASCII case, and turns text into lower-case words joined by
// hyphens. Only A to Z are folded.
int core_TextCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int cx = (*x >= 'A' && *x <= 'Z') ? *x + 32 : *x;
    int cy = (*y >= 'A' && *y <= 'Z') ? *y + 32 : *y;
    if (cx != cy || cx == 0) return cx - cy;
  }
}

unsigned long core_NormalizeTerm(char* dest, unsigned long size, const char* src,
                                 unsigned long length) {
  unsigned long n = 0;
  auto put = [&](char c) {
    // Characters that do not fit are still counted, so the result is the full length: "foo-bar"
    // with size 4 stores "foo" and returns 7.
    if (size && n + 1 < size) dest[n] = c;
    ++n;
  };
  bool inWord = false;
  bool any = false;
  for (unsigned long i = 0; src && i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    bool word =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!word) {
      inWord = false;
      continue;
    }
    // The hyphen waits for the next word, so none leads or trails: " Foo, Bar!" gives "foo-bar".
    if (!inWord && any) put('-');
    inWord = any = true;
    put(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
  }
  if (size) dest[n < size ? n : size - 1] = 0;
  return n;
}
