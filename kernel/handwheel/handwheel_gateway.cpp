/*
 * Talks to the handwheel gateway, which has no node slot of its own. BorrowedSlot points the first
 * node's SDO identifiers at the gateway's for one scope and restores them, with the slot's last
 * result, when the scope ends. The SDO uploads and downloads, the text uploads and the PDO
 * configuration each hold one borrowed slot. NMT frames go out through slot 0 without borrowing
 * it. GatewayResult turns any gateway failure into kKernelHandwheelOperationFailed and lets
 * success and kCycleNotRunning through. The composite services (guarding, reset, identification,
 * configuration) chain these exchanges and stop at the first failure. AddressGateway and the two
 * free-checks derive and vet the gateway's identifiers before it is used.
 */
#include "kernel/handwheel/handwheel_gateway.h"

#include <algorithm>

#include "kernel/can_objects/can_object_admission.h"
#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/pdo_setup.h"
#include "kernel/canopen/string_upload.h"
#include "kernel/handwheel/handwheel_link.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Slot index 0; its node mask is bit 0.
constexpr std::uint32_t kConnectingNode = 0;  // the first node's slot
// Combined with the connecting node's id through WithNode to give the gateway's data identifier.
constexpr std::uint16_t kDataPdoBase = 0x480;
constexpr std::uint16_t kDeviceNameIndex = 0x1008;
constexpr std::uint16_t kSoftwareVersionIndex = 0x100A;
constexpr std::uint16_t kGuardTimeIndex = 0x100C;
constexpr std::uint16_t kLifeTimeFactorIndex = 0x100D;
constexpr std::uint8_t kLifeTimeFactor = 3;
constexpr std::uint16_t kGatewayOutputs = 0x2000;
constexpr std::uint8_t kNmtResetNode = 0x81;
constexpr std::uint8_t kNmtPreOperational = 0x80;
constexpr std::uint8_t kNmtStop = 0x02;
// The wait after a reset-node command, before the next exchange.
constexpr std::uint32_t kGatewayBootMilliseconds = 3500;

// The first node's slot lent to the gateway for the scope.
class BorrowedSlot {
 public:
  // node_ is null when slot 0 holds no node; every service then answers through Missing.
  BorrowedSlot(ServiceContext& context, const HandwheelGateway& gateway) noexcept
      : context_(context), node_(context.nodes.ByIndex(kConnectingNode)) {
    if (node_ == nullptr) return;
    HostLock lock(context_.host);
    // A slot not borrowed is not handed back either.
    if (!lock.held()) {
      node_ = nullptr;
      lockLost_ = true;
      return;
    }
    // The slot's own identifiers and last result are saved before they are overwritten, all under
    // the same lock.
    requestCobId_ = node_->sdoRequestCobId;
    responseCobId_ = node_->sdoResponseCobId;
    lastResult_ = node_->request.lastResult;
    node_->sdoRequestCobId = gateway.sdoRequestCobId;
    node_->sdoResponseCobId = gateway.sdoResponseCobId;
  }
  BorrowedSlot(const BorrowedSlot&) = delete;
  BorrowedSlot& operator=(const BorrowedSlot&) = delete;
  // Restores the saved identifiers and last result under the lock; nothing is restored if the lock
  // cannot be had.
  ~BorrowedSlot() {
    if (node_ == nullptr) return;
    const TidyUp tidyUp(context_.host);
    HostLock lock(context_.host);
    if (!lock.held()) return;
    node_->sdoRequestCobId = requestCobId_;
    node_->sdoResponseCobId = responseCobId_;
    node_->request.lastResult = lastResult_;
  }

  NodeObject* node() const noexcept { return node_; }
  // What a service answers when it has no slot: the cycle-gone answer when
  // the lock was not to be had, else `otherwise`.
  [[nodiscard]] StatusCode Missing(StatusCode otherwise) const noexcept {
    return lockLost_ ? kernel::kCycleNotRunning : otherwise;
  }

 private:
  ServiceContext& context_;
  NodeObject* node_;
  // Saved copies of the slot's values, valid only while node_ is non-null.
  std::uint16_t requestCobId_ = 0;
  std::uint16_t responseCobId_ = 0;
  StatusCode lastResult_ = common::kKernelSuccess;
  // Set only when the constructor found a node but could not get the lock.
  bool lockLost_ = false;
};

