#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <functional>
#include <vector>

#include "kernel/motion/look_ahead.h"
#include "kernel/motion/numeric.h"
#include "kernel/motion/segment_transition.h"
#include "kernel/motion/tests/ends_within.h"
#include "kernel/motion/tests/machine_fixture.h"
#include "kernel/motion/tests/property_cases.h"

namespace vantor::motion {
namespace {

using testing::EndsWithin;
using testing::kEndlessAfter;
using testing::kU;
using testing::kUnset;
using testing::kX;
using testing::kY;
using testing::Machine;

class NoLock : public LookAheadLock {
 public:
  bool ReleaseAndRetake() override {
    ++releases;
    return true;
  }
  int releases = 0;
};

// Runs `during` at the n-th release of the lock, as the cycle would; with
// `retakeFails` the lock is not taken back after it.
class CycleAtRelease : public LookAheadLock {
 public:
  CycleAtRelease(int at, std::function<void()> during) : at_(at), during_(std::move(during)) {}
  bool ReleaseAndRetake() override {
    if (++releases != at_) return true;
    during_();
    return !retakeFails;
  }
  int releases = 0;
  bool retakeFails = false;

 private:
  int at_;
  std::function<void()> during_;
};

struct TransitionCase {
  const char* name;
  std::vector<double> first;   // X, Y, Z, U, A
  std::vector<double> second;
  double acceleration;         // of every node
  double carry;
  double pathVelFacInverse;
  double expected;
};

// Parameter cases print by name in test listings.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class TransitionVelocity : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(TransitionVelocity, IsTheSmallerOfCornerAndAxisJump) {
  const TransitionCase& c = GetParam();
  Machine machine;
  for (auto& node : machine.nodes) node.maxAcceleration = c.acceleration;
  machine.parameters.CarryAxisVelFac = c.carry;
  machine.parameters.pathVelFacInverse = c.pathVelFacInverse;
  const auto values = [](const std::vector<double>& list) {
    std::vector<CommandValue> out;
    for (const double v : list) out.push_back({std::isnan(v) ? 0.0 : v, !std::isnan(v)});
    return out;
  };
  PathSegment& previous = machine.NewSegment();
  ASSERT_TRUE(PrepareLinearSegment({false, false, false, values(c.first)}, nullptr, previous, machine.Context()));
  AppendSegment(machine.queue, previous);
  PathSegment& next = machine.NewSegment();
  ASSERT_TRUE(PrepareLinearSegment({false, false, false, values(c.second)}, machine.queue.tail, next,
                                   machine.Context()));
  EXPECT_NEAR(previous.endVelocity, c.expected, 1e-9);
}

const double kSqrt2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionVelocity,
    ::testing::Values(
        // Straight on with equal factors: no corner, no jump.
        TransitionCase{"collinear", {10, 0, 0, 5, kUnset}, {4, 0, 0, 2, kUnset}, 1000, 1, 1, 100.0},
        // Reversal: kv * PathError / pathVelFacInverse = 20 * 0.05.
        TransitionCase{"reversal", {10, 0, 0, kUnset, kUnset}, {-10, 0, 0, kUnset, kUnset}, 1e6, 1, 1, 1.0},
        // Reversal with the axes' jump the smaller: 1000 * 0.001 / 2.
        TransitionCase{"reversal_jump", {10, 0, 0, kUnset, kUnset}, {-10, 0, 0, kUnset, kUnset}, 1000, 1, 1, 0.5},
        TransitionCase{"right_angle_jump", {10, 0, 0, kUnset, kUnset}, {0, 10, 0, kUnset, kUnset}, 1000, 1, 1, 1.0},
        TransitionCase{"right_angle_corner", {10, 0, 0, kUnset, kUnset}, {0, 10, 0, kUnset, kUnset}, 1000, 2, 1, kSqrt2},
        TransitionCase{"path_velocity_factor", {10, 0, 0, kUnset, kUnset}, {0, 10, 0, kUnset, kUnset}, 1000, 2, 0.5,
                       2.0 * kSqrt2},
        TransitionCase{"single_then_path", {kUnset, kUnset, kUnset, 5, kUnset}, {10, 0, 0, kUnset, kUnset}, 1000, 1, 1,
                       1.0},
        TransitionCase{"path_then_single", {10, 0, 0, kUnset, kUnset}, {kUnset, kUnset, kUnset, 5, kUnset}, 1000, 1, 1,
                       1.0},
        TransitionCase{"single_same_direction", {kUnset, kUnset, kUnset, 5, kUnset}, {kUnset, kUnset, kUnset, 7, kUnset},
                       1000, 1, 1, 100.0},
        TransitionCase{"single_reversal", {kUnset, kUnset, kUnset, 5, kUnset}, {kUnset, kUnset, kUnset, -7, kUnset}, 1000,
                       1, 1, 0.5}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return info.param.name; });

