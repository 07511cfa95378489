// The path test's two named events and the thread that waits for both.
// The thread also wakes when the test ends, so that neither it nor the
// events outlive the test.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "platform/os/named_objects.h"
#include "platform/os/thread.h"

namespace vantor::testprog {

class PathTestWaiter {
 public:
  PathTestWaiter() = default;
  // Ends the thread and closes the events.
  ~PathTestWaiter();
  PathTestWaiter(const PathTestWaiter&) = delete;
  PathTestWaiter& operator=(const PathTestWaiter&) = delete;

  // Creates the events (manual reset, not signalled) and starts the thread
  // at idle priority; false when any of it fails, and nothing is left.
  bool Start();
  // Sets test event 0 or 1 directly.
  void SetEvent(int event);
  // True once the thread has seen both events (or the end) and ended.
  bool Finished() const;
  // Wakes the thread, waits for its end and closes the events.
  void Stop();

 private:
  std::array<os::Event, 2> events_;
  os::Event stop_;
  os::Thread thread_;
};

}  // namespace vantor::testprog
