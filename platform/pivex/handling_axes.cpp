/*
 * Simulates the handling axes as time-parameterised motion profiles that are evaluated lazily.
 * Every public call takes the single mutex, and Find brings the named axis up to now through
 * Update, which ends finished motions or halts the axis on a hardware limit switch. Each motion
 * gets a rising number, and its end is recorded in an eight-slot ring that AwaitMotion reads
 * whenever changed_ is notified or its poll expires. Initialize must come before any axis call.
 * Exit forgets the axes and bumps session_ so that pending waits return. An optional watch thread
 * updates supervised axes on a fixed period.
 */
#include "platform/pivex/handling_axes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantor::pivex {

namespace {

// A wait re-evaluates its axis at least this often, whatever it was asked.
constexpr std::uint32_t kLongestPollMs = 1000;
// Lower bound for a wait's poll, so a sleepTime of 0 still sleeps a millisecond between
// evaluations instead of spinning.
constexpr std::uint32_t kShortestPollMs = 1;

// Clamps to the int32_t range before rounding, so far-out values saturate: 3e9 gives 2147483647.
// llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t ToInt32(double value) {
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::llround(std::clamp(value, kLow, kHigh)));
}

// AwaitMotion checks for Running before it calls this. The fallback after the switch also covers
// any value outside the listed enumerators.
PivexResult ResultOf(MotionEnd end) {
  switch (end) {
    case MotionEnd::Reached:
      return PIVEX_OK;
    case MotionEnd::Aborted:
      return PIVEX_W_MOTION_ABORTED;
    case MotionEnd::Broken:
      return PIVEX_W_MOTION_BROKEN;
    case MotionEnd::LimitSwitch:
      return PIVEX_E_LIMIT_SWITCH_REACHED;
    case MotionEnd::Exited:
      return PIVEX_E_LIBRARY_EXITED;
    case MotionEnd::Running:
      break;
  }
  return PIVEX_E_LIBRARY_EXITED;
}

// Only linear axes have switches, so a turning axis never reports one. Any position at or beyond
// the switch counts as on it.
bool OnPositiveSwitch(const Axis& axis, double position) {
  return axis.settings.linear && position >= axis.settings.PositiveSwitch();
}
bool OnNegativeSwitch(const Axis& axis, double position) {
  return axis.settings.linear && position <= axis.settings.NegativeSwitch();
}

}  // namespace

HandlingAxes::HandlingAxes() = default;

// Takes the lock because StopWatchLocked expects it held; it releases the lock while joining the
// watch thread.
HandlingAxes::~HandlingAxes() {
  Lock lock(mutex_);
  StopWatchLocked(lock);
}

// A function-local static, constructed on first use with thread-safe initialisation. It is
// destroyed at program exit, where its destructor joins any watch thread.
HandlingAxes& TheHandlingAxes() {
  static HandlingAxes axes;
  return axes;
}

// Seconds since construction as a double: the time base of every motion profile.
double HandlingAxes::Now() const {
  return std::chrono::duration<double>(Clock::now() - epoch_).count();
}

// The caller must hold mutex_. Axis 0 is rejected because numbering starts at 1, and axis n lives
// at index n - 1. The axis is updated before it is returned, so every caller sees its state as of
// now.
Axis* HandlingAxes::Find(std::uint32_t axis, PivexResult& result) {
  if (!initialised_) {
    result = PIVEX_E_NOT_INITIALISED;
    return nullptr;
  }
  if (axis < 1 || axis > axes_.size()) {
    result = PIVEX_E_BAD_AXIS;
    return nullptr;
  }
  result = PIVEX_OK;
  Axis& found = axes_[axis - 1];
  Update(found, Now());
  return &found;
}

// Does nothing on a resting axis, so each motion ends only once; Break on a resting axis, for
// example, records nothing. The end goes into slot motion % 8 and wakes every waiter.
void HandlingAxes::EndMotion(Axis& axis, MotionEnd end) {
  if (axis.activity == Activity::Rest) return;
  axis.endings[axis.motion % axis.endings.size()] = {axis.motion, end};
  axis.activity = Activity::Rest;
  changed_.notify_all();
}