// The exit velocities a full backward pass over the queue gives, newest
// first, and whether each binds (is a limit of its own rather than what
// braking toward a younger limit allows). Braking toward a limit is one ramp
// over all the segments before it, with their smallest jerk and
// acceleration.
// The braking that lands on `landing` without acceleration, followed back
// from there until it has covered `distance`: the deceleration rises with
// the jerk to the limit, then stays. Newton's method for the rising part.
double FastestPassing(double landing, double distance, double jerk, double acceleration) {
  const double rise = acceleration / jerk;
  const double riseDistance = landing * rise + jerk * rise * rise * rise / 6.0;
  if (distance >= riseDistance) {
    const double top = landing + jerk * rise * rise / 2.0;
    return std::sqrt(top * top + 2.0 * acceleration * (distance - riseDistance));
  }
  double t = rise;
  for (int i = 0; i < 100; ++i) {
    const double f = landing * t + jerk * t * t * t / 6.0 - distance;
    t = MaxOf(t - f / (landing + jerk * t * t / 2.0), 0.0);
  }
  return landing + jerk * t * t / 2.0;
}

// Followed from the tail toward the head: the nearest younger binding exit
// of the line or arc at hand, and the length, smallest jerk and smallest
// acceleration of the segments between.
struct SpanToAnchor {
  const PathSegment* anchor = nullptr;
  double distance = 0.0, jerk = INFINITY, acceleration = INFINITY;

  // After each line or arc, on to the older one.
  void Pass(const PathSegment& s) {
    if (s.exitBinds) {
      anchor = &s;
      distance = 0.0;
      jerk = acceleration = INFINITY;
    }
    distance += s.length;
    jerk = MinOf(jerk, s.jerk);
    acceleration = MinOf(acceleration, s.acceleration);
  }
};

struct PlannedExit {
  double velocity = 0.0;
  bool binds = true;
  // How far the deciding values lie apart: a near tie decides the flag
  // either way.
  double margin = INFINITY;
};

