/*
 * Commands profile moves through process data instead of service data. For each value, the node's
 * motion receive PDO is remapped to a single 32-bit object with MapObjectToRpdo and the value is
 * sent as a raw frame on it. The controlword is then mapped into the control PDO and the control
 * words are sent. MapObjectsToRpdo configures one receive PDO on a node and on each of its axes
 * through PdoConfigStep, recording each pass's result. The values always go before the
 * controlwords, and the first failure stops the sequence.
 */
#include "kernel/drives/pdo_motion.h"

#include <array>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/pdo_config_step.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace pdo = pdo_mapping_request;

constexpr std::uint8_t kWordBits = 16;
constexpr std::uint8_t kLongBits = 32;

// Raw frame with a little-endian value of `length` bytes on the node's
// receive PDO.
[[nodiscard]] StatusCode SendOnPdo(ServiceContext& context, std::uint32_t nodeIndex,
                                   std::uint16_t pdoNumber, std::uint8_t length,
                                   std::uint32_t value) noexcept {
  // Only sends: callers must have checked the index with ByIndex. The value is split least
  // significant byte first; for example, 0x1234 becomes 34 12 00 00. `length` decides how many
  // bytes go out: 2 for a controlword, 4 for a value.
  const NodeObject& node = *context.nodes.nodes[nodeIndex];
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return SendRawFrame(context, nodeIndex, MakeRpdoCobId(pdoNumber, node.nodeId), length, bytes);
}

struct MotionValue {
  std::uint16_t index;
  std::uint32_t value;
};

// Each value mapped into the motion PDO and sent; the first failure ends.
[[nodiscard]] StatusCode SendMotionValues(ServiceContext& context, std::uint32_t nodeIndex,
                                          std::initializer_list<MotionValue> values) noexcept {
  // The list order is the order on the bus. Each value remaps the PDO to its own object before it
  // is sent, so each frame writes exactly one object. Values after a failure are never sent.
  const std::uint16_t motionPdo = context.nodes.nodes[nodeIndex]->motionRpdo;
  for (const MotionValue& value : values) {
    StatusCode step =
        MapObjectToRpdo(context, nodeIndex, motionPdo, kPdoOnReceipt, kLongBits, value.index, 0);
    if (step != common::kKernelSuccess) return step;
    step = SendOnPdo(context, nodeIndex, motionPdo, 4, value.value);
    if (step != common::kKernelSuccess) return step;
  }
  return common::kKernelSuccess;
}

// The controlword mapped into the control PDO, then each word sent.
[[nodiscard]] StatusCode SendControlwords(ServiceContext& context, std::uint32_t nodeIndex,
                                          std::initializer_list<std::uint16_t> words) noexcept {
  // The mapping is done once before the loop. If it fails, the first iteration returns its result;
  // with an empty list, the mapping result itself is returned.
  const std::uint16_t controlPdo = context.nodes.nodes[nodeIndex]->controlRpdo;
  StatusCode step = MapObjectToRpdo(context, nodeIndex, controlPdo, kPdoOnReceipt, kWordBits,
                                    object::kControlword, 0);
  for (std::uint16_t word : words) {
    if (step != common::kKernelSuccess) return step;
    step = SendOnPdo(context, nodeIndex, controlPdo, 2, word);
  }
  return step;
}

// Taking 0x1F as the base, clearing `absolute` adds 0x40 and `changeImmediately` adds 0x20. For
// example, changeImmediately with relative gives 0x7F.
std::uint16_t StartWord(bool changeImmediately, bool absolute) noexcept {
  if (changeImmediately) return absolute ? 0x003F : 0x007F;
  return absolute ? 0x001F : 0x005F;
}

}  // namespace

StatusCode MapObjectToRpdo(ServiceContext& context, std::uint32_t nodeIndex, std::uint16_t pdo,
                           std::uint8_t transmissionType, std::uint8_t bits, std::uint16_t index,
                           std::uint8_t subindex) noexcept {
  // Wraps a single object as a one-entry list, built by pdo::MappingEntry from index, sub and bit
  // length.
  const std::array<std::uint32_t, 1> entries{pdo::MappingEntry(index, subindex, bits)};
  return MapObjectsToRpdo(context, nodeIndex, pdo, transmissionType, entries);
}

