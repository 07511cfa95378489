/*
 * Configures and queries the drives' stop-on-input function by SDO over the node services. Each
 * operation first takes a StopOnInputMachine snapshot under the host lock and returns
 * kCycleNotRunning when that lock is unavailable. Writes go out pass by pass, from kOwnDrivePass
 * up to the largest slave count. In each pass the axes' slots are pointed at that pass's drive,
 * and AddressingKeeper puts the addressing back afterwards. Reads of the latch state, latched
 * positions and position demands go only to the own drives of the interpolated axes. A failed
 * download becomes kKernelOperationFailed, except for kCycleNotRunning.
 */
#include "kernel/stop_on_input/stop_on_input_drives.h"

#include <cmath>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"

namespace vantor::canopen {

namespace {

using common::StatusCode;
namespace so = stop_on_input;

constexpr std::uint8_t kOneByte = 1;
constexpr std::uint8_t kTwoBytes = 2;
constexpr std::uint8_t kFourBytes = 4;
constexpr std::uint32_t kInputPortModeOn = 1;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// A failed download is the drives' failure; a stopped cycle stays itself.
[[nodiscard]] StatusCode DriveFailure(StatusCode result) {
  return result == kernel::kCycleNotRunning ? result : common::kKernelOperationFailed;
}

// Points the slots of the axes in `axes` at their drive of `pass`.
void PointAtPass(ServiceContext& context, NodeMask axes, std::int32_t pass) {
  HostLock lock(context.host);
  if (!lock.held()) return;
  // Bit a of axes selects slot a, and empty slots are skipped.
  for (std::uint32_t a = 0; a < context.nodes.Count(); ++a) {
    NodeObject* node = context.nodes.nodes[a];
    if (node != nullptr && (axes & (NodeMask{1} << a)) != 0) SwitchToAxis(*node, pass);
  }
}

// Runs `writes` on the drives of `pass`, the addressing put back after.
[[nodiscard]] StatusCode RunPass(ServiceContext& context, std::int32_t pass,
                                 const StopOnInputWrites& writes) {
  // An empty pass writes nothing and leaves the addressing untouched.
  if (writes.count == 0) return common::kKernelSuccess;
  const AddressingKeeper keeper(context);
  // Slots are pointed using only the first write's axes, while each write still downloads to its
  // own axes.
  PointAtPass(context, writes.writes[0].axes, pass);
  for (std::size_t i = 0; i < writes.count; ++i) {
    const StopOnInputWrite& write = writes.writes[i];
    SdoRecords records;
    for (std::uint32_t a = 0; a < kMaxNodes; ++a) {
      records[a] = MakeSdoRecord(object::kStopOnInput, write.subindex, write.size, write.values[a]);
    }
    if (const StatusCode r = SdoDownloadToNodes(context, true, write.axes, records); Failed(r)) {
      return DriveFailure(r);
    }
  }
  return common::kKernelSuccess;
}

// Runs the writes `writesOf(pass)` gives for every pass.
template <typename WritesOf>
[[nodiscard]] StatusCode RunEveryPass(ServiceContext& context, const StopOnInputMachine& machine,
                                      WritesOf writesOf) {
  // The pass counter runs from kOwnDrivePass up to one below the largest slave count. The first
  // failing pass ends the loop, and its result is returned.
  const auto passes = static_cast<std::int32_t>(machine.LargestSlaveCount());
  for (std::int32_t pass = kOwnDrivePass; pass < passes; ++pass) {
    if (const StatusCode r = RunPass(context, pass, writesOf(pass)); Failed(r)) return r;
  }
  return common::kKernelSuccess;
}

// One subindex, one value per axis, on every drive of `pass`.
StopOnInputWrites SingleWrite(const StopOnInputMachine& machine, std::int32_t pass,
                              std::uint8_t subindex, std::uint8_t size,
                              const std::array<std::uint32_t, kMaxNodes>& values) {
  StopOnInputWrites writes;
  const NodeMask axes = machine.AxesInPass(pass);
  if (axes == 0) return writes;
  writes.writes[0] = StopOnInputWrite{subindex, size, axes, values};
  writes.count = 1;
  return writes;
}

// Reads one object of every interpolated axis's own drive.
[[nodiscard]] StatusCode ReadOwnDrives(ServiceContext& context, std::uint16_t index,
                                       std::uint8_t subindex, std::uint8_t size,
                                       SdoRecords& records, std::uint32_t& count) {
  const std::optional<StopOnInputMachine> machine = ReadStopOnInputMachine(context);
  if (!machine) return kernel::kCycleNotRunning;
  count = machine->interpolatedCount;
  records.fill(MakeSdoRecord(index, subindex, size));
  // The own drives are taken to be the first count slots, so a count of 3 gives the mask 0b111. A
  // count of 0 gives an empty mask, which returns success without any bus exchange.
  const NodeMask axes = (NodeMask{1} << count) - 1;
  if (axes == 0) return common::kKernelSuccess;
  return SdoUploadFromNodes(context, axes, records);
}

}  // namespace

// Built under the host lock from the node list and the interpolated node count. Returns nullopt
// when the lock cannot be taken, which every caller here reports as kCycleNotRunning.
std::optional<StopOnInputMachine> ReadStopOnInputMachine(ServiceContext& context) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  return DescribeStopOnInputMachine(context.nodes, context.host.InterpolatedNodeCount());
}