std::vector<PlannedExit> FullBackwardExitVelocities(const SegmentQueue& queue) {
  std::vector<PlannedExit> exits;
  const PathSegment* younger = nullptr;
  double anchor = 0.0, distance = 0.0, jerk = 0.0, acceleration = 0.0;
  bool youngerTop = false;  // the younger segment passed on its own velocity
  for (const PathSegment* s = queue.tail; s != nullptr; s = s->previous) {
    if (!s->isMotion) continue;
    PlannedExit exit;
    double given = 0.0;  // what the younger segment allows at this exit
    bool top = false;
    if (younger != nullptr) {
      const PlannedExit& youngerExit = exits.back();
      if (youngerExit.binds) {
        anchor = youngerExit.velocity;
        distance = 0.0;
        jerk = younger->jerk;
        acceleration = younger->acceleration;
      } else {
        jerk = MinOf(jerk, younger->jerk);
        acceleration = MinOf(acceleration, younger->acceleration);
      }
      distance += younger->length;
      const double reach = ReachableEndVelocity(ReachConstantsOf(jerk, acceleration, distance), anchor);
      const bool atTop = youngerTop || reach >= younger->velocity;
      given = atTop ? younger->velocity : reach;
      exit.velocity = MinOf3(given, s->endVelocity, s->velocity);
      // A junction that a ramp already braking at the limit could pass
      // faster than its transition velocity binds as well.
      const double fastest = FastestPassing(anchor, distance, jerk, acceleration);
      exit.binds = atTop || s->endVelocity <= given || s->velocity <= given || s->endVelocity < fastest;
      exit.margin = MinOf3(std::fabs(s->endVelocity - given), std::fabs(s->velocity - given),
                           std::fabs(s->endVelocity - fastest));
    }
    top = s->velocity <= (younger != nullptr ? MinOf(given, s->endVelocity) : given);
    exits.push_back(exit);
    younger = s;
    youngerTop = top;
  }
  return exits;
}

std::vector<double> CommittedExitVelocities(const SegmentQueue& queue) {
  std::vector<double> exits;
  for (const PathSegment* s = queue.tail; s != nullptr; s = s->previous) {
    if (s->isMotion) exits.push_back(s->exitVelocity);
  }
  return exits;
}

// A dense path of short lines with small random direction changes, now and
// then a sharp corner, a long line, an arc or a velocity segment.
void AppendRandomSegment(Machine& machine, testing::CaseDrawer& draw, double& heading) {
  if (draw.Chance(0.03)) {
    PathSegment& velocity = machine.NewSegment();
    ASSERT_TRUE(PreparePathVelocitySegment(draw.Uniform(1, 50), 5.0, velocity));
    AppendSegment(machine.queue, velocity);
    return;
  }
  heading += draw.Chance(0.05) ? draw.Uniform(-3, 3) : draw.Uniform(-0.1, 0.1);
  const double length = draw.Chance(0.05) ? draw.LogUniform(1, 50) : 0.05;
  const bool withU = draw.Chance(0.05);
  ASSERT_NE(machine.Line({length * std::cos(heading), length * std::sin(heading), 0,
                          withU ? draw.Uniform(-1, 1) : kUnset, kUnset}),
            nullptr);
}

TEST(LookAheadProperty, IncrementalPlanningMatchesAFullBackwardPass) {
  const auto seed = testing::PropertySeed("LookAhead", 0x5eed0134u);
  testing::CaseDrawer draw(seed);
  const int paths = MaxOf(1, testing::PropertyCaseCount(2000) / 100);
  for (int path = 0; path < paths; ++path) {
    Machine machine;
    NoLock lock;
    double heading = 0.0;
    for (int i = 0; i < 150; ++i) {
      AppendRandomSegment(machine, draw, heading);
      if (!machine.queue.tail->isMotion) continue;
      ASSERT_NE(PlanSegmentLookAhead(machine.queue, lock), LookAheadEnd::kVisitLimit);
      const auto expected = FullBackwardExitVelocities(machine.queue);
      const auto committed = CommittedExitVelocities(machine.queue);
      ASSERT_EQ(expected.size(), committed.size());
      std::size_t k = 0;
      for (const PathSegment* s = machine.queue.tail; s != nullptr; s = s->previous) {
        if (!s->isMotion) continue;
        ASSERT_NEAR(committed[k], expected[k].velocity, 1e-9 * (1.0 + expected[k].velocity))
            << "path " << path << " append " << i << ", segment " << k << " from the tail";
        if (expected[k].margin > 1e-7 * (1.0 + expected[k].velocity)) {
          ASSERT_EQ(s->exitBinds, expected[k].binds)
              << "path " << path << " append " << i << ", segment " << k << " from the tail";
        }
        ++k;
      }
    }
    // Invariants: the tail stops, no exit above its neighbours' limits, and
    // each exit can be braked down to the next binding exit over the
    // segments between.
    ASSERT_EQ(machine.queue.tail->exitVelocity, 0.0);
    const PathSegment* younger = nullptr;
    SpanToAnchor span;
    for (const PathSegment* s = machine.queue.tail; s != nullptr; s = s->previous) {
      if (!s->isMotion) continue;
      EXPECT_FALSE(s->candidatePending);
      EXPECT_FALSE(s->inLookAhead);
      if (younger != nullptr) {
        EXPECT_LE(s->exitVelocity, MinOf3(s->endVelocity, s->velocity, younger->velocity) * (1 + 1e-12));
        EXPECT_LE(s->exitVelocity,
                  ReachableEndVelocity(ReachConstantsOf(span.jerk, span.acceleration, span.distance),
                                       span.anchor->exitVelocity) * (1 + 1e-9));
      }
      span.Pass(*s);
      younger = s;
    }
  }
}

