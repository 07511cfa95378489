/*
 * Switches the gantry slaves between the gateway's handwheel frame and their set-point PDO, and
 * moves the slaves to where their masters stand. ReadPairs takes the kernel data lock only long
 * enough to work out which node slots are interpolated and which of those have further axes. The
 * SDO and PDO services then run without that lock. SetSlaveHandwheelPdos and PlaceGantrySlaves run
 * their steps in a fixed order and roll back or re-attach the slaves after a failure. A stopped
 * cycle (kCycleNotRunning) is returned at once and takes precedence over any other result.
 */
#include "kernel/handwheel/handwheel_gantry.h"

#include <algorithm>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/pdo_setup.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/handwheel/handwheel_link.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace pdo = pdo_mapping_request;

// Every code other than kKernelSuccess counts as a failure, kCycleNotRunning included.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

constexpr std::uint16_t kSwitchedOn = 0x000F;
constexpr std::uint16_t kSetPointReleased = 0x001F;
constexpr std::uint8_t kProfilePosition = 1;

// Merges the results of two steps that both ran. A stopped cycle in `next` wins; otherwise the
// first failure wins. Example: first = kKernelOperationFailed and next = kKernelSuccess gives the
// first; next = kCycleNotRunning gives kCycleNotRunning whatever `first` was.
[[nodiscard]] StatusCode Combined(StatusCode first, StatusCode next) noexcept {
  if (next == kernel::kCycleNotRunning) return next;
  return Failed(first) ? first : next;
}

// The interpolated drives, and the gantry nodes among them.
struct Pairs {
  // Bit k stands for node slot k. The first `count` slots are the interpolated ones.
  NodeMask interpolated = 0;
  NodeMask gantries = 0;
};

// Nothing when the kernel data lock is not to be had.
std::optional<Pairs> ReadPairs(ServiceContext& context, std::uint32_t interpolatedCount) noexcept {
  // Returns nullopt when the lock is not held; the callers turn that into kCycleNotRunning.
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  // The count is clamped to the node table's size, so a larger interpolated count never marks
  // slots that hold no node.
  const std::uint32_t count = std::min(interpolatedCount, context.nodes.Count());
  Pairs pairs;
  // Counts of 32 or more select every bit instead of shifting by 32 or more. Example: count 3
  // gives 0b111.
  pairs.interpolated = count >= 32 ? ~NodeMask{0} : (NodeMask{1} << count) - 1;
  pairs.gantries = pairs.interpolated & context.nodes.NodesWithAxes();
  return pairs;
}

// The lock is taken twice: once here for the count, and again inside the other overload. It is
// released between the two, and a failure to get it either time gives nullopt.
std::optional<Pairs> ReadPairs(ServiceContext& context) noexcept {
  std::uint32_t interpolated = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return std::nullopt;
    interpolated = context.host.InterpolatedNodeCount();
  }
  return ReadPairs(context, interpolated);
}

// Every slot of the records gets the same record, so a per-node download writes one value to every
// node in the mask.
SdoRecords SameForAll(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                      std::uint32_t value) noexcept {
  SdoRecords records;
  records.fill(MakeSdoRecord(index, subindex, size, value));
  return records;
}

// Goes to the nodes in the mask through SdoDownloadToNodes.
[[nodiscard]] StatusCode WriteNodes(ServiceContext& context, NodeMask mask, std::uint16_t index,
                                    std::uint8_t subindex, std::uint8_t size,
                                    std::uint32_t value) noexcept {
  return SdoDownloadToNodes(context, true, mask, SameForAll(index, subindex, size, value));
}

// Goes to the axes of the masked nodes through SdoDownloadToAxes, with `mark` passed through
// unchanged.
[[nodiscard]] StatusCode WriteSlaves(ServiceContext& context, NodeMask mask, bool mark,
                                     std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                                     std::uint32_t value) noexcept {
  return SdoDownloadToAxes(context, false, mark, mask, SameForAll(index, subindex, size, value));
}

[[nodiscard]] StatusCode MapSlaveFrameRpdo(ServiceContext& context, NodeMask gantries,
                                           const HandwheelGateway& gateway) noexcept {
  // Maps buttons and counter, 16 bits each, onto the gateway's transmit identifier. This is the
  // same layout as the masters' frame receive PDO, so a slave decodes the frame exactly as its
  // master does.
  const PdoSetup frame{false,
                       kSlaveHandwheelRpdo,
                       transmission_type::kOnEvent,
                       0,
                       2,
                       {pdo::MappingEntry(object::kHandwheel, handwheel_object::kButtons, 16),
                        pdo::MappingEntry(object::kHandwheel, handwheel_object::kCounter, 16)}};
  // Runs the PDO configuration step machine on the gantries' axes, starting at the identifier
  // entry. Each step writes the set-up into the slot's request record.
  return RunStepOnAxes(
      context, gantries, PdoConfigStep, false,
      [&](NodeObject& node, std::uint32_t, std::int32_t) {
        PutPdoSetup(*node.request.requestRecord, frame, gateway.tpdoCobId);
      },
      pdo_config_entry::kIdentifierFirst);
}

