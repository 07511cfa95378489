// Hand operation of a gantry pair: the slave drive takes the gateway's frame
// itself, so master and slave move by the same pulses in the same cycle,
// and a pair brought to rest ends with the slave where its master stands.
//
// Our drives' firmware (0x205D): with sub 22 at 0 an interpolated drive
// asks for the gateway's frame once per SYNC, so a gateway that sends only
// on request (transmission type 253) serves every drive on the frame's
// identifier in the same cycle; a slave follows that frame while its sub 21
// is 1 and ignores it at 0.
//
// Run without the kernel data lock, the node mutexes held. A drive's
// failure answers kKernelOperationFailed, the gateway's
// kKernelHandwheelOperationFailed, a stopped cycle kCycleNotRunning.
#pragma once

#include <cstdint>
#include <span>

#include "common/status_code.h"
#include "kernel/canopen/service_host.h"
#include "kernel/handwheel/handwheel_gateway.h"

namespace vantor::canopen {

// The slaves' receive PDO that takes the gateway's frame while hand
// operation is on, and the set-points otherwise.
inline constexpr std::uint16_t kSlaveHandwheelRpdo = 2;

// On: 0x205D sub 22 := 0 on the interpolated drives, the gateway's transmit
// PDO 1 sent on request only, and the slaves' receive PDO 2 on the
// gateway's frame. A refused gateway puts sub 22 back to 1; a failing
// slave undoes the whole set-up. Off: the slaves' set-point mapping, the
// gateway's type 255 and sub 22 := 1 again, all run, the first failure
// answered. Nothing on a machine without further axes.
[[nodiscard]] common::StatusCode SetSlaveHandwheelPdos(ServiceContext& context,
                                                       const HandwheelGateway& gateway,
                                                       bool on) noexcept;

// The slaves of the gantry nodes among the `count` interpolated nodes are
// placed at their masters' `positions` (0x205D sub 21 := 0, a profile move,
// sub 21 := 1). With `handOperationGoesOn` the slaves go back to hand
// operation (profile position, set-point released) before they follow
// the wheel again, as their masters still do.
[[nodiscard]] common::StatusCode PlaceGantrySlaves(ServiceContext& context,
                                                   std::span<const std::int32_t> positions,
                                                   std::uint32_t count,
                                                   bool handOperationGoesOn) noexcept;

}  // namespace vantor::canopen
