/*
 * Carries out the event hand-off of the acceptance masks. Queue, on the server thread, stores the
 * setting, resets the event and blocks until the event is set again. TakeInto, on the cycle
 * thread, copies the setting into the exchange only when it finds the event reset, then sets it to
 * release the waiter.
 */
#include "kernel/cycle/filter_hand_off.h"

#include "platform/os/wait.h"

namespace vantor::kernel {

namespace eb = common::exchange_buffer;

bool FilterHandOff::Create() {
  auto event = os::Event::CreateUnnamed(os::EventReset::Manual, true);
  if (!event) return false;
  handedOver_ = event.take();
  return true;
}

void FilterHandOff::Close() {
  handedOver_.Close();
  pending_ = FilterSetting{};
}

bool FilterHandOff::Queue(const FilterSetting& setting, const os::Waitable& cycleThread) {
  // The event is set before writing, so the cycle, which reads only while the event is reset,
  // never sees a half-written setting.
  handedOver_.Set();
  pending_ = setting;
  handedOver_.Reset();
  const auto woken = os::WaitForAny({&handedOver_, &cycleThread}, os::kInfinite);
  if (woken.acquired() && woken.index == 0) return true;
  // The thread ended (or the wait failed): nothing is pending any more.
  handedOver_.Set();
  return false;
}

void FilterHandOff::TakeInto(common::ExchangeBuffer& exchange) {
  // Set (or a failed test): nothing pending.
  if (os::WaitForOne(handedOver_, 0).kind != os::WaitKind::Timeout) return;
  exchange.Set(eb::kGlobalMaskRequest, pending_.globalMaskRequest);
  exchange.Set(eb::kGlobalStandardMask, pending_.globalStandardMask);
  exchange.Set(eb::kReceiveObjectMaskRequest, pending_.receiveObjectMaskRequest);
  exchange.Set(eb::kReceiveObjectMask, pending_.receiveObjectMask);
  handedOver_.Set();
}

}  // namespace vantor::kernel
