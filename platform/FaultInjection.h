// FaultInjection.h: the seam through which tests make platform calls fail.
// A test arms a fault at one point: the nth call there from now on (and the
// `times` - 1 calls after it) fails with `error`, or, for writes and sends
// with `short_bytes` set, moves at most that many bytes. Production code never
// arms a fault; when none is armed a call pays one relaxed atomic load.
// Faults are process-wide and meant for single-test use: arm, run, clear.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace platform {

enum class FaultPoint { Write, Read, Send, Recv, Connect, Open, Fsync, Spawn, kCount };

struct Fault {
  FaultPoint point = FaultPoint::Write;
  int nth = 1;                  // 1: the next call
  int times = 1;                // consecutive calls that fail from the nth on
  int error = EIO;              // errno the call reports
  std::size_t short_bytes = 0;  // Write/Send: a short count instead of an error
};

// Arms `fault`, replacing any fault armed at its point.
void ArmFault(const Fault& fault);
// Disarms every point.
void ClearFaults();

namespace fault_detail {
extern std::atomic<bool> g_armed;
bool Take(FaultPoint point, int* error, std::size_t* short_bytes);
}  // namespace fault_detail

// For the platform's own wrappers: true when this call is to fail; then
// `*error` is the errno to report, or `*short_bytes` > 0 is the most it may move.
inline bool TakeFault(FaultPoint point, int* error, std::size_t* short_bytes) {
  if (!fault_detail::g_armed.load(std::memory_order_relaxed)) return false;
  return fault_detail::Take(point, error, short_bytes);
}

// Arms a fault for the life of a scope (a test's body).
class ScopedFault {
 public:
  explicit ScopedFault(const Fault& fault) { ArmFault(fault); }
  ~ScopedFault() { ClearFaults(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace platform
