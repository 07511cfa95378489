/*
 * Binds the SDO client to a node's request slot. Framing takes the node's route and reloads its
 * countdown, and the await functions check the answer on the node's answer record with the retry
 * rule, leaving the outcome in the slot's request result.
 */
#include "kernel/canopen/slot_sdo.h"

#include <algorithm>
#include <array>

namespace vantor::canopen {

bool FrameSlotUpload(CycleContext& cycle, NodeObject& node, std::uint16_t index,
                     std::uint8_t subindex) noexcept {
  // The countdown is reloaded before each frame, so the check that follows counts down from the
  // full reload.
  node.request.countdown = node.countdownReload;
  return BuildSdoUpload(cycle.exchange, &cycle.nodes, index, subindex, RouteOf(node));
}

bool FrameSlotDownload(CycleContext& cycle, NodeObject& node, std::uint16_t index,
                       std::uint8_t subindex, std::uint8_t size, std::uint32_t value) noexcept {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Little-endian split: 0x12345678 becomes 78 56 34 12, and the size argument decides how many
    // of them are sent.
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  node.request.countdown = node.countdownReload;
  return BuildSdoDownload(cycle.exchange, &cycle.nodes, index, subindex, RouteOf(node), size,
                          bytes);
}

CheckState AwaitSlotDownload(CycleContext& cycle, NodeObject& node, std::uint16_t index,
                             std::uint8_t subindex) noexcept {
  // A download answer carries no data, so the retry check gets an empty span.
  const SdoExpectation expected{true, index, subindex, node.answerRecord, 0};
  return CheckSdoResponseWithRetry(cycle.exchange, cycle.nodes, expected, node.request.countdown,
                                   node.request.requestResult, {});
}

CheckState AwaitSlotUpload(CycleContext& cycle, NodeObject& node, std::uint16_t index,
                           std::uint8_t subindex, std::uint8_t size,
                           std::span<std::uint8_t> data) noexcept {
  const SdoExpectation expected{false, index, subindex, node.answerRecord, size};
  return CheckSdoResponseWithRetry(cycle.exchange, cycle.nodes, expected, node.request.countdown,
                                   node.request.requestResult, data);
}

std::uint32_t ValueOf(std::span<const std::uint8_t> data) noexcept {
  std::uint32_t value = 0;
  // At most four bytes count, and missing high bytes stay zero: {0x34, 0x12} gives 0x1234, and an
  // empty span gives 0.
  const std::size_t count = std::min<std::size_t>(data.size(), 4);
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  return value;
}

}  // namespace vantor::canopen
