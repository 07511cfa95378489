#include "testprog/runs/path_test_waiter.h"

#include <string>

#include "platform/os/wait.h"
#include "testprog/runs/path_fill_loop.h"

namespace vantor::testprog {

PathTestWaiter::~PathTestWaiter() { Stop(); }

bool PathTestWaiter::Start() {
  Stop();
  for (std::size_t i = 0; i < events_.size(); ++i) {
    auto event = os::Event::CreateOrOpen(kPathTestEventNames[i], os::EventReset::Manual, false);
    if (!event) {
      Stop();
      return false;
    }
    events_[i] = event.take();
  }
  auto stop = os::Event::CreateUnnamed(os::EventReset::Manual, false);
  if (!stop) {
    Stop();
    return false;
  }
  stop_ = stop.take();
  // The thread waits on handles of its own, so that Stop may close ours.
  auto first = events_[0].Duplicate();
  auto second = events_[1].Duplicate();
  auto stopCopy = stop_.Duplicate();
  if (!first || !second || !stopCopy) {
    Stop();
    return false;
  }
  auto shared = std::make_shared<std::array<os::Event, 3>>(
      std::array<os::Event, 3>{first.take(), second.take(), stopCopy.take()});
  auto thread = os::Thread::Start(
      [shared]() -> std::uint32_t {
        auto& [eventOne, eventTwo, end] = *shared;
        // Both events are manual-reset: waiting for one, then the other,
        // sees both set, whatever their order.
        for (const os::Event* event : {&eventOne, &eventTwo}) {
          const os::WaitResult woke = os::WaitForAny({&end, event}, os::kInfinite);
          if (!woke.acquired() || woke.index == 0) return 1;
        }
        return 0;
      },
      os::ThreadPriority::Idle);
  if (!thread) {
    Stop();
    return false;
  }
  thread_ = thread.take();
  return true;
}

void PathTestWaiter::SetEvent(int event) {
  if (event < 0 || event >= static_cast<int>(events_.size())) return;
  auto& target = events_[static_cast<std::size_t>(event)];
  if (target.valid()) target.Set();
}

bool PathTestWaiter::Finished() const {
  return !thread_.valid() || os::WaitForOne(thread_, 0).acquired();
}

void PathTestWaiter::Stop() {
  if (stop_.valid()) stop_.Set();
  if (thread_.valid()) {
    // The thread ends at once on the stop event: this wait watches it end.
    os::WaitForOne(thread_, os::kInfinite);
    thread_.Close();
  }
  stop_.Close();
  for (os::Event& event : events_) event.Close();
}

}  // namespace vantor::testprog
