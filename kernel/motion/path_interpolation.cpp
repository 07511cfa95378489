#include "kernel/motion/path_interpolation.h"

#include <algorithm>
#include <cmath>

#include "kernel/motion/header_entries.h"
#include "kernel/motion/numeric.h"
#include "kernel/motion/path_velocity_ramp.h"
#include "kernel/motion/profile_kinematics.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {

namespace xb = common::exchange_buffer;

using Positions = std::array<double, kMaxCoordinates>;

// A path velocity at or below this (units/s) stands.
constexpr double kRestVelocity = kNegligibleMagnitude;

void SetEntryCount(common::ExchangeBuffer& exchange, std::int32_t count) noexcept {
  exchange.Set(xb::kSetpointCount, static_cast<std::int16_t>(count));
}

void SetEndFlag(common::ExchangeBuffer& exchange, bool end) noexcept {
  exchange.Set(xb::kPadRequest, end ? 1 : 0);
}

// No entry this cycle, and none to follow: the driver pads what it still
// holds to whole frames, or the last entries of a path would never leave.
void EndOfEntries(common::ExchangeBuffer& exchange) noexcept {
  SetEntryCount(exchange, 0);
  SetEndFlag(exchange, true);
}

void StopRing(PathCycle& cycle) noexcept {
  if (cycle.flags.pathMode == 0) cycle.exchange.Set(xb::kRingControl, xb::kRingNotInUse);
}

double CycleMilliseconds(const PathCycle& cycle) noexcept { return cycle.cycleTime * 1000.0; }

void ReloadEndWait(PathMotion& motion, const PathCycle& cycle) noexcept {
  motion.endWait_ms = cycle.moveEndMaxWait_ms;
}

// The wait for the drives' reached report ends at the latest after the end
// wait and the time the drives' own buffers take to play.
void ReloadReachedWait(PathMotion& motion, const PathCycle& cycle) noexcept {
  motion.reachedWait_ms =
      cycle.moveEndMaxWait_ms + cycle.driveBufferDepth * CycleMilliseconds(cycle);
}

// Whether the drives count as having reached their set-points: they say so,
// or they kept silent past the reached wait.
bool DrivesReached(PathMotion& motion, const PathCycle& cycle) noexcept {
  if (cycle.allDrivesReached) return true;
  motion.reachedWait_ms -= CycleMilliseconds(cycle);
  return motion.reachedWait_ms <= 0.0;
}

void RampAtRest(PathVelocityProfile& ramp) noexcept {
  ramp.velocity = 0.0;
  ramp.acceleration = 0.0;
  ramp.targetVelocity = 0.0;
  ramp.stepDistance = 0.0;
  ramp.timeLeft = 0.0;
  ramp.brakingPlanned = false;
  ramp.phase = ProfilePhase::kConstantVelocity;
}

void Retire(PathMotion& motion, PathSegment* segment) noexcept {
  if (segment != nullptr) PushSegment(motion.retired, *segment);
}

// Takes the head out of the queue and returns it.
PathSegment* UnlinkHead(PathMotion& motion) noexcept {
  SegmentQueue& queue = motion.queue;
  PathSegment* head = queue.head;
  if (head == nullptr) return nullptr;
  queue.head = head == queue.tail ? nullptr : head->next;
  if (queue.head != nullptr) {
    queue.head->previous = nullptr;
  } else {
    queue.tail = nullptr;
  }
  queue.count = std::max(queue.count - 1, 0);
  head->next = nullptr;
  head->previous = nullptr;
  return head;
}

