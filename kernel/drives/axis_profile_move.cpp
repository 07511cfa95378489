/*
 * Runs one profile-position move over a set of nodes, level by level: the node's own drives (level
 * -1) and then each axis index. ProfileMove::Run calls Start, Await, Leave and StoreOutcomes in
 * that order. Start sends parameters, targets and the start command with masked writes and plans
 * the longest expected move. Await polls the statuswords until every drive has arrived, faulted or
 * gone silent, or the deadline passes. Leave ends the moves and sends the good drives back to
 * their working mode. Per-level masks of moving, faulted and failed drives, with each drive's
 * first failure reason, carry state from one phase to the next. Losing the host lock ends the run
 * with kCycleNotRunning.
 */
#include "kernel/drives/axis_profile_move.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/masked_axis_sdo.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

constexpr std::size_t kLevels = kMaxNodeAxes + 1;  // the node level and each axis index

// The levels a move runs on: index 0 is the node level (-1).
struct Levels {
  std::int32_t first;
  std::int32_t end;
  // The node level -1 maps to slot 0, axis 0 to slot 1, and so on.
  static std::size_t Slot(std::int32_t axis) noexcept { return static_cast<std::size_t>(axis + 1); }
};

std::uint32_t RoundedWire(double value) noexcept {
  // NaN, infinity, zero and negative values all go out as 0.
  if (!std::isfinite(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  // Rounds to the nearest integer, with halves going away from zero: 2.5 becomes 3.
  return static_cast<std::uint32_t>(std::llround(value));
}

struct ProfileValues {
  double velocity;
  double acceleration;
};

// Only the handling axes' move commands give a node or axis a move profile
// of its own; any other one moves with the profile its drive had at
// start-up, since a velocity of 0 would never arrive.
ProfileValues ProfileOf(const NodeObject& node, std::int32_t axis) noexcept {
  const bool nodeLevel = axis < 0;
  const NodeAxis* entry = nodeLevel ? nullptr : &node.axes[static_cast<std::size_t>(axis)];
  ProfileValues profile = nodeLevel
                              ? ProfileValues{node.profileVelocity, node.profileAcceleration}
                              : ProfileValues{entry->profileVelocity, entry->profileAcceleration};
  const DriveParameters& drive = nodeLevel ? node.drive : entry->drive;
  // Written as !(x > 0), so NaN also falls back to the drive's start-up profile.
  if (!(profile.velocity > 0.0)) profile.velocity = drive.profileVelocity;
  if (!(profile.acceleration > 0.0)) profile.acceleration = drive.profileAcceleration;
  return profile;
}

class ProfileMove {
 public:
  // Levels run from -1 (when includeNode) or 0 up to, but not including, the largest axis count.
  // Positions are indexed by node table position.
  ProfileMove(ServiceContext& context, bool includeNode, NodeMask mask,
              std::span<const std::int32_t> positions) noexcept
      : context_(context),
        mask_(mask),
        positions_(positions),
        levels_{includeNode ? -1 : 0, static_cast<std::int32_t>(context.nodes.largestAxisCount)} {}

  // Only kCycleNotRunning stops a phase early. Other outcomes are collected in members, and a
  // fault outranks a transfer failure.
  StatusCode Run() noexcept {
    if (Start() == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
    if (Await() == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
    if (Leave() == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
    StoreOutcomes();
    if (faulted_) return common::kKernelGantryCompensationFailed;
    return failed_ ? common::kKernelOperationFailed : common::kKernelSuccess;
  }

 private:
  // A masked download on one level; the mask narrows to the nodes that
  // took it.
  StatusCode Write(std::int32_t axis, NodeMask& mask, const SdoRecords& records,
                   bool sameRecord) noexcept {
    const NodeMask before = mask;
    const StatusCode result =
        SdoDownloadToMaskedAxis(context_, false, sameRecord, axis, mask, records);
    // The nodes that were in the mask before the call and dropped out of it are the ones that
    // failed.
    if (result == common::kKernelOperationFailed) NoteFailures(axis, before & ~mask);
    return result;
  }

  // The first failure of each drive is what its result tells at the end;
  // a drive that failed once takes no further part.
  void NoteFailures(std::int32_t axis, NodeMask candidates) noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      const NodeObject* node = context_.nodes.nodes[k];
      const NodeMask bit = NodeMask{1} << k;
      if (node == nullptr || (candidates & bit) == 0 || !HasAxis(*node, axis)) continue;
      failed_ = true;
      // A drive already spoiled on this level keeps its first reason. failed_ is still set.
      if ((spoiled_[Levels::Slot(axis)] & bit) != 0) continue;
      spoiled_[Levels::Slot(axis)] |= bit;
      // The reason taken is the node's most recent request result, read at the moment the failure
      // is noted.
      reasons_[Levels::Slot(axis)][k] = node->request.requestResult;
    }
  }
  StatusCode WriteSame(std::int32_t axis, NodeMask& mask, std::uint16_t index, std::uint8_t size,
                       std::uint32_t value) noexcept {
    SdoRecords records{};
    // One record in slot 0 with sameRecord true: every node receives the same value.
    records[0] = MakeSdoRecord(index, 0, size, value);
    return Write(axis, mask, records, true);
  }

  // Parameters, target and the start of the move on every level; what took
  // all of it moves.
  StatusCode Start() noexcept {
    for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
      // Each level starts again from the full mask, so a drive that failed on one level is still
      // tried on the next.
      NodeMask mask = mask_;
      SdoRecords accelerations{};
      SdoRecords velocities{};
      SdoRecords targets{};
      {
        HostLock lock(context_.host);
        if (!lock.held()) return kernel::kCycleNotRunning;
        // Records are built for every node that has this axis; the mask alone decides which nodes
        // are sent them.
        for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
          const NodeObject* node = context_.nodes.nodes[k];
          if (node == nullptr || !HasAxis(*node, axis)) continue;
          const ProfileValues profile = ProfileOf(*node, axis);
          accelerations[k] =
              MakeSdoRecord(object::kProfileAcceleration, 0, 4, RoundedWire(profile.acceleration));
          velocities[k] =
              MakeSdoRecord(object::kProfileVelocity, 0, 4, RoundedWire(profile.velocity));
          targets[k] = MakeSdoRecord(object::kTargetPosition, 0, 4,
                                     static_cast<std::uint32_t>(positions_[k]));
          // The plan uses the rounded values the drive actually receives.
          plans_[Levels::Slot(axis)][k] =
              ProfileValues{static_cast<double>(RoundedWire(profile.velocity)),
                            static_cast<double>(RoundedWire(profile.acceleration))};
        }
      }
      // A braced list evaluates its elements left to right, and each write narrows `mask`, so a
      // drive that fails one step gets none of the later ones. PlanFrom reads positions after the
      // target write and before the start command.
      const StatusCode steps[] = {
          WriteSame(axis, mask, object::kControlword, 2, ds402::kEnableOperation),
          WriteSame(axis, mask, object::kModesOfOperation, 1, ds402::kProfilePositionMode),
          Write(axis, mask, accelerations, false),
          Write(axis, mask, velocities, false),
          WriteSame(axis, mask, object::kEndVelocity, 4, 0),
          Write(axis, mask, targets, false),
          PlanFrom(axis, mask),
          WriteSame(axis, mask, object::kControlword, 2, ds402::kStartAbsoluteMove),
      };
      for (StatusCode step : steps) {
        if (step == kernel::kCycleNotRunning) return step;
      }
      // Only the drives that took every step, the start command included, are waited for.
      moving_[Levels::Slot(axis)] = mask;
    }
    return common::kKernelSuccess;
  }

  // Reads where the drives stand and plans their moves; a drive whose
  // position stays unknown has no plan but still moves.
  StatusCode PlanFrom(std::int32_t axis, NodeMask mask) noexcept {
    if (mask == 0) return common::kKernelSuccess;
    SdoRecords records{};
    records[0] = MakeSdoRecord(object::kPositionActual, 0, 4);
    NodeMask read = mask;
    // PlanFrom gets its mask by value, so a drive that did not answer loses only its plan, keeps
    // moving and is not noted as failed.
    const StatusCode result = SdoUploadFromMaskedAxis(context_, true, axis, read, records);
    if (result == kernel::kCycleNotRunning) return result;
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      if ((read & (NodeMask{1} << k)) == 0) continue;
      // The 32-bit value is read as a signed position.
      const auto standing = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
      const double distance =
          std::fabs(static_cast<double>(positions_[k]) - static_cast<double>(standing));
      const ProfileValues& plan = plans_[Levels::Slot(axis)][k];
      // Example: a distance of 1000, velocity 100 and acceleration 50 give 12 s. A negative
      // result, meaning no velocity, never beats the starting 0.0.
      longestPlanSeconds_ = std::max(
          longestPlanSeconds_, PlannedMoveSeconds(distance, plan.velocity, plan.acceleration));
    }
    return common::kKernelSuccess;
  }

  bool AnyMoving() const noexcept {
    return std::any_of(moving_.begin(), moving_.end(), [](NodeMask m) { return m != 0; });
  }

  std::uint64_t LimitMs() const noexcept { return MoveTimeLimitMs(longestPlanSeconds_); }

  // Looks at the moving drives until each has arrived, faulted or failed
  // to answer, or the time is up.
  StatusCode Await() noexcept {
    // The deadline is fixed once, from the longest plan over all levels: 12 s gives 24000 + 5000 =
    // 29000 ms.
    const std::uint64_t deadline = context_.host.MonotonicMilliseconds() + LimitMs();
    while (AnyMoving()) {
      for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
        if (Look(axis) == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
      }
      // Checked again before the deadline, so drives that finish in the last round are not halted.
      if (!AnyMoving()) break;
      // When time is up, the remaining movers are halted and the wait ends.
      if (context_.host.MonotonicMilliseconds() >= deadline) return HaltTheMoving();
      context_.host.Sleep(kProfileMovePollMs);
    }
    return common::kKernelSuccess;
  }

  StatusCode Look(std::int32_t axis) noexcept {
    NodeMask& moving = moving_[Levels::Slot(axis)];
    if (moving == 0) return common::kKernelSuccess;
    SdoRecords records{};
    records[0] = MakeSdoRecord(object::kStatusword, 0, 2);
    NodeMask answered = moving;
    const StatusCode result = SdoUploadFromMaskedAxis(context_, true, axis, answered, records);
    if (result == kernel::kCycleNotRunning) return result;
    // A drive that does not answer counts as failed, is dropped from `moving` below, and is not
    // counted as faulted.
    if (result == common::kKernelOperationFailed) NoteFailures(axis, moving & ~answered);
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      const NodeMask bit = NodeMask{1} << k;
      if ((moving & bit) == 0) continue;
      if ((answered & bit) == 0) {
        moving &= ~bit;
        continue;
      }
      const auto statusword = static_cast<std::uint16_t>(records[k].Get(sdo_request::kValue));
      // Following error, or any state other than operation enabled, is tested first, so a faulted
      // drive that also shows target reached still counts as faulted.
      if ((statusword & ds402::kFollowingError) != 0 ||
          (statusword & ds402::kStateMask) != ds402::kOperationEnabled) {
        faults_[Levels::Slot(axis)] |= bit;
        moving &= ~bit;
      } else if ((statusword & ds402::kTargetReached) != 0) {
        moving &= ~bit;
      }
    }
    return common::kKernelSuccess;
  }

  // The time is up: whatever still moves is halted and counts as faulted.
  StatusCode HaltTheMoving() noexcept {
    for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
      NodeMask& moving = moving_[Levels::Slot(axis)];
      if (moving == 0) continue;
      // A drive still moving when time runs out counts as faulted, even if its halt then goes
      // through.
      faults_[Levels::Slot(axis)] |= moving;
      NodeMask halted = moving;
      moving = 0;
      // If the halt write itself fails, the drive is also noted as failed.
      if (WriteSame(axis, halted, object::kControlword, 2, ds402::kHalt) ==
          kernel::kCycleNotRunning) {
        return kernel::kCycleNotRunning;
      }
    }
    return common::kKernelSuccess;
  }

  // The drives of `mask_` on this level that neither failed nor faulted.
  NodeMask GoodOn(std::int32_t axis) const noexcept {
    const std::size_t slot = Levels::Slot(axis);
    return mask_ & ~spoiled_[slot] & ~faults_[slot];
  }

  // Ends the profile moves and puts the drives that arrived back into the
  // mode they work in.
  StatusCode Leave() noexcept {
    for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
      // The end of the profile move goes to every drive in the mask on each level, whether it
      // moved, failed or faulted. Each write narrows only a local copy of the mask.
      NodeMask mask = mask_;
      if (WriteSame(axis, mask, object::kControlword, 2, ds402::kEndProfileMove) ==
          kernel::kCycleNotRunning) {
        return kernel::kCycleNotRunning;
      }
    }
    for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
      // Only drives that neither failed nor faulted get the halt, zero velocity and working mode.
      NodeMask mask = GoodOn(axis);
      SdoRecords modes{};
      {
        HostLock lock(context_.host);
        if (!lock.held()) return kernel::kCycleNotRunning;
        for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
          if (const NodeObject* node = context_.nodes.nodes[k]) {
            modes[k] = MakeSdoRecord(object::kModesOfOperation, 0, 1, WorkingModeOf(*node));
          }
        }
      }
      const StatusCode steps[] = {
          WriteSame(axis, mask, object::kControlword, 2, ds402::kHalt),
          WriteSame(axis, mask, object::kProfileVelocity, 4, 0),
          Write(axis, mask, modes, false),
      };
      for (StatusCode step : steps) {
        if (step == kernel::kCycleNotRunning) return step;
      }
    }
    return common::kKernelSuccess;
  }

  static std::uint32_t WorkingModeOf(const NodeObject& node) noexcept {
    // The mode is chosen from the node's own settings and sent to its axes too. A handlingAxis of
    // 0 gives interpolated position mode. Otherwise a positive handlingMode gives profile position
    // mode and any other value gives profile velocity mode.
    if (node.handlingAxis == 0) return ds402::kInterpolatedPositionMode;
    return node.handlingMode > 0 ? ds402::kProfilePositionMode : ds402::kProfileVelocityMode;
  }

  // A drive that faulted or ran out of time keeps that as its result, one
  // that failed a transfer its first failure.
  void StoreOutcomes() noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return;
    for (std::int32_t axis = levels_.first; axis < levels_.end; ++axis) {
      const std::size_t slot = Levels::Slot(axis);
      for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
        NodeObject* node = context_.nodes.nodes[k];
        const NodeMask bit = NodeMask{1} << k;
        // Drives that neither failed nor faulted on this level keep whatever result they had.
        if (node == nullptr || ((faults_[slot] | spoiled_[slot]) & bit) == 0) continue;
        StatusCode outcome = reasons_[slot][k];
        if ((faults_[slot] & bit) != 0) {
          faulted_ = true;
          outcome = common::kKernelGantryCompensationFailed;
        }
        // The node level writes the node's last result; each axis writes its own axisResult.
        if (axis < 0) {
          node->request.lastResult = outcome;
        } else {
          node->axes[static_cast<std::size_t>(axis)].axisResult = outcome;
        }
      }
    }
  }

  ServiceContext& context_;
  NodeMask mask_;
  std::span<const std::int32_t> positions_;
  Levels levels_;
  std::array<NodeMask, kLevels> moving_{};
  std::array<NodeMask, kLevels> faults_{};
  std::array<NodeMask, kLevels> spoiled_{};
  std::array<std::array<StatusCode, kMaxNodes>, kLevels> reasons_{};
  std::array<std::array<ProfileValues, kMaxNodes>, kLevels> plans_{};
  double longestPlanSeconds_ = 0.0;
  bool failed_ = false;
  bool faulted_ = false;
};

}  // namespace

