// The editor's slots as the library's move records.
#include "testprog/runs/segment_slots.h"

#include <gtest/gtest.h>

#include "testprog/runs/runs_library.h"
#include "testprog/runs/tests/fake_runs_library.h"

namespace vantor::testprog {
namespace {

SegmentSlot Counting(SegmentType type, std::int32_t first, std::int32_t second,
                     std::int32_t direction) {
  SegmentSlot slot;
  slot.used = true;
  slot.type = type;
  for (std::size_t i = 0; i < slot.data.size(); ++i)
    slot.data[i] = static_cast<std::int32_t>(100 + i);
  slot.data[0] = first;
  slot.data[1] = second;
  slot.data[2] = direction;
  return slot;
}

TEST(SegmentSlots, PlanesOfEachAxisPair) {
  struct Case {
    std::int32_t first, second, circle, helix;
  };
  const Case cases[] = {{0, 1, 0, 0}, {0, 2, 1, 1}, {1, 2, 2, 2}, {2, 0, 3, 3},
                        {1, 0, 6, 3}, {2, 1, 6, 3}, {0, 0, 6, 3}, {-1, 7, 6, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CirclePlane(c.first, c.second), c.circle) << c.first << "," << c.second;
    EXPECT_EQ(HelixPlane(c.first, c.second), c.helix) << c.first << "," << c.second;
  }
}

TEST(SegmentSlots, EachTypeBecomesItsRecord) {
  const SegmentSlot line = Counting(SegmentType::kLine, 1, 2, 3);
  EXPECT_EQ(ToLineMove(line), (LineMove{1, 2, 3, 103, 104, 105, 106, 107, 0}));

  const SegmentSlot circle = Counting(SegmentType::kCircle, 1, 2, -5);
  EXPECT_EQ(ToCircleMove(circle),
            (CircleMove{2, 1, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 0}));
  EXPECT_EQ(ToCircleMove(Counting(SegmentType::kCircle, 2, 0, 0))[1], 0);

  const SegmentSlot helix = Counting(SegmentType::kHelix, 0, 2, 1);
  EXPECT_EQ(ToHelixMove(helix),
            (HelixMove{1, 1, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 0}));
}

TEST(SegmentSlots, SendSegmentPicksTheRelativeOrAbsoluteExport) {
  testing::FakeRunsLibrary library;
  SegmentSlot slot = Counting(SegmentType::kHelix, 0, 1, 0);
  slot.relative = false;
  SendSegment(library, slot);
  slot.type = SegmentType::kCircle;
  slot.relative = true;
  SendSegment(library, slot);
  slot.type = SegmentType::kLine;
  SendSegment(library, slot);
  slot.used = false;
  EXPECT_EQ(SendSegment(library, slot), 0x09140000u);
  EXPECT_EQ(library.calls, (std::vector<std::string>{"HelixAbs", "CircleRel", "MoveRel"}));
}

TEST(SegmentSlots, ThePresetFigureHasSingleMovesAndAPath) {
  const SegmentSlots slots = PresetSegmentSlots();
  EXPECT_EQ(ToLineMove(slots[0]), (LineMove{100000, 100000, -10000, 25000, 25000, 10000, 0, 0, 0}));
  EXPECT_EQ(ToLineMove(slots[1]), (LineMove{-25000, -25000, 0, 0, 0, 0, 0, 0, 0}));
  int circles = 0;
  int helices = 0;
  for (std::size_t i = 2; i < slots.size(); ++i) {
    EXPECT_TRUE(slots[i].used);
    circles += slots[i].type == SegmentType::kCircle;
    helices += slots[i].type == SegmentType::kHelix;
  }
  EXPECT_GT(circles, 0);
  EXPECT_GT(helices, 0);
}

}  // namespace
}  // namespace vantor::testprog
