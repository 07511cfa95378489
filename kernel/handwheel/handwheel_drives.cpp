#include "kernel/handwheel/handwheel_drives.h"

#include <algorithm>
#include <bit>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/drives/axis_services.h"
#include "kernel/handwheel/handwheel_gantry.h"
#include "kernel/stop_on_input/stop_on_input_drives.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

constexpr std::uint16_t kInterpolationSubMode = 0x60C0;
constexpr std::uint16_t kSwitchedOn = 0x000F;
constexpr std::uint16_t kSetPointReleased = 0x001F;
constexpr std::uint8_t kProfilePosition = 1;
constexpr std::uint8_t kInterpolatedPosition = 7;
constexpr std::uint16_t kSubModeLinear = 0xFFFF;  // -1

// One value per node for an object, to the first six nodes (and their
// axes with `withAxes`).
template <typename ValueOf>
[[nodiscard]] StatusCode Write(ServiceContext& context, bool withAxes, std::uint16_t index,
                               std::uint8_t subindex, std::uint8_t size, ValueOf valueOf) {
  SdoRecords records{};
  for (std::uint32_t k = 0; k < kHandwheelNodes; ++k) {
    records[k] = MakeSdoRecord(index, subindex, size, valueOf(k));
  }
  const NodeMask mask = HandwheelNodeMask(context.nodes);
  if (withAxes) return SdoDownloadToAxes(context, true, false, mask, records);
  return SdoDownloadToNodes(context, true, mask, records);
}

[[nodiscard]] StatusCode WriteAll(ServiceContext& context, bool withAxes, std::uint16_t index,
                                  std::uint8_t subindex, std::uint8_t size, std::uint32_t value) {
  return Write(context, withAxes, index, subindex, size, [value](std::uint32_t) { return value; });
}

// One subindex of 0x607D of the first six drives.
[[nodiscard]] StatusCode ReadTravel(ServiceContext& context, std::uint8_t subindex,
                                    std::array<std::int32_t, kHandwheelNodes>& limits) {
  SdoRecords records;
  records.fill(MakeSdoRecord(object::kSoftwarePositionLimit, subindex, 4));
  const StatusCode read = SdoUploadFromNodes(context, HandwheelNodeMask(context.nodes), records);
  if (Failed(read)) return read;
  for (std::uint32_t k = 0; k < kHandwheelNodes; ++k) {
    limits[k] = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
  }
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode WriteTravel(ServiceContext& context, const HandwheelTravel& travel) {
  StatusCode r = Write(context, false, object::kSoftwarePositionLimit, 1, 4,
                       [&](std::uint32_t k) { return static_cast<std::uint32_t>(travel.lower[k]); });
  if (!Failed(r)) {
    r = Write(context, false, object::kSoftwarePositionLimit, 2, 4,
              [&](std::uint32_t k) { return static_cast<std::uint32_t>(travel.upper[k]); });
  }
  return r;
}

// The drives' own limits are read first: the drives enforce 0x607D in every
// mode, so hand operation's narrower travel must not outlive it.
[[nodiscard]] StatusCode SetHandwheelLimits(ServiceContext& context, const HandwheelParameters& p,
                                            const HandwheelTravel& travel,
                                            HandwheelTravel& before) {
  StatusCode r = ReadTravel(context, 1, before.lower);
  if (!Failed(r)) r = ReadTravel(context, 2, before.upper);
  if (Failed(r)) return r;
  r = WriteAll(context, false, object::kDriveLimitWord, 0, 1, 0);
  if (!Failed(r)) r = WriteTravel(context, travel);
  if (!Failed(r)) {
    r = Write(context, false, object::kDriveLimitWord, 0, 1,
              [&](std::uint32_t k) { return p.axes[k].wordH & 0xFFu; });
  }
  if (Failed(r) && r != kernel::kCycleNotRunning &&
      WriteTravel(context, before) == kernel::kCycleNotRunning) {
    return kernel::kCycleNotRunning;
  }
  return r;
}

[[nodiscard]] StatusCode DriveModeOn(ServiceContext& context) {
  const StatusCode r = WriteAll(context, true, object::kControlword, 0, 2, kSwitchedOn);
  if (Failed(r)) return r;
  return WriteAll(context, true, object::kModesOfOperation, 0, 1, kProfilePosition);
}

// 0x205D sub 18 := 0, controlword 0x000F, interpolated position mode and
// its sub-mode -1.
[[nodiscard]] StatusCode DriveModeOff(ServiceContext& context) {
  StatusCode r = WriteAll(context, true, object::kHandwheel, handwheel_object::kActive, 1, 0);
  if (!Failed(r)) r = WriteAll(context, true, object::kControlword, 0, 2, kSwitchedOn);
  if (!Failed(r))
    r = WriteAll(context, true, object::kModesOfOperation, 0, 1, kInterpolatedPosition);
  if (!Failed(r)) r = WriteAll(context, true, kInterpolationSubMode, 0, 2, kSubModeLinear);
  return r;
}

// The released set-point of the profile position mode sends a drive to its
// target 0x607A, which still holds what its last profile move left there
// (its homing's, before the path moved the axis on): each drive, and its
// gantry slave beside it, first gets where it stands as its target.
[[nodiscard]] StatusCode TargetWhereTheyStand(ServiceContext& context) {
  SdoRecords demands;
  demands.fill(MakeSdoRecord(object::kPositionDemand, 0, 4));
  const StatusCode read = SdoUploadFromNodes(context, HandwheelNodeMask(context.nodes), demands);
  if (Failed(read)) return read;
  return Write(context, true, object::kTargetPosition, 0, 4, [&](std::uint32_t k) {
    return static_cast<std::uint32_t>(demands[k].Get(sdo_request::kValue));
  });
}

}  // namespace

