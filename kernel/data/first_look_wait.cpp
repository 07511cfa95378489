/*
 * Waits, by polling, until the cycle has an answer from every watched node or has stopped.
 * ForgetDriveAnswers clears the answered marks first, so only later answers count, and each poll
 * reads the state under the status-data lock.
 */
#include "kernel/data/first_look_wait.h"

#include "kernel/data/kernel_locks.h"
#include "platform/os/timing.h"

namespace vantor::kernel {

namespace {

std::uint32_t NodeCount(const KernelData& data) {
  return data.nodeConfiguration.BoundedNodeCount();
}

bool EveryWatchedNodeAnswered(const KernelData& data) {
  for (std::uint32_t i = 0; i < NodeCount(data); ++i) {
    if (data.nodeConfiguration.Node(i) == nullptr) continue;
    const NodeAxisRuntime& node = data.motionRuntime.nodes[i];
    // A node holds up the wait only while its answer is watched (answerValid) and has not yet come
    // in.
    if (node.answerValid != 0 && node.answered == 0) return false;
  }
  return true;
}

// True when there is nothing left to wait for.
bool LookedAtDrives(KernelData& data) {
  // A failed take of the lock ends the wait instead of polling until the bound.
  if (!LockStatusData(data)) return true;
  const KernelStateFlags& s = data.state;
  const bool looked = s.cycleRunning == 0 || s.quickStopping != 0 || s.stopped != 0 ||
                      EveryWatchedNodeAnswered(data);
  UnlockStatusData(data);
  return looked;
}

}  // namespace

void ForgetDriveAnswers(KernelData& data) noexcept {
  for (std::uint32_t i = 0; i < NodeCount(data); ++i) data.motionRuntime.nodes[i].answered = 0;
}

void AwaitFirstLookAtDrives(KernelData& data, std::uint32_t boundMs, std::uint32_t pollMs) {
  const std::uint32_t start = os::GetTickCount();
  while (!LookedAtDrives(data)) {
    if (os::TicksBetween(start, os::GetTickCount()) >= boundMs) return;
    os::Sleep(pollMs);
  }
}

}  // namespace vantor::kernel
