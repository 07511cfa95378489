// Stands chosen threads of this process still, as a stop of the whole
// process would, and lets them run again one by one, in the order a test
// needs: a thread stands in a signal handler until it is released (find
// them with ThreadsNamed, thread_classes.h).
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vantor::os::testing {

namespace thread_stall_detail {
struct Slot {
  std::atomic<pid_t> thread{0};
  std::atomic<bool> standing{false};
  std::atomic<bool> released{true};
};
}  // namespace thread_stall_detail

class ThreadStall {
 public:
  ThreadStall() {
    struct sigaction action {};
    action.sa_handler = &StandUntilReleased;
    sigemptyset(&action.sa_mask);
    installed_ = ::sigaction(kStallSignal, &action, &previous_) == 0;
  }

  ~ThreadStall() {
    for (Slot& slot : slots_) slot.released.store(true);
    for (Slot& slot : slots_) {
      while (slot.standing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      slot.thread.store(0);
    }
    if (installed_) ::sigaction(kStallSignal, &previous_, nullptr);
  }

  ThreadStall(const ThreadStall&) = delete;
  ThreadStall& operator=(const ThreadStall&) = delete;

  // True once the thread stands.
  bool Stall(pid_t thread) {
    if (!installed_) return false;
    for (Slot& slot : slots_) {
      pid_t free = 0;
      if (!slot.thread.compare_exchange_strong(free, thread)) continue;
      slot.released.store(false);
      if (::syscall(SYS_tgkill, ::getpid(), thread, kStallSignal) != 0) return false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!slot.standing.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    }
    return false;
  }

  void Release(pid_t thread) {
    for (Slot& slot : slots_) {
      if (slot.thread.load() == thread) slot.released.store(true);
    }
  }

 private:
  using Slot = thread_stall_detail::Slot;
  static constexpr int kStallSignal = SIGUSR2;

  // Runs on the stalled thread; only async-signal-safe calls.
  static void StandUntilReleased(int) {
    const int savedErrno = errno;
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (Slot& slot : slots_) {
      if (slot.thread.load() != self) continue;
      slot.standing.store(true);
      while (!slot.released.load()) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
      }
      slot.standing.store(false);
    }
    errno = savedErrno;
  }

  static inline std::array<thread_stall_detail::Slot, 8> slots_{};
  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace vantor::os::testing