StatusCode SwitchHandwheelOff(ServiceContext& context, const HandwheelGateway& gateway,
                              const HandwheelTravel& restored) noexcept {
  const StatusCode slaves = SetSlaveHandwheelPdos(context, gateway, false);
  if (slaves == kernel::kCycleNotRunning) return slaves;
  // The drives leave hand operation and get their own limits back whatever
  // became of the slaves' set-up: a drive left in it would follow the wheel
  // with hand operation off, one left on the hand travel would hold later
  // moves short of their end.
  const StatusCode drives = DriveModeOff(context);
  if (drives == kernel::kCycleNotRunning) return drives;
  const StatusCode limits = WriteTravel(context, restored);
  if (limits == kernel::kCycleNotRunning) return limits;
  if (Failed(slaves)) return slaves;
  return Failed(drives) ? drives : limits;
}

StatusCode SwitchHandwheelOn(ServiceContext& context, const HandwheelParameters& p,
                             const HandwheelTravel& travel, const HandwheelGateway& gateway,
                             HandwheelTravel& before) noexcept {
  enum Step { kLimits, kDriveMode, kTarget, kSlaves, kSwitch, kSetPoint, kSteps };
  const auto run = [&](int step) -> StatusCode {
    switch (step) {
      case kLimits:
        return SetHandwheelLimits(context, p, travel, before);
      case kDriveMode:
        return DriveModeOn(context);
      case kTarget:
        return TargetWhereTheyStand(context);
      case kSlaves:
        return SetSlaveHandwheelPdos(context, gateway, true);
      case kSwitch:
        return WriteAll(context, true, object::kHandwheel, handwheel_object::kActive, 1, 1);
      default:
        return WriteAll(context, true, object::kControlword, 0, 2, kSetPointReleased);
    }
  };
  const auto undo = [&](int step) -> StatusCode {
    switch (step) {
      case kLimits:
        return WriteTravel(context, before);
      case kDriveMode:
        return DriveModeOff(context);
      case kSlaves:
        return SetSlaveHandwheelPdos(context, gateway, false);
      case kSwitch:
        return WriteAll(context, true, object::kHandwheel, handwheel_object::kActive, 1, 0);
      case kSetPoint:
        return WriteAll(context, true, object::kControlword, 0, 2, kSwitchedOn);
      default:
        return common::kKernelSuccess;
    }
  };
  for (int step = kLimits; step < kSteps; ++step) {
    const StatusCode r = run(step);
    if (!Failed(r)) continue;
    if (r == kernel::kCycleNotRunning) return r;
    // The way back does all it can, but nothing more once the cycle is gone.
    if (WriteAll(context, false, object::kDriveLimitWord, 0, 1, 0) == kernel::kCycleNotRunning) {
      return kernel::kCycleNotRunning;
    }
    for (int back = step - 1; back >= kLimits; --back) {
      if (undo(back) == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
    }
    return r;
  }
  return common::kKernelSuccess;
}

StatusCode StopHandwheelAxes(ServiceContext& context, bool handOperationGoesOn) noexcept {
  std::array<std::int32_t, kMaxNodes> positions{};
  std::uint32_t count = 0;
  const StatusCode read = TakePositionDemands(context, positions, count);
  if (Failed(read)) return read;
  return PlaceGantrySlaves(context, positions, count, handOperationGoesOn);
}

StatusCode ReadHandwheelLatchedPositions(ServiceContext& context,
                                         std::array<std::int32_t, kHandwheelNodes>& positions,
                                         std::uint32_t& count) noexcept {
  SdoRecords records;
  records.fill(MakeSdoRecord(object::kHandwheel, handwheel_object::kLatchedPositions, 4));
  const NodeMask mask = HandwheelNodeMask(context.nodes);
  count = static_cast<std::uint32_t>(std::popcount(mask));
  const StatusCode read = SdoUploadFromNodes(context, mask, records);
  if (Failed(read)) return read;
  for (std::uint32_t k = 0; k < count; ++k) {
    positions[k] = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
  }
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