std::uint64_t MoveTimeLimitMs(double plannedSeconds) noexcept {
  // NaN, zero and negative values all give the slack alone.
  if (!(plannedSeconds > 0.0)) return kProfileMoveSlackMs;
  const double planned = std::ceil(2000.0 * plannedSeconds);
  constexpr double kLongest = 1e15;
  // Capped before the cast so a huge plan cannot overflow uint64. Example: 1.5 s gives ceil(3000)
  // + 5000 = 8000 ms.
  return static_cast<std::uint64_t>(std::min(planned, kLongest)) + kProfileMoveSlackMs;
}

double PlannedMoveSeconds(double distance, double velocity, double acceleration) noexcept {
  // Without a finite positive velocity, no plan can be made.
  if (!std::isfinite(distance) || !std::isfinite(velocity) || velocity <= 0.0) return -1.0;
  distance = std::fabs(distance);
  // With no usable acceleration, the drive is taken to reach full speed at once: 1000 at 100 takes
  // 10 s.
  if (!std::isfinite(acceleration) || acceleration <= 0.0) return distance / velocity;
  // Ramps up and down take v/a each and cover v^2/a together.
  const double rampDistance = velocity * velocity / acceleration;
  // Trapezoid: 1000 at v=100 and a=50 has ramps covering 200, so it takes 10 + 2 = 12 s. A
  // distance of 50 is shorter than the ramps and gives a triangle: 2·sqrt(50/50) = 2 s.
  if (distance >= rampDistance) return distance / velocity + velocity / acceleration;
  return 2.0 * std::sqrt(distance / acceleration);
}

StatusCode SetupAxesProfileMode(ServiceContext& context, bool includeNode, NodeMask mask,
                                std::span<const std::int32_t> positions) noexcept {
  // Too few positions is refused before any drive is touched.
  if (positions.size() < context.nodes.Count()) return common::kKernelOperationFailed;
  if (mask == 0) return common::kKernelSuccess;
  AddressingKeeper keeper(context);
  ProfileMove move(context, includeNode, mask, positions);
  return move.Run();
}

}  // namespace vantor::canopen
