// The handwheel's link to the first up to six drives: the link parameters
// and their record, their check against the drives, their download, the
// drives' link switch and the process data that wires the gateway's frame
// straight into the drives.
//
// The bus services run without the kernel data lock, with the node mutexes
// held by the caller. A drive that fails answers kKernelOperationFailed (its
// last result holds the reason); a stopped cycle kCycleNotRunning.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/status_code.h"
#include "common/wire_record.h"
#include "kernel/canopen/service_host.h"
#include "kernel/handwheel/handwheel_gateway.h"

namespace vantor::canopen {

// Hand operation reaches the first six nodes only.
inline constexpr std::uint32_t kHandwheelNodes = 6;
// Both travel limits at this value: the drive's software limits hold.
inline constexpr std::int32_t kNoTravelLimit = 1073741823;

// The link parameters as commands 94 and 96 carry them: 32-bit words, a
// head of four, then ten for each of six axes.
namespace handwheel_record {
inline constexpr std::size_t kSize = 256;
inline constexpr common::Field<std::uint32_t, 0> kSelectionMode{};
inline constexpr common::Field<std::uint32_t, 4> kLinkWordA{};
inline constexpr common::Field<std::uint32_t, 8> kLinkWordB{};
inline constexpr common::Field<std::uint32_t, 12> kLinkWordC{};
inline constexpr std::size_t kAxesOffset = 16;
inline constexpr std::size_t kAxisSize = 40;
// Word offsets within an axis block.
inline constexpr std::size_t kSelector = 0;
inline constexpr std::size_t kVelocityLimit = 4;
inline constexpr std::size_t kAccelerationLimit = 8;
inline constexpr std::size_t kWordD = 12;  // E, F, G follow
inline constexpr std::size_t kWordH = 28;
inline constexpr std::size_t kLowerTravelLimit = 32;
inline constexpr std::size_t kUpperTravelLimit = 36;
static_assert(kUpperTravelLimit + 4 == kAxisSize);
static_assert(kAxesOffset + kHandwheelNodes * kAxisSize <= kSize);
}  // namespace handwheel_record
using HandwheelRecord = common::ByteRecord<handwheel_record::kSize>;
static_assert(sizeof(HandwheelRecord) == handwheel_record::kSize);

struct HandwheelAxisParameters {
  std::uint16_t selector = 0;
  std::uint32_t velocityLimit = 0;
  std::uint32_t accelerationLimit = 0;
  std::array<std::uint16_t, 4> words{};  // D, E, F, G
  std::uint32_t wordH = 0;
  std::int32_t lowerTravelLimit = 0;
  std::int32_t upperTravelLimit = 0;
};

struct HandwheelParameters {
  std::uint32_t selectionMode = 0;
  std::array<std::uint16_t, 3> linkWords{};  // A, B, C
  std::array<HandwheelAxisParameters, kHandwheelNodes> axes{};
};

HandwheelParameters DecodeHandwheelRecord(const HandwheelRecord& record) noexcept;
// 16-bit fields zero-extended; the selection mode as 0 or 1.
HandwheelRecord EncodeHandwheelRecord(const HandwheelParameters& parameters) noexcept;

// What a node allows, in drive units.
struct HandwheelNodeLimits {
  double maxVelocity = 0.0;
  double maxAcceleration = 0.0;
};

// The axis blocks of the first min(6, nodes) nodes: no zero limits or
// words, limits of 0x7FFFFFFF or above the node's replaced by the node's
// (truncated), selector codes within six bits and, in selection mode 0, of
// at most one bit, the non-zero ones all different; travel limits in order
// unless both say "none". False: invalid (`parameters` may be changed).
bool CheckHandwheelParameters(HandwheelParameters& parameters,
                              std::span<const HandwheelNodeLimits> nodes) noexcept;

// The nodes that take part: the first min(6, count).
NodeMask HandwheelNodeMask(const NodeTable& nodes) noexcept;

// The gateway's SYNC identifier, its guarding and the mappings of its two
// PDOs; kKernelHandwheelOperationFailed on any failure.
[[nodiscard]] common::StatusCode ConfigureHandwheelGateway(
    ServiceContext& context, const HandwheelGateway& gateway) noexcept;

// The drives' side, in the order receive PDO 4 (the gateway's frame),
// transmit PDO 1 (the flag byte; a gantry slave's beside its chain state),
// the connecting drive's transmit PDO 3
// (lamps to the gateway) and 4 (the handwheel data); off maps them back to
// nothing. A failure when switching on turns the ones done back off in
// reverse order.
[[nodiscard]] common::StatusCode SetHandwheelPdos(ServiceContext& context,
                                                  const HandwheelGateway& gateway,
                                                  bool on) noexcept;

// The link parameters to 0x205D of the nodes and their axes, one pass per
// subindex; the first failing pass ends it.
[[nodiscard]] common::StatusCode DownloadHandwheelParameters(
    ServiceContext& context, const HandwheelParameters& parameters) noexcept;

// 0x205D sub 18 := 0, then sub 1 := `linked`, on the nodes and their axes.
[[nodiscard]] common::StatusCode WriteHandwheelLinkSwitch(ServiceContext& context,
                                                          bool linked) noexcept;

}  // namespace vantor::canopen
