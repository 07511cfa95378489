// What the library takes from the parameter file: the handling axes of group
// HandlingAxis and the supervision period.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vantor::pivex {

// Hardware limit switches sit this far beyond the software limits.
inline constexpr double kLimitSwitchBeyondSoftwareLimit = 50000.0;  // micrometres

struct AxisSettings {
  bool linear = true;             // OPMode 0 (positioning); 1 turns (no limit switches)
  double normVelocity = 0.0;      // micrometres per second, homing and leaving a switch
  double normAcceleration = 0.0;  // micrometres per second squared
  bool softwareLimitsEnabled = false;
  double positiveLimit = 0.0;  // software limits, micrometres
  double negativeLimit = 0.0;

  double PositiveSwitch() const { return positiveLimit + kLimitSwitchBeyondSoftwareLimit; }
  double NegativeSwitch() const { return negativeLimit - kLimitSwitchBeyondSoftwareLimit; }
};

struct HandlingSettings {
  std::vector<AxisSettings> axes;     // axis n at index n - 1
  std::uint32_t watchPeriodMs = 150;  // SystemWatchSleepTime
};

// Nothing when the file cannot be read or one of its handling-axis values is
// unusable (no positive velocity or acceleration, limits in the wrong order).
std::optional<HandlingSettings> ReadHandlingSettings(const std::filesystem::path& path);

}  // namespace vantor::pivex
