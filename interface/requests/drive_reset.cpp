/*
 * Sends the drive reset. When a homing run holds the channel, it breaks that run first and then
 * waits for the channel instead of being refused.
 */
#include "interface/requests/drive_reset.h"

#include "interface/link/channel_access.h"
#include "interface/link/channel_objects.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/link_state.h"
#include "interface/requests/drill_plugin.h"

namespace vantor::interface {

namespace {

constexpr std::uint32_t kResetCommand = 15;

// The homing run that holds the channel sees the break event and gives the
// channel up.
void BreakHoming() {
  LinkState& link = Link();
  if (!AcquireMutex(link.homingBreakMutex)) return;
  static_cast<void>(link.homingBreakEvent.Set());
  static_cast<void>(link.homingBreakMutex.Release());
}

}  // namespace

common::StatusCode ResetDrives() {
  ChannelGrant grant;
  common::StatusCode acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  // A homing run holding the channel is no failure here; the reset goes on to break it.
  if (acquired != common::kLibrarySuccess && acquired != common::kKernelHomingActive) {
    return acquired;
  }
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  if (acquired == common::kKernelHomingActive) {
    BreakHoming();
    acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Wait, grant);
    if (acquired != common::kLibrarySuccess) return acquired;
  }
  AbortDrillCycle();
  const common::StatusCode result = RunStandardRequest(grant, kResetCommand, {});
  if (result != common::kKernelSuccess) return result;
  // Only after the kernel's success, so a failed reset leaves the path buffer's records in place.
  EmptyDllPathBuffer();
  // The successful acquisition's code, not the kernel's result.
  return acquired;
}

}  // namespace vantor::interface
