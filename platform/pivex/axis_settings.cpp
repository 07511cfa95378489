/*
 * Reads handling-axis settings from a parameter file: it loads the file, fills in missing
 * parameters, reads the axis count from the HandlingAxis group, then reads each axis through
 * ReadAxis. Any failed read or rejected value empties the whole result rather than leaving it
 * partial; only the watch period may be absent.
 */
#include "platform/pivex/axis_settings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/typed_access.h"

namespace vantor::pivex {

namespace {

namespace pf = vantor::paramfile;

constexpr std::string_view kGroup = "HandlingAxis";
constexpr std::int32_t kMaxAxes = 6;
constexpr std::uint32_t kShortestWatchPeriodMs = 10;
constexpr std::uint32_t kLongestWatchPeriodMs = 1000;

// Reads the six parameters whose names end in the axis number, such as "OPMode2" for axis 2. It
// returns nullopt when any read fails, velocity or acceleration is not positive, a limit is not
// finite, or the negative limit is not below the positive one.
std::optional<AxisSettings> ReadAxis(const pf::ParameterList& list, int axis) {
  const std::string n = std::to_string(axis);
  std::int32_t opMode = 0;
  std::int32_t velocity = 0;
  std::int32_t acceleration = 0;
  bool limits = false;
  double positive = 0.0;
  double negative = 0.0;
  if (pf::GetParameterInt(list, kGroup, "OPMode" + n, opMode) != pf::AccessResult::Ok ||
      pf::GetParameterLong(list, kGroup, "NormVelocity" + n, velocity) != pf::AccessResult::Ok ||
      pf::GetParameterLong(list, kGroup, "NormAcceleration" + n, acceleration) !=
          pf::AccessResult::Ok ||
      pf::GetParameterBool(list, kGroup, "SweEnable" + n, limits) != pf::AccessResult::Ok ||
      pf::GetParameterDouble(list, kGroup, "PosSwe" + n, positive) != pf::AccessResult::Ok ||
      pf::GetParameterDouble(list, kGroup, "NegSwe" + n, negative) != pf::AccessResult::Ok)
    return std::nullopt;
  if (velocity <= 0 || acceleration <= 0 || !std::isfinite(positive) || !std::isfinite(negative) ||
      !(negative < positive))
    return std::nullopt;
  AxisSettings settings;
  // Only OPMode 0 counts as linear; every other value gives false.
  settings.linear = opMode == 0;
  settings.normVelocity = velocity;
  settings.normAcceleration = acceleration;
  settings.softwareLimitsEnabled = limits;
  settings.positiveLimit = positive;
  settings.negativeLimit = negative;
  return settings;
}

}  // namespace

std::optional<HandlingSettings> ReadHandlingSettings(const std::filesystem::path& path) {
  std::optional<pf::ParameterList> list = pf::LoadParameterFile(path);
  if (!list || !pf::AddMissingParameters(*list).ok) return std::nullopt;
  std::int32_t axisCount = 0;
  // A count of 0 passes and yields no axes.
  if (pf::GetParameterInt(*list, kGroup, "AxisNo", axisCount) != pf::AccessResult::Ok ||
      axisCount < 0 || axisCount > kMaxAxes)
    return std::nullopt;
  HandlingSettings settings;
  for (int axis = 1; axis <= axisCount; ++axis) {
    std::optional<AxisSettings> one = ReadAxis(*list, axis);
    if (!one) return std::nullopt;
    settings.axes.push_back(*one);
  }
  std::int32_t period = 0;
  // When absent, the period keeps the value HandlingSettings holds; otherwise negatives become 0
  // before clamping, so -5 gives 10 and 5000 gives 1000.
  if (pf::GetParameterInt(*list, kGroup, "SystemWatchSleepTime", period) == pf::AccessResult::Ok)
    settings.watchPeriodMs = std::clamp(static_cast<std::uint32_t>(std::max(period, 0)),
                                        kShortestWatchPeriodMs, kLongestWatchPeriodMs);
  return settings;
}

}  // namespace vantor::pivex
