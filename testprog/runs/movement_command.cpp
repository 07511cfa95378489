/*
 * Acts on the confirmed editor by the type before and after it: leaving path stops the test,
 * staying on path only reports it active, entering path starts a test, and otherwise the current
 * slot is sent.
 */
#include "testprog/runs/movement_command.h"

#include <algorithm>

namespace vantor::testprog {

void AfterMovementEditor(bool wasPath, MovementState& state, PathTest& test, RunsLibrary& library,
                         FrameLink& frame) {
  if (wasPath) {
    if (!state.path) {
      test.StopByUser();
    } else {
      frame.ShowResultText(kPathAlreadyActive);
    }
    return;
  }
  if (state.path) {
    test.Start();
    return;
  }
  // Clamped so that a stray index stays within the slot array.
  const auto slot =
      static_cast<std::size_t>(std::clamp(state.currentSlot, 0, kSegmentSlotCount - 1));
  if (!state.segments[slot].used) return;
  frame.ShowErrorCode(SendSegment(library, state.segments[slot]));
}

}  // namespace vantor::testprog