StatusCode ConfigureStopOnInputDrives(ServiceContext& context,
                                      const StopOnInputParameters& parameters, bool on) noexcept {
  const std::optional<StopOnInputMachine> read = ReadStopOnInputMachine(context);
  if (!read) return kernel::kCycleNotRunning;
  const StopOnInputMachine& machine = *read;
  return RunEveryPass(context, machine, [&](std::int32_t pass) {
    return StopOnInputPassWrites(parameters, machine, pass, on);
  });
}

StatusCode ArmStopOnInputDrives(ServiceContext& context, bool arm) noexcept {
  const std::optional<StopOnInputMachine> read = ReadStopOnInputMachine(context);
  if (!read) return kernel::kCycleNotRunning;
  const StopOnInputMachine& machine = *read;
  std::array<std::uint32_t, kMaxNodes> values{};
  // Subindex kArmed gets 1 to arm or 0 to disarm, the same value on every axis.
  values.fill(arm ? 1u : 0u);
  return RunEveryPass(context, machine, [&](std::int32_t pass) {
    return SingleWrite(machine, pass, so::kArmed, kOneByte, values);
  });
}

StatusCode CheckStopOnInputPortModes(ServiceContext& context,
                                     const StopOnInputParameters& parameters) noexcept {
  const auto mode = parameters.Mode();
  // Modes other than OneDrive and AxisMask are not checked and succeed at once.
  if (mode != StopOnInputMode::OneDrive && mode != StopOnInputMode::AxisMask) {
    return common::kKernelSuccess;
  }
  // AxisMask takes the configured mask as it is. OneDrive uses the single bit of inputAxis, so an
  // inputAxis of 2 gives 0b100.
  const NodeMask axes = mode == StopOnInputMode::AxisMask
                            ? static_cast<NodeMask>(parameters.axisMask)
                            : NodeMask{1} << parameters.inputAxis;
  SdoRecords records;
  records.fill(MakeSdoRecord(object::kDriveOptions, object::kInputPortModeSubindex, kOneByte));
  StatusCode read = common::kKernelSuccess;
  {
    const AddressingKeeper keeper(context);
    // The port mode is read from the drive of inputSlave, and the addressing is restored before
    // the values are checked.
    PointAtPass(context, axes, parameters.inputSlave);
    read = SdoUploadFromNodes(context, axes, records);
  }
  if (Failed(read)) return read;
  for (std::uint32_t a = 0; a < kMaxNodes; ++a) {
    if ((axes & (NodeMask{1} << a)) == 0) continue;
    // Every selected axis must read kInputPortModeOn (1); the first one that does not fails the
    // check.
    if (records[a].Get(sdo_request::kValue) != kInputPortModeOn) {
      return common::kKernelInputPortModeInvalid;
    }
  }
  return common::kKernelSuccess;
}

