/*
 * Handles the handwheel's share of a reset. StartHandwheel copies the settings under the data lock
 * and does nothing while the handwheel is not linked; otherwise, on the first reset it checks the
 * amplifier firmware, sends the gateway to pre-operational and identifies it before resetting it.
 * IdentifyHandwheelGateway works in three phases. First it validates and addresses the gateway
 * under the data and object-list lock. Then it queries the device with no lock held. Finally it
 * checks again that the identifiers are free, and stores them together with the model text.
 */
#include "kernel/commands/handwheel_start.h"

#include <algorithm>
#include <array>
#include <span>

#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/handwheel/handwheel_gateway.h"

namespace vantor::kernel {

namespace {

using canopen::HandwheelGateway;
using common::StatusCode;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// These are standard CANopen NMT command specifiers: enter pre-operational, and stop.
constexpr std::uint8_t kNmtPreOperational = 0x80;
constexpr std::uint8_t kNmtStop = 0x02;
// 0x100C holds the guard time in 16 bits; the kernel's objects take the
// times in microseconds.
constexpr std::int32_t kLongestTimeMilliseconds = 0xFFFF;

// Accepts 1 to 65535 ms. Zero, negative values and 65536 are rejected.
bool IsTimeInRange(std::int32_t milliseconds) {
  return milliseconds >= 1 && milliseconds <= kLongestTimeMilliseconds;
}

// Step 1 of the identification and the gateway's identifiers, under the
// kernel data and object-list lock.
[[nodiscard]] StatusCode AddressConfiguredGateway(Kernel& kernel, HandwheelGateway& gateway) {
  KernelData& data = kernel.data;
  KernelDataAndObjectListLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  const HandwheelSettings& settings = data.handwheel;
  const canopen::NodeTable& nodes = data.nodeConfiguration.table;
  // The first node of the table provides the slot for addressing. An empty table makes the
  // parameters invalid.
  const canopen::NodeObject* first = nodes.ByIndex(0);
  if (first == nullptr || !IsTimeInRange(settings.guardTime) ||
      !IsTimeInRange(settings.inhibitTime)) {
    return common::kKernelHandwheelParameterInvalid;
  }
  std::array<std::uint8_t, kMaxHandlingAxisRecords> handlingIds{};
  // The handling-axis count is clamped to 0 to kMaxHandlingAxisRecords: a negative count gives 0,
  // and an oversized count cannot read past handlingAxes.
  const auto handlingCount =
      static_cast<std::size_t>(std::clamp(data.handlingAxisCount, 0, kMaxHandlingAxisRecords));
  for (std::size_t i = 0; i < handlingCount; ++i) handlingIds[i] = data.handlingAxes[i].nodeId;
  // The gateway's node id must not collide with the node table, the handling axes' ids or the CAN
  // object list.
  if (!canopen::IsGatewayIdFree(settings.nodeId, nodes, std::span(handlingIds).first(handlingCount),
                                kernel.canObjects)) {
    return common::kKernelHandwheelParameterInvalid;
  }
  gateway = canopen::AddressGateway(settings.nodeId, static_cast<std::uint8_t>(first->nodeId),
                                    static_cast<std::uint16_t>(settings.guardTime));
  return common::kKernelSuccess;
}

}  // namespace

StatusCode IdentifyHandwheelGateway(Kernel& kernel, canopen::ServiceContext& context) {
  KernelData& data = kernel.data;
  HandwheelGateway gateway;
  if (const StatusCode r = AddressConfiguredGateway(kernel, gateway); Failed(r)) return r;
  canopen::HandwheelModelText model{};
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    model = data.savedConfiguration.handwheel.model;
  }
  // The device query runs with no kernel lock held.
  if (const StatusCode r = canopen::IdentifyGatewayDevice(context, gateway, model); Failed(r)) {
    return r;
  }
  KernelDataAndObjectListLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // The identifiers are checked again because the object list was unlocked during the query.
  if (!canopen::AreGatewayCobIdsFree(gateway, kernel.canObjects)) {
    return common::kKernelHandwheelParameterInvalid;
  }
  data.handwheel.gateway = gateway;
  data.handwheel.model = model;
  return common::kKernelSuccess;
}

StatusCode StartHandwheel(Kernel& kernel, canopen::ServiceContext& context) {
  KernelData& data = kernel.data;
  HandwheelSettings settings;
  bool firstReset = false;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    settings = data.handwheel;
    firstReset = data.state.resetPending != 0;
  }
  if (settings.linked == 0) return common::kKernelSuccess;
  if (!firstReset) return canopen::ResetHandwheelGateway(context, settings.gateway, false, true);
  if (const StatusCode r = canopen::CheckAmplifierFirmware(context); Failed(r)) return r;
  // The NMT commands need no more than the gateway's id.
  HandwheelGateway addressed;
  addressed.nodeId = settings.nodeId;
  StatusCode r = canopen::HandwheelNmt(context, addressed, kNmtPreOperational);
  if (!Failed(r)) r = IdentifyHandwheelGateway(kernel, context);
  if (Failed(r)) {
    // When the cycle is not running, no stop command is sent.
    if (r != kCycleNotRunning)
      static_cast<void>(canopen::HandwheelNmt(context, addressed, kNmtStop));
    return r;
  }
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // The settings are re-read so that the reset uses the gateway identifiers
    // IdentifyHandwheelGateway has just stored.
    settings = data.handwheel;
  }
  return canopen::ResetHandwheelGateway(context, settings.gateway, false, true);
}

}  // namespace vantor::kernel