void UpdateTargetVelocity(PathMotion& motion, const PathCycle& cycle) noexcept {
  const PathFlags& flags = cycle.flags;
  const PathSegment* head = motion.queue.head;
  double target = motion.programmedVelocity * motion.override;
  if (flags.motionStop != 0 || flags.motionAbort != 0 || flags.holdWord != 0 ||
      (head != nullptr && head->isMotion && !head->mayMove)) {
    target = 0.0;
  }
  bool keepAsking = false;
  if (!cycle.nodesReady) {
    target = 0.0;
    keepAsking = true;
  }
  if (motion.newTarget || target != motion.requestedVelocity) {
    motion.requestedVelocity = target;
    motion.ramp.requestedVelocity = target;
    motion.ramp.targetChanged = true;
  }
  motion.newTarget = keepAsking;
}

double ProgrammedPathVelocity(const PathMotion& motion, const PathSegment& segment) noexcept {
  const double linear = motion.linearProcessVelocity;
  const double rotary = motion.rotaryProcessVelocity;
  if (linear != kNoMoveMarker64) {
    const bool rotaryAxisAlone = !segment.isPath && segment.singleAxis < motion.axisCount &&
                                 !motion.axes[segment.singleAxis].linear;
    const double v = rotaryAxisAlone ? rotary : linear;
    return LimitVelocityByAxes(v, linear, rotary, segment,
                               std::span<const PathAxis>(motion.axes.data(), motion.axisCount));
  }
  // The rotary value holds the move's time in microseconds.
  const double moveTime = rotary * 1e-6;
  return IsPositiveFinite(moveTime) ? segment.length / moveTime : 0.0;
}

// The next line or arc after `segment`, passing over velocity and event
// segments; none at the tail.
PathSegment* NextMotionSegment(const SegmentQueue& queue, PathSegment& segment) noexcept {
  std::int32_t visits = 0;
  for (PathSegment* next = segment.next; next != nullptr && visits <= queue.count;
       next = next->next, ++visits) {
    if (next->isMotion) return next;
  }
  return nullptr;
}

// Most segments one run may span: the search for its end stays bounded in
// the cycle. A run that reaches the bound ends there, at an exit from which
// the younger segments can still be reached, and goes on once the head
// has moved.
constexpr std::int32_t kMostRunSegments = 2000;

// The ramp runs from the head to the first segment whose exit binds (its
// own limit, or the queue's end: see the look-ahead) and can be reached,
// braking toward that exit over the whole length; the exits between are only what braking
// toward it allows, passed with whatever acceleration the ramp has. The
// run is found anew every cycle, since appended segments and the
// look-ahead move it. A segment joins only where the profile already keeps
// its limits; while braking is under way the run stays as it is (its end
// is reached exactly).
// The highest velocity the ramp can have `distance` further on: never more
// than the acceleration limit gives, and while it accelerates no more than
// its jerk adds in the time that distance takes at the velocity it has.
double FastestAfter(const PathVelocityProfile& ramp, double acceleration,
                    double distance) noexcept {
  const double v = ramp.velocity;
  double fastest = std::sqrt(v * v + 2.0 * acceleration * MaxOf(distance, 0.0));
  if (v > kRestVelocity && ramp.acceleration >= 0.0) {
    const double t = MaxOf(distance, 0.0) / v;
    fastest = MinOf(fastest, v + ramp.acceleration * t + ramp.jerk * t * t / 2.0);
  }
  return fastest;
}

