// The axis model against closed-form answers, sampled densely and checked
// against the limits independently of how the profile is built.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pivex/motion_profile.h"

namespace {

using vantor::pivex::AxisState;
using vantor::pivex::MotionProfile;

constexpr double kPositionTolerance = 1e-6;  // micrometres
constexpr double kTimeTolerance = 1e-9;      // seconds

TEST(MotionProfile, PositioningTakesTheClosedFormTimeAndKeepsItsLimits) {
  struct Case {
    double from, to, velocity, acceleration, seconds;
  };
  const Case cases[] = {
      {0.0, 1.0, 1.0, 1.0, 2.0},      // triangular: never reaches the velocity
      {0.0, 4.0, 1.0, 1.0, 5.0},      // 1 s up, 3 s cruise, 1 s down
      {10.0, -30.0, 10.0, 5.0, 6.0},  // backwards: 2 s, 2 s, 2 s
      {5.0, 5.0, 1.0, 1.0, 0.0},      // no way to go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const MotionProfile profile =
        MotionProfile::Positioning(100.0, c.from, c.to, c.velocity, c.acceleration);
    EXPECT_NEAR(profile.EndSeconds() - 100.0, c.seconds, kTimeTolerance);
    EXPECT_EQ(profile.At(100.0 + c.seconds).position, c.to);
    EXPECT_EQ(profile.At(1e9).velocity, 0.0);
    AxisState previous = profile.At(100.0);
    EXPECT_NEAR(previous.position, c.from, kPositionTolerance);
    constexpr int kSamples = 1000;
    for (int i = 1; i <= kSamples; ++i) {
      const double t = 100.0 + c.seconds * i / kSamples;
      const AxisState state = profile.At(t);
      EXPECT_LE(std::fabs(state.velocity), c.velocity + kPositionTolerance);
      const double step = c.seconds / kSamples;
      if (step > 0.0) {
        EXPECT_LE(std::fabs(state.velocity - previous.velocity) / step,
                  c.acceleration + kPositionTolerance);
      }
      EXPECT_GE((state.position - previous.position) * (c.to - c.from), -kPositionTolerance);
      previous = state;
    }
  }
}

TEST(MotionProfile, RotationHoldsItsVelocityAndBrakingComesToRest) {
  const MotionProfile rotation = MotionProfile::Rotation(0.0, AxisState{0.0, 0.0}, -4.0, 2.0);
  EXPECT_FALSE(rotation.EndedAt(1e6));
  EXPECT_EQ(rotation.At(2.0).velocity, -4.0);
  EXPECT_NEAR(rotation.At(3.0).position, -4.0 - 4.0, kPositionTolerance);  // ramp 2 s, then 1 s
  const MotionProfile braking = MotionProfile::Braking(3.0, rotation.At(3.0), 8.0);
  EXPECT_NEAR(braking.EndSeconds(), 3.5, kTimeTolerance);
  EXPECT_NEAR(braking.At(10.0).position, -8.0 - 1.0, kPositionTolerance);
  EXPECT_EQ(braking.At(10.0).velocity, 0.0);
}

}  // namespace
