// prTextMemory.h: the heap blocks that hold texts of prReferenceBuffer.
// Blocks come from malloc (an adopted block must too). Running out of memory
// ends the process with a message: no caller could carry on without its text.
#ifndef NIMBAL_PRIM_PRTEXTMEMORY_H
#define NIMBAL_PRIM_PRTEXTMEMORY_H

#include <cstdint>

namespace prim {

char* AllocText(std::uint32_t capacity);
char* ReallocText(char* block, std::uint32_t capacity);
void FreeText(char* block);
// want as a capacity; ends the process when a text of n bytes would not fit
// in 32 bits.
std::uint32_t CheckedCapacity(std::uint32_t n, unsigned long long want);
// Ends the process: "nm_prim: out of memory (what)".
[[noreturn]] void OutOfMemory(const char* what);

}  // namespace prim

#endif  // NIMBAL_PRIM_PRTEXTMEMORY_H
