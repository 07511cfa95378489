// The servo side of a simulated drive, per drive in the machine
// description: its position loop (gain kv, velocity lag, friction while
// coasting) and the following-error window a fresh drive starts with.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/drives/position_loop.h"

namespace vantor::sim::drives {

struct ServoParameters {
  PositionLoopParameters loop;
  // The power-on values of 0x6065 (increments) and 0x6066 (ms): twice the
  // following error of a run at the default maximum velocity.
  std::uint32_t followingErrorWindow = 40000;
  std::uint16_t followingErrorTimeOutMs = 10;
};

// The options of the servo side: "kv" (1/s), "velocity_lag_ms",
// "friction_deceleration" (increments/s²), "following_error_window"
// (increments) and "following_error_time_out_ms".
const std::set<std::string, std::less<>>& ServoOptionNames();

// Reads them; false and `error` when one is malformed or out of range.
bool ParseServoParameters(const nlohmann::json& options, ServoParameters& servo,
                          std::string& error);

}  // namespace vantor::sim::drives
