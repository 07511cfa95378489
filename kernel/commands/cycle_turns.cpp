/*
 * Holds are measured on the monotonic microsecond clock, from construction or from the last step
 * aside.
 */
#include "kernel/commands/cycle_turns.h"

#include <thread>

#include "platform/os/timing.h"

namespace vantor::kernel {

CycleTurns::CycleTurns() noexcept : lastTurn_us_(os::MonotonicMicroseconds()) {}

void CycleTurns::BetweenHolds() noexcept {
  // While the budget is not yet spent, the lock is retaken at once without sleeping.
  if (!TurnDue()) return;
  std::this_thread::sleep_for(kStepAside);
  lastTurn_us_ = os::MonotonicMicroseconds();
}

bool CycleTurns::TurnDue() const noexcept {
  return os::MonotonicMicroseconds() - lastTurn_us_ >=
         static_cast<std::uint64_t>(kHoldBudget.count());
}

}  // namespace vantor::kernel
