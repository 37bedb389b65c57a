// prTextMemory.cc: malloc-backed text blocks with one failure policy.
#include "prim/prTextMemory.h"

#include <cstdio>
#include <cstdlib>

namespace prim {

void OutOfMemory(const char* what) {
  std::fprintf(stderr, "nm_prim: out of memory (%s)\n", what);
  std::abort();
}

char* AllocText(std::uint32_t capacity) {
  void* p = std::malloc(capacity);
  if (p == nullptr) OutOfMemory("text");
  return static_cast<char*>(p);
}

char* ReallocText(char* block, std::uint32_t capacity) {
  void* p = std::realloc(block, capacity);
  if (p == nullptr) OutOfMemory("text");
  return static_cast<char*>(p);
}

void FreeText(char* block) { std::free(block); }

std::uint32_t CheckedCapacity(std::uint32_t n, unsigned long long want) {
  // Lengths are 32-bit: a text must leave room for its terminator.
  if (want > 0xFFFFFFFFull || n >= 0xFFFFFFFEu) OutOfMemory("text longer than 4 GB");
  return static_cast<std::uint32_t>(want);
}

}  // namespace prim
