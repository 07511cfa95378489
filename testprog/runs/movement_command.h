// "&Bewegung": what follows the movement editor, by the processing type
// read before it opened and after it closed.
#pragma once

#include "testprog/runs/frame_link.h"
#include "testprog/runs/movement_state.h"
#include "testprog/runs/path_test.h"
#include "testprog/runs/runs_library.h"

namespace vantor::testprog {

inline constexpr const char* kPathAlreadyActive = " Die Bahnbearbeitung ist bereit aktiv";

// Called once the editor was confirmed; `wasPath` is the type before it
// opened. A single move sends the current slot (nothing for an unused one)
// and shows the result.
void AfterMovementEditor(bool wasPath, MovementState& state, PathTest& test, RunsLibrary& library,
                         FrameLink& frame);

}  // namespace vantor::testprog