StatusCode AreStopOnInputPositionsLatched(ServiceContext& context) noexcept {
  SdoRecords records;
  std::uint32_t count = 0;
  const StatusCode read =
      ReadOwnDrives(context, object::kStopOnInput, so::kLatchState, kTwoBytes, records, count);
  if (Failed(read)) return read;
  for (std::uint32_t a = 0; a < count; ++a) {
    // Only the low byte of the latch state counts, so 0x0102 is judged by 0x02 against
    // kLatchedFrom.
    if ((records[a].Get(sdo_request::kValue) & 0xFFu) < so::kLatchedFrom) {
      return common::kKernelStopOnInputNotLatched;
    }
  }
  return common::kKernelSuccess;
}

StatusCode ReadStopOnInputLatchedPositions(ServiceContext& context,
                                           LatchedPositions& positions) noexcept {
  SdoRecords records;
  const StatusCode read = ReadOwnDrives(context, object::kStopOnInput, so::kLatchedPosition,
                                        kFourBytes, records, positions.count);
  if (Failed(read)) return read;
  for (std::uint32_t a = 0; a < positions.count; ++a) {
    // The four-byte value is reinterpreted as signed, so 0xFFFFFFFF gives -1 increments.
    positions.increments[a] = static_cast<std::int32_t>(records[a].Get(sdo_request::kValue));
  }
  return common::kKernelSuccess;
}

StatusCode TakePositionDemands(ServiceContext& context,
                               std::array<std::int32_t, kMaxNodes>& positions,
                               std::uint32_t& count) noexcept {
  SdoRecords records;
  const StatusCode read =
      ReadOwnDrives(context, object::kPositionDemand, 0, kFourBytes, records, count);
  // With no interpolated axes nothing is taken, and the successful read result is returned.
  if (Failed(read) || count == 0) return read;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // Each demand goes into positions and, for each filled slot, into that node's position. The host
  // then copies the node positions into its axis records, all under the same host lock.
  for (std::uint32_t a = 0; a < count; ++a) {
    positions[a] = static_cast<std::int32_t>(records[a].Get(sdo_request::kValue));
    if (NodeObject* node = context.nodes.nodes[a])
      node->position = static_cast<double>(positions[a]);
  }
  context.host.TakeNodePositionsIntoAxisRecords();
  return common::kKernelSuccess;
}

StatusCode ResynchroniseAxisPositions(ServiceContext& context) noexcept {
  std::array<std::int32_t, kMaxNodes> positions{};
  std::uint32_t count = 0;
  const StatusCode read = TakePositionDemands(context, positions, count);
  if (Failed(read) || count == 0) return read;
  // Profile mode is set up on the first count axes, with the demands just read passed along.
  const NodeMask axes = (NodeMask{1} << count) - 1;
  return context.host.SetupAxesProfileMode(true, axes, positions);
}

std::uint32_t StopOnInputStopValue(double perAxis, double scale,
                                   std::uint32_t maxAcceleration) noexcept {
  // A zero per-axis value falls back to the drive's maximum acceleration, so perAxis 0 with a
  // maximum of 5000 returns 5000.
  if (perAxis == 0.0) return maxAcceleration;
  // Otherwise the sign is dropped, and the magnitude is scaled and truncated. For example, perAxis
  // -2.5 with scale 1000 gives 2500, and 0.0004 with scale 1000 gives 0.
  const double value = std::fabs(perAxis) * scale;
  // What is no number or lies beyond the object's range is held to it.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

StatusCode UpdateStopOnInputStopValue(ServiceContext& context,
                                      const std::array<double, kMaxNodes>& perAxis,
                                      double scale) noexcept {
  const std::optional<StopOnInputMachine> read = ReadStopOnInputMachine(context);
  if (!read) return kernel::kCycleNotRunning;
  const StopOnInputMachine& machine = *read;
  std::array<std::uint32_t, kMaxNodes> values{};
  // Only interpolated axes get a computed value; the other entries stay 0.
  for (std::uint32_t a = 0; a < machine.interpolatedCount; ++a) {
    values[a] = StopOnInputStopValue(perAxis[a], scale, machine.maxAcceleration[a]);
  }
  return RunEveryPass(context, machine, [&](std::int32_t pass) {
    return SingleWrite(machine, pass, so::kStopValue, kFourBytes, values);
  });
}

}  // namespace vantor::canopen
