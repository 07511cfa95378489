/*
 * Replays one move through RampPathVelocity a cycle at a time and checks each sample with
 * arithmetic of its own, using closed-form durations of the time-optimal jerk-limited move as a
 * reference. RunAndCheckMove seeds a PathVelocityProfile from a MoveCase and gives it one cycle's
 * time per call. Each new sample's velocity, acceleration and travelled distance are compared with
 * the previous one, and Violation keeps the first messages. RampDistance and RampTime describe one
 * ramp, which RestToRestDuration combines, and Describe prints a case for failure messages.
 */
#include "kernel/motion/tests/profile_checker.h"

#include <cmath>
#include <sstream>

#include "kernel/motion/path_velocity_ramp.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion::testing {

namespace {

// Distance of the fastest ramp from rest to v (and, mirrored, back to rest).
double RampDistance(double J, double A, double v) {
  // Acceleration never reaches A when v*J <= A*A: the ramp is two jerk phases of sqrt(v/J) each,
  // averaging v/2, so J=1, A=1, v=1 covers 1 unit.
  if (v * J <= A * A) return v * std::sqrt(v / J);
  // Otherwise the ramp lasts v/A + A/J at an average of v/2; J=1, A=1, v=4 covers 0.5*4*5 = 10
  // units.
  return 0.5 * v * (v / A + A / J);
}

// Same two cases as RampDistance: J=1, A=1, v=1 takes 2 s, and v=4 takes 4 + 1 = 5 s.
double RampTime(double J, double A, double v) {
  if (v * J <= A * A) return 2.0 * std::sqrt(v / J);
  return v / A + A / J;
}

// Keeps at most eight messages, so a case that fails on every cycle still reports briefly.
void Violation(MoveOutcome& outcome, std::int64_t cycle, const std::string& what) {
  if (outcome.violations.size() < 8) {
    outcome.violations.push_back("cycle " + std::to_string(cycle) + ": " + what);
  }
}

}  // namespace

// Two full ramps to V, plus cruising the rest at V when they fit; J=A=V=1 and L=4 gives 2*2 + 2/1
// = 6 s.
double RestToRestDuration(double J, double A, double V, double L) {
  if (2.0 * RampDistance(J, A, V) <= L) return 2.0 * RampTime(J, A, V) + (L - 2.0 * RampDistance(J, A, V)) / V;
  // The peak velocity is not reached: find the peak whose two ramps fill L.
  double peak = std::cbrt(L * L * J / 4.0);  // jerk-only ramps: 2 * v * sqrt(v / J) = L
  if (peak * J > A * A) {
    // The jerk-only peak would need more than A, so the peak solves v*v/A + v*A/J = L, the length
    // of two ramps that hold A for a while.
    peak = 0.5 * A * (-A / J + std::sqrt(A * A / (J * J) + 4.0 * L / A));
  }
  // For J=A=V=1 and L=1 two ramps to V need 2 units, so the peak is cbrt(0.25) ≈ 0.63, below
  // A*A/J, and the move takes 4*sqrt(0.63) ≈ 3.17 s.
  return 2.0 * RampTime(J, A, peak);
}

std::string Describe(const MoveCase& m) {
  std::ostringstream text;
  // Seventeen significant digits let a failing case be copied back with its doubles unchanged.
  text.precision(17);
  text << "J=" << m.jerk << " A=" << m.acceleration << " V=" << m.velocity << " L=" << m.length
       << " dt=" << m.cycleTime << " v0=" << m.startVelocity << " vE=" << m.endVelocity;
  return text.str();
}

