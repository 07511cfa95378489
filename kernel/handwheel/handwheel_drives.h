// Hand operation on the linked drives: switched on, each drive takes its
// travel limits and word H, goes to profile position with the handwheel
// switch on and its set-point released, and moves by the gateway's pulses
// by itself; switched off it goes back to interpolated position mode.
//
// Run without the kernel data lock, the node mutexes held. A drive's
// failure answers kKernelOperationFailed, a stopped cycle kCycleNotRunning.
#pragma once

#include <array>
#include <cstdint>

#include "common/status_code.h"
#include "kernel/canopen/service_host.h"
#include "kernel/handwheel/handwheel_link.h"

namespace vantor::canopen {

// The travel limits each of the first six drives takes (0x607D), in drive
// increments.
struct HandwheelTravel {
  std::array<std::int32_t, kHandwheelNodes> lower{};
  std::array<std::int32_t, kHandwheelNodes> upper{};
};

// The steps of switching on, in order (travel limits, profile position,
// the gantry slaves on the gateway's frame, the handwheel switch, the
// set-point released); a failure writes 0x2058 := 0 on the drives and
// undoes the steps done before it in reverse order. `before` takes the
// drives' own 0x607D, read before the travel limits replace it; a failure
// after that read puts it back.
[[nodiscard]] common::StatusCode SwitchHandwheelOn(ServiceContext& context,
                                                   const HandwheelParameters& parameters,
                                                   const HandwheelTravel& travel,
                                                   const HandwheelGateway& gateway,
                                                   HandwheelTravel& before) noexcept;

// The gantry slaves back on their set-points, then 0x205D sub 18 := 0,
// controlword 0x000F, interpolated position mode and its sub-mode -1, and
// 0x607D := `restored` (the limits switching on read); the drives leave
// hand operation even when the slaves' part failed, whose failure is then
// the answer.
[[nodiscard]] common::StatusCode SwitchHandwheelOff(ServiceContext& context,
                                                    const HandwheelGateway& gateway,
                                                    const HandwheelTravel& restored) noexcept;

// The handwheel brought to rest: every interpolated axis takes its drive's
// position demand as where it stands, and the gantry slaves are placed at
// their masters' (back in hand operation with `handOperationGoesOn`).
[[nodiscard]] common::StatusCode StopHandwheelAxes(ServiceContext& context,
                                                   bool handOperationGoesOn) noexcept;

// 0x205D sub 17 (the latched positions) of the first six nodes at once.
[[nodiscard]] common::StatusCode ReadHandwheelLatchedPositions(
    ServiceContext& context, std::array<std::int32_t, kHandwheelNodes>& positions,
    std::uint32_t& count) noexcept;

}  // namespace vantor::canopen
