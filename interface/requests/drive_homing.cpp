/*
 * Sends the homing and home-shift requests over the standard channel area and sets the
 * homing-break event. ReferenceAxes keeps the channel and a homing mark for its whole run.
 * BreakReference takes no channel and runs under the shared link guard and the homing-break mutex,
 * so it can reach a run that holds the channel.
 */
#include "interface/requests/drive_homing.h"

#include <array>
#include <cstring>

#include "interface/link/channel_access.h"
#include "interface/link/channel_objects.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/link_state.h"

namespace vantor::interface {

namespace {

constexpr std::uint32_t kReferenceCommand = 16;
constexpr std::uint32_t kChangeHomePositionCommand = 82;

// The channel's homing mark, set for the run and taken back on every way
// out.
class HomingMark {
 public:
  explicit HomingMark(os::Event& event) : event_(event) { static_cast<void>(event_.Set()); }
  HomingMark(const HomingMark&) = delete;
  HomingMark& operator=(const HomingMark&) = delete;
  ~HomingMark() { static_cast<void>(event_.Reset()); }

 private:
  os::Event& event_;
};

}  // namespace

common::StatusCode ReferenceAxes(std::uint32_t axisMask) {
  LinkState& link = Link();
  ChannelGrant grant;
  const common::StatusCode acquired =
      AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  if (DllPathBufferOn()) return common::kLibraryDllPathBufferActive;
  // Declared after the grant, so the mark is reset before the grant lets go of the channel.
  const HomingMark mark(link.homingActiveEvent);
  std::array<std::uint8_t, 4> payload{};
  // The mask goes out as four bytes in the host's byte order.
  std::memcpy(payload.data(), &axisMask, payload.size());
  // A break left from an earlier run must not end this one.
  static_cast<void>(link.homingBreakEvent.Reset());
  return LibraryResult(RunStandardRequest(grant, kReferenceCommand, payload));
}

common::StatusCode BreakReference() {
  LinkState& link = Link();
  std::shared_lock state(link.guard);
  if (!link.aliveEvent.valid() || !link.channelBlock) return common::kLibraryNotInitialized;
  if (!AcquireMutex(link.homingBreakMutex)) return common::kLibraryNotInitialized;
  common::StatusCode result = common::kLibrarySuccess;
  // The event is set only in CNC mode; either way the mutex is released before returning.
  if (InCncMode()) {
    static_cast<void>(link.homingBreakEvent.Set());
  } else {
    result = common::kLibraryCncNotInitialized;
  }
  static_cast<void>(link.homingBreakMutex.Release());
  return result;
}

common::StatusCode ChangeHomePosition(std::int32_t node, std::int32_t shift) {
  ChannelGrant grant;
  const common::StatusCode acquired =
      AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  std::array<std::uint8_t, 8> payload{};
  // Node in bytes 0..3 and shift in bytes 4..7, each in the host's byte order.
  std::memcpy(payload.data(), &node, 4);
  std::memcpy(payload.data() + 4, &shift, 4);
  return LibraryResult(RunStandardRequest(grant, kChangeHomePositionCommand, payload));
}

}  // namespace vantor::interface