MoveOutcome RunAndCheckMove(const MoveCase& m, std::int64_t cycleLimit) {
  PathVelocityProfile profile;
  profile.jerk = m.jerk;
  profile.maxAcceleration = m.acceleration;
  profile.maxVelocity = m.velocity;
  profile.velocity = m.startVelocity;
  profile.remaining = m.length;
  profile.endVelocity = m.endVelocity;
  profile.endVelocityRequest = m.endVelocity;
  profile.requestedVelocity = m.velocity;
  profile.targetVelocity = m.startVelocity;
  // The ramp starts from the case's own start velocity, in constant-velocity phase, with
  // targetChanged set.
  profile.targetChanged = true;
  profile.phase = ProfilePhase::kConstantVelocity;

  MoveOutcome outcome;
  const double J = m.jerk;
  const double A = m.acceleration;
  const double dt = m.cycleTime;
  double previousVelocity = m.startVelocity;
  double previousAcceleration = 0.0;
  double previousTravelled = 0.0;
  for (std::int64_t cycle = 0; cycle < cycleLimit; ++cycle) {
    // Each call gets a whole cycle, and time it leaves in timeLeft is not used, so dt - timeLeft
    // below is the time this step covered.
    profile.timeLeft = dt;
    profile.stepDistance = 0.0;
    const ProfileStepResult result = RampPathVelocity(profile);
    outcome.cycles = cycle + 1;
    // Every cycle of the move, including the last, must report kStepped.
    if (result != ProfileStepResult::kStepped) Violation(outcome, cycle, "step result not kStepped");

    const double v = profile.velocity;
    const double a = profile.acceleration;
    const double s = profile.travelled;
    if (!std::isfinite(v) || !std::isfinite(a) || !std::isfinite(s) ||
        !std::isfinite(profile.remaining)) {
      Violation(outcome, cycle, "value not finite");
      // A non-finite value makes later comparisons meaningless, so the run ends here with finished
      // left false.
      return outcome;
    }
    if (v < 0.0) Violation(outcome, cycle, "negative velocity " + std::to_string(v));
    if (std::fabs(a) > A * (1.0 + kLimitSlack)) {
      Violation(outcome, cycle, "acceleration " + std::to_string(a) + " above the limit");
    }
    const double used = dt - profile.timeLeft;
    // Acceleration may change by at most J times the time used, with a relative margin and a tiny
    // absolute one against rounding.
    if (std::fabs(a - previousAcceleration) > J * used * (1.0 + 1e-6) + 1e-9 * A) {
      Violation(outcome, cycle, "jerk above the limit: da=" + std::to_string(a - previousAcceleration));
    }
    if (std::fabs(v - previousVelocity) > A * used * (1.0 + 1e-6) + 1e-9 * (1.0 + v)) {
      Violation(outcome, cycle, "velocity jump " + std::to_string(v - previousVelocity));
    }
    // Trapezoid integral of the sampled velocity; the exact distance of a
    // motion with |jerk| <= J differs from it by at most J * t^3 / 12.
    const double step = s - previousTravelled;
    const double trapezoid = 0.5 * (previousVelocity + v) * used;
    const double bound = J * used * used * used / 12.0 * (1.0 + 1e-6) + 1e-9 * (1.0 + std::fabs(s));
    // In the cycle that reaches the end the path may stop at the end point
    // before the cycle's time is used: only an excess counts there.
    const bool lastCycle = profile.endReached || profile.remaining <= 0.0;
    const double deviation = lastCycle ? step - trapezoid : std::fabs(step - trapezoid);
    if (deviation > bound + (lastCycle ? kEndSnapDistance_units : 0.0)) {
      Violation(outcome, cycle,
                "distance " + std::to_string(step) + " does not match the velocities (" +
                    std::to_string(trapezoid) + ")");
    }
    // stepDistance was reset to zero before the call and must equal this cycle's change of
    // travelled.
    if (std::fabs(profile.stepDistance - step) > 1e-9 * (1.0 + std::fabs(s))) {
      Violation(outcome, cycle, "stepDistance disagrees with travelled");
    }
    // travelled + remaining must equal the length on every cycle.
    if (std::fabs(s + profile.remaining - m.length) > 1e-9 * (1.0 + m.length)) {
      Violation(outcome, cycle, "travelled + remaining differs from the length");
    }
    previousVelocity = v;
    previousAcceleration = a;
    previousTravelled = s;

    if (profile.endReached || profile.remaining <= 0.0) {
      outcome.finished = true;
      // Whole earlier cycles plus the part of the last one that was used: ending 0.4 ms into cycle
      // 100 at dt = 1 ms gives 0.1004 s.
      outcome.duration_s = static_cast<double>(cycle) * dt + used;
      outcome.finalVelocity = v;
      outcome.travelled = s;
      if (std::fabs(s - m.length) > 1e-9 * (1.0 + m.length)) {
        Violation(outcome, cycle, "ended at " + std::to_string(s) + " instead of the length");
      }
      return outcome;
    }
  }
  // The cycle limit ran out before the end, so finished and duration_s keep their defaults.
  outcome.travelled = profile.travelled;
  outcome.finalVelocity = profile.velocity;
  return outcome;
}

}  // namespace vantor::motion::testing