void RefreshRun(PathMotion& motion) noexcept {
  PathVelocityProfile& ramp = motion.ramp;
  PathSegment* head = motion.queue.head;
  if (head == nullptr || motion.runEnd == nullptr) return;
  if (!ramp.brakingPlanned) {
    PathSegment* end = head;
    double length = head->length - (ramp.travelled - motion.headStart);
    double jerk = head->jerk;
    double acceleration = head->acceleration;
    double velocity = head->velocity;
    const std::int32_t visits = std::min(std::max(motion.queue.count, 0), kMostRunSegments);
    for (std::int32_t visit = 0; visit < visits && end->isPath; ++visit) {
      // A binding exit the path cannot reach there from where it is ends
      // nothing: the ramp passes it as it is, without landing on it.
      end->passBound = MinOf(end->passBound, FastestAfter(ramp, acceleration, length));
      if (end->exitBinds && end->exitVelocity < end->passBound) break;
      PathSegment* next = NextMotionSegment(motion.queue, *end);
      if (next == nullptr || !next->isPath || !next->mayMove) break;
      if (next->acceleration < std::fabs(ramp.acceleration) || next->velocity < ramp.velocity ||
          !IsPositiveFinite(next->jerk) || !IsPositiveFinite(next->acceleration)) {
        break;
      }
      length += next->length;
      jerk = MinOf(jerk, next->jerk);
      acceleration = MinOf(acceleration, next->acceleration);
      velocity = MinOf(velocity, next->velocity);
      end = next;
    }
    if (end != motion.runEnd) {
      motion.runEnd = end;
      ramp.remaining = MaxOf(length, 0.0);
      ramp.endReached = false;
      ramp.jerk = jerk;
      ramp.maxAcceleration = acceleration;
      ramp.maxVelocity = velocity;
    }
  }
  // Exits raised by the look-ahead after the run started are used.
  const PathSegment* end = motion.runEnd;
  if (ramp.endVelocityRequest != end->exitVelocity) {
    ramp.endVelocityRequest = end->exitVelocity;
    ramp.replan = true;
  }
}

void StartMotionSegment(PathMotion& motion, const PathCycle& cycle, PathSegment& segment,
                        bool continueRun) noexcept {
  const double programmed = motion.programmedVelocity;
  if (cycle.flags.pathMode != 0)
    motion.programmedVelocity = ProgrammedPathVelocity(motion, segment);
  if (continueRun && motion.kept != nullptr) {
    // The ramp goes on through this segment; only a new velocity is asked.
    motion.headStart += motion.kept->length;
    if (motion.programmedVelocity != programmed) motion.newTarget = true;
    UpdateTargetVelocity(motion, cycle);
    motion.segmentFinished = false;
    return;
  }
  motion.newTarget = true;
  const double entryVelocity = SegmentStartVelocity(motion.ramp.velocity, motion.kept, segment);
  UpdateTargetVelocity(motion, cycle);
  StartSegmentProfile(motion.ramp, segment, entryVelocity, motion.requestedVelocity);
  motion.segmentFinished = false;
  motion.headStart = 0.0;
  motion.runEnd = &segment;
  RefreshRun(motion);
  motion.ramp.endVelocity = motion.ramp.endVelocityRequest;
  motion.ramp.replan = false;
}

enum class Take { kStarted, kRunOut };

// Takes segments from the head until a line or arc starts interpolation or
// the queue runs out. Events go to the pending list with the time the
// entries before them take to play.
Take TakeNextSegment(PathMotion& motion, PathCycle& cycle, std::int32_t queued,
                     std::int32_t entry, bool continueRun = false) noexcept {
  SegmentQueue& queue = motion.queue;
  const std::int32_t visits = std::max(queue.count, 0) + 1;
  for (std::int32_t visit = 0; visit <= visits; ++visit) {
    PathSegment* head = queue.head;
    if (head == nullptr) return Take::kRunOut;
    if (head->state != 0) {
      // A started head is the motion segment that just ended.
      if (head == queue.tail) return Take::kRunOut;
      Retire(motion, motion.kept);
      motion.kept = UnlinkHead(motion);
      continue;
    }
    head->state = 1;
    if (head->inLookAhead) motion.lookAhead = true;
    if (head->isMotion) {
      StartMotionSegment(motion, cycle, *head, continueRun);
      Retire(motion, motion.kept);
      motion.kept = nullptr;
      // A segment the ramp runs into inside an entry has no headers.
      motion.headerDue = motion.headerMode != 0 && !continueRun;
      return Take::kStarted;
    }
    PathSegment* taken = UnlinkHead(motion);
    if (taken->segmentKind == SegmentKind::kEvent) {
      const double entries = static_cast<double>(queued) + entry + cycle.driveBufferDepth;
      taken->eventDelay_us = static_cast<std::int64_t>(entries * cycle.cycleTime * 1e6);
      PushSegment(motion.pending, *taken);
      continue;
    }
    if (taken->segmentKind == SegmentKind::kMotionOrVelocity) {
      motion.linearProcessVelocity = taken->velocityA;
      motion.rotaryProcessVelocity = taken->velocityB;
    }
    Retire(motion, taken);
  }
  return Take::kRunOut;
}