TEST(ReachableEndVelocity, BrakingFromItCoversTheLengthExactly) {
  // J = 1, A = 1: from w down to 0 over L. Cubic branch: L = w sqrt(w).
  PathSegment segment;
  segment.jerk = 1.0;
  segment.acceleration = 1.0;
  segment.length = 0.5;
  ComputeReachConstants(segment);
  EXPECT_NEAR(ReachableEndVelocity(segment.reach, 0.0), std::cbrt(0.25), 1e-12);
  // Trapezoid branch: L = (w / 2 + 1 / 2) w for w >= 1; L = 6 gives w = 3.
  segment.length = 6.0;
  ComputeReachConstants(segment);
  EXPECT_NEAR(ReachableEndVelocity(segment.reach, 0.0), 3.0, 1e-12);
  EXPECT_GE(ReachableEndVelocity(segment.reach, 1e9), 1e9);
}

// `planned` lines each planned as it came, and one more not yet planned.
void QueueLinesAndOneMore(Machine& machine, int planned) {
  NoLock quiet;
  for (int i = 0; i < planned; ++i) {
    ASSERT_NE(machine.Line({1, 0, 0, kUnset, kUnset}), nullptr);
    PlanSegmentLookAhead(machine.queue, quiet);
  }
  ASSERT_NE(machine.Line({1, 0, 0, kUnset, kUnset}), nullptr);
}

TEST(LookAhead, ReleasesTheLockBetweenSegmentsAndStopsWhenTheCycleChangedTheQueue) {
  Machine machine;
  ASSERT_NO_FATAL_FAILURE(QueueLinesAndOneMore(machine, 6));
  PathSegment* visitedSecond = machine.queue.tail->previous;
  CycleAtRelease cycle(2, [&] { machine.queue.changed = true; });
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, cycle), LookAheadEnd::kQueueChanged);
  EXPECT_EQ(cycle.releases, 2);
  EXPECT_FALSE(machine.queue.changed);
  // The segment the cycle took is left alone, still marked.
  EXPECT_TRUE(visitedSecond->inLookAhead);
  EXPECT_FALSE(machine.queue.tail->inLookAhead);

  CycleAtRelease emptied(1, [&] {
    machine.queue.head = nullptr;
    machine.queue.tail = nullptr;
  });
  PathSegment* tail = machine.queue.tail;
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, emptied), LookAheadEnd::kQueueChanged);
  EXPECT_TRUE(tail->inLookAhead);
}

// Takes the head as the interpolation does when a segment has ended.
void TakeHead(SegmentQueue& queue) {
  PathSegment* head = queue.head;
  queue.head = head->next;
  queue.head->previous = nullptr;
  --queue.count;
  head->next = nullptr;
}

