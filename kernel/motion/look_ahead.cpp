#include "kernel/motion/look_ahead.h"

#include <cmath>
#include <optional>

#include "kernel/motion/numeric.h"
#include "kernel/motion/segment_transition.h"

namespace vantor::motion {

namespace {

// Halvings of the time search in `FastestBrakingStart`: far below a
// microsecond of a rise that lasts at most a few hundred milliseconds.
constexpr int kBrakingStartHalvings = 48;

// What the walk carries from a segment to the older one before it.
struct WalkState {
  double velocity = 0.0;  // velocity allowed at the start of the younger segment
  bool atTop = false;     // that velocity is the younger segment's own limit
  bool newest = true;     // no line or arc visited yet
  // The youngest limit the velocity above was reached from, the length
  // from the start of the younger segment to it, and the smallest jerk and
  // acceleration over that length: braking toward a limit is one ramp over
  // all the segments before it, not one ramp per segment.
  double anchorVelocity = 0.0;
  double anchorDistance = 0.0;
  double spanJerk = 0.0;
  double spanAcceleration = 0.0;
  // Most segments one walk over the younger links may visit: more than are
  // queued means the links are not a list.
  std::int64_t visitLimit = 0;
  bool linksLoop = false;  // a walk over the younger links reached the limit
};

// The highest velocity a ramp can have `distance` before it lands on
// `velocity` without acceleration: the fastest braking there is, followed
// backward from the landing (the deceleration rising with the jerk until
// it reaches the limit, then at the limit). Whatever its acceleration, no
// ramp that lands there is faster at that distance.
double FastestBrakingStart(double velocity, double distance, double jerk,
                           double acceleration) noexcept {
  if (!IsPositiveFinite(jerk) || !IsPositiveFinite(acceleration)) return INFINITY;
  const double risingTime = acceleration / jerk;
  const auto covered = [&](double t) { return (velocity + jerk * t * t / 6.0) * t; };
  if (distance >= covered(risingTime)) {
    const double top = velocity + acceleration * risingTime / 2.0;
    return std::sqrt(top * top + 2.0 * acceleration * (distance - covered(risingTime)));
  }
  // The time back from the landing that covers the distance, by halving.
  double low = 0.0, high = risingTime;
  for (int i = 0; i < kBrakingStartHalvings; ++i) {
    const double t = 0.5 * (low + high);
    (covered(t) <= distance ? low : high) = t;
  }
  return velocity + jerk * high * high / 2.0;
}

// A proposed exit velocity becomes the plan.
void CommitCandidate(PathSegment& segment) noexcept {
  segment.exitVelocity = segment.candidateExitVelocity;
  segment.exitBinds = segment.candidateBinds;
  segment.candidatePending = false;
}

// Commits the proposed exit velocities of the younger segments, up to the
// first line or arc without one.
void CommitYoungerCandidates(PathSegment& segment, WalkState& walk) noexcept {
  std::int64_t visits = 0;
  for (PathSegment* younger = segment.next; younger != nullptr; younger = younger->next) {
    if (++visits > walk.visitLimit) {
      walk.linksLoop = true;
      return;
    }
    if (!younger->isMotion) continue;
    if (!younger->candidatePending) return;
    CommitCandidate(*younger);
  }
}

// Sets the exit velocity, which settles any candidate of the segment itself,
// and commits the younger candidates.
void CommitExit(PathSegment& segment, double exitVelocity, bool binds, WalkState& walk) noexcept {
  segment.exitVelocity = exitVelocity;
  segment.exitBinds = binds;
  segment.candidatePending = false;
  CommitYoungerCandidates(segment, walk);
}

// One line or arc that has an older segment. Returns true when the walk
// goes on to the older segment.
bool LookAheadStep(PathSegment& segment, WalkState& walk) noexcept {
  double u = walk.velocity;
  segment.candidatePending = false;
  bool limited = false;
  bool top = false;
  if (!walk.newest && segment.endVelocity <= u) {
    u = segment.endVelocity;
    limited = true;
  }
  if (segment.velocity <= u) {
    u = segment.velocity;
    limited = true;
    top = true;
  }
  if (walk.atTop || limited) {
    limited = true;
    if (segment.wasLimited) {
      // Bounded the same way as on the last pass: nothing older changes.
      CommitExit(segment, u, true, walk);
      return false;
    }
  }
  // A junction the ramp toward the younger limit may pass faster than its
  // transition velocity allows (already braking, it is faster there than
  // the exit that braking from rest at this point would need) binds too:
  // the ramp lands on its exit instead.
  const bool binds = limited || walk.newest ||
                     segment.endVelocity < FastestBrakingStart(walk.anchorVelocity,
                                                               walk.anchorDistance, walk.spanJerk,
                                                               walk.spanAcceleration);
  segment.wasLimited = limited;
  // Only proposed: the cycle may run while the walk has dropped the lock,
  // and a younger exit raised before the older ones are planned anew would
  // let it run on toward the new end past junctions still planned for the
  // old one, faster than they allow. The walk's plan becomes the queue's in
  // one hold, where it stops.
  segment.candidateExitVelocity = u;
  segment.candidateBinds = binds;
  segment.candidatePending = true;
  if (segment.state != 0) {
    // The interpolation runs this segment and re-plans toward whatever end
    // velocity it is given: the walk ends here.
    CommitExit(segment, u, binds, walk);
    return false;
  }

  if (binds) {
    walk.anchorVelocity = u;
    walk.anchorDistance = 0.0;
    walk.spanJerk = segment.jerk;
    walk.spanAcceleration = segment.acceleration;
  } else {
    walk.spanJerk = MinOf(walk.spanJerk, segment.jerk);
    walk.spanAcceleration = MinOf(walk.spanAcceleration, segment.acceleration);
  }
  walk.anchorDistance += segment.length;
  if (!top) {
    const double reachable = ReachableEndVelocity(
        ReachConstantsOf(walk.spanJerk, walk.spanAcceleration, walk.anchorDistance),
        walk.anchorVelocity);
    if (reachable < segment.velocity) {
      walk.velocity = reachable;
      segment.reachedTop = false;
      walk.atTop = false;
      return true;
    }
  }
  if (segment.reachedTop) {
    CommitExit(segment, u, binds, walk);
    return false;
  }
  segment.reachedTop = true;
  walk.atTop = true;
  walk.velocity = segment.velocity;
  return true;
}

// The oldest segment is not stepped; its exit velocity is committed with
// the younger candidates. A lower value is committed too: the exit that is
// reachable from a younger segment can fall when that segment must now end
// slower (a jerk-limited ramp covers more distance braking to a third of its
// start velocity than braking to standstill), and dropping it would leave
// the younger segments planned faster than they can brake.
void PlanOldestSegment(PathSegment& segment, WalkState& walk) noexcept {
  const double candidate = MinOf3(walk.velocity, segment.endVelocity, segment.velocity);
  segment.candidateExitVelocity = candidate;
  CommitExit(segment, candidate, walk.newest || walk.atTop || candidate != walk.velocity, walk);
}

// The cycle took the segment the walk stood on: every segment still queued
// lies between it and the tail, and the walk has planned them all. What it
// proposed becomes the plan, from the head on (the segment taken is not
// looked at again: its links now serve the retired list).
void CommitQueuedCandidates(SegmentQueue& queue) noexcept {
  std::int32_t visits = 0;
  for (PathSegment* s = queue.head; s != nullptr && visits <= queue.count; s = s->next, ++visits) {
    if (s->isMotion && s->candidatePending) CommitCandidate(*s);
  }
}

// How the walk stands once it has the lock again, the segment `visits`
// places from the tail (the tail counting as one) being the one it stood
// on: nothing when it goes on. The cycle takes segments only from the head,
// so the rest of the walk still stands unless the queue was cut or cleared
// or the cycle took that segment too. More segments visited than are queued
// while the cycle took none: the links are not a list.
std::optional<LookAheadEnd> EndAfterRelease(SegmentQueue& queue, const PathSegment* tail,
                                            std::int64_t visits,
                                            std::int32_t queuedAtStart) noexcept {
  if (queue.changed || queue.head == nullptr || queue.tail != tail) {
    return LookAheadEnd::kQueueChanged;
  }
  if (visits <= std::int64_t{queue.count}) return std::nullopt;
  if (queue.count >= queuedAtStart) return LookAheadEnd::kVisitLimit;
  CommitQueuedCandidates(queue);
  return LookAheadEnd::kQueueChanged;
}

}  // namespace

LookAheadEnd PlanSegmentLookAhead(SegmentQueue& queue, LookAheadLock& lock) noexcept {
  WalkState walk;
  walk.visitLimit = std::int64_t{queue.count > 0 ? queue.count : 0} + 1;
  PathSegment* const tail = queue.tail;
  const std::int32_t queuedAtStart = queue.count;
  PathSegment* oldestVisitedMotion = nullptr;
  std::int64_t visits = 0;
  for (PathSegment* segment = tail; segment != nullptr; segment = segment->previous) {
    if (++visits > walk.visitLimit) return LookAheadEnd::kVisitLimit;
    bool goOn = true;
    if (segment->isMotion) {
      if (segment->previous == nullptr) {
        PlanOldestSegment(*segment, walk);
        return walk.linksLoop ? LookAheadEnd::kVisitLimit : LookAheadEnd::kFinished;
      }
      goOn = LookAheadStep(*segment, walk);
      if (walk.linksLoop) return LookAheadEnd::kVisitLimit;
      walk.newest = false;
      oldestVisitedMotion = segment;
    }
    segment->inLookAhead = true;
    queue.changed = false;
    if (!lock.ReleaseAndRetake()) return LookAheadEnd::kLockLost;
    if (const auto end = EndAfterRelease(queue, tail, visits, queuedAtStart)) {
      // The segment may be gone by now: it is not touched again.
      queue.changed = false;
      return *end;
    }
    segment->inLookAhead = false;
    if (!goOn) return LookAheadEnd::kFinished;
  }
  // Only velocity and event segments are older: the oldest line or arc
  // commits what it proposed, as the oldest segment of the queue would.
  if (oldestVisitedMotion != nullptr && oldestVisitedMotion->candidatePending) {
    CommitExit(*oldestVisitedMotion, oldestVisitedMotion->candidateExitVelocity,
               oldestVisitedMotion->candidateBinds, walk);
  }
  return walk.linksLoop ? LookAheadEnd::kVisitLimit : LookAheadEnd::kFinished;
}

}  // namespace vantor::motion