StatusCode MapObjectsToRpdo(ServiceContext& context, std::uint32_t nodeIndex, std::uint16_t pdo,
                            std::uint8_t transmissionType,
                            std::span<const std::uint32_t> entries) noexcept {
  // A null node, a PDO number outside 1..4, no entries, or more than kMaxEntries fails before any
  // request runs.
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  if (node == nullptr || pdo < 1 || pdo > 4 || entries.empty() ||
      entries.size() > pdo::kMaxEntries) {
    return common::kKernelOperationFailed;
  }
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  // Axis -1 is the node itself, followed by axes 0 to axisCount-1. For example, axisCount 2 gives
  // passes -1, 0 and 1.
  for (std::int32_t axis = -1; axis < static_cast<std::int32_t>(node->axisCount); ++axis) {
    const StatusCode run = RunOnNodes(
        context, NodeMask{1} << nodeIndex, PdoConfigStep,
        [&](NodeObject& n, auto) {
          // The record is filled after SwitchToAxis(n, axis), so the identifier is built from
          // n.nodeId as it stands after that switch.
          SwitchToAxis(n, axis);
          RequestRecord& record = *n.request.requestRecord;
          record = RequestRecord{};
          // Fields not set here, inhibit time included, stay 0 from the zeroing.
          record.Set(pdo::kDirection, 0);
          record.Set(pdo::kPdoNumber, pdo);
          record.Set(pdo::kObjectCount, static_cast<std::uint8_t>(entries.size()));
          record.Set(pdo::kMapped, 0);
          record.Set(pdo::kCobId, MakeRpdoCobId(pdo, n.nodeId));
          record.Set(pdo::kTransmissionType, transmissionType);
          for (std::size_t e = 0; e < entries.size(); ++e) {
            record.Store<std::uint32_t>(pdo::kEntriesOffset + 4 * e, entries[e]);
          }
        },
        pdo_config_entry::kIdentifierFirst);
    // A failed step returns immediately, and the remaining axes are not configured.
    if (run != common::kKernelSuccess) return run;
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Results are read under the lock. The node pass goes to lastResult and an axis pass to that
    // axis's axisResult. Any failure marks the result as failed, but the loop goes on.
    const StatusCode requestResult = node->request.requestResult;
    if (axis < 0) {
      node->request.lastResult = requestResult;
    } else {
      node->axes[static_cast<std::size_t>(axis)].axisResult = requestResult;
    }
    if (requestResult != common::kKernelSuccess) result = common::kKernelOperationFailed;
  }
  return result;
}

// Sends acceleration, velocity, end velocity 0 and target, in that order. The signed target is
// cast to keep its two's-complement bits; for example, -1 is sent as FF FF FF FF. Enable operation
// then goes before the start word.
StatusCode ProfilePositionMoveByPdo(ServiceContext& context, bool changeImmediately, bool absolute,
                                    std::uint32_t nodeIndex, std::uint32_t acceleration,
                                    std::uint32_t velocity, std::int32_t target) noexcept {
  if (context.nodes.ByIndex(nodeIndex) == nullptr) return common::kKernelOperationFailed;
  const StatusCode values =
      SendMotionValues(context, nodeIndex,
                       {{object::kProfileAcceleration, acceleration},
                        {object::kProfileVelocity, velocity},
                        {object::kEndVelocity, 0},
                        {object::kTargetPosition, static_cast<std::uint32_t>(target)}});
  if (values != common::kKernelSuccess) return values;
  return SendControlwords(context, nodeIndex,
                          {ds402::kEnableOperation, StartWord(changeImmediately, absolute)});
}

// Sends only acceleration and target velocity, followed by enable operation alone; no start word
// is sent.
StatusCode ProfileVelocityMoveByPdo(ServiceContext& context, std::uint32_t nodeIndex,
                                    std::uint32_t acceleration, std::int32_t velocity) noexcept {
  if (context.nodes.ByIndex(nodeIndex) == nullptr) return common::kKernelOperationFailed;
  const StatusCode values =
      SendMotionValues(context, nodeIndex,
                       {{object::kProfileAcceleration, acceleration},
                        {object::kTargetVelocity, static_cast<std::uint32_t>(velocity)}});
  if (values != common::kKernelSuccess) return values;
  return SendControlwords(context, nodeIndex, {ds402::kEnableOperation});
}

}  // namespace vantor::canopen
