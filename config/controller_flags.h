// The program's controller state, read by the menu's update rules and
// written by the link, the reset, the bus scan and the homing worker (which
// runs on a thread of its own, hence atomics).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace vantor::corvel {

// Homing flags: the whole machine, then one per axis X..C.
enum class HomedAxis : std::size_t { kAll = 0, kX, kY, kZ, kA, kB, kC, kCount };

struct ControllerFlags {
  std::atomic<bool> controllerInitialised{false};
  std::atomic<bool> controllerResetDone{false};
  std::atomic<bool> busScanRunning{false};
  std::array<std::atomic<bool>, static_cast<std::size_t>(HomedAxis::kCount)> homed{};

  std::atomic<bool>& Homed(HomedAxis axis) { return homed[static_cast<std::size_t>(axis)]; }
  bool AxesHomed() const { return homed[0].load(); }
  void ClearHoming() {
    for (auto& flag : homed) flag.store(false);
  }
};

// The one record of the program.
ControllerFlags& Flags();

}  // namespace vantor::corvel
