// Assert.h: the assertion vocabulary.
// NM_ASSERT(x): an invariant; checked in debug builds (no NDEBUG), where a
//   false one aborts with its text, file and line. Never on outside input.
// NM_NEVER(x): a condition that must not happen but is survived. It gives x,
//   so it reads `if (NM_NEVER(queue full)) return AnswerBusy();`. When x is
//   true a debug build aborts; a release build writes one line to standard
//   error the first time each place fires, and the caller recovers.
#pragma once

namespace platform {
[[noreturn]] void AssertFailed(const char* text, const char* file, int line) noexcept;
bool NeverHappened(const char* text, const char* file, int line) noexcept;
}  // namespace platform

#ifdef NDEBUG
#define NM_ASSERT(x) ((void)0)
#else
#define NM_ASSERT(x) ((x) ? (void)0 : ::platform::AssertFailed(#x, __FILE__, __LINE__))
#endif

#define NM_NEVER(x) ((x) ? ::platform::NeverHappened(#x, __FILE__, __LINE__) : false)