void RunOutOfSegments(PathMotion& motion, PathFlags& flags) noexcept {
  flags.pathActive = 0;
  ClearSegmentQueue(motion, flags);
}

double AxisPositionAt(const SegmentAxisPart& part, double travelled, bool finished) noexcept {
  if (finished) return part.end;
  if (part.shape == AxisShape::kLinear) return part.start + travelled * part.factor;
  const double turned = travelled * part.factor;
  const double angle = part.decreasing ? part.startAngle - turned : part.startAngle + turned;
  return part.centre + part.radius * (part.cosineAxis ? std::cos(angle) : std::sin(angle));
}

void AdvancePath(PathMotion& motion, PathCycle& cycle, std::int32_t queued, std::int32_t entry,
                 Positions& work, double& timeLeft) noexcept {
  PathVelocityProfile& ramp = motion.ramp;
  RefreshRun(motion);
  ramp.timeLeft = timeLeft;
  const double before = ramp.travelled;
  static_cast<void>(RampPathVelocity(ramp));
  timeLeft = MaxOf(ramp.timeLeft, 0.0);
  // The segments the step went past before the run's end hand over to the
  // next one without a new ramp.
  const std::int32_t visits = std::max(motion.queue.count, 0) + 1;
  for (std::int32_t visit = 0; visit < visits; ++visit) {
    const PathSegment* head = motion.queue.head;
    if (head == nullptr || head == motion.runEnd || motion.runEnd == nullptr) break;
    if (!ramp.endReached && ramp.travelled - motion.headStart < head->length) break;
    motion.segmentFinished = true;
    if (TakeNextSegment(motion, cycle, queued, entry, true) == Take::kRunOut) return;
  }
  // A run that came to its end faster than its exit (the exit fell after
  // braking began) goes on into the next path segment with the distance
  // the cycle still covers, into as many runs as that distance reaches: the
  // path keeps its velocity rather than losing part of the cycle's step.
  // The end of the queue stays where the path stops.
  for (std::int32_t visit = 0; visit < visits; ++visit) {
    if (!ramp.endReached || (motion.runEnd != nullptr && motion.queue.head != motion.runEnd)) {
      break;
    }
    motion.segmentFinished = true;
    const PathSegment* end = motion.queue.head;
    const PathSegment* next =
        end != nullptr ? NextMotionSegment(motion.queue, *motion.queue.head) : nullptr;
    const double overrun = ramp.overrun;
    if (overrun <= 0.0 || next == nullptr || !end->isPath || !next->isPath || !next->mayMove ||
        TakeNextSegment(motion, cycle, queued, entry) != Take::kStarted) {
      break;
    }
    // It starts inside this entry: no header entries of its own.
    motion.headerDue = false;
    AddDistance(ramp, overrun);
    for (std::int32_t passed = 0; passed < visits; ++passed) {
      const PathSegment* head = motion.queue.head;
      if (head == nullptr || head == motion.runEnd) break;
      if (ramp.travelled - motion.headStart < head->length) break;
      motion.segmentFinished = true;
      if (TakeNextSegment(motion, cycle, queued, entry, true) == Take::kRunOut) return;
    }
    motion.segmentFinished = ramp.endReached && motion.queue.head == motion.runEnd;
  }
  if (ramp.travelled == before && !motion.segmentFinished) return;
  const PathSegment* head = motion.queue.head;
  const double along = ramp.travelled - motion.headStart;
  for (std::uint32_t axis = 0; axis < motion.axisCount; ++axis) {
    work[axis] = AxisPositionAt(head->axes[axis], along, motion.segmentFinished);
  }
}