// Increments the motion number before writing its Running entry, which overwrites the entry eight
// motions older: motion 9 takes slot 1 from motion 1. The returned number is what AwaitMotion
// waits on.
std::uint64_t HandlingAxes::BeginMotion(Axis& axis, MotionProfile profile, Activity activity) {
  axis.profile = profile;
  axis.activity = activity;
  ++axis.motion;
  axis.endings[axis.motion % axis.endings.size()] = {axis.motion, MotionEnd::Running};
  changed_.notify_all();
  return axis.motion;
}

// A finished profile is evaluated at its own end time rather than now, so the final state is used.
// A switch stops the axis only while velocity points into it, so an axis moving away from a switch
// keeps going. endsOnSwitch catches a motion that comes to rest exactly on a switch with zero
// velocity.
void HandlingAxes::Update(Axis& axis, double now) {
  if (axis.activity == Activity::Rest) return;
  const bool ended = axis.profile.EndedAt(now);
  const double until = ended ? axis.profile.EndSeconds() : now;
  const AxisState state = axis.profile.At(until);
  const bool intoPositive = state.velocity > 0.0 && OnPositiveSwitch(axis, state.position);
  const bool intoNegative = state.velocity < 0.0 && OnNegativeSwitch(axis, state.position);
  const bool endsOnSwitch =
      ended && (OnPositiveSwitch(axis, state.position) || OnNegativeSwitch(axis, state.position));
  if (intoPositive || intoNegative || endsOnSwitch) {
    // One of the three conditions held, so the position lies on one switch; anything short of the
    // positive switch must be on the negative one.
    const double at = state.position >= axis.settings.PositiveSwitch()
                          ? axis.settings.PositiveSwitch()
                          : axis.settings.NegativeSwitch();
    axis.profile = MotionProfile::Rest(now, at);
    axis.fault = true;
    axis.limitSwitchDuringMotion = true;
    EndMotion(axis, MotionEnd::LimitSwitch);
    return;
  }
  if (!ended) return;
  // The rest profile starts at the motion's end time, not at now, so position and time stay
  // continuous.
  axis.profile = MotionProfile::Rest(until, state.position);
  // Referencing succeeds only when homing reaches its target; a homing run stopped by a limit
  // switch returns above and leaves the axis unreferenced.
  if (axis.activity == Activity::Homing) axis.referenced = true;
  EndMotion(axis, MotionEnd::Reached);
}

// A second call while initialised only warns and rereads nothing. Each axis starts at rest at
// position 0, unreferenced, with the norm velocity and acceleration as its defaults.
PivexResult HandlingAxes::Initialize(const char* path) {
  Lock lock(mutex_);
  if (initialised_) return PIVEX_W_ALREADY_INITIALISED;
  if (path == nullptr) return PIVEX_E_PARAMETER_FILE;
  std::optional<HandlingSettings> settings = ReadHandlingSettings(path);
  if (!settings) return PIVEX_E_PARAMETER_FILE;
  axes_.clear();
  const double now = Now();
  for (const AxisSettings& one : settings->axes) {
    Axis axis;
    axis.settings = one;
    axis.velocity = one.normVelocity;
    axis.acceleration = one.normAcceleration;
    axis.profile = MotionProfile::Rest(now, 0.0);
    axes_.push_back(axis);
  }
  watchPeriodMs_ = settings->watchPeriodMs;
  // A new session makes any wait left over from an earlier session return once it wakes.
  ++session_;
  initialised_ = true;
  return PIVEX_OK;
}

// Each motion is ended with Exited, then session_ changes, so AwaitMotion returns
// PIVEX_E_LIBRARY_EXITED. It checks the session before indexing axes_, which is now empty.
PivexResult HandlingAxes::Exit() {
  Lock lock(mutex_);
  StopWatchLocked(lock);
  if (!initialised_) return PIVEX_E_NOT_INITIALISED;
  for (Axis& axis : axes_) EndMotion(axis, MotionEnd::Exited);
  axes_.clear();
  initialised_ = false;
  ++session_;
  changed_.notify_all();
  return PIVEX_OK;
}

