// The C exports of libpivex.so: each passes to the handling axes and never
// lets an exception out.
#include <cstddef>

#include "platform/os/debug_output.h"
#include "platform/pivex/handling_axes.h"
#include "platform/pivex/include/pivex.h"

namespace {

using vantor::pivex::HandlingAxes;
using vantor::pivex::TheHandlingAxes;

// The text pivex_Version writes to the debug output.
constexpr const char* kVersionLine = "pivex 01.70.00.10";

// Runs one call on the process-wide axes and turns any exception it throws into PIVEX_E_BAD_VALUE.
// Because the wrapper is noexcept and catches everything, nothing propagates through the C
// interface. The lambdas capture the export's arguments by reference, which holds because each
// call finishes before Guarded returns.
template <typename Call>
PivexResult Guarded(Call call) noexcept {
  try {
    // The first call constructs the shared HandlingAxes object, so any export can be the first one
    // a caller makes.
    return call(TheHandlingAxes());
  } catch (...) {
    return PIVEX_E_BAD_VALUE;
  }
}

}  // namespace

// Pins the layout callers depend on: nineteen int32_t flags at 4 bytes each make 76 bytes.
// AfterRunError, the nineteenth flag, lands at 18 × 4 = 72, and NeedReferenceRun, the fifteenth,
// at 14 × 4 = 56.
static_assert(sizeof(PivexAxisStatus) == 76, "the status record is nineteen 32-bit flags");
static_assert(offsetof(PivexAxisStatus, AfterRunError) == 72);
static_assert(offsetof(PivexAxisStatus, NeedReferenceRun) == 56);

// Gives every export C linkage, so each symbol carries the plain name declared in pivex.h.
#define PIVEX_EXPORT extern "C"

PIVEX_EXPORT PivexResult pivex_Initialize(const char* path) {
  return Guarded([&](HandlingAxes& axes) { return axes.Initialize(path); });
}
// Exit stops a running watch thread even when the library is not initialised, and only then
// reports PIVEX_E_NOT_INITIALISED.
PIVEX_EXPORT PivexResult pivex_Exit(void) {
  return Guarded([&](HandlingAxes& axes) { return axes.Exit(); });
}
// Touches no axis state, so it works before pivex_Initialize and after pivex_Exit.
PIVEX_EXPORT PivexResult pivex_Version(void) {
  vantor::os::OutputDebugText(kVersionLine);
  return PIVEX_OK;
}
PIVEX_EXPORT PivexResult pivex_SetVelocity(uint32_t axis, int32_t velocity) {
  return Guarded([&](HandlingAxes& axes) { return axes.SetVelocity(axis, velocity); });
}
PIVEX_EXPORT PivexResult pivex_SetAcceleration(uint32_t axis, int32_t acceleration) {
  return Guarded([&](HandlingAxes& axes) { return axes.SetAcceleration(axis, acceleration); });
}
PIVEX_EXPORT PivexResult pivex_MoveAbs(uint32_t axis, int32_t position) {
  return Guarded([&](HandlingAxes& axes) { return axes.MoveAbs(axis, position); });
}
PIVEX_EXPORT PivexResult pivex_MoveRel(uint32_t axis, int32_t distance) {
  return Guarded([&](HandlingAxes& axes) { return axes.MoveRel(axis, distance); });
}
PIVEX_EXPORT PivexResult pivex_Rotate(uint32_t axis, int32_t velocity) {
  return Guarded([&](HandlingAxes& axes) { return axes.Rotate(axis, velocity); });
}
PIVEX_EXPORT PivexResult pivex_Break(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Break(axis); });
}
PIVEX_EXPORT PivexResult pivex_Reset(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Reset(axis); });
}
PIVEX_EXPORT PivexResult pivex_Start(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Start(axis); });
}
PIVEX_EXPORT PivexResult pivex_Stop(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Stop(axis); });
}
PIVEX_EXPORT PivexResult pivex_Abort(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Abort(axis); });
}
PIVEX_EXPORT PivexResult pivex_LeaveHWLS(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.LeaveLimitSwitch(axis); });
}
PIVEX_EXPORT PivexResult pivex_Reference(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Reference(axis); });
}
PIVEX_EXPORT PivexResult pivex_ReferenceActPos(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.ReferenceAtActualPosition(axis); });
}
PIVEX_EXPORT PivexResult pivex_Synchronize(uint32_t axis, uint32_t partnerAxis) {
  return Guarded([&](HandlingAxes& axes) { return axes.Synchronize(axis, partnerAxis); });
}
PIVEX_EXPORT PivexResult pivex_GetPosition(uint32_t axis, int32_t* position) {
  return Guarded([&](HandlingAxes& axes) { return axes.GetPosition(axis, position); });
}
// The model has no following error: the commanded position is the actual one.
PIVEX_EXPORT PivexResult pivex_GetPositionNC(uint32_t axis, int32_t* position) {
  return Guarded([&](HandlingAxes& axes) { return axes.GetPosition(axis, position); });
}
PIVEX_EXPORT PivexResult pivex_GetActVelocity(uint32_t axis, int32_t* velocity) {
  return Guarded([&](HandlingAxes& axes) { return axes.GetVelocity(axis, velocity); });
}
// HandlingAxes::GetStatus rejects any size other than sizeof(PivexAxisStatus), the 76 bytes
// asserted above, with PIVEX_E_BAD_VALUE.
PIVEX_EXPORT PivexResult pivex_GetStatus(uint32_t axis, PivexAxisStatus* status, uint32_t size) {
  return Guarded([&](HandlingAxes& axes) { return axes.GetStatus(axis, status, size); });
}
PIVEX_EXPORT PivexResult pivex_WaitForEvent(uint32_t axis, uint32_t event, int32_t timeout,
                                            uint32_t sleepTime) {
  return Guarded(
      [&](HandlingAxes& axes) { return axes.WaitForEvent(axis, event, timeout, sleepTime); });
}
PIVEX_EXPORT PivexResult pivex_EnableSupervision(uint32_t axis) {
  return Guarded([&](HandlingAxes& axes) { return axes.EnableSupervision(axis); });
}
// Starting the watch needs an initialised library; a second start while one runs reports
// PIVEX_I_WATCH_RUNNING.
PIVEX_EXPORT PivexResult pivex_InitSystemWatchThread(void) {
  return Guarded([&](HandlingAxes& axes) { return axes.StartWatch(); });
}
PIVEX_EXPORT PivexResult pivex_ExitSystemWatchThread(void) {
  return Guarded([&](HandlingAxes& axes) { return axes.StopWatch(); });
}