TEST(LookAhead, StopsWhenTheCycleTookTheSegmentItStoodOnAndTouchesNothingMore) {
  Machine machine;
  ASSERT_NO_FATAL_FAILURE(QueueLinesAndOneMore(machine, 3));
  PathSegment* second = machine.queue.tail->previous;
  PathSegment* third = second->previous;
  const double exitBefore = third->exitVelocity;
  // At the second release the walk stands on the second newest of four;
  // the cycle took three.
  CycleAtRelease cycle(2, [&] {
    for (int i = 0; i < 3; ++i) TakeHead(machine.queue);
  });
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, cycle), LookAheadEnd::kQueueChanged);
  EXPECT_TRUE(second->inLookAhead);
  EXPECT_EQ(third->exitVelocity, exitBefore);
}

// A lock not taken back ends the walk at once: what the cycle did meanwhile
// stays as it left it, and no segment is touched without the lock.
TEST(LookAhead, ALockNotTakenBackEndsTheWalkTouchingNothing) {
  Machine machine;
  ASSERT_NO_FATAL_FAILURE(QueueLinesAndOneMore(machine, 6));
  PathSegment* visitedSecond = machine.queue.tail->previous;
  const double olderExit = visitedSecond->previous->exitVelocity;
  CycleAtRelease lost(2, [&] { machine.queue.changed = true; });
  lost.retakeFails = true;
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, lost), LookAheadEnd::kLockLost);
  EXPECT_EQ(lost.releases, 2);
  EXPECT_TRUE(machine.queue.changed) << "the cycle's mark is the cycle's";
  EXPECT_TRUE(visitedSecond->inLookAhead);
  EXPECT_EQ(visitedSecond->previous->exitVelocity, olderExit);
}

// What the cycle relies on whenever it holds the lock, while a walk has
// dropped it too: a junction whose exit does not bind is one that no ramp
// toward the next binding exit passes faster than the junction allows. The
// first segment (counted from the tail) that breaks it, or -1.
int FirstJunctionPassedTooFast(const SegmentQueue& queue) {
  SpanToAnchor span;
  int k = 0;
  for (const PathSegment* s = queue.tail; s != nullptr; s = s->previous) {
    if (!s->isMotion) continue;
    if (span.anchor != nullptr && !s->exitBinds &&
        s->endVelocity < FastestPassing(span.anchor->exitVelocity, span.distance, span.jerk,
                                        span.acceleration) *
                             (1.0 - 1e-7)) {
      return k;
    }
    span.Pass(*s);
    ++k;
  }
  return -1;
}

// Lines appended behind a corner that the braking toward the old end passed
// slower than the corner allows: toward the new end, farther on, the ramp
// would pass it faster, and it binds. While the walk works its way back to
// the corner, the cycle must not see the old end lifted with the corner
// still planned for it, or it runs on toward the new end past the corner
// too fast, and arrives at the end of the queue too fast as well.
TEST(LookAhead, TheCycleNeverSeesPartOfAWalksPlan) {
  Machine machine;
  NoLock quiet;
  const auto line = [&](double dx, double dy) {
    ASSERT_NE(machine.Line({dx, dy, 0, kUnset, kUnset}), nullptr);
    PlanSegmentLookAhead(machine.queue, quiet);
  };
  for (int i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(line(1, 0));
  PathSegment* corner = machine.queue.tail;
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(line(1, 0.015));
  ASSERT_FALSE(corner->exitBinds) << "the corner is passed braking toward the old end";
  ASSERT_EQ(FirstJunctionPassedTooFast(machine.queue), -1);

  for (int i = 0; i < 30; ++i) ASSERT_NE(machine.Line({1, 0.015, 0, kUnset, kUnset}), nullptr);
  struct CheckingLock : LookAheadLock {
    const SegmentQueue* queue = nullptr;
    int releases = 0;
    int firstBroken = -1;  // release at which the cycle would have seen a broken plan
    bool ReleaseAndRetake() override {
      ++releases;
      if (firstBroken < 0 && FirstJunctionPassedTooFast(*queue) >= 0) firstBroken = releases;
      return true;
    }
  } lock;
  lock.queue = &machine.queue;
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, lock), LookAheadEnd::kFinished);
  EXPECT_TRUE(corner->exitBinds) << "the new end lies far enough on for the corner to bind";
  EXPECT_EQ(lock.firstBroken, -1) << "of " << lock.releases << " releases";
  EXPECT_EQ(FirstJunctionPassedTooFast(machine.queue), -1);
}