// The axis error is reported before the value check. A new value affects only later motions,
// because the running profile is not rebuilt.
PivexResult HandlingAxes::SetVelocity(std::uint32_t number, std::int32_t velocity) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (velocity <= 0) return PIVEX_E_BAD_VALUE;
  axis->velocity = velocity;
  return PIVEX_OK;
}

PivexResult HandlingAxes::SetAcceleration(std::uint32_t number, std::int32_t acceleration) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (acceleration <= 0) return PIVEX_E_BAD_VALUE;
  axis->acceleration = acceleration;
  return PIVEX_OK;
}

// Checks run in order and the first failure wins: fault, switch, stop mode, busy. An axis halted
// on a switch therefore reports a fault until LeaveLimitSwitch or Reset clears it.
PivexResult HandlingAxes::CheckMayMove(const Axis& axis) const {
  if (axis.fault) return PIVEX_E_AXIS_FAULT;
  const double position = axis.profile.At(Now()).position;
  if (OnPositiveSwitch(axis, position) || OnNegativeSwitch(axis, position))
    return PIVEX_E_LIMIT_SWITCH_ACTIVE;
  if (axis.stopMode) return PIVEX_E_STOP_MODE;
  if (axis.activity != Activity::Rest) return PIVEX_E_AXIS_BUSY;
  return PIVEX_OK;
}

// The limits are inclusive, so a target equal to a limit is accepted. Nothing is checked when
// software limits are disabled.
PivexResult HandlingAxes::CheckTarget(const Axis& axis, double target) const {
  if (axis.settings.softwareLimitsEnabled &&
      (target > axis.settings.positiveLimit || target < axis.settings.negativeLimit))
    return PIVEX_E_SOFTWARE_LIMIT;
  return PIVEX_OK;
}

// Only absolute moves need a referenced axis. A relative distance is added to the current
// position, so MoveRel 250 from 1000 targets 1250, and the software limits are checked on that
// sum. The Update after the start lets a profile that is already over at now finish at once.
PivexResult HandlingAxes::StartPositioning(std::uint32_t number, double target, bool relative) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (result = CheckMayMove(*axis); result != PIVEX_OK) return result;
  if (!relative && !axis->referenced) return PIVEX_E_NOT_REFERENCED;
  const double now = Now();
  const double from = axis->profile.At(now).position;
  if (relative) target += from;
  if (result = CheckTarget(*axis, target); result != PIVEX_OK) return result;
  BeginMotion(*axis,
              MotionProfile::Positioning(now, from, target, axis->velocity, axis->acceleration),
              Activity::Positioning);
  Update(*axis, now);
  return PIVEX_OK;
}

PivexResult HandlingAxes::MoveAbs(std::uint32_t axis, std::int32_t position) {
  return StartPositioning(axis, position, false);
}

PivexResult HandlingAxes::MoveRel(std::uint32_t axis, std::int32_t distance) {
  return StartPositioning(axis, distance, true);
}

// The sign of the velocity gives the direction and zero is rejected. The turn starts from the
// current position and velocity, with no target, software-limit or reference check.
PivexResult HandlingAxes::Rotate(std::uint32_t number, std::int32_t velocity) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (velocity == 0) return PIVEX_E_BAD_VALUE;
  if (result = CheckMayMove(*axis); result != PIVEX_OK) return result;
  const double now = Now();
  BeginMotion(*axis,
              MotionProfile::Rotation(now, axis->profile.At(now), velocity, axis->acceleration),
              Activity::Rotating);
  return PIVEX_OK;
}

// Works in any activity and skips CheckMayMove. It halts at the current position with no braking
// and records Broken for a running motion.
PivexResult HandlingAxes::Break(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  const double now = Now();
  axis->profile = MotionProfile::Rest(now, axis->profile.At(now).position);
  EndMotion(*axis, MotionEnd::Broken);
  return PIVEX_OK;
}

