// prMemory.h: the process-wide memory operators. libnm_prim replaces the
// global operator new and delete (every form, aligned ones included), so that
// every allocation of a program linking it is counted, and a block may be
// freed by any module of the process.
//
// Each block carries a 16-byte header holding the requested size, so user
// pointers keep 16-byte alignment; the count adds size + 4 per block (the
// figure the statistics have always shown).
//
// Threads: safe; the counter is a relaxed atomic, a statistic rather than an
// exact figure while other threads allocate. Under AddressSanitizer the
// sanitizer's own operators serve the process and nothing is counted.
#ifndef NIMBAL_PRIM_PRMEMORY_H
#define NIMBAL_PRIM_PRMEMORY_H

// Bytes (sizes plus 4 per block) currently allocated through operator new.
unsigned long prNewMemoryAllocated();

#endif  // NIMBAL_PRIM_PRMEMORY_H
