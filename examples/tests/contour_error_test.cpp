// Where path_run counts its contour error: on the demo's program, a position
// near a corner counts to the corner (also while it is still nearest the arc
// the corner ends), one on an arc beyond a corner's reach to the arc, one on
// a line to neither; tangent junctions are no corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "examples/contour_error.h"
#include "examples/part_program.h"

namespace vantor::examples_test {
namespace {

constexpr double kArcSecondToRadian = 4.8481368110953598e-06;
constexpr double kReach = 1200.0;  // the lag of 30000 units/s at kv 25/s
constexpr double kRadius = 10000.0;
constexpr double kPi = std::numbers::pi;

// The path lengths of the demo's junctions from its start (0, 0, 0): a line
// of 20000 along X, the full circle, the line of 10000 up Z, the quarter
// arc, the helix of one turn going down by 10000.
constexpr double kCircleEnd = 20000.0 + 2.0 * kPi * kRadius;
constexpr double kArcEnd = kCircleEnd + 10000.0 + kPi / 2.0 * kRadius;
const double kHelixEnd = kArcEnd + std::hypot(2.0 * kPi * kRadius, kRadius);

std::unique_ptr<ContourPath> DemoPath() {
  const std::int32_t start[kProgramAxes] = {0, 0, 0};
  PathMove moves[kProgramCapacity];
  const std::size_t count = PartProgram(start, moves, kProgramCapacity);
  auto path = std::make_unique<ContourPath>();
  EXPECT_EQ(BuildContourPath(start, moves, count, kArcSecondToRadian, kReach, path.get()), 1);
  return path;
}

// A point on the full circle (about (20000, 10000), counter-clockwise from
// (20000, 0)) `before` units of path ahead of its end, `inside` towards its
// centre.
struct Position {
  std::int32_t x, y, z;
};
Position OnCircleBeforeItsEnd(double before, double inside) {
  const double angle = -kPi / 2.0 - before / kRadius;
  const double r = kRadius - inside;
  return {static_cast<std::int32_t>(std::lround(20000.0 + r * std::cos(angle))),
          static_cast<std::int32_t>(std::lround(10000.0 + r * std::sin(angle))), 0};
}

TEST(ContourErrorTest, TheDemosCornersAreItsTurnsNotItsTangentJunctions) {
  const auto path = DemoPath();
  // Circle into the line up Z (90 degrees), quarter arc into the helix
  // (the helix's lead: 9 degrees), helix into the line back (a sharp
  // turn); the line into the circle and the line up Z into the quarter arc
  // meet tangentially.
  ASSERT_EQ(path->cornerCount, 3u);
  EXPECT_NEAR(path->corners[0], kCircleEnd, 1.0);
  EXPECT_NEAR(path->corners[1], kArcEnd, 1.0);
  EXPECT_NEAR(path->corners[2], kHelixEnd, 1.0);
}

TEST(ContourErrorTest, APositionCountsToTheCornerWithinTheReachElseToItsNearestPiece) {
  const auto path = DemoPath();
  struct Case {
    const char* name;
    Position position;
    ContourPlace place;
    double distance;
  };
  const Case cases[] = {
      {"on the first line", {10000, 30, 0}, kOnLine, 30.0},
      {"on the circle just after the tangent entry from the line", {21000, 70, 0}, kOnArc, 19.8},
      {"in the middle of the circle", {30000 - 65, 10000, 0}, kOnArc, 65.0},
      {"on the circle beyond the reach before the corner",
       OnCircleBeforeItsEnd(kReach + 100.0, 50.0), kOnArc, 50.0},
      {"on the circle within the reach before the corner",
       OnCircleBeforeItsEnd(kReach - 100.0, 50.0), kAtCorner, 50.0},
      // The drives lag: rising in Z while still nearest the circle's end.
      {"rounding the corner into the line up Z, nearest the circle", {19801, 20, 80}, kAtCorner,
       82.0},
      {"rounding the corner into the line up Z, nearest the line", {19844, 15, 169}, kAtCorner,
       156.7},
      {"in the middle of the line up Z", {20040, 0, 5000}, kOnLine, 40.0},
      {"entering the quarter arc tangentially from the line up Z", {20100, 0, 11100}, kOnArc, 39.1},
      {"sinking below the quarter arc's top as the helix leaves it", {29978, 13, 19900}, kAtCorner,
       100.8},
      {"half a turn down the helix", {30000, 19940, 15000}, kOnArc, 60.0},
      {"rounding the turn from the helix into the line back", {29771, 7, 9985}, kAtCorner, 51.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t position[kProgramAxes] = {c.position.x, c.position.y, c.position.z};
    ContourPlace place = kOnLine;
    EXPECT_NEAR(ContourDistance(path.get(), position, &place), c.distance, 0.6);
    EXPECT_EQ(place, c.place);
  }
}

TEST(ContourErrorTest, AZeroMoveDoesNotHideACornerAndASmallRoundingIsNone) {
  const auto line = [](std::int32_t x, std::int32_t y) {
    PathMove move{};
    move.kind = kMoveLine;
    move.end[0] = x;
    move.end[1] = y;
    return move;
  };
  struct Case {
    const char* name;
    std::vector<PathMove> moves;
    std::size_t corners;
  };
  const Case cases[] = {
      {"straight on", {line(1000, 0), line(2000, 0)}, 0},
      {"a right angle", {line(1000, 0), line(1000, 1000)}, 1},
      {"a right angle behind a move of no length",
       {line(1000, 0), line(1000, 0), line(1000, 1000)}, 1},
      {"a turn of 0.005 rad", {line(1000, 0), line(3000, 10)}, 0},
  };
  const std::int32_t start[kProgramAxes] = {0, 0, 0};
  auto path = std::make_unique<ContourPath>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BuildContourPath(start, c.moves.data(), c.moves.size(), kArcSecondToRadian, 100.0,
                               path.get()),
              1);
    EXPECT_EQ(path->cornerCount, c.corners);
  }
}

TEST(ContourErrorTest, TheLargestErrorsAreKeptOverallOnTheArcsAndAtTheCorners) {
  ContourError error{};
  AddContourSample(&error, 40.0, kOnArc);
  AddContourSample(&error, 150.0, kAtCorner);
  AddContourSample(&error, 30.0, kOnLine);
  AddContourSample(&error, 60.0, kOnArc);
  AddContourSample(&error, 90.0, kAtCorner);
  EXPECT_EQ(error.largest, 150.0);
  EXPECT_EQ(error.largestOnArcs, 60.0);
  EXPECT_EQ(error.largestAtCorners, 150.0);
}

}  // namespace
}  // namespace vantor::examples_test