// Maps gateway failures onto one code. Example: kKernelCanMessageTimeout becomes
// kKernelHandwheelOperationFailed, while kCycleNotRunning is returned unchanged.
[[nodiscard]] StatusCode GatewayResult(StatusCode result) noexcept {
  if (result == kernel::kCycleNotRunning || !Failed(result)) return result;
  return common::kKernelHandwheelOperationFailed;
}

// A text of the gateway into `text`; the slot's request result in `request`.
[[nodiscard]] StatusCode UploadGatewayText(ServiceContext& context, const HandwheelGateway& gateway,
                                           std::uint16_t index, HandwheelModelText& text,
                                           StatusCode& request) noexcept {
  // With no slot, the answer is kKernelHandwheelParameterInvalid, unlike the other services.
  BorrowedSlot slot(context, gateway);
  if (slot.node() == nullptr) return slot.Missing(common::kKernelHandwheelParameterInvalid);
  // A non-success result of the run is returned unchanged; it is not mapped through GatewayResult.
  const StatusCode run = RunOnNodes(
      context, NodeMask{1} << kConnectingNode, StringUploadStep,
      [index](NodeObject& node, auto) {
        PrepareStringUpload(*node.request.requestRecord, index, 0);
      },
      kStringUploadFirstStep);
  if (run != common::kKernelSuccess) return run;
  // This lock is declared after `slot`, so it is released before the slot's destructor takes the
  // lock again.
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // The request result goes out separately; the text is copied even when the request failed, and
  // the caller decides from `request`.
  request = slot.node()->request.requestResult;
  const std::string_view received = UploadedText(*slot.node()->request.requestRecord);
  text.fill('\0');
  // At most size − 1 characters are copied onto a zero-filled array, so the text always ends with
  // a terminator. With room 51, at most 50 characters are kept.
  std::copy_n(received.begin(), std::min(received.size(), text.size() - 1), text.begin());
  return common::kKernelSuccess;
}

// The identification's reading of an upload's outcome.
[[nodiscard]] StatusCode IdentificationResult(StatusCode request) noexcept {
  // A timeout means the gateway did not answer, which is reported as its error state; any other
  // failure is an operation failure.
  if (request == common::kKernelCanMessageTimeout) return common::kKernelHandwheelErrorState;
  return Failed(request) ? common::kKernelHandwheelOperationFailed : common::kKernelSuccess;
}

}  // namespace

// The SDO, PDO 1 and heartbeat identifiers come from `nodeId`; only the data identifier comes from
// the connecting node's id.
HandwheelGateway AddressGateway(std::uint8_t nodeId, std::uint8_t connectingNodeId,
                                std::uint16_t guardTimeMilliseconds) noexcept {
  HandwheelGateway gateway;
  gateway.nodeId = nodeId;
  gateway.sdoRequestCobId = MakeSdoRequestCobId(nodeId);
  gateway.sdoResponseCobId = MakeSdoResponseCobId(nodeId);
  gateway.tpdoCobId = MakeTpdoCobId(1, nodeId);
  gateway.rpdoCobId = MakeRpdoCobId(1, nodeId);
  gateway.heartbeatCobId = MakeHeartbeatCobId(nodeId);
  gateway.connectingNodeId = connectingNodeId;
  gateway.dataCobId = WithNode(kDataPdoBase, connectingNodeId);
  gateway.guardTimeMilliseconds = guardTimeMilliseconds;
  return gateway;
}

bool IsGatewayIdFree(std::uint32_t gatewayId, const NodeTable& nodes,
                     std::span<const std::uint8_t> handlingAxisIds,
                     const CanObjectList& list) noexcept {
  // A table without nodes rejects every id, because the gateway needs slot 0 to talk through.
  if (nodes.Count() == 0) return false;
  if (gatewayId < kLowestNodeId || gatewayId > kHighestNodeId) return false;
  // Compares the id with each slot's node id; IsNodeIdInUse then applies its own check.
  for (std::uint32_t k = 0; k < nodes.Count(); ++k) {
    const NodeObject* node = nodes.ByIndex(k);
    if (node != nullptr && node->nodeId == gatewayId) return false;
  }
  if (IsNodeIdInUse(gatewayId, nodes) != 0) return false;
  if (std::find(handlingAxisIds.begin(), handlingAxisIds.end(), gatewayId) !=
      handlingAxisIds.end()) {
    return false;
  }
  // Walks the whole CAN object list; any entry on the same node id rejects the id.
  for (const CanObjectEntry* entry = list.head; entry != nullptr; entry = entry->next) {
    if (entry->nodeId == gatewayId) return false;
  }
  return true;
}

