// The editor's fields of a slot and back.
#include "testprog/runs/slot_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantor::testprog {
namespace {

TEST(SlotFields, EachTypeGoesToItsFieldsAndBack) {
  for (const SegmentType type : {SegmentType::kLine, SegmentType::kCircle, SegmentType::kHelix}) {
    SegmentSlot slot;
    slot.used = true;
    slot.relative = false;
    slot.type = type;
    for (std::size_t i = 0; i < slot.data.size(); ++i)
      slot.data[i] = static_cast<std::int32_t>(i * 7);
    slot.data[0] = 1;
    slot.data[1] = 2;
    slot.data[2] = 1;
    const SlotFields fields = FieldsOfSlot(slot);
    SegmentSlot back = SlotOfFields(fields);
    // A line keeps only its eight words.
    if (type == SegmentType::kLine) {
      for (std::size_t i = 8; i < slot.data.size(); ++i) slot.data[i] = 0;
    }
    if (type == SegmentType::kCircle) slot.data[13] = 0;
    EXPECT_EQ(back.data, slot.data) << static_cast<int>(type);
    EXPECT_EQ(back.used, true);
    EXPECT_EQ(back.relative, false);
  }
}

TEST(SlotFields, ThePlaneShowsAxesFromOneAndTheRangeEndsStay) {
  SegmentSlot circle;
  circle.type = SegmentType::kCircle;
  circle.data[0] = 0;
  circle.data[1] = std::numeric_limits<std::int32_t>::max();
  const SlotFields fields = FieldsOfSlot(circle);
  EXPECT_EQ(fields.planeFirst, 1);
  EXPECT_EQ(fields.planeSecond, std::numeric_limits<std::int32_t>::max());
  SlotFields typed = fields;
  typed.planeFirst = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(SlotOfFields(typed).data[0], std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace vantor::testprog