// The step to `work` may be sent: every position is a number and no axis
// leaves its software range.
bool StepMaySend(const PathMotion& motion, const Positions& previous,
                 const Positions& work) noexcept {
  const PathSegment* head = motion.queue.head;
  const bool watchLimits = head != nullptr && head->isMotion && head->mayMove;
  for (std::uint32_t axis = 0; axis < motion.axisCount; ++axis) {
    if (!std::isfinite(work[axis])) return false;
    const PathAxis& limits = motion.axes[axis];
    if (watchLimits && limits.limitsEnabled &&
        !IsStepWithinLimits(limits.lowerLimit, limits.upperLimit, previous[axis], work[axis])) {
      return false;
    }
  }
  return true;
}

// The path stops where it stands: the step is dropped, the head may not
// move on and the ramp rests.
void StopAtLimit(PathMotion& motion, const Positions& previous, Positions& work) noexcept {
  work = previous;
  PathSegment* head = motion.queue.head;
  if (head != nullptr && head->isMotion) {
    head->mayMove = false;
    // The head stays the head: its end was not sent.
    motion.segmentFinished = false;
    motion.ramp.endReached = false;
  }
  RampAtRest(motion.ramp);
  motion.requestedVelocity = 0.0;
  motion.ramp.requestedVelocity = 0.0;
  motion.ramp.targetChanged = false;
}

void WriteEntry(PathMotion& motion, common::ExchangeBuffer& exchange, std::int32_t entry,
                const Positions& work) noexcept {
  for (std::uint32_t k = 0; k < motion.entryAxisCount; ++k) {
    EntryAxis& axis = motion.entryAxes[k];
    if (axis.coordinate >= motion.axisCount) continue;
    const double position = work[axis.coordinate];
    const double value = axis.scalingEnabled ? axis.scalingFactor * position : position;
    axis.lastSent = DriveValueOf(value);
    static_cast<void>(exchange.Store<std::int32_t>(
        xb::SetpointValueOffset(static_cast<std::size_t>(entry), axis.slot), axis.lastSent));
  }
}

// After an abort the axes stand where the drives were sent.
void AdoptSentPositions(PathMotion& motion) noexcept {
  for (std::uint32_t k = 0; k < motion.entryAxisCount; ++k) {
    const EntryAxis& axis = motion.entryAxes[k];
    if (axis.coordinate >= motion.axisCount) continue;
    const double sent = static_cast<double>(axis.lastSent);
    const bool scaled =
        axis.scalingEnabled && std::fabs(axis.scalingFactor) >= kNegligibleMagnitude;
    motion.axes[axis.coordinate].setPosition = scaled ? sent / axis.scalingFactor : sent;
  }
}

void EndAbortedPath(PathMotion& motion, PathCycle& cycle, bool adoptSent) noexcept {
  PathFlags& flags = cycle.flags;
  ClearSegmentQueue(motion, flags);
  RampAtRest(motion.ramp);
  motion.segmentFinished = true;
  flags.motionAbort = 0;
  flags.motionStop = 0;
  EndOfEntries(cycle.exchange);
  flags.motionActive = 0;
  flags.moving = 0;
  StopRing(cycle);
  if (adoptSent) AdoptSentPositions(motion);
  cycle.signals.SignalMotionState();
}