// A resting or already braking axis is left alone, so repeated aborts do not restart braking. The
// current motion is recorded as Aborted for its waiters, and a new Braking motion at the axis
// acceleration then begins.
PivexResult HandlingAxes::Abort(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (axis->activity == Activity::Rest || axis->activity == Activity::Braking) return PIVEX_OK;
  const double now = Now();
  const AxisState state = axis->profile.At(now);
  EndMotion(*axis, MotionEnd::Aborted);
  BeginMotion(*axis, MotionProfile::Braking(now, state, axis->acceleration), Activity::Braking);
  Update(*axis, now);
  return PIVEX_OK;
}

// Abort and the stop flag run under separate locks, so other calls can run in between. If Exit
// intervenes, the second Find fails and its result is returned. The axis keeps braking while in
// stop mode.
PivexResult HandlingAxes::Stop(std::uint32_t number) {
  const PivexResult result = Abort(number);
  if (result != PIVEX_OK) return result;
  Lock lock(mutex_);
  PivexResult found;
  if (Axis* axis = Find(number, found); axis != nullptr) axis->stopMode = true;
  return found;
}

PivexResult HandlingAxes::Start(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  axis->stopMode = false;
  return PIVEX_OK;
}

// Refused while the axis moves; the referenced flag and position are kept.
PivexResult HandlingAxes::Reset(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (axis->activity != Activity::Rest) return PIVEX_E_AXIS_BUSY;
  axis->fault = false;
  axis->limitSwitchDuringMotion = false;
  axis->stopMode = false;
  return PIVEX_OK;
}

// The switch check comes before the busy check, and neither the reference nor the stop mode is
// required. The axis travels back to the software limit on that side at the norm values: with a
// positive limit of 100000 it leaves the switch at 150000 and stops at 100000.
PivexResult HandlingAxes::LeaveLimitSwitch(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  const double now = Now();
  const double position = axis->profile.At(now).position;
  const bool positive = OnPositiveSwitch(*axis, position);
  if (!positive && !OnNegativeSwitch(*axis, position)) return PIVEX_I_NO_LIMIT_SWITCH;
  if (axis->activity != Activity::Rest) return PIVEX_E_AXIS_BUSY;
  // Leaving the switch is the way out of the fault it caused.
  axis->fault = false;
  axis->limitSwitchDuringMotion = false;
  const double target = positive ? axis->settings.positiveLimit : axis->settings.negativeLimit;
  BeginMotion(*axis,
              MotionProfile::Positioning(now, position, target, axis->settings.normVelocity,
                                         axis->settings.normAcceleration),
              Activity::Positioning);
  return PIVEX_OK;
}

// Blocks the caller. Homing travels to position 0 at the norm values and waits with no deadline,
// polling every 50 ms. Update sets referenced when the target is reached.
PivexResult HandlingAxes::Reference(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (result = CheckMayMove(*axis); result != PIVEX_OK) return result;
  const double now = Now();
  const std::uint64_t motion = BeginMotion(
      *axis,
      MotionProfile::Positioning(now, axis->profile.At(now).position, 0.0,
                                 axis->settings.normVelocity, axis->settings.normAcceleration),
      Activity::Homing);
  Update(*axis, now);
  return AwaitMotion(lock, number, motion, std::nullopt,
                     std::chrono::milliseconds(PIVEX_STANDARD_SLEEPTIME));
}

// Makes the current spot position 0 without travel, yet still requires an axis that may move.
PivexResult HandlingAxes::ReferenceAtActualPosition(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (result = CheckMayMove(*axis); result != PIVEX_OK) return result;
  axis->profile = MotionProfile::Rest(Now(), 0.0);
  axis->referenced = true;
  return PIVEX_OK;
}

