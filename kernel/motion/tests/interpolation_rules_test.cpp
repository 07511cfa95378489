// The small rules of the interpolation, each checked against a table of
// cases whose answer is known by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/motion/interpolation_rules.h"

namespace vantor::motion {
namespace {

// One step of an axis from `previous` to `next`, and whether the range check should let that step
// through.
struct LimitStepCase {
  double previous;
  double next;
  bool allowed;
};

// The table pins down the rule. A step that stays inside [-10, 10], limits included, passes. A
// step that starts outside passes only if it does not go farther out and does not run past the
// opposite limit. So -12 to -9 passes, -12 to 15 fails, and 12 to -20 fails.
TEST(StepWithinLimits, InsideOrBackTowardTheRangeOnly) {
  // Range [-10, 10].
  const LimitStepCase cases[] = {
      {0.0, 5.0, true},      {5.0, 10.0, true},    {-5.0, -10.0, true},  // inside, limits included
      {5.0, 10.001, false},  {-5.0, -10.5, false},                       // leaving
      {-12.0, -11.0, true},  {-12.0, -10.0, true}, {-12.0, -9.0, true},  // back from below
      {-12.0, -12.0, true},                                              // standing outside
      {-12.0, -13.0, false}, {-12.0, 15.0, false},                       // away, or across
      {12.0, 11.0, true},    {12.0, 10.0, true},   {12.0, 13.0, false},  // from above
      {12.0, -20.0, false},
  };
  // Every case uses the same range. On a failure the step is printed as "from -> to".
  for (const LimitStepCase& c : cases) {
    EXPECT_EQ(IsStepWithinLimits(-10.0, 10.0, c.previous, c.next), c.allowed)
        << c.previous << " -> " << c.next;
  }
}

// The cases show the clamp is symmetric: -2147483648 and beyond give -2147483647, not the int32
// minimum. Inside the range the value is truncated toward zero, so 1.9 gives 1, -1.9 gives -1, and
// 2147483646.5 gives 2147483646.
TEST(DriveValue, ClampsToTheSymmetricRangeAndTruncates) {
  const struct {
    double value;
    std::int32_t expected;
  } cases[] = {
      {2147483647.0, 2147483647},
      {2147483648.0, 2147483647},
      {1e300, 2147483647},
      {-2147483647.0, -2147483647},
      {-2147483648.0, -2147483647},
      {-1e300, -2147483647},
      {1.9, 1},
      {-1.9, -1},
      {0.0, 0},
      {2147483646.5, 2147483646},
  };
  for (const auto& c : cases) EXPECT_EQ(DriveValueOf(c.value), c.expected) << c.value;
}

TEST(EntrySlot, FollowsTheOrderOfTheSendRecords) {
  // An axis's slot is the rank of its record among all records in ascending order. The sorted
  // records 1, 3, 5, 7 give axis 0 (record 7) slot 3, axis 1 (1) slot 0, axis 2 (5) slot 2 and
  // axis 3 (3) slot 1.
  const std::array<std::uint32_t, 4> records{7, 1, 5, 3};
  const std::array<std::size_t, 4> slots{3, 0, 2, 1};
  for (std::size_t axis = 0; axis < records.size(); ++axis) {
    EXPECT_EQ(EntrySlotOfAxis(records, axis), slots[axis]) << axis;
  }
  // An axis index past the end of the records gives slot 0.
  EXPECT_EQ(EntrySlotOfAxis(records, 9), 0u);
}

// A motion segment with only the fields these cases vary; everything else keeps the PathSegment
// defaults.
PathSegment Segment(bool isPath, std::uint32_t singleAxis, double velocity, double exit) {
  PathSegment segment;
  segment.isMotion = true;
  segment.isPath = isPath;
  segment.singleAxis = singleAxis;
  segment.velocity = velocity;
  segment.exitVelocity = exit;
  return segment;
}

TEST(SegmentStartVelocity, TakesOverOnlyWhatTheNextSegmentCanRun) {
  // The path's exit velocity of 50 lies above every expected result, so it caps nothing until
  // `slowExit` lowers it to 3.
  PathSegment path = Segment(true, 0, 100.0, 50.0);
  path.axes[3].factor = -0.6;  // axis 3 runs off the path at 0.6 of the path velocity
  path.axes[4].shape = AxisShape::kCircular;
  path.axes[4].factor = 5.0;  // rad per unit: not the axis's share
  path.axes[4].exitDirection = -0.8;
  const PathSegment single = Segment(false, 3, 100.0, 0.0);
  const PathSegment slowSingle = Segment(false, 3, 5.0, 0.0);
  const PathSegment arcSingle = Segment(false, 4, 100.0, 0.0);
  PathSegment slowExit = path;
  slowExit.exitVelocity = 3.0;
  // A single-axis segment followed by a path segment hands over nothing: the expected start is 0.
  const PathSegment singleBefore = Segment(false, 3, 100.0, 40.0);

  const struct {
    const char* name;
    const PathSegment* previous;
    const PathSegment* next;
    double expected;
  } cases[] = {
      {"nothing before", nullptr, &path, 0.0},
      {"path to path", &path, &path, 10.0},
      {"single axis to path", &singleBefore, &path, 0.0},
      {"path to single axis", &path, &single, 6.0},
      {"limited by the next segment", &path, &slowSingle, 5.0},
      {"limited by the exit before", &slowExit, &single, 3.0},
      {"arc part: the direction at the end", &path, &arcSingle, 8.0},
  };
  // The first argument, 10, is the velocity to carry over. From the path to a single move on axis
  // 3 it is scaled by that axis's share: 10 x 0.6 = 6. For the circular axis 4 it is scaled by the
  // magnitude of the exit direction instead: 10 x 0.8 = 8. It is then capped by the next segment's
  // velocity (5) or by the previous exit velocity (3).
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SegmentStartVelocity(10.0, c.previous, *c.next), c.expected) << c.name;
  }
}

TEST(LimitVelocityByAxes, LowersThePathVelocityForAxesOffThePath) {
  // Axis 0 is on the path and axis 2 is rotary. The others keep their defaults, which the expected
  // 25 shows are taken as linear and off the path.
  std::array<PathAxis, 4> axes{};
  axes[0].onPath = true;
  axes[2].linear = false;
  PathSegment segment = Segment(true, 0, 100.0, 0.0);
  segment.axes[0].factor = 50.0;  // on the path: not limited here
  segment.axes[1].factor = 0.5;   // linear, 50 at v = 100
  segment.axes[2].factor = -2.0;  // rotary
  segment.axes[3].factor = 1e-9;  // does not move
  // Linear limit 20: v = 40; rotary limit 50: |40 x 2| = 80 > 50, v = 25.
  EXPECT_DOUBLE_EQ(LimitVelocityByAxes(100.0, 20.0, 50.0, segment, axes), 25.0);
  // The sign of the requested velocity is dropped. A velocity already within every axis limit,
  // such as 10, comes back unchanged.
  EXPECT_DOUBLE_EQ(LimitVelocityByAxes(-100.0, 20.0, 50.0, segment, axes), 25.0);
  EXPECT_DOUBLE_EQ(LimitVelocityByAxes(10.0, 20.0, 50.0, segment, axes), 10.0);
  EXPECT_DOUBLE_EQ(LimitVelocityByAxes(-10.0, 20.0, 50.0, segment, axes), 10.0);
}

}  // namespace
}  // namespace vantor::motion