// Returns true when it has handled the cycle.
bool CheckPathEnd(PathMotion& motion, PathCycle& cycle) noexcept {
  PathFlags& flags = cycle.flags;
  if (flags.motionAbort == 0 || motion.ramp.velocity > kRestVelocity) {
    ReloadEndWait(motion, cycle);
    ReloadReachedWait(motion, cycle);
    return false;
  }
  const PathSegment* head = motion.queue.head;
  if (head != nullptr && head->state == 0) {
    EndAbortedPath(motion, cycle, false);
    return true;
  }
  if (QueuedEntries(cycle.exchange) != 0) {
    ReloadEndWait(motion, cycle);
    EndOfEntries(cycle.exchange);
    return true;
  }
  motion.endWait_ms -= CycleMilliseconds(cycle);
  if (DrivesReached(motion, cycle) && (flags.moving == 0 || motion.endWait_ms <= 0.0)) {
    EndAbortedPath(motion, cycle, true);
    return true;
  }
  EndOfEntries(cycle.exchange);
  if (!cycle.allDrivesReached && cycle.entryObserver != nullptr) {
    cycle.entryObserver->WindDown();
  }
  return true;
}

void HoldAtStop(PathMotion& motion, PathCycle& cycle, std::int32_t queued,
                std::int32_t fill) noexcept {
  if (cycle.flags.motionStop == 0 || motion.ramp.velocity > kRestVelocity) {
    motion.holdCounter = fill;
    ReloadEndWait(motion, cycle);
    return;
  }
  const PathSegment* head = motion.queue.head;
  if (head != nullptr && head->state == 0) {
    cycle.signals.SignalMotionState();
    return;
  }
  if (motion.holdCounter > 0) {
    motion.holdCounter += queued - fill;
    return;
  }
  motion.endWait_ms -= CycleMilliseconds(cycle);
  if (cycle.flags.moving == 0 || motion.endWait_ms <= 0.0) cycle.signals.SignalMotionState();
}

}  // namespace

std::int32_t QueuedEntries(const common::ExchangeBuffer& exchange) noexcept {
  const std::int32_t queued = exchange.Get(xb::kSetpointCount);
  return std::clamp<std::int32_t>(queued, 0, static_cast<std::int32_t>(xb::kRingCapacity));
}

void CountDownPendingEvents(PathMotion& motion, PathSignals& signals,
                            std::uint32_t elapsed_us) noexcept {
  SegmentList& pending = motion.pending;
  SegmentList kept;
  PathSegment* segment = pending.first;
  for (std::uint32_t i = 0; i < pending.count && segment != nullptr; ++i) {
    PathSegment* next = segment->next;
    segment->eventDelay_us -= elapsed_us;
    if (segment->eventDelay_us < 1) {
      signals.SetPathEvent(segment->eventHandle);
      Retire(motion, segment);
    } else {
      PushSegment(kept, *segment);
    }
    segment = next;
  }
  pending = kept;
}

void DropPendingEvents(PathMotion& motion) noexcept {
  SpliceSegments(motion.retired, motion.pending);
}

void ClearSegmentQueue(PathMotion& motion, PathFlags& flags) noexcept {
  SegmentQueue& queue = motion.queue;
  if (queue.head != nullptr) {
    SegmentList queued{queue.head, queue.tail != nullptr ? queue.tail : queue.head,
                       static_cast<std::uint32_t>(std::max(queue.count, 1))};
    queued.last->next = nullptr;
    SpliceSegments(motion.retired, queued);
  }
  Retire(motion, motion.kept);
  motion.kept = nullptr;
  motion.runEnd = nullptr;
  queue.head = nullptr;
  queue.tail = nullptr;
  queue.count = 0;
  queue.changed = true;
  flags.pathActive = 0;
}

namespace {

// The running ramp ends at the newest line or arc at or before `tail`,
// which the path must now stop at.
void EndRunAt(PathMotion& motion, PathSegment* tail) noexcept {
  PathSegment* end = NewestMotionSegment(tail);
  PathSegment* head = motion.queue.head;
  PathVelocityProfile& ramp = motion.ramp;
  double length = -(ramp.travelled - motion.headStart);
  std::int32_t visits = 0;
  for (PathSegment* s = head; s != nullptr && visits <= motion.queue.count; s = s->next, ++visits) {
    if (s->isMotion) length += s->length;
    if (s == end) break;
  }
  motion.runEnd = end;
  if (end == nullptr) return;
  ramp.remaining = MaxOf(length, 0.0);
  ramp.endVelocityRequest = 0.0;
  ramp.replan = true;
}

}  // namespace

