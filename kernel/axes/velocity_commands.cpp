/*
 * Answers the commands that write and read the six programmed path velocities, and the commands
 * that set and read the velocity override. Each handler reads its payload, runs its work under the
 * kernel lock once its guard list passes, answers with the resulting status code and returns
 * KeepServing. Reading the velocities also reports a current linear and rotary velocity.
 * CurrentVelocityOf picks it from the running single-axis segment, from the path measure, or from
 * the drives' measured velocities while the handwheel is active.
 */
#include "kernel/axes/velocity_commands.h"

#include <array>
#include <cmath>

#include "kernel/commands/axis_command_support.h"
#include "kernel/motion/wire_values.h"
#include "kernel/path/path_velocity.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using common::StatusCode;

// Command 18 writes these six values at payload offsets 0, 8 and so on up to 40. Command 19 reads
// them back from the same offsets.
constexpr std::size_t kProgrammedVelocities = 6;
// Payload bytes of command 19: the six programmed velocities, then the
// current linear and rotary velocity.
constexpr std::size_t kCurrentLinearOffset = 8 * kProgrammedVelocities;
// The offsets are 48 for the current linear velocity and 56 for the rotary one, so the answer
// fills 64 bytes.
constexpr std::size_t kCurrentRotaryOffset = kCurrentLinearOffset + 8;
constexpr std::size_t kVelocityAnswerSize = kCurrentRotaryOffset + 8;
// Ties this layout to the communication block: if payload addressing changes, the build fails
// instead of answering at a wrong place.
static_assert(cb::PayloadAt(kCurrentRotaryOffset) == 0x7C);

// Writing needs more than reading: the periphery PDO must be in order, and no break or quick stop
// may be active.
constexpr MotionGuard kSetVelocityGuards[] = {
    MotionGuard::CycleRunning,        MotionGuard::BusInOrder, MotionGuard::SyncInOrder,
    MotionGuard::PeripheryPdoInOrder, MotionGuard::NoBreak,    MotionGuard::NoQuickStop,
    MotionGuard::NodesReady};
constexpr MotionGuard kGetVelocityGuards[] = {MotionGuard::CycleRunning, MotionGuard::BusInOrder,
                                              MotionGuard::SyncInOrder, MotionGuard::NodesReady};
// Reading the override only needs homed nodes, and its handler skips the reset gate.
constexpr MotionGuard kHomedGuards[] = {MotionGuard::NodesHomed};

// The six velocities in payload order: process, teach-in and rapid, each
// linear then rotary.
std::array<double*, kProgrammedVelocities> ProgrammedVelocities(motion::PathMotion& path) {
  // Both HandleSetVelocity and HandleGetVelocity index this array by payload slot, so its order is
  // the wire order. The pointers go into the path, so writes through them change the path itself.
  return {&path.linearProcessVelocity, &path.rotaryProcessVelocity, &path.linearTeachInVelocity,
          &path.rotaryTeachInVelocity,   &path.linearRapidVelocity,   &path.rotaryRapidVelocity};
}

struct CurrentVelocity {
  double linear = 0.0;  // units/s
  double rotary = 0.0;  // units/s
};

// The path velocity that the drives' measured velocities show.
CurrentVelocity MeasuredVelocityOfTheDrives(const KernelData& data) {
  // Value-initialised, so a slot whose node is missing stays at its defaults.
  std::array<PathVelocityAxis, canopen::kMaxNodes> axes{};
  const NodeConfiguration& nodes = data.nodeConfiguration;
  const std::uint32_t count = nodes.BoundedNodeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    const NodeAxisRuntime& measured = data.motionRuntime.nodes[i];
    // A node counts as on the path only if its index is a configured coordinate whose onPath
    // setting is non-zero.
    axes[i] = {measured.measure.velocity, measured.answerValid != 0,
               i < ConfiguredCoordinateCount(data) && data.coordinates[i].settings.onPath != 0,
               node->can->handlingAxis};
  }
  // Only the first count slots are handed over, so unused slots never reach the path velocity
  // calculation.
  const MeasuredPathVelocity velocity = GetPathVelocity(
      std::span<const PathVelocityAxis>(axes.data(), count), nodes.interpolatedNodeCount);
  return {velocity.pathVelocity, velocity.rotaryVelocity};
}

