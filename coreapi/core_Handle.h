// Movable memory blocks named by handles, the allocation layer under prHandle.
// A handle stays valid until freed; its address is stable only while locked.
// Every call is safe from any thread.
#ifndef COREAPI_CORE_HANDLE_H
#define COREAPI_CORE_HANDLE_H

#include <cstdint>
using core_HandleId = std::uint32_t;  // 0: none. 0xFFFFFFFF is never a manager handle.
core_HandleId core_HandleAlloc(std::uint32_t size, std::uint32_t type,
                               std::uint32_t category);  // 0 on failure
void core_HandleFree(core_HandleId h);
void* core_HandleLock(core_HandleId h);  // null for an unknown handle
void core_HandleUnlock(core_HandleId h);
std::uint32_t core_HandleSize(core_HandleId h);                        // 0 for an unknown handle
core_HandleId core_HandleResize(core_HandleId h, std::uint32_t size);  // may return another handle
core_HandleId core_HandleDup(core_HandleId h);                         // a copy of the block
void core_HandleDebug(std::uint32_t a, std::uint32_t b);
core_HandleId core_ReadWholeFile(const char* path, int a, int b,
                                 std::uint32_t* outSize);  // 0 when unreadable

// Contracts:
// - core_HandleAlloc: a zero-filled block of size bytes (size 0 allowed);
//   type and category are kept for core_HandleDebug only.
// - core_HandleFree: releases the block, locked or not; 0 and unknown handles
//   are ignored.
// - core_HandleLock/Unlock: lock counts nest; the address stays valid until
//   the matching unlock or the free.
// - core_HandleResize: keeps the first min(old,new) bytes, zero-fills growth;
//   the handle keeps its value. A locked block is never moved: growing it
//   past its reserved room fails. On failure 0 is returned and the old
//   handle stays valid and unchanged.
// - core_HandleDup: a new unlocked handle with the same bytes; 0 for unknown.
// - core_HandleDebug: writes a summary of the live handles to stderr
//   (a: 0 summary, 1 every handle; b: category filter, 0 all).
// - core_ReadWholeFile: a handle whose size is the file's length, holding its
//   bytes followed by one NUL that the size does not count; *outSize (when
//   not null) gets the length. 0 for a missing, unreadable or non-regular
//   file. a and b are accepted for the callers' sake (path, 0, 1).
#endif
