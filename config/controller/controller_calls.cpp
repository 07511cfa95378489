/*
 * Binds each ControllerCalls slot to the matching mctl_ export, so the controller commands reach
 * the real library; getVersion also passes the record's size.
 */
#include "config/controller/controller_calls.h"

namespace vantor::corvel {

ControllerCalls LibraryControllerCalls() {
  return ControllerCalls{
      .reset = [] { return mctl_Reset(); },
      .leaveHwls = [](std::uint32_t mask,
                      std::uint32_t unused) { return mctl_LeaveHWLS(mask, unused); },
      .diagnosis = [] { return mctl_Diagnosis(); },
      .getVersion =
          [](LinkoraVersionRecord& record) { return mctl_GetVersion(&record, sizeof(record)); },
      .reference = [](std::uint32_t mask) { return mctl_Reference(mask); },
      .referenceBreak = [] { return mctl_ReferenceBreak(); },
  };
}

}  // namespace vantor::corvel
