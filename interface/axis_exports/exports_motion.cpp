// Exports that bring the drives to operation and switch the state of the
// motion and of the drives.
#include "interface/include/linkora.h"
#include "interface/requests/drill_plugin.h"
#include "interface/requests/drive_homing.h"
#include "interface/requests/drive_reset.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

using namespace vantor;

// The lambda captures nothing; the reset is done by ResetDrives under this export's own lock.
LINKORA_EXPORT LinkoraStatus mctl_Reset(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Reset", [] { return interface::ResetDrives(); });
}

// The mask is handed to ReferenceAxes unchanged.
LINKORA_EXPORT LinkoraStatus mctl_Reference(uint32_t axisMask) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Reference",
                              [&] { return interface::ReferenceAxes(axisMask); });
}

LINKORA_EXPORT LinkoraStatus mctl_ReferenceBreak(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ReferenceBreak",
                              [] { return interface::BreakReference(); });
}

// The size must be exactly 8 bytes, two int32 values, and it is checked before the pointer. Only
// homeShift[0] and homeShift[1] are read, and they are passed on in that order.
LINKORA_EXPORT LinkoraStatus mctl_ChangeHomePosition(const int32_t* homeShift, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ChangeHomePosition", [&] {
    if (size != 2 * sizeof(int32_t)) return common::kLibraryRecordSizeMismatch;
    if (homeShift == nullptr) return common::kLibraryCallParameterInvalid;
    return interface::ChangeHomePosition(homeShift[0], homeShift[1]);
  });
}

namespace vantor::interface {
namespace {

using common::CommandCode;

// The kernel knows continue (0), stop (1), break (2) and abort (3). A break
// or an abort also ends a drilling cycle first; the plug-in runs without
// the channel held.
[[nodiscard]] common::StatusCode SetMotionState(std::uint32_t state) {
  // Any state above 3 is clamped to abort, so 7 becomes 3; the values 0 to 3 pass unchanged.
  constexpr std::uint32_t kBreak = 2;
  constexpr std::uint32_t kAbort = 3;
  const std::uint32_t wireState = state < kAbort ? state : kAbort;
  // The drill cycle is ended before the channel is opened, and nothing from that step is checked,
  // so the state is sent in any case.
  if (wireState >= kBreak) AbortDrillCycle();
  // The request is opened directly rather than through SendMotionCommand, so no path-buffer use is
  // given for this command.
  MotionRequest request;
  const auto opened = request.Open();
  if (opened != common::kLibrarySuccess) return opened;
  return request.Send(CommandCode::SetMotionState, OneWordPayload(wireState).Bytes());
}

// The kernel's word says "drives off".
[[nodiscard]] common::StatusCode SetPowerState(std::uint32_t powerOn) {
  // The flag is inverted for the wire: a powerOn of 0 sends 1, and any other value sends 0.
  return SendMotionCommand(CommandCode::SetPowerState, PathBufferUse::Refuse,
                           [&](ChannelCounts) { return OneWordPayload(powerOn == 0 ? 1 : 0); });
}

[[nodiscard]] common::StatusCode SetTeachMode(std::uint32_t on) {
  // Any nonzero value is sent as 1, so 5 becomes 1.
  return SendMotionCommand(CommandCode::SetTeachMode, PathBufferUse::Refuse,
                           [&](ChannelCounts) { return OneWordPayload(on != 0 ? 1 : 0); });
}

}  // namespace
}  // namespace vantor::interface

LINKORA_EXPORT LinkoraStatus mctl_SetMotionState(uint32_t state) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetMotionState",
                              [&] { return interface::SetMotionState(state); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetPowerState(uint32_t powerOn) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetPowerState",
                              [&] { return interface::SetPowerState(powerOn); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetTeachMode(uint32_t on) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetTeachMode",
                              [&] { return interface::SetTeachMode(on); });
}
