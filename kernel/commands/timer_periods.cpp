/*
 * Holds the system timer at a raised resolution in two alternative periods, one for normal
 * operation and one for path mode, each with its resolution and an active flag in the kernel
 * settings. Every begin and end goes through SetTimerResolution, which clamps the period into the
 * timer's reported range. PeriodRef binds an active flag by reference, so the helpers update the
 * settings directly. SelectTimerPeriod ends one period before it begins the other.
 * ChangeTimerResolutions replaces whichever period is active and stores the new resolutions only
 * when the replacement took.
 */
#include "kernel/commands/timer_periods.h"

#include <algorithm>

#include "kernel/link/kernel_link.h"
#include "platform/os/timing.h"

namespace vantor::kernel {

bool SetTimerResolution(TimerPeriod action, std::uint32_t periodMs) {
  // A resolution of 0 means no period, so it never reaches the timer.
  if (periodMs == 0) return false;
  os::TimerCaps caps;
  // std::clamp requires a low bound not above the high bound, so inverted capabilities are refused
  // before the clamp.
  if (os::TimeGetDevCaps(&caps) != os::kTimerNoError || caps.periodMin > caps.periodMax) {
    return false;
  }
  // With capabilities of 1 to 16, a request for 50 begins 16. Ending clamps the same way, so with
  // unchanged capabilities an end matches its begin.
  const std::uint32_t period = std::clamp(periodMs, caps.periodMin, caps.periodMax);
  const std::uint32_t result =
      action == TimerPeriod::Begin ? os::TimeBeginPeriod(period) : os::TimeEndPeriod(period);
  return result == os::kTimerNoError;
}

namespace {

struct PeriodRef {
  bool& active;
  std::uint32_t resolution;
};

// Returns true when the period is inactive afterwards, whether it was never active or ending it
// succeeded.
bool EndIfActive(PeriodRef period) {
  if (period.active && SetTimerResolution(TimerPeriod::End, period.resolution)) {
    period.active = false;
  }
  return !period.active;
}

void BeginIfInactive(PeriodRef period) {
  if (!period.active && SetTimerResolution(TimerPeriod::Begin, period.resolution)) {
    period.active = true;
  }
}

}  // namespace

void EndTimerPeriods(KernelSettings& settings, const KernelSettings& saved) {
  EndIfActive({settings.normalPeriodActive, settings.normalTimerResolution});
  EndIfActive({settings.pathPeriodActive, settings.pathTimerResolution});
  settings.normalTimerResolution = saved.normalTimerResolution;
  settings.pathTimerResolution = saved.pathTimerResolution;
}

void SelectTimerPeriod(KernelSettings& settings, bool pathMode) {
  PeriodRef normal{settings.normalPeriodActive, settings.normalTimerResolution};
  PeriodRef path{settings.pathPeriodActive, settings.pathTimerResolution};
  PeriodRef& leaving = pathMode ? normal : path;
  PeriodRef& entering = pathMode ? path : normal;
  // If the period being left is still active, the other one is not begun, so the two are never
  // both begun by this call.
  if (!EndIfActive(leaving)) return;
  BeginIfInactive(entering);
}

namespace {

bool IsUsableResolution(std::uint32_t periodMs) {
  return periodMs >= kSmallestTimerResolution && periodMs <= kLargestTimerResolution;
}

// The active period ends and begins again with `next`; on failure the
// old resolution is begun again.
bool ReplaceActivePeriod(PeriodRef period, std::uint32_t next) {
  static_cast<void>(SetTimerResolution(TimerPeriod::End, period.resolution));
  if (SetTimerResolution(TimerPeriod::Begin, next)) return true;
  // The flag refers to the settings, so a period lost here shows as inactive there.
  if (!SetTimerResolution(TimerPeriod::Begin, period.resolution)) period.active = false;
  return false;
}

}  // namespace

common::StatusCode ChangeTimerResolutions(KernelSettings& settings, std::uint32_t normalMs,
                                          std::uint32_t pathMs, bool pathMode) {
  if (!IsUsableResolution(normalMs) || !IsUsableResolution(pathMs)) {
    return common::kKernelTimeLimitationOutOfRange;
  }
  bool begun = false;
  // Normal is checked first, so with both flags set only the normal period is replaced.
  if (settings.normalPeriodActive) {
    begun = ReplaceActivePeriod({settings.normalPeriodActive, settings.normalTimerResolution},
                                normalMs);
  } else if (settings.pathPeriodActive) {
    begun = ReplaceActivePeriod({settings.pathPeriodActive, settings.pathTimerResolution}, pathMs);
  } else {
    bool& active = pathMode ? settings.pathPeriodActive : settings.normalPeriodActive;
    begun = SetTimerResolution(TimerPeriod::Begin, pathMode ? pathMs : normalMs);
    active = begun;
  }
  // On failure the stored resolutions keep their old values.
  if (!begun) return common::kKernelOutOfResources;
  settings.normalTimerResolution = normalMs;
  settings.pathTimerResolution = pathMs;
  return common::kKernelSuccess;
}

}  // namespace vantor::kernel
