// The position loop alone: its step response against the closed form of
// a proportional loop over a first-order velocity lag, its following error
// on a ramp, the drive's limits and the coast with the power stage off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "sim/drives/position_loop.h"

namespace vantor::sim::drives {
namespace {

constexpr double kStepSeconds = 250e-6;  // the drive's motion step

// The unit step response of x'' T + x' + kv x = kv u, from the roots of
// its characteristic polynomial (complex when the loop is underdamped).
double ClosedFormStepResponse(double kv, double lag, double seconds) {
  const std::complex<double> root = std::sqrt(std::complex<double>(1.0 - 4.0 * kv * lag));
  const std::complex<double> s1 = (-1.0 + root) / (2.0 * lag);
  const std::complex<double> s2 = (-1.0 - root) / (2.0 * lag);
  const std::complex<double> decay =
      (s2 * std::exp(s1 * seconds) - s1 * std::exp(s2 * seconds)) / (s2 - s1);
  return 1.0 - decay.real();
}

struct StepCase {
  std::string name;
  double kv;
  double lagSeconds;
  double overshoot;  // share of the step, from the damping ratio
};

class PositionLoopStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(PositionLoopStepTest, StepResponseFollowsTheClosedForm) {
  const StepCase& scenario = GetParam();
  PositionLoopParameters parameters;
  parameters.kv = scenario.kv;
  parameters.velocityLagSeconds = scenario.lagSeconds;
  PositionLoop loop(parameters);
  constexpr double kStep = 1000.0;
  double highest = 0.0;
  double settledAt = -1.0;
  for (int step = 1; step <= 8000; ++step) {
    loop.Follow(kStep, {}, kStepSeconds);
    const double seconds = step * kStepSeconds;
    EXPECT_NEAR(loop.Position(), kStep * ClosedFormStepResponse(scenario.kv, scenario.lagSeconds, seconds),
                0.02 * kStep)
        << seconds << " s";
    highest = std::max(highest, loop.Position());
    if (settledAt < 0.0 && loop.SettledOn(kStep)) settledAt = seconds;
  }
  EXPECT_NEAR(highest / kStep - 1.0, scenario.overshoot, 0.01);
  // Settled within two seconds, and not before the 2 % band is reached.
  ASSERT_GT(settledAt, 0.0);
  double band = 0.0;
  for (int step = 1; band == 0.0; ++step) {
    const double seconds = step * kStepSeconds;
    bool inside = true;
    for (double later = seconds; later < seconds + 1.0; later += 0.001) {
      if (std::abs(ClosedFormStepResponse(scenario.kv, scenario.lagSeconds, later) - 1.0) > 0.02)
        inside = false;
    }
    if (inside) band = seconds;
  }
  EXPECT_GT(settledAt, band);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, PositionLoopStepTest,
    // kv 25/s over 2 ms is overdamped (damping ratio 2.24): no overshoot.
    // kv 100/s over 10 ms has damping ratio 0.5: exp(-pi 0.5 / sqrt(0.75)).
    ::testing::Values(StepCase{"Default", 25.0, 0.002, 0.0},
                      StepCase{"Underdamped", 100.0, 0.010, 0.163}),
    [](const auto& info) { return info.param.name; });

TEST(PositionLoopTest, RampRunsWithTheFollowingErrorVelocityOverKv) {
  for (const double velocity : {10000.0, -50000.0, 400000.0}) {
    SCOPED_TRACE(velocity);
    PositionLoop loop;
    double demand = 0.0;
    for (int step = 0; step < 4000; ++step) {  // one second, 25 time constants
      demand += velocity * kStepSeconds;
      loop.Follow(demand, {}, kStepSeconds);
    }
    EXPECT_NEAR(demand - loop.Position(), velocity / 25.0, std::abs(velocity) * 1e-4);
    EXPECT_NEAR(loop.Velocity(), velocity, std::abs(velocity) * 1e-6);
  }
}

TEST(PositionLoopTest, TheDrivesLimitsHoldOnAJump) {
  PositionLoop loop;
  const PositionLoopLimits limits{100000.0, 2000000.0};
  double previous = 0.0;
  for (int step = 0; step < 8000; ++step) {
    loop.Follow(1e6, limits, kStepSeconds);
    EXPECT_LE(std::abs(loop.Velocity()), limits.velocity * (1.0 + 1e-12));
    EXPECT_LE(std::abs(loop.Velocity() - previous), limits.acceleration * kStepSeconds * (1.0 + 1e-9));
    previous = loop.Velocity();
  }
  // Two seconds at 100000 inc/s at most.
  EXPECT_LT(loop.Position(), 200000.0);
  EXPECT_GT(loop.Position(), 190000.0);
}

TEST(PositionLoopTest, CoastingSlowsByTheFrictionAlone) {
  PositionLoopParameters parameters;
  parameters.frictionDeceleration = 400000.0;
  PositionLoop loop(parameters);
  double demand = 0.0;
  for (int step = 0; step < 4000; ++step) {
    demand += 80000.0 * kStepSeconds;
    loop.Follow(demand, {}, kStepSeconds);
  }
  const double atSwitchOff = loop.Position();
  const double velocity = loop.Velocity();
  int steps = 0;
  while (loop.Velocity() != 0.0 && steps < 100000) {
    loop.Coast(kStepSeconds);
    ++steps;
  }
  // v / F = 0.2 s and v^2 / 2F = 8000 increments.
  EXPECT_NEAR(steps * kStepSeconds, velocity / 400000.0, kStepSeconds);
  EXPECT_NEAR(loop.Position() - atSwitchOff, velocity * velocity / 800000.0, 1.0);
}

}  // namespace
}  // namespace vantor::sim::drives
