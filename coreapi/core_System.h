// The core library's clock and memory figures, for debug lines and the
// account pages.
#ifndef COREAPI_CORE_SYSTEM_H
#define COREAPI_CORE_SYSTEM_H

// Milliseconds of a monotonic clock (never goes back; the origin is
// arbitrary). Differences of two readings give elapsed times.
unsigned long core_Clock();

// Memory figure codes.
constexpr unsigned kCoreMemoryUsed = 0x60F;     // the process's virtual size
constexpr unsigned kCoreMemoryAllowed = 0x70F;  // the virtual memory it may use
// The figure for code, in bytes; 0 for an unknown code or when the system
// cannot tell. "Allowed" is the address-space limit of the process, or the
// machine's memory and swap when the process has no such limit.
unsigned long core_MemoryFigure(unsigned code);

#endif