// Every undo step runs even after an earlier one failed. Only a stopped cycle ends the sequence
// early, and Combined returns the first failure.
[[nodiscard]] StatusCode SlavesOff(ServiceContext& context, const Pairs& pairs,
                                   const HandwheelGateway& gateway) noexcept {
  // Puts the set-point mapping back on the slaves' receive PDO 2.
  StatusCode r = MapSetpointRpdoOnAxes(context, kSlaveHandwheelRpdo);
  if (r == kernel::kCycleNotRunning) return r;
  const StatusCode type =
      HandwheelSdoDownload(context, gateway, object::kTpdo1Communication,
                           object::kTransmissionTypeSubindex, 1, transmission_type::kOnEvent);
  if (type == kernel::kCycleNotRunning) return type;
  r = Combined(r, type);
  // kFrameOnRequest := 1 on every interpolated drive, which sends the drives back to sending their
  // frames on their own.
  return Combined(r, WriteNodes(context, pairs.interpolated, object::kHandwheel,
                                handwheel_object::kFrameOnRequest, 1, 1));
}

}  // namespace

// The pairs are read before the axis check; both reads need the lock, and a failure to get it
// answers kCycleNotRunning.
StatusCode SetSlaveHandwheelPdos(ServiceContext& context, const HandwheelGateway& gateway,
                                 bool on) noexcept {
  const std::optional<Pairs> read = ReadPairs(context);
  if (!read) return kernel::kCycleNotRunning;
  const Pairs& pairs = *read;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // A machine whose nodes have no further axes gets success without any write.
    if (context.nodes.NodesWithAxes() == 0) return common::kKernelSuccess;
  }
  if (!on) return SlavesOff(context, pairs, gateway);
  // The drives are told to ask for the frame before the gateway switches to sending only on
  // request. If the order were reversed, the drives would receive no frames in between.
  StatusCode r = WriteNodes(context, pairs.interpolated, object::kHandwheel,
                            handwheel_object::kFrameOnRequest, 1, 0);
  if (!Failed(r)) {
    r = HandwheelSdoDownload(context, gateway, object::kTpdo1Communication,
                             object::kTransmissionTypeSubindex, 1, transmission_type::kOnRequest);
  }
  // A failure of either step, other than a stopped cycle, puts kFrameOnRequest back to 1. The
  // original failure is still returned unless that rollback itself meets a stopped cycle.
  if (Failed(r)) {
    // The drives send their frames on their own again, as before.
    if (r != kernel::kCycleNotRunning &&
        WriteNodes(context, pairs.interpolated, object::kHandwheel,
                   handwheel_object::kFrameOnRequest, 1, 1) == kernel::kCycleNotRunning) {
      return kernel::kCycleNotRunning;
    }
    return r;
  }
  // The slaves are mapped last, once the drives and the gateway already run on request.
  const StatusCode mapped = MapSlaveFrameRpdo(context, pairs.gantries, gateway);
  // On a mapping failure the whole set-up is undone through SlavesOff. The mapping's failure stays
  // the result unless the undo meets a stopped cycle.
  if (Failed(mapped) && mapped != kernel::kCycleNotRunning) {
    // A slave left without the frame would stay behind its master.
    if (SlavesOff(context, pairs, gateway) == kernel::kCycleNotRunning) {
      return kernel::kCycleNotRunning;
    }
  }
  return mapped;
}

// Only the gantries among the first `count` interpolated slots are handled; none at all returns
// success with no writes.
StatusCode PlaceGantrySlaves(ServiceContext& context, std::span<const std::int32_t> positions,
                             std::uint32_t count, bool handOperationGoesOn) noexcept {
  const std::optional<Pairs> pairs = ReadPairs(context, count);
  if (!pairs) return kernel::kCycleNotRunning;
  const NodeMask gantries = pairs->gantries;
  if (gantries == 0) return common::kKernelSuccess;
  // kSlaveFollows := 0 first, so that handwheel frames arriving during the profile move do not
  // drive the slaves away from their targets.
  StatusCode r = WriteSlaves(context, gantries, false, object::kHandwheel,
                             handwheel_object::kSlaveFollows, 1, 0);
  if (r == kernel::kCycleNotRunning) return r;
  // The host sets up the profile move of the gantries' axes to `positions`; this is skipped when
  // detaching failed.
  if (!Failed(r)) r = context.host.SetupAxesProfileMode(false, gantries, positions);
  if (r == kernel::kCycleNotRunning) return r;
  // The switched-on controlword, then profile-position mode, then the set-point-released
  // controlword. Each step runs only if the one before it succeeded.
  if (!Failed(r) && handOperationGoesOn) {
    r = WriteSlaves(context, gantries, false, object::kControlword, 0, 2, kSwitchedOn);
    if (!Failed(r)) {
      r = WriteSlaves(context, gantries, false, object::kModesOfOperation, 0, 1, kProfilePosition);
    }
    if (!Failed(r)) {
      r = WriteSlaves(context, gantries, false, object::kControlword, 0, 2, kSetPointReleased);
    }
    // A stopped cycle returns here without re-attaching the slaves; every other outcome still
    // reaches the final write.
    if (r == kernel::kCycleNotRunning) return r;
  }
  // Whatever failed, the slaves follow their masters' frames again: a slave
  // that ignored them would fall further behind with every turn.
  return Combined(r, WriteSlaves(context, gantries, true, object::kHandwheel,
                                 handwheel_object::kSlaveFollows, 1, 1));
}

}  // namespace vantor::canopen