bool AreGatewayCobIdsFree(const HandwheelGateway& gateway, const CanObjectList& list) noexcept {
  // Only the two PDO identifiers, the data identifier and the heartbeat identifier are looked up;
  // the SDO identifiers are not.
  for (const std::uint16_t cobId :
       {gateway.tpdoCobId, gateway.rpdoCobId, gateway.dataCobId, gateway.heartbeatCobId}) {
    if (FindCanObject(cobId, list) != nullptr) return false;
  }
  return true;
}

void AppendGatewayVersion(HandwheelModelText& model, std::string_view version) noexcept {
  constexpr std::size_t kLongest = kHandwheelModelRoom - 2;  // 49 characters
  // Length up to the first terminator, or the full room of 51 if there is none.
  const std::size_t length =
      static_cast<std::size_t>(std::find(model.begin(), model.end(), '\0') - model.begin());
  // Returns when the model holds 48 characters or more, since "_" plus at least one version
  // character would pass 49.
  if (length + 1 >= kLongest) return;
  // Example: a 40-character model and a 20-character version give taken = min(20, 49 − 40 − 1) =
  // 8. The '_' goes at 40, the characters at 41..48 and the terminator at 49.
  const std::size_t taken = std::min(version.size(), kLongest - length - 1);
  model[length] = '_';
  std::copy_n(version.begin(), taken, model.begin() + static_cast<std::ptrdiff_t>(length) + 1);
  model[length + 1 + taken] = '\0';
}

StatusCode HandwheelSdoUpload(ServiceContext& context, const HandwheelGateway& gateway,
                              std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                              std::uint32_t& value) noexcept {
  // The slot stays borrowed for the whole upload from slot 0 and is restored on return.
  const BorrowedSlot slot(context, gateway);
  if (slot.node() == nullptr) return slot.Missing(common::kKernelHandwheelOperationFailed);
  return GatewayResult(SdoUploadFromNode(context, kConnectingNode, index, subindex, size, value));
}

StatusCode HandwheelSdoDownload(ServiceContext& context, const HandwheelGateway& gateway,
                                std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                                std::uint32_t value) noexcept {
  const BorrowedSlot slot(context, gateway);
  if (slot.node() == nullptr) return slot.Missing(common::kKernelHandwheelOperationFailed);
  return GatewayResult(SdoDownloadToNode(context, kConnectingNode, index, subindex, size, value));
}

StatusCode HandwheelNmt(ServiceContext& context, const HandwheelGateway& gateway,
                        std::uint8_t command) noexcept {
  // The standard NMT frame: command byte, then the addressed node id.
  const std::array<std::uint8_t, 2> frame{command, gateway.nodeId};
  const StatusCode sent =
      GatewayResult(SendRawFrame(context, kConnectingNode, cob_base::kNmt, frame.size(), frame));
  if (Failed(sent)) return sent;
  // Only the reset-node command waits for the gateway to boot; the other commands return at once.
  if (command == kNmtResetNode) context.host.Sleep(kGatewayBootMilliseconds);
  return common::kKernelSuccess;
}

StatusCode SetGatewayGuarding(ServiceContext& context, const HandwheelGateway& gateway,
                              bool on) noexcept {
  // Guard time first, then life time factor; the second write is skipped if the first fails.
  const StatusCode guardTime = HandwheelSdoDownload(context, gateway, kGuardTimeIndex, 0, 2,
                                                    on ? gateway.guardTimeMilliseconds : 0u);
  if (Failed(guardTime)) return guardTime;
  return HandwheelSdoDownload(context, gateway, kLifeTimeFactorIndex, 0, 1,
                              on ? kLifeTimeFactor : 0u);
}

StatusCode ResetHandwheelGateway(ServiceContext& context, const HandwheelGateway& gateway,
                                 bool hard, bool stop) noexcept {
  // A hard reset needs no guarding switch-off afterwards; a soft reset enters pre-operational and
  // then turns guarding off.
  StatusCode r = HandwheelNmt(context, gateway, hard ? kNmtResetNode : kNmtPreOperational);
  if (!hard && !Failed(r)) r = SetGatewayGuarding(context, gateway, false);
  // Both output bytes are cleared only if the NMT step (and, when soft, the guarding step)
  // succeeded.
  if (!Failed(r)) r = HandwheelSdoDownload(context, gateway, kGatewayOutputs, 1, 1, 0);
  if (!Failed(r)) r = HandwheelSdoDownload(context, gateway, kGatewayOutputs, 2, 1, 0);
  // The stop command goes last, only after every earlier step succeeded.
  if (stop && !Failed(r)) r = HandwheelNmt(context, gateway, kNmtStop);
  return r;
}

