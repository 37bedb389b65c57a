// prMemory.cc: the global operator new and delete of every program that
// links nm_prim. Being defined in this shared library, which a program loads
// before the C++ runtime, they serve the whole process by symbol
// interposition, so a block may be freed by any module.
//
// Layout: [16-byte header: requested size][user bytes]. The header is 16
// bytes so that user pointers keep malloc's 16-byte alignment; the count
// adds size + 4 per block, the figure the statistics have always reported.
// Alignments above 16 put the header just below an aligned user pointer.
#include "prim/prMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBAL_PRIM_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIMBAL_PRIM_UNDER_ASAN 1
#endif

namespace {

std::atomic<unsigned long> g_allocated{0};

}  // namespace

unsigned long prNewMemoryAllocated() { return g_allocated.load(std::memory_order_relaxed); }

// The sanitizer's own operators serve the process under AddressSanitizer;
// defining ours too would only hide its checks.
#ifndef NIMBAL_PRIM_UNDER_ASAN

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kCountedHeader = 4;

void* Allocate(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  g_allocated.fetch_add(size + kCountedHeader, std::memory_order_relaxed);
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_allocated.fetch_sub(*static_cast<std::size_t*>(block) + kCountedHeader,
                        std::memory_order_relaxed);
  std::free(block);
}

// For alignments above 16 the block starts `align` bytes below the user
// pointer, and the size sits in the 16 bytes just below it.
void* AllocateAligned(std::size_t size, std::align_val_t al) noexcept {
  std::size_t align = static_cast<std::size_t>(al);
  if (align <= kHeader) return Allocate(size);
  if (size > static_cast<std::size_t>(-1) - 2 * align) return nullptr;
  std::size_t total = (size + align + align - 1) / align * align;
  void* block = std::aligned_alloc(align, total);
  if (block == nullptr) return nullptr;
  char* user = static_cast<char*>(block) + align;
  *reinterpret_cast<std::size_t*>(user - kHeader) = size;
  g_allocated.fetch_add(size + kCountedHeader, std::memory_order_relaxed);
  return user;
}

void ReleaseAligned(void* p, std::align_val_t al) noexcept {
  std::size_t align = static_cast<std::size_t>(al);
  if (align <= kHeader) {
    Release(p);
    return;
  }
  if (p == nullptr) return;
  char* user = static_cast<char*>(p);
  g_allocated.fetch_sub(*reinterpret_cast<std::size_t*>(user - kHeader) + kCountedHeader,
                        std::memory_order_relaxed);
  std::free(user - align);
}

// The throwing forms: this code base throws nothing, and running out of
// memory ends the process.
[[noreturn]] void OutOfMemory() noexcept {
  std::fputs("nm_prim: out of memory\n", stderr);
  std::abort();
}

void* MustAllocate(std::size_t size) noexcept {
  void* p = Allocate(size);
  if (p == nullptr) OutOfMemory();
  return p;
}

void* MustAllocateAligned(std::size_t size, std::align_val_t al) noexcept {
  void* p = AllocateAligned(size, al);
  if (p == nullptr) OutOfMemory();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return MustAllocate(size); }
void* operator new[](std::size_t size) { return MustAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t al) { return MustAllocateAligned(size, al); }
void* operator new[](std::size_t size, std::align_val_t al) {
  return MustAllocateAligned(size, al);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete[](void* p, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete(void* p, std::size_t, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete[](void* p, std::size_t, std::align_val_t al) noexcept {
  ReleaseAligned(p, al);
}
void operator delete(void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, al);
}
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, al);
}

#endif  // NIMBAL_PRIM_UNDER_ASAN
