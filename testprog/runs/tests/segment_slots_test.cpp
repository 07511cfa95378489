// The editor's slots as the library's move records.
#include "testprog/runs/segment_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

using Offsets = std::array<std::int64_t, 8>;

// Where a relative slot ends, measured from where it starts, on each of the
// eight axes, worked out from the geometry: a line and a circle end on their
// end values (a circle's end must lie on its circle), a helix turns its
// plane axes by its angle (seconds of arc) about its centre, each rounded
// to a whole unit, and moves the other axes by their end values.
Offsets EndOf(const SegmentSlot& slot) {
  Offsets end{};
  const auto endValues = [&](std::size_t first) {
    for (std::size_t axis = 0; axis < end.size(); ++axis) end[axis] = slot.data[first + axis];
  };
  switch (slot.type) {
    case SegmentType::kLine:
      endValues(0);
      return end;
    case SegmentType::kCircle: {
      endValues(5);
      const auto a = static_cast<std::size_t>(slot.data[0]);
      const auto b = static_cast<std::size_t>(slot.data[1]);
      const double startRadius = std::hypot(slot.data[3], slot.data[4]);
      const double endRadius = std::hypot(static_cast<double>(end[a] - slot.data[3]),
                                          static_cast<double>(end[b] - slot.data[4]));
      EXPECT_NEAR(startRadius, endRadius, 1.0) << "the end is off the circle";
      return end;
    }
    case SegmentType::kHelix: {
      endValues(6);
      const auto a = static_cast<std::size_t>(slot.data[0]);
      const auto b = static_cast<std::size_t>(slot.data[1]);
      const double centreA = slot.data[4];
      const double centreB = slot.data[5];
      const double radius = std::hypot(centreA, centreB);
      const double sweep = slot.data[3] * std::numbers::pi / (180.0 * 3600.0);
      const double startAngle = std::atan2(-centreB, -centreA);
      const double endAngle = slot.data[2] != 0 ? startAngle + sweep : startAngle - sweep;
      end[a] = std::llround(centreA + radius * std::cos(endAngle));
      end[b] = std::llround(centreB + radius * std::sin(endAngle));
      return end;
    }
  }
  return end;
}

// The path test sends slots 3 to 14 round and round: after slot 14 the
// figure stands where it started, on every axis, so that no number of
// rounds walks the machine away.
TEST(SegmentSlots, ThePathFigureEndsWhereItStarted) {
  const SegmentSlots slots = PresetSegmentSlots();
  Offsets at{};
  for (std::size_t i = 2; i < slots.size(); ++i) {
    ASSERT_TRUE(slots[i].relative) << "slot " << i + 1;
    const Offsets end = EndOf(slots[i]);
    for (std::size_t axis = 0; axis < at.size(); ++axis) at[axis] += end[axis];
  }
  EXPECT_EQ(at, Offsets{});
}

// The helix turns as worked out above: a quarter turn counterclockwise
// about a centre to the left of the start ends ahead of it.
TEST(SegmentSlots, AHelixEndsWhereItsAngleTurnsIt) {
  SegmentSlot helix = Counting(SegmentType::kHelix, 0, 1, 1);
  helix.data[3] = 90 * 3600;
  helix.data[4] = -25000;
  helix.data[5] = 0;
  helix.data[6] = 777;  // the plane axes' end values count for nothing
  helix.data[8] = 5000;
  const Offsets end = EndOf(helix);
  EXPECT_EQ(end[0], -25000);
  EXPECT_EQ(end[1], 25000);
  EXPECT_EQ(end[2], 5000);
  helix.data[2] = 0;
  EXPECT_EQ(EndOf(helix)[1], -25000);
}

}  // namespace
}  // namespace vantor::testprog
