// Tests that the memory operators of nm_prim serve and count this program's
// allocations.
#include "prim/prMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Compares the byte count from prNewMemoryAllocated before and after allocations made through the
// various forms of new and delete. A live block counts as its requested size plus 4, and freeing
// it must bring the count back to where it was. The count covers the whole process, so each test
// works from its own starting value and has to release everything before the final comparison.
// Under AddressSanitizer other operators serve the process, and the tests skip themselves.
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// Must stand directly in a test body: GTEST_SKIP returns from the function it is in, so in a
// helper it would end only the helper.
#define SKIP_UNDER_ASAN() \
  if (kUnderAsan) GTEST_SKIP() << "AddressSanitizer's own operator new serves the process"

// Keeps the compiler from pairing up and removing a new and its delete.
void* volatile g_sink;

TEST(prMemory, NewOfTenCountsFourteen) {
  SKIP_UNDER_ASAN();
  unsigned long before = prNewMemoryAllocated();
  char* p = new char[10];
  g_sink = p;
  EXPECT_EQ(before + 14, prNewMemoryAllocated());
  delete[] static_cast<char*>(g_sink);
  EXPECT_EQ(before, prNewMemoryAllocated());
}

TEST(prMemory, EveryFormIsCountedAndBalanced) {
  SKIP_UNDER_ASAN();
  // Alignment 64 exceeds what plain new guarantees, so new Wide goes through the aligned
  // operators. It counts 64 + 4 = 68 bytes.
  struct alignas(64) Wide {
    char bytes[64];
  };
  const struct {
    const char* label;
    std::size_t counted;
    void* (*make)();
    void (*drop)(void*);
  } kForms[] = {
    {"plain", 104, [] { return ::operator new(100); }, [](void* p) { ::operator delete(p); }},
    {"array", 104, [] { return ::operator new[](100); }, [](void* p) { ::operator delete[](p); }},
#if __cpp_sized_deallocation
    {"sized", 104, [] { return ::operator new(100); }, [](void* p) { ::operator delete(p, 100); }},
    {"aligned 8 sized", 104, [] { return ::operator new(100, std::align_val_t(8)); },
     [](void* p) { ::operator delete(p, 100, std::align_val_t(8)); }},
#endif
    {"nothrow", 104, [] { return ::operator new(100, std::nothrow); },
     [](void* p) { ::operator delete(p, std::nothrow); }},
    {"aligned 64", 104, [] { return ::operator new(100, std::align_val_t(64)); },
     [](void* p) { ::operator delete(p, std::align_val_t(64)); }},
    {"aligned 8", 104, [] { return ::operator new(100, std::align_val_t(8)); },
     [](void* p) { ::operator delete(p, std::align_val_t(8)); }},
    {"aligned array nothrow", 104,
     [] { return ::operator new[](100, std::align_val_t(256), std::nothrow); },
     [](void* p) { ::operator delete[](p, std::align_val_t(256), std::nothrow); }},
    {"new Wide", sizeof(Wide) + 4, [] { return static_cast<void*>(new Wide); },
     [](void* p) { delete static_cast<Wide*>(p); }},
  };
  for (const auto& f : kForms) {
    unsigned long before = prNewMemoryAllocated();
    void* p = f.make();
    g_sink = p;
    EXPECT_EQ(before + f.counted, prNewMemoryAllocated()) << f.label;
    // Holds for every row, including those that ask for an alignment of only 8.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 16) << f.label;
    f.drop(p);
    EXPECT_EQ(before, prNewMemoryAllocated()) << f.label;
  }
  void* wide = ::operator new(10, std::align_val_t(4096));
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(wide) % 4096);
  ::operator delete(wide, std::align_val_t(4096));
}

TEST(prMemory, AllocationsInsideTheRuntimeAreCounted) {
  SKIP_UNDER_ASAN();
  unsigned long before = prNewMemoryAllocated();
  {
    // reserve runs inside libstdc++, whose operator new calls land here too.
    std::string text;
    text.reserve(1000);
    g_sink = text.data();
    // The string needs 1001 bytes, 1000 characters and the terminator, which count as 1005. The
    // vector below adds 1000 + 4 while the string is still alive.
    EXPECT_EQ(before + 1001 + 4, prNewMemoryAllocated());
    std::vector<char> v(1000);
    g_sink = v.data();
    EXPECT_EQ(before + 1005 + 1004, prNewMemoryAllocated());
  }
  EXPECT_EQ(before, prNewMemoryAllocated());
}

TEST(prMemory, CountsStayBalancedAcrossThreads) {
  SKIP_UNDER_ASAN();
  unsigned long before = prNewMemoryAllocated();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i) {
        char* p = new char[1 + i % 50];
        g_sink = p;
        delete[] p;
      }
    });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  // clear destroys the thread objects but keeps the vector's buffer. That buffer was allocated
  // after the starting count was taken, so it has to be released before the comparison.
  threads.shrink_to_fit();
  EXPECT_EQ(before, prNewMemoryAllocated());
}

TEST(prMemory, HugeNothrowRequestFails) {
  SKIP_UNDER_ASAN();
  // This size is 8 below the wrap-around point. Adding a header of 8 bytes or more would overflow
  // to a tiny request that could succeed, so the size must be checked before it is adjusted.
  EXPECT_EQ(nullptr, ::operator new(static_cast<std::size_t>(-8), std::nothrow));
}

}  // namespace