StatusCode IdentifyGatewayDevice(ServiceContext& context, const HandwheelGateway& gateway,
                                 HandwheelModelText& model) noexcept {
  // One zeroed buffer serves both uploads; `model` is changed only after both succeed.
  HandwheelModelText text{};
  StatusCode request = common::kKernelSuccess;
  StatusCode run = UploadGatewayText(context, gateway, kDeviceNameIndex, text, request);
  if (Failed(run)) return run;
  if (const StatusCode r = IdentificationResult(request); Failed(r)) return r;
  // The device name must contain the token anywhere in the text; otherwise it is the gateway's
  // error state.
  if (std::string_view(text.data()).find(kHandwheelGatewayToken) == std::string_view::npos) {
    return common::kKernelHandwheelErrorState;
  }
  // The second upload overwrites `text` completely, because UploadGatewayText clears it before
  // copying.
  run = UploadGatewayText(context, gateway, kSoftwareVersionIndex, text, request);
  if (Failed(run)) return run;
  if (const StatusCode r = IdentificationResult(request); Failed(r)) return r;
  AppendGatewayVersion(model, text.data());
  return common::kKernelSuccess;
}

StatusCode CheckAmplifierFirmware(ServiceContext& context) noexcept {
  // Goes through the node slots in order and stops at the first failed read, so later nodes are
  // not checked.
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    std::uint32_t value = 0;
    const StatusCode read =
        SdoUploadFromNode(context, k, object::kHandwheel, handwheel_object::kLinked, 1, value);
    if (Failed(read)) return read;
    // Only the low byte of the read value is tested; 0 means the drive's firmware is not the
    // expected one.
    if ((value & 0xFFu) == 0) return common::kKernelDriveFirmwareWrong;
  }
  return common::kKernelSuccess;
}

StatusCode ConfigureHandwheelGateway(ServiceContext& context,
                                     const HandwheelGateway& gateway) noexcept {
  namespace pdo = pdo_mapping_request;
  constexpr std::uint16_t kSyncCobIdIndex = 0x1005;
  constexpr std::uint32_t kGatewaySyncCobId = 0x780;
  constexpr std::uint16_t kGatewayInputs = 0x2001;
  constexpr std::uint16_t kCounter = 0x6401;
  constexpr std::uint8_t kOnEventType = 255;
  // The SYNC identifier is set first, then guarding is switched on; either failure ends the
  // configuration before any PDO is touched.
  StatusCode r = HandwheelSdoDownload(context, gateway, kSyncCobIdIndex, 0, 4, kGatewaySyncCobId);
  if (!Failed(r)) r = SetGatewayGuarding(context, gateway, true);
  if (Failed(r)) return r;
  // Receive PDO 1: output bytes 1 and 2, on the gateway's receive identifier, sent on event.
  const PdoSetup outputs{
      false,
      1,
      kOnEventType,
      0,
      2,
      {pdo::MappingEntry(kGatewayOutputs, 1, 8), pdo::MappingEntry(kGatewayOutputs, 2, 8)}};
  // Transmit PDO 1: input bytes 2 and 3 and a 16-bit counter, on the gateway's transmit
  // identifier.
  const PdoSetup inputs{
      true,
      1,
      kOnEventType,
      0,
      3,
      {pdo::MappingEntry(kGatewayInputs, 2, 8), pdo::MappingEntry(kGatewayInputs, 3, 8),
       pdo::MappingEntry(kCounter, 0, 16)}};
  // The slot is borrowed only after the SDO calls above, because those calls borrow it themselves.
  // Borrowing earlier would make them save the gateway's identifiers as the slot's own.
  const BorrowedSlot slot(context, gateway);
  if (slot.node() == nullptr) return slot.Missing(common::kKernelHandwheelOperationFailed);
  const NodeMask connecting = NodeMask{1} << kConnectingNode;
  // The outputs are configured first; the inputs are configured only if the outputs succeeded.
  r = ConfigurePdoOnNodes(
      context, connecting, outputs, [&](const NodeObject&) { return gateway.rpdoCobId; }, false);
  if (!Failed(r)) {
    r = ConfigurePdoOnNodes(
        context, connecting, inputs, [&](const NodeObject&) { return gateway.tpdoCobId; }, false);
  }
  return GatewayResult(r);
}

}  // namespace vantor::canopen
