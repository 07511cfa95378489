/*
 * Runs the blocking homing requests for the homing worker and keeps the homed flags of
 * ControllerFlags in step. A flag is cleared before its request and set only after the request
 * succeeds, so a failed or broken run leaves it false. The handling-axis variant only forwards to
 * the library.
 */
#include "config/controller/homing_run.h"

#include <array>

#include "config/controller_link.h"

namespace vantor::corvel {
namespace {

// Maps each single-axis selection bit to its homed flag. Selection 0, homing all, is handled
// separately in HomeAll.
struct AxisFlag {
  std::uint32_t bit;
  HomedAxis flag;
};
constexpr std::array kAxisFlags{
    AxisFlag{kHomeX, HomedAxis::kX}, AxisFlag{kHomeY, HomedAxis::kY},
    AxisFlag{kHomeZ, HomedAxis::kZ}, AxisFlag{kHomeA, HomedAxis::kA},
    AxisFlag{kHomeB, HomedAxis::kB}, AxisFlag{kHomeC, HomedAxis::kC},
};

// Homes Z first, then X, then Y. The first failure stops the run, and all four flags stay false,
// even for an axis already homed in this run.
void HomeAll(const ReferenceCall& reference, ControllerFlags& flags) {
  for (HomedAxis axis : {HomedAxis::kAll, HomedAxis::kX, HomedAxis::kY, HomedAxis::kZ}) {
    flags.Homed(axis).store(false);
  }
  for (std::uint32_t bit : {kHomeZ, kHomeX, kHomeY}) {
    if (!Succeeded(reference(bit))) return;
  }
  for (HomedAxis axis : {HomedAxis::kAll, HomedAxis::kX, HomedAxis::kY, HomedAxis::kZ}) {
    flags.Homed(axis).store(true);
  }
}

}  // namespace

void HomeCncAxes(std::uint32_t selection, const ReferenceCall& reference, ControllerFlags& flags) {
  if (selection == kHomeAll) {
    HomeAll(reference, flags);
    return;
  }
  // The selection must equal one bit exactly. A mask such as 0x03 matches nothing and requests
  // nothing.
  for (const AxisFlag& axis : kAxisFlags) {
    if (axis.bit != selection) continue;
    flags.Homed(axis.flag).store(false);
    if (!Succeeded(reference(selection))) return;
    flags.Homed(axis.flag).store(true);
    // A, B and C never change the whole-machine flag. For example, X succeeding while Y and Z are
    // already homed sets it true, but with Y not homed it is set false.
    if (selection == kHomeX || selection == kHomeY || selection == kHomeZ) {
      flags.Homed(HomedAxis::kAll)
          .store(flags.Homed(HomedAxis::kX).load() && flags.Homed(HomedAxis::kY).load() &&
                 flags.Homed(HomedAxis::kZ).load());
    }
    return;
  }
}

std::uint32_t HomeHandlingAxis(std::uint32_t axis, bool atActualPosition, const PivexCalls& pivex) {
  return atActualPosition ? pivex.referenceActPos(axis) : pivex.reference(axis);
}

}  // namespace vantor::corvel