TEST(LookAhead, StartedSegmentEndsTheWalk) {
  Machine machine;
  NoLock lock;
  for (int i = 0; i < 4; ++i) ASSERT_NE(machine.Line({1, 0, 0, kUnset, kUnset}), nullptr);
  PathSegment* started = machine.queue.tail->previous->previous;
  started->state = 1;
  PathSegment* older = started->previous;
  const double before = older->exitVelocity;
  PlanSegmentLookAhead(machine.queue, lock);
  EXPECT_GT(started->exitVelocity, 0.0);
  EXPECT_EQ(older->exitVelocity, before);
}

TEST(LookAhead, PassesOverVelocityAndEventSegments) {
  Machine machine;
  NoLock lock;
  ASSERT_NE(machine.Line({10, 0, 0, kUnset, kUnset}), nullptr);
  PathSegment* first = machine.queue.tail;
  PathSegment& velocity = machine.NewSegment();
  ASSERT_TRUE(PreparePathVelocitySegment(5, 5, velocity));
  AppendSegment(machine.queue, velocity);
  ASSERT_NE(machine.Line({10, 0, 0, kUnset, kUnset}), nullptr);
  PlanSegmentLookAhead(machine.queue, lock);
  EXPECT_EQ(velocity.exitVelocity, 0.0);
  EXPECT_EQ(first->exitVelocity, MinOf(first->velocity, ReachableEndVelocity(machine.queue.tail->reach, 0.0)));
  EXPECT_EQ(lock.releases, 2);
}

TEST(LookAhead, LinksThatLoopAreNotFollowedForever) {
  Machine machine;
  NoLock lock;
  for (int i = 0; i < 3; ++i) ASSERT_NE(machine.Line({1, 0, 0, kUnset, kUnset}), nullptr);
  machine.queue.head->previous = machine.queue.tail;  // a corrupted ring
  machine.queue.tail->velocity = 1e9;                 // keep the walk going
  for (PathSegment* s = machine.queue.tail; s != nullptr && s != machine.queue.head; s = s->previous) {
    s->velocity = 1e9;
  }
  machine.queue.head->velocity = 1e9;
  EXPECT_EQ(PlanSegmentLookAhead(machine.queue, lock), LookAheadEnd::kVisitLimit);
}

TEST(LookAhead, YoungerLinksThatLoopAreNotFollowedForever) {
  // Line, velocity segment, line; the velocity segment's younger link points
  // back at itself, so committing toward the newest segment never meets a
  // line or the end of the list.
  Machine machine;
  NoLock lock;
  ASSERT_NE(machine.Line({10, 0, 0, kUnset, kUnset}), nullptr);
  PathSegment& velocity = machine.NewSegment();
  ASSERT_TRUE(PreparePathVelocitySegment(5, 5, velocity));
  AppendSegment(machine.queue, velocity);
  ASSERT_NE(machine.Line({10, 0, 0, kUnset, kUnset}), nullptr);
  velocity.next = &velocity;

  const auto end = EndsWithin(
      kEndlessAfter, [&] { return static_cast<int>(PlanSegmentLookAhead(machine.queue, lock)); });
  ASSERT_TRUE(end.has_value()) << "the look-ahead did not end";
  EXPECT_EQ(*end, static_cast<int>(LookAheadEnd::kVisitLimit));
}

}  // namespace
}  // namespace vantor::motion