void TruncateSegmentQueue(PathMotion& motion, PathFlags& flags, PathSegment* segment) noexcept {
  SegmentQueue& queue = motion.queue;
  if (segment == nullptr) {
    ClearSegmentQueue(motion, flags);
    return;
  }
  std::int32_t behind = 0;
  bool runEndDropped = false;
  for (PathSegment* s = segment->next; s != nullptr && behind < queue.count; s = s->next) {
    if (s == motion.runEnd) runEndDropped = true;
    ++behind;
  }
  if (runEndDropped) EndRunAt(motion, segment);
  if (segment->next != nullptr) {
    SegmentList dropped{segment->next, queue.tail, static_cast<std::uint32_t>(behind)};
    dropped.last->next = nullptr;
    SpliceSegments(motion.retired, dropped);
  }
  segment->next = nullptr;
  queue.tail = segment;
  queue.count = std::max(queue.count - behind, 1);
  queue.changed = true;
}

void StopPathAtOnce(PathMotion& motion, PathFlags& flags) noexcept {
  RampAtRest(motion.ramp);
  motion.segmentFinished = true;
  ClearSegmentQueue(motion, flags);
}

TailAction RunMotionTail(PathMotion& motion, PathCycle& cycle) noexcept {
  PathFlags& flags = cycle.flags;
  if (flags.motionActive == 0) return TailAction::kNothing;
  if (flags.stopOnInputActive != 0 && flags.stopOnInputTriggered != 0 && flags.resuming == 0) {
    StopPathAtOnce(motion, flags);
    SetEntryCount(cycle.exchange, 0);
  }
  if (motion.queue.head == nullptr && motion.segmentFinished) {
    if (QueuedEntries(cycle.exchange) != 0) {
      // The path ran out, at rest or not (a queue cut short stops where
      // it was cut): the entries the driver holds are the last.
      ReloadEndWait(motion, cycle);
      EndOfEntries(cycle.exchange);
      return TailAction::kEntriesStillQueued;
    }
    if (cycle.exchange.Get(xb::kRingControl) != xb::kRingNotInUse &&
        !DrivesReached(motion, cycle)) {
      ReloadEndWait(motion, cycle);
      return TailAction::kAwaitingDrives;
    }
    if (flags.moving != 0 && motion.endWait_ms > 0.0) {
      motion.endWait_ms -= CycleMilliseconds(cycle);
      return TailAction::kSettling;
    }
    flags.motionActive = 0;
    flags.moving = 0;
    StopRing(cycle);
    if (flags.motionStop != 0 || flags.motionAbort != 0) {
      if (flags.motionAbort != 0) {
        flags.motionAbort = 0;
        flags.motionStop = 0;
      }
      cycle.signals.SignalMotionState();
    }
    ReloadReachedWait(motion, cycle);
    return TailAction::kMotionEnded;
  }
  ReloadReachedWait(motion, cycle);
  if (flags.pathMode != 0 && flags.pathStarted == 0) {
    ReloadEndWait(motion, cycle);
    SetEntryCount(cycle.exchange, 0);
    return TailAction::kHeldUntilStarted;
  }
  return TailAction::kInterpolate;
}

