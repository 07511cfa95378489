// The handwheel link the chain tests give the machine of machine.ini.
#pragma once

#include <cstdint>

#include "interface/include/linkora.h"

namespace vantor::examples_test {

// A travel limit of this on both sides: the axis's software limits.
inline constexpr std::uint32_t kNoLimit = 1073741823;
// A velocity or acceleration limit of this: the drive's own.
inline constexpr std::uint32_t kGivesTheDrivesOwn = 0x7FFFFFFF;
inline constexpr std::uint32_t kIncrementsPerPulse = 10;
// X, Y and Z.
inline constexpr std::uint32_t kLinkedAxes = 3;

// The three axes, each on a selector button of its own, with the drives'
// own limits and no travel limit.
inline LinkoraHandwheelRecord ThreeAxesOnTheirOwnButtons() {
  LinkoraHandwheelRecord record{};
  record.LinkWordA = record.LinkWordB = record.LinkWordC = 1;
  for (std::uint32_t i = 0; i < kLinkedAxes; ++i) {
    record.Axes[i] = {1u << i,
                      kGivesTheDrivesOwn,
                      kGivesTheDrivesOwn,
                      kIncrementsPerPulse,
                      1,
                      1,
                      1,
                      0,
                      static_cast<std::int32_t>(kNoLimit),
                      static_cast<std::int32_t>(kNoLimit)};
  }
  return record;
}

}  // namespace vantor::examples_test