// The same number for both axes yields PIVEX_E_SELF_SYNCHRONISATION only after both are found. The
// partner must merely be at rest and free of fault, so it may sit in stop mode or on a switch.
// Both its position and its referenced flag are copied.
PivexResult HandlingAxes::Synchronize(std::uint32_t number, std::uint32_t partnerNumber) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  Axis* partner = Find(partnerNumber, result);
  if (partner == nullptr) return result;
  if (axis == partner) return PIVEX_E_SELF_SYNCHRONISATION;
  if (result = CheckMayMove(*axis); result != PIVEX_OK) return result;
  if (partner->fault) return PIVEX_E_AXIS_FAULT;
  if (partner->activity != Activity::Rest) return PIVEX_E_AXIS_BUSY;
  const double now = Now();
  axis->profile = MotionProfile::Rest(now, partner->profile.At(now).position);
  axis->referenced = partner->referenced;
  return PIVEX_OK;
}

// A null pointer is rejected only after the axis checks pass; the position is rounded and
// saturated by ToInt32.
PivexResult HandlingAxes::GetPosition(std::uint32_t number, std::int32_t* position) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (position == nullptr) return PIVEX_E_BAD_VALUE;
  *position = ToInt32(axis->profile.At(Now()).position);
  return PIVEX_OK;
}

PivexResult HandlingAxes::GetVelocity(std::uint32_t number, std::int32_t* velocity) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (velocity == nullptr) return PIVEX_E_BAD_VALUE;
  *velocity = ToInt32(axis->profile.At(Now()).velocity);
  return PIVEX_OK;
}

// Value-initialisation leaves every flag not set here at 0, while ReadyToSwitchOn and SwitchedOn
// are always 1. IsBusy and InMotion follow the activity, but IsMoving follows the velocity, which
// can be zero while a motion is active.
PivexResult HandlingAxes::GetStatus(std::uint32_t number, PivexAxisStatus* status,
                                    std::uint32_t size) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (status == nullptr || size != sizeof(PivexAxisStatus)) return PIVEX_E_BAD_VALUE;
  const AxisState state = axis->profile.At(Now());
  const bool moving = axis->activity != Activity::Rest;
  PivexAxisStatus out{};
  out.IsBusy = moving;
  out.HWLSNegActive = OnNegativeSwitch(*axis, state.position);
  out.HWLSPosActive = OnPositiveSwitch(*axis, state.position);
  out.HWLSDuringMotion = axis->limitSwitchDuringMotion;
  out.ReadyToSwitchOn = 1;
  out.SwitchedOn = 1;
  out.OperationEnable = !axis->fault;
  out.Fault = axis->fault;
  out.NeedReferenceRun = !axis->referenced;
  out.InMotion = moving;
  out.InStopMode = axis->stopMode;
  out.IsMoving = state.velocity != 0.0;
  *status = out;
  return PIVEX_OK;
}

// Must be entered holding the lock, which wait_until releases while sleeping. The session is
// checked first because Exit empties axes_. Each round updates the axis, and an end recorded in
// the motion's slot returns at once. Waking at the earliest of poll, deadline and the profile's
// finite end catches the end on time even without a notification, and spurious wakeups only cost
// another round.
PivexResult HandlingAxes::AwaitMotion(Lock& lock, std::uint32_t axisNumber, std::uint64_t motion,
                                      std::optional<Clock::time_point> deadline,
                                      Clock::duration poll) {
  const std::uint64_t session = session_;
  for (;;) {
    if (session_ != session) return PIVEX_E_LIBRARY_EXITED;
    Axis& axis = axes_[axisNumber - 1];
    Update(axis, Now());
    const auto& [number, end] = axis.endings[motion % axis.endings.size()];
    // A slot taken by a later motion means this one ended long ago; only an
    // abort lets a new motion start before a waiter saw the end.
    if (number != motion) return PIVEX_W_MOTION_ABORTED;
    if (end != MotionEnd::Running) return ResultOf(end);
    const Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) return PIVEX_W_TIMEOUT;
    Clock::time_point wake = now + poll;
    if (deadline) wake = std::min(wake, *deadline);
    if (!axis.profile.holdsVelocity()) {
      // Measured on the profile time base, so it must use Now() rather than Clock::now().
      const double remaining = std::max(0.0, axis.profile.EndSeconds() - Now());
      wake = std::min(wake, now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(remaining)));
    }
    changed_.wait_until(lock, wake);
  }
}

