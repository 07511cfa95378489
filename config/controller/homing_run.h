// What the homing worker does: homes the CNC axes of a selection and
// writes the flag record, or homes one handling axis. Both run on the
// worker thread and block for the whole homing run.
#pragma once

#include <cstdint>
#include <functional>

#include "config/controller/pivex_calls.h"
#include "config/controller_flags.h"

namespace vantor::corvel {

// The CNC selections: 0 homes Z, then X, then Y; otherwise one axis bit.
inline constexpr std::uint32_t kHomeAll = 0;
inline constexpr std::uint32_t kHomeX = 0x01;
inline constexpr std::uint32_t kHomeY = 0x02;
inline constexpr std::uint32_t kHomeZ = 0x04;
inline constexpr std::uint32_t kHomeA = 0x08;
inline constexpr std::uint32_t kHomeB = 0x10;
inline constexpr std::uint32_t kHomeC = 0x20;

using ReferenceCall = std::function<std::uint32_t(std::uint32_t axisMask)>;

// Homing "all" clears the whole-machine flag and X, Y, Z, requests each
// only after the one before succeeded and sets the four when all three did.
// One axis clears its flag and sets it on success; X, Y and Z then set the
// whole-machine flag when all three are homed. Other selections request
// nothing.
void HomeCncAxes(std::uint32_t selection, const ReferenceCall& reference, ControllerFlags& flags);

// Homing run or homing at the actual position of one handling axis; the
// library's result.
std::uint32_t HomeHandlingAxis(std::uint32_t axis, bool atActualPosition, const PivexCalls& pivex);

}  // namespace vantor::corvel
