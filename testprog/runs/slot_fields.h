// A segment slot as the movement editor shows it: the end coordinates in
// their eight fields, the plane's axes counted from 1, the direction, the
// centre and the helix angle, whichever the slot's type uses.
#pragma once

#include <array>
#include <cstdint>

#include "testprog/runs/segment_slots.h"

namespace vantor::testprog {

struct SlotFields {
  bool used = false;
  bool relative = true;
  SegmentType type = SegmentType::kLine;
  std::array<std::int32_t, 8> end{};
  std::int32_t planeFirst = 1;  // shown: the axis index plus 1
  std::int32_t planeSecond = 2;
  bool counterClockwise = false;
  std::array<std::int32_t, 2> centre{};
  std::int32_t angle = 0;
};

SlotFields FieldsOfSlot(const SegmentSlot& slot);
SegmentSlot SlotOfFields(const SlotFields& fields);

}  // namespace vantor::testprog
