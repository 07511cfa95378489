// A path whose last lines come late, as an application that keeps a short
// queue topped up hands them over after a pause: the queue has nearly run
// dry and the path brakes toward the end of what is queued when they
// arrive. Wherever they find the braking, the path comes to rest at its
// end within the axes' limits instead of running into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "kernel/motion/tests/path_cycle_fixture.h"

namespace vantor::motion {
namespace {

using testing::kUnset;
using testing::PathRun;

constexpr double kScale = PathRun::kScale;
// The played entries are whole increments: their rounding alone changes a
// step by up to two of the ten increments the limit allows per cycle.
constexpr double kAccelerationSlack = 0.25;

// Lines of 0.05 units turning by a few hundredths of a radian, like a
// dense contour.
constexpr double kLineLength = 0.05;
double HeadingAfter(int line) { return 0.03 * std::sin(1.7 * line); }

void AppendContourLine(PathRun& run, int line, double& x, double& y) {
  const double heading = HeadingAfter(line);
  const double dx = kLineLength * std::cos(heading);
  const double dy = kLineLength * std::sin(heading);
  ASSERT_NE(run.Line({dx, dy, 0, kUnset, kUnset}), nullptr);
  x += dx;
  y += dy;
}

struct LateEnd {
  int queued;       // lines the application keeps queued
  int lines;        // lines of the whole contour
  int lastLines;    // lines handed over late
  int pauseCycles;  // cycles the application pauses before them
};

std::string Describe(const LateEnd& c) {
  return std::to_string(c.lastLines) + " last lines after " + std::to_string(c.pauseCycles) +
         " cycles";
}

void PrintTo(const LateEnd& c, std::ostream* os) { *os << Describe(c); }

// Greatest change of an axis step between two played entries, in
// increments per cycle, against the largest the axis limit allows.
double WorstAccelerationShare(const PathRun& run) {
  const double dt = run.machine.parameters.cycleTime;
  const auto& played = run.driver.played;
  double worst = 0.0;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const double limit = run.machine.nodes[axis].maxAcceleration * dt * dt * kScale;
    for (std::size_t k = 2; k < played.size(); ++k) {
      const double step = static_cast<double>(played[k][axis]) - played[k - 1][axis];
      const double before = static_cast<double>(played[k - 1][axis]) - played[k - 2][axis];
      worst = std::max(worst, std::fabs(step - before) / limit);
    }
  }
  return worst;
}

class LateLastLines : public ::testing::TestWithParam<LateEnd> {};

TEST_P(LateLastLines, BringThePathToRestAtItsEndWithinTheAxisLimits) {
  const LateEnd c = GetParam();
  PathRun run;
  double x = 0.0, y = 0.0;
  int line = 0;
  for (; line < c.lines - c.lastLines; ++line) {
    while (run.motion.queue.count >= c.queued) run.Step();
    AppendContourLine(run, line, x, y);
  }
  for (int i = 0; i < c.pauseCycles; ++i) run.Step();
  for (; line < c.lines; ++line) AppendContourLine(run, line, x, y);
  ASSERT_TRUE(run.RunToEnd()) << Describe(c);
  // Running into the end is a step of the velocity to 0 in one cycle.
  EXPECT_LE(WorstAccelerationShare(run), 1.0 + kAccelerationSlack) << Describe(c);
  EXPECT_NEAR(run.driver.played.back()[0], x * kScale, 1.0) << Describe(c);
  EXPECT_NEAR(run.driver.played.back()[1], y * kScale, 1.0) << Describe(c);
}

// Queues of 20 and 30 lines hold about the braking distance at the
// programmed velocity: the last lines come while the path cruises toward
// the end of the queue, while it brakes toward it, and after it has come
// to rest there.
INSTANTIATE_TEST_SUITE_P(PathEnd, LateLastLines,
                         ::testing::Values(LateEnd{30, 80, 3, 6}, LateEnd{30, 80, 1, 40},
                                           LateEnd{20, 80, 4, 100}));

}  // namespace
}  // namespace vantor::motion