// Only PIVEX_EVENT_POSREACHED is known. A resting axis returns at once, with a fault error or OK
// even if its last motion was aborted, and a turning axis has no target. Any negative timeout,
// such as PIVEX_TIMEOUT_INFINITY, means no deadline. sleepMs is clamped to 1..1000, so 0 becomes 1
// and 5000 becomes 1000. The wait follows the current motion number, so the braking begun by Abort
// can also be awaited.
PivexResult HandlingAxes::WaitForEvent(std::uint32_t number, std::uint32_t event,
                                       std::int32_t timeoutMs, std::uint32_t sleepMs) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  if (event != PIVEX_EVENT_POSREACHED) return PIVEX_E_BAD_EVENT;
  if (axis->activity == Activity::Rest) return axis->fault ? PIVEX_E_AXIS_FAULT : PIVEX_OK;
  if (axis->activity == Activity::Rotating) return PIVEX_E_NO_TARGET;
  std::optional<Clock::time_point> deadline;
  // A timeout of 0 puts the deadline at now: the axis is evaluated once, then PIVEX_W_TIMEOUT is
  // returned if the motion has not ended.
  if (timeoutMs >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto poll = std::chrono::milliseconds(std::clamp(sleepMs, kShortestPollMs, kLongestPollMs));
  return AwaitMotion(lock, number, axis->motion, deadline, poll);
}

// Only marks the axis; it is updated by the watch thread only while one runs, and the mark goes
// when Exit clears the axes.
PivexResult HandlingAxes::EnableSupervision(std::uint32_t number) {
  Lock lock(mutex_);
  PivexResult result;
  Axis* axis = Find(number, result);
  if (axis == nullptr) return result;
  axis->supervised = true;
  return PIVEX_OK;
}

// Requires an initialised library. The thread receives its own generation number so that it can
// tell when it has been superseded.
PivexResult HandlingAxes::StartWatch() {
  Lock lock(mutex_);
  if (!initialised_) return PIVEX_E_NOT_INITIALISED;
  if (watchRunning_) return PIVEX_I_WATCH_RUNNING;
  watchRunning_ = true;
  watch_ = std::thread(&HandlingAxes::WatchLoop, this, ++watchGeneration_);
  return PIVEX_OK;
}

PivexResult HandlingAxes::StopWatch() {
  Lock lock(mutex_);
  return StopWatchLocked(lock);
}

// Must be called with the lock held. The new generation makes the loop condition false, and the
// notification wakes the thread from its wait. The lock is dropped for the join because the thread
// needs the mutex to leave its wait. It is retaken before returning, so the caller's lock state is
// kept, though other calls may run meanwhile.
PivexResult HandlingAxes::StopWatchLocked(Lock& lock) {
  if (!watchRunning_) return PIVEX_OK;
  watchRunning_ = false;
  ++watchGeneration_;
  changed_.notify_all();
  std::thread watch = std::move(watch_);
  lock.unlock();
  if (watch.joinable()) watch.join();
  lock.lock();
  return PIVEX_OK;
}

// Holds the mutex except while waiting. Supervised axes are updated each watchPeriodMs_, so
// switches and motion ends are recorded and waiters woken without any caller. Every changed_
// notification also wakes the loop early.
void HandlingAxes::WatchLoop(std::uint64_t generation) {
  Lock lock(mutex_);
  while (watchGeneration_ == generation) {
    const double now = Now();
    for (Axis& axis : axes_)
      if (axis.supervised) Update(axis, now);
    changed_.wait_for(lock, std::chrono::milliseconds(watchPeriodMs_));
  }
}

}  // namespace vantor::pivex
