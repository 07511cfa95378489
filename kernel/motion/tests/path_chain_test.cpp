// Runs the velocity ramp through a queue that the look-ahead planned, the
// way the interpolation does: one profile from a binding exit to the next
// over the segments between, with their smallest limits. Checks that every
// binding exit is met, no segment's limits are passed and no junction is
// passed faster than its transition velocity: the look-ahead's plan is one
// the profile can follow.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/motion/interpolation_rules.h"
#include "kernel/motion/look_ahead.h"
#include "kernel/motion/numeric.h"
#include "kernel/motion/path_velocity_ramp.h"
#include "kernel/motion/tests/machine_fixture.h"
#include "kernel/motion/tests/property_cases.h"

namespace vantor::motion {
namespace {

using testing::kUnset;
using testing::Machine;

class NoLock : public LookAheadLock {
 public:
  bool ReleaseAndRetake() override { return true; }
};

TEST(PathChainProperty, ProfileMeetsEveryPlannedExitVelocity) {
  const auto seed = testing::PropertySeed("PathChain", 0x5eed0137u);
  testing::CaseDrawer draw(seed);
  const int paths = std::max(1, testing::PropertyCaseCount(2000) / 200);
  for (int path = 0; path < paths; ++path) {
    Machine machine;
    NoLock lock;
    double heading = 0.0;
    for (int i = 0; i < 60; ++i) {
      heading += draw.Chance(0.1) ? draw.Uniform(-2.5, 2.5) : draw.Uniform(-0.1, 0.1);
      const double length =
          draw.Chance(0.2) ? draw.LogUniform(0.5, 20) : draw.LogUniform(0.01, 0.2);
      ASSERT_NE(
          machine.Line({length * std::cos(heading), length * std::sin(heading), 0, kUnset, kUnset}),
          nullptr);
      PlanSegmentLookAhead(machine.queue, lock);
    }
    PathVelocityProfile profile;
    const double dt = machine.parameters.cycleTime;
    int index = 0;
    for (const PathSegment* first = machine.queue.head; first != nullptr;) {
      // The run: up to the first binding exit.
      const PathSegment* last = first;
      double length = first->length;
      double velocity = first->velocity, acceleration = first->acceleration, jerk = first->jerk;
      while (!last->exitBinds && last->next != nullptr) {
        last = last->next;
        length += last->length;
        velocity = MinOf(velocity, last->velocity);
        acceleration = MinOf(acceleration, last->acceleration);
        jerk = MinOf(jerk, last->jerk);
      }
      const std::string context =
          "path " + std::to_string(path) + " run from segment " + std::to_string(index);
      ASSERT_LE(profile.velocity, velocity * (1.0 + 1e-9) + 1e-9) << context << ": entered too fast";
      StartSegmentProfile(profile, *first, profile.velocity, velocity);
      profile.remaining = length;
      profile.endVelocity = profile.endVelocityRequest = last->exitVelocity;
      profile.maxVelocity = velocity;
      profile.maxAcceleration = acceleration;
      profile.jerk = jerk;
      const PathSegment* at = first;
      double junction = first->length;
      for (int cycle = 0; cycle < 100000 && !profile.endReached; ++cycle) {
        profile.timeLeft = dt;
        ASSERT_EQ(RampPathVelocity(profile), ProfileStepResult::kStepped) << context;
        ASSERT_LE(profile.velocity, velocity * (1.0 + 1e-9) + 1e-9) << context;
        ASSERT_LE(std::fabs(profile.acceleration), acceleration * (1.0 + 1e-9)) << context;
        // The junctions passed in this cycle, at most as fast as the
        // profile is at its end and at the cycle's start (it is monotone
        // within a cycle up to one turn of its acceleration).
        while (at != last && profile.travelled >= junction) {
          ASSERT_LE(profile.velocity, at->endVelocity * (1.0 + 1e-6) + 1e-6)
              << context << ": passed a junction too fast";
          at = at->next;
          junction += at->length;
        }
      }
      ASSERT_TRUE(profile.endReached) << context << " did not end";
      ASSERT_NEAR(profile.travelled, length, 1e-9 * (1.0 + length)) << context;
      ASSERT_LE(profile.velocity, last->exitVelocity + 1e-6 * (1.0 + last->exitVelocity))
          << context << ": left faster than planned";
      for (const PathSegment* s = first; s != last->next; s = s->next) ++index;
      first = last->next;
    }
    EXPECT_LE(profile.velocity, 1e-6);
  }
}

}  // namespace
}  // namespace vantor::motion
