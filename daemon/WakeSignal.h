// WakeSignal.h: how other threads wake the main loop out of its wait.
//
// An eventfd that the loop waits on with its sockets. Notify makes it
// readable; Consume, called by the loop once it has seen it readable, makes
// it quiet again. Many notifications before the loop gets round to it cost
// one write: the first one writes, the rest see that a wake-up is on its way.
// Invariants:
//  (1) after Consume has returned, the next Notify makes the fd readable: a
//      wake-up is never lost, however notifications and consumption overlap.
//  (2) a Notify that writes nothing came while the loop was consuming, so it
//      comes before the loop looks at the work again; its work is seen then.
#ifndef DAEMON_WAKESIGNAL_H
#define DAEMON_WAKESIGNAL_H

#include <atomic>

#include "platform/UniqueFd.h"

namespace nimbald {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // The descriptor to wait on for reading; -1 when it could not be made.
  int Fd() const { return fd_.get(); }
  // Thread-safe, and safe from any thread.
  void Notify();
  // Loop thread only, after Fd() was seen readable.
  void Consume();

 private:
  platform::UniqueFd fd_;
  std::atomic<bool> pending_{false};  // a wake-up is on its way to the loop
};

}  // namespace nimbald

#endif
