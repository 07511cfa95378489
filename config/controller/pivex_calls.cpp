/*
 * Fills a PivexCalls table with the axis library's own functions, so the handling-axis and homing
 * code reach the library only through the table a host hands them.
 */
#include "config/controller/pivex_calls.h"

#include <cstring>

namespace vantor::corvel {

PivexCalls LibraryPivexCalls() {
  PivexCalls calls;
  calls.setVelocity = &pivex_SetVelocity;
  calls.setAcceleration = &pivex_SetAcceleration;
  calls.moveAbs = &pivex_MoveAbs;
  calls.moveRel = &pivex_MoveRel;
  calls.rotate = &pivex_Rotate;
  calls.breakMotion = &pivex_Break;
  calls.reset = &pivex_Reset;
  calls.start = &pivex_Start;
  calls.stop = &pivex_Stop;
  calls.abort = &pivex_Abort;
  calls.leaveHwls = &pivex_LeaveHWLS;
  calls.reference = &pivex_Reference;
  calls.referenceActPos = &pivex_ReferenceActPos;
  calls.enableSupervision = &pivex_EnableSupervision;
  calls.synchronize = &pivex_Synchronize;
  calls.getPosition = &pivex_GetPosition;
  calls.getPositionNc = &pivex_GetPositionNC;
  calls.getActVelocity = &pivex_GetActVelocity;
  // Adapts the reference form to the library's pointer form and passes the struct's size along
  // with it.
  calls.getStatus = [](std::uint32_t axis, PivexAxisStatus& status) {
    return pivex_GetStatus(axis, &status, sizeof(status));
  };
  calls.waitForEvent = &pivex_WaitForEvent;
  calls.initSystemWatchThread = &pivex_InitSystemWatchThread;
  calls.exitSystemWatchThread = &pivex_ExitSystemWatchThread;
  // A row beyond the library's error-text count gives nullopt. The copy stops at
  // PIVEX_ERROR_TEXT_LENGTH characters, so an entry without a terminator still ends.
  calls.errorText = [](std::uint32_t row, bool english) -> std::optional<std::string> {
    if (row >= pivex_global_errorTextCount) return std::nullopt;
    const char* text = english ? pivex_global_strError_eng[row] : pivex_global_strError[row];
    return std::string(text, strnlen(text, PIVEX_ERROR_TEXT_LENGTH));
  };
  return calls;
}

}  // namespace vantor::corvel
