// The namespace's table lock lends its holder the priority of a real-time
// thread that waits for it: a thread of normal priority that a busy machine
// keeps from running must not hold up the kernel's cycle, which takes the
// lock with every named mutex and event it uses.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os/internal/table.h"
#include "platform/os/tests/os_test_support.h"

namespace vantor::os {
namespace {

using namespace std::chrono_literals;
using testing::OsTest;

// Below the share of each second the system leaves to real-time threads, so
// that without the lent priority the holder cannot run before the busy
// thread ends.
constexpr auto kBusyBound = 500ms;

bool SetPolicy(int policy, int level) {
  sched_param parameters{};
  parameters.sched_priority = level;
  return ::pthread_setschedparam(::pthread_self(), policy, &parameters) == 0;
}

bool PinToCurrentCpu() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return false;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  return ::sched_setaffinity(0, sizeof only, &only) == 0;
}

void SleepUntil(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(1ms);
}

class TableLockPriorityTest : public OsTest {};

// On one CPU: a thread of normal priority holds the lock, a real-time
// thread of middle level keeps the CPU busy, and a real-time thread of top
// level asks for the lock. It gets the lock before the busy thread ends only
// when the holder runs at the asker's level meanwhile.
TEST_F(TableLockPriorityTest, AHolderOfNormalPriorityRunsAtTheLevelOfTheRealTimeThreadThatWaits) {
  std::atomic<bool> held{false}, mayRelease{false}, busyStarted{false}, busyEnded{false},
      stopBusy{false}, refused{false};
  bool busyEndedAtAcquire = true;
  std::thread asker([&] {
    if (!PinToCurrentCpu() || !SetPolicy(SCHED_FIFO, 30)) {
      refused = true;
      return;
    }
    // Both threads start at the asker's level and leave it at once.
    std::thread holder([&] {
      if (!SetPolicy(SCHED_OTHER, 0)) refused = true;
      internal::TableLock lock;
      EXPECT_TRUE(lock.ok());
      held = true;
      while (!mayRelease.load()) {
      }
    });
    SleepUntil(held);
    std::thread busy([&] {
      if (!SetPolicy(SCHED_FIFO, 20)) refused = true;
      busyStarted = true;
      const auto end = std::chrono::steady_clock::now() + kBusyBound;
      while (!stopBusy.load() && std::chrono::steady_clock::now() < end) {
      }
      busyEnded = true;
    });
    SleepUntil(busyStarted);
    mayRelease = true;
    {
      internal::TableLock lock;
      EXPECT_TRUE(lock.ok());
      busyEndedAtAcquire = busyEnded.load();
    }
    stopBusy = true;
    busy.join();
    holder.join();
  });
  asker.join();
  if (refused) GTEST_SKIP() << "this machine grants no real-time scheduling";
  EXPECT_FALSE(busyEndedAtAcquire) << "the holder ran only after the busy thread had ended";
}

}  // namespace
}  // namespace vantor::os