void InterpolationStep(PathMotion& motion, PathCycle& cycle) noexcept {
  if (CheckPathEnd(motion, cycle)) return;
  PathFlags& flags = cycle.flags;
  const std::int32_t queued = QueuedEntries(cycle.exchange);
  const std::int32_t fill =
      std::min<std::int32_t>(cycle.fillLevel, static_cast<std::int32_t>(xb::kRingCapacity));
  HoldAtStop(motion, cycle, queued, fill);

  Positions work{};
  for (std::uint32_t axis = 0; axis < motion.axisCount; ++axis) {
    work[axis] = motion.axes[axis].setPosition;
  }
  Positions previous = work;
  UpdateTargetVelocity(motion, cycle);

  const std::int32_t wanted = std::max(fill - queued, 0);
  const double cycleTime = cycle.cycleTime;
  double timeLeft = cycleTime;
  std::int32_t written = 0;
  if (cycle.entryObserver != nullptr && cycle.exchange.Get(xb::kRingControl) == xb::kRingStart) {
    written = std::clamp(cycle.entryObserver->WriteStartEntries(cycle.exchange, wanted), 0, wanted);
  }
  // Each pass writes an entry or uses up a segment; the bound only guards
  // against links that are not a list.
  const std::int32_t passes = wanted + std::max(motion.queue.count, 0) + 2;
  for (std::int32_t pass = 0; pass < passes && written < wanted; ++pass) {
    if (motion.segmentFinished) {
      if (timeLeft <= 0.0) timeLeft = cycleTime;
      if (TakeNextSegment(motion, cycle, queued, written) == Take::kRunOut) {
        RunOutOfSegments(motion, flags);
        if (timeLeft > 0.0 && timeLeft < cycleTime) timeLeft = 0.0;
      }
    }
    if (flags.pathActive == 0 && timeLeft >= cycleTime) break;
    if (motion.headerDue) {
      // The headers open an entry of their own; a segment that starts
      // inside an entry has none.
      if (timeLeft < cycleTime || motion.queue.head == nullptr) {
        motion.headerDue = false;
      } else if (wanted - written <= kHeaderEntryCount) {
        break;
      } else {
        WriteHeaderEntries(motion, cycle.exchange, written);
        for (std::int32_t k = 0; k < kHeaderEntryCount; ++k) {
          if (cycle.entryObserver != nullptr)
            cycle.entryObserver->EntryWritten(motion.ramp.velocity);
        }
        written += kHeaderEntryCount;
        motion.headerDue = false;
      }
    }
    // A run that went on into the next one within the step leaves the time
    // it did not use to the new run, and that one to the next: as many runs
    // as end within the cycle share its time, none of it is dropped.
    const std::int32_t steps = std::max(motion.queue.count, 0) + 2;
    for (std::int32_t step = 0;
         step < steps && timeLeft > 0.0 && motion.queue.head != nullptr && !motion.segmentFinished;
         ++step) {
      AdvancePath(motion, cycle, queued, written, work, timeLeft);
    }
    if (timeLeft > 0.0 && motion.segmentFinished && flags.pathActive != 0) {
      // The segment ended inside the cycle: the next one goes on with the
      // same entry.
      continue;
    }
    if (!StepMaySend(motion, previous, work)) StopAtLimit(motion, previous, work);
    const bool lastEntry = written + 1 == wanted;
    PathSegment* head = motion.queue.head;
    if (motion.segmentFinished && flags.pathActive != 0 && lastEntry && head != nullptr &&
        head == motion.queue.tail && head->state != 0) {
      RunOutOfSegments(motion, flags);
    }
    WriteEntry(motion, cycle.exchange, written, work);
    if (cycle.entryObserver != nullptr) cycle.entryObserver->EntryWritten(motion.ramp.velocity);
    ++written;
    previous = work;
    timeLeft = cycleTime;
    if ((flags.motionAbort != 0 && motion.ramp.velocity <= kRestVelocity) ||
        flags.pathActive == 0) {
      break;
    }
  }
  SetEntryCount(cycle.exchange, written);
  SetEndFlag(cycle.exchange, flags.pathActive == 0 && motion.ramp.velocity <= kRestVelocity);
  for (std::uint32_t axis = 0; axis < motion.axisCount; ++axis) {
    motion.axes[axis].setPosition = work[axis];
  }
}

}  // namespace vantor::motion
