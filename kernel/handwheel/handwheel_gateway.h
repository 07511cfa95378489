// The handwheel gateway on the bus: its identifiers, the checks that its id
// and identifiers meet no other user, and the SDO and NMT exchanges with it.
//
// The gateway has no slot of its own. Its SDO exchanges borrow the slot of
// the first node (the connecting node) with that node's SDO identifiers
// switched to the gateway's; the node's identifiers and last result come
// back on every way out. Every service runs without the kernel data lock,
// with the node mutexes held by the caller; a stopped cycle answers
// kCycleNotRunning.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/status_code.h"
#include "kernel/canopen/can_object_list.h"
#include "kernel/canopen/service_host.h"

namespace vantor::canopen {

// The text of object 0x1008 that names a handwheel gateway.
inline constexpr std::string_view kHandwheelGatewayToken = "UNIGATE ICCO-SC";
// Room of the model text, its terminator included.
inline constexpr std::size_t kHandwheelModelRoom = 51;
using HandwheelModelText = std::array<char, kHandwheelModelRoom>;

struct HandwheelGateway {
  std::uint8_t nodeId = 0;
  std::uint16_t sdoRequestCobId = 0;   // 0x600 + id
  std::uint16_t sdoResponseCobId = 0;  // 0x580 + id
  std::uint16_t tpdoCobId = 0;         // 0x180 + id
  std::uint16_t rpdoCobId = 0;         // 0x200 + id
  std::uint16_t heartbeatCobId = 0;    // 0x700 + id
  std::uint8_t connectingNodeId = 0;   // the first node's id
  std::uint16_t dataCobId = 0;         // 0x480 + connecting id
  std::uint16_t guardTimeMilliseconds = 0;
};

// The identifiers of a gateway on `nodeId` behind `connectingNodeId`.
HandwheelGateway AddressGateway(std::uint8_t nodeId, std::uint8_t connectingNodeId,
                                std::uint16_t guardTimeMilliseconds) noexcept;

// The gateway's id meets no node, no axis of a node, no external handling
// axis (`handlingAxisIds`) and no entry of the CAN object list; false also
// for an id outside 1..127 or a table without nodes.
bool IsGatewayIdFree(std::uint32_t gatewayId, const NodeTable& nodes,
                     std::span<const std::uint8_t> handlingAxisIds,
                     const CanObjectList& list) noexcept;

// No entry of the list uses the gateway's PDO, data or heartbeat identifier.
bool AreGatewayCobIdsFree(const HandwheelGateway& gateway, const CanObjectList& list) noexcept;

// "_" and the version behind the model, as much as keeps the text at 49
// characters; nothing when the model already holds 48 or more.
void AppendGatewayVersion(HandwheelModelText& model, std::string_view version) noexcept;

// SDO exchanges with the gateway; any failure kKernelHandwheelOperationFailed.
[[nodiscard]] common::StatusCode HandwheelSdoUpload(ServiceContext& context,
                                                    const HandwheelGateway& gateway,
                                                    std::uint16_t index, std::uint8_t subindex,
                                                    std::uint8_t size,
                                                    std::uint32_t& value) noexcept;
[[nodiscard]] common::StatusCode HandwheelSdoDownload(ServiceContext& context,
                                                      const HandwheelGateway& gateway,
                                                      std::uint16_t index, std::uint8_t subindex,
                                                      std::uint8_t size,
                                                      std::uint32_t value) noexcept;

// An NMT command to the gateway through the first node's slot; after a
// reset node (0x81) the gateway is given 3500 ms to boot.
[[nodiscard]] common::StatusCode HandwheelNmt(ServiceContext& context,
                                              const HandwheelGateway& gateway,
                                              std::uint8_t command) noexcept;

// On: 0x100C := guard time, 0x100D := 3; off: both 0.
[[nodiscard]] common::StatusCode SetGatewayGuarding(ServiceContext& context,
                                                    const HandwheelGateway& gateway,
                                                    bool on) noexcept;

// Hard: reset node; soft: pre-operational and guarding off. Then both
// output bytes (0x2000 sub 1 and 2) := 0, and with `stop` the stop command.
[[nodiscard]] common::StatusCode ResetHandwheelGateway(ServiceContext& context,
                                                       const HandwheelGateway& gateway, bool hard,
                                                       bool stop) noexcept;

// Reads the device name (0x1008), which must carry the token, and the
// software version (0x100A), which goes behind `model`. No answer, or a
// name without the token: kKernelHandwheelErrorState; another failure
// kKernelHandwheelOperationFailed.
[[nodiscard]] common::StatusCode IdentifyGatewayDevice(ServiceContext& context,
                                                       const HandwheelGateway& gateway,
                                                       HandwheelModelText& model) noexcept;

// 0x205D sub 1 (1 byte) of every node in turn: a failed read is the
// result, the value 0 kKernelDriveFirmwareWrong.
[[nodiscard]] common::StatusCode CheckAmplifierFirmware(ServiceContext& context) noexcept;

}  // namespace vantor::canopen
