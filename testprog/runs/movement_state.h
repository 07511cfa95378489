// The movement editor's values, owned by the frame for the whole run: the
// processing type (which doubles as the path test's state), the DLL path
// buffer use, the current slot and the fourteen segment slots.
#pragma once

#include "testprog/runs/segment_slots.h"

namespace vantor::testprog {

struct MovementState {
  bool path = false;       // "Path" while a path test runs, else "Vector"
  bool dllBuffer = false;  // "Dll-Bufferung" "Ja"
  int currentSlot = 0;     // 0-based entry of the slot list
  SegmentSlots segments = PresetSegmentSlots();
};

}  // namespace vantor::testprog