CurrentVelocity CurrentVelocityOf(const KernelData& data) {
  const KernelStateFlags& s = data.state;
  const MotionRuntime& runtime = data.motionRuntime;
  // The current velocity comes from the planned motion only while motion runs and is not being
  // stopped.
  if (s.motionActive != 0 && s.motionStop == 0) {
    const motion::PathSegment* head = runtime.path.queue.head;
    // A single-axis motion segment reports its own axis's measured velocity, as linear or rotary
    // by that coordinate's setting. The index check keeps the lookup within the configured
    // coordinates.
    if (head != nullptr && head->isMotion && !head->isPath &&
        head->singleAxis < ConfiguredCoordinateCount(data)) {
      const double velocity = runtime.axes[head->singleAxis].measure.velocity;
      if (data.coordinates[head->singleAxis].settings.linear != 0) return {velocity, 0.0};
      return {0.0, velocity};
    }
    // Path motion reports the path measure as linear, with rotary 0.
    return {runtime.pathMeasure.velocity, 0.0};
  }
  if (s.handwheelActive != 0) return MeasuredVelocityOfTheDrives(data);
  // No motion and no handwheel reports 0 for both.
  return {};
}

}  // namespace

AfterCommand HandleSetVelocity(Kernel& kernel) {
  std::array<std::int64_t, kProgrammedVelocities> values{};
  // The payload is read before the lock is taken.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = PayloadWireValue(kernel, 8 * k);
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Check, kSetVelocityGuards, [&](KernelData& data) {
        for (const std::int64_t value : values) {
          // One non-positive value refuses the whole command before anything is written, so the
          // six velocities never change partly.
          if (value <= 0) return common::kKernelVelocityInvalid;
        }
        const auto targets = ProgrammedVelocities(data.motionRuntime.path);
        for (std::size_t k = 0; k < values.size(); ++k) {
          *targets[k] = motion::WireValueToReal(values[k]);
        }
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetVelocity(Kernel& kernel) {
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Check, kGetVelocityGuards, [&](KernelData& data) {
        for (std::size_t at = 0; at < kVelocityAnswerSize; at += 8) {
          static_cast<void>(kernel.Block().Store<std::int64_t>(cb::PayloadAt(at), 0));
        }
        const auto velocities = ProgrammedVelocities(data.motionRuntime.path);
        for (std::size_t k = 0; k < velocities.size(); ++k) {
          PutPayloadWireValue(kernel, 8 * k, *velocities[k]);
        }
        const CurrentVelocity current = CurrentVelocityOf(data);
        PutPayloadWireValue(kernel, kCurrentLinearOffset, current.linear);
        PutPayloadWireValue(kernel, kCurrentRotaryOffset, current.rotary);
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleSetOverride(Kernel& kernel) {
  // If the load fails, the result is 0 percent, which sets the override to 0.
  const auto percent = kernel.Block().Load<std::int32_t>(cb::PayloadAt(0)).value_or(0);
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Check, kCommonMotionGuards, [&](KernelData& data) {
        motion::PathMotion& path = data.motionRuntime.path;
        // Example: 150 percent gives 1.5, which is clipped to maxOverride, say 1.2. Zero or a
        // negative percent sets the override to 0.
        const double factor = percent * 0.01;
        if (factor <= 0.0) {
          path.override = 0.0;
        } else {
          path.override = factor < path.maxOverride ? factor : path.maxOverride;
        }
        // newTarget is raised on every accepted command, even when the value stays the same.
        path.newTarget = true;
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetOverride(Kernel& kernel) {
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Skip, kHomedGuards, [&](KernelData& data) {
        const auto percent =
            static_cast<std::int32_t>(std::trunc(data.motionRuntime.path.override * 100.0 + 0.1));
        static_cast<void>(kernel.Block().Store<std::int32_t>(cb::PayloadAt(0), percent));
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
