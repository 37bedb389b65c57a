// FaultInjection.cc: the armed faults, one slot per point, under a mutex.
#include "platform/FaultInjection.h"

#include <mutex>

namespace platform {
namespace fault_detail {

std::atomic<bool> g_armed{false};

namespace {

struct Slot {
  bool armed = false;
  Fault fault;
  int seen = 0;  // calls at this point since it was armed
};

std::mutex g_mutex;
Slot g_slots[static_cast<int>(FaultPoint::kCount)];  // guarded by g_mutex

}  // namespace

bool Take(FaultPoint point, int* error, std::size_t* short_bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Slot& slot = g_slots[static_cast<int>(point)];
  if (!slot.armed) return false;
  int call = ++slot.seen;
  if (call < slot.fault.nth || call >= slot.fault.nth + slot.fault.times) return false;
  *error = slot.fault.error;
  *short_bytes = slot.fault.short_bytes;
  return true;
}

}  // namespace fault_detail

void ArmFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(fault_detail::g_mutex);
  fault_detail::Slot& slot = fault_detail::g_slots[static_cast<int>(fault.point)];
  slot.armed = true;
  slot.fault = fault;
  slot.seen = 0;
  fault_detail::g_armed.store(true, std::memory_order_relaxed);
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(fault_detail::g_mutex);
  for (fault_detail::Slot& slot : fault_detail::g_slots) slot = fault_detail::Slot();
  fault_detail::g_armed.store(false, std::memory_order_relaxed);
}

}  // namespace platform
