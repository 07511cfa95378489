// The simulated handling axes behind the C exports: one lock over all axes,
// one condition that every change of motion signals, and waits that end
// when their motion ends, when it is aborted or broken, on a fault, on exit
// or at their time-out.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pivex/axis_settings.h"
#include "platform/pivex/include/pivex.h"
#include "platform/pivex/motion_profile.h"

namespace vantor::pivex {

// How a motion ended, as its waiters learn it.
enum class MotionEnd : std::uint8_t { Running, Reached, Aborted, Broken, LimitSwitch, Exited };

enum class Activity : std::uint8_t { Rest, Positioning, Rotating, Homing, Braking };

struct Axis {
  AxisSettings settings;
  double velocity = 0.0;      // set by pivex_SetVelocity
  double acceleration = 0.0;  // set by pivex_SetAcceleration
  MotionProfile profile;
  Activity activity = Activity::Rest;
  std::uint64_t motion = 0;  // number of the latest motion
  // End of the latest motions, by motion number modulo the size.
  std::array<std::pair<std::uint64_t, MotionEnd>, 8> endings{};
  bool referenced = false;
  bool fault = false;
  bool limitSwitchDuringMotion = false;
  bool stopMode = false;
  bool supervised = false;
};

class HandlingAxes {
 public:
  HandlingAxes();
  ~HandlingAxes();
  HandlingAxes(const HandlingAxes&) = delete;
  HandlingAxes& operator=(const HandlingAxes&) = delete;

  PivexResult Initialize(const char* path);
  PivexResult Exit();

  PivexResult SetVelocity(std::uint32_t axis, std::int32_t velocity);
  PivexResult SetAcceleration(std::uint32_t axis, std::int32_t acceleration);
  PivexResult MoveAbs(std::uint32_t axis, std::int32_t position);
  PivexResult MoveRel(std::uint32_t axis, std::int32_t distance);
  PivexResult Rotate(std::uint32_t axis, std::int32_t velocity);
  PivexResult Break(std::uint32_t axis);
  PivexResult Reset(std::uint32_t axis);
  PivexResult Start(std::uint32_t axis);
  PivexResult Stop(std::uint32_t axis);
  PivexResult Abort(std::uint32_t axis);
  PivexResult LeaveLimitSwitch(std::uint32_t axis);
  PivexResult Reference(std::uint32_t axis);
  PivexResult ReferenceAtActualPosition(std::uint32_t axis);
  PivexResult Synchronize(std::uint32_t axis, std::uint32_t partner);
  PivexResult GetPosition(std::uint32_t axis, std::int32_t* position);
  PivexResult GetVelocity(std::uint32_t axis, std::int32_t* velocity);
  PivexResult GetStatus(std::uint32_t axis, PivexAxisStatus* status, std::uint32_t size);
  PivexResult WaitForEvent(std::uint32_t axis, std::uint32_t event, std::int32_t timeoutMs,
                           std::uint32_t sleepMs);
  PivexResult EnableSupervision(std::uint32_t axis);
  PivexResult StartWatch();
  PivexResult StopWatch();

 private:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  double Now() const;
  // The axis when the library is initialised and the number names one;
  // `result` tells why not otherwise.
  Axis* Find(std::uint32_t axis, PivexResult& result);
  // Brings an axis's model up to now: ends finished motions and stops the
  // axis on a hardware limit switch.
  void Update(Axis& axis, double now);
  void EndMotion(Axis& axis, MotionEnd end);
  std::uint64_t BeginMotion(Axis& axis, MotionProfile profile, Activity activity);
  PivexResult CheckMayMove(const Axis& axis) const;
  PivexResult CheckTarget(const Axis& axis, double target) const;
  PivexResult StartPositioning(std::uint32_t axis, double target, bool relative);
  // Waits until motion `motion` of the axis ends, the library exits or the
  // deadline passes; the axis is re-evaluated at least every `poll`.
  PivexResult AwaitMotion(Lock& lock, std::uint32_t axisNumber, std::uint64_t motion,
                          std::optional<Clock::time_point> deadline, Clock::duration poll);
  void WatchLoop(std::uint64_t generation);
  PivexResult StopWatchLocked(Lock& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  const Clock::time_point epoch_ = Clock::now();
  bool initialised_ = false;
  std::uint64_t session_ = 0;  // counts initialisations, so waits see an exit
  std::vector<Axis> axes_;
  std::uint32_t watchPeriodMs_ = 150;
  bool watchRunning_ = false;
  std::uint64_t watchGeneration_ = 0;  // a watch thread runs while its generation is current
  std::thread watch_;
};

HandlingAxes& TheHandlingAxes();

}  // namespace vantor::pivex
