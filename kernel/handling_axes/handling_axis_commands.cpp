/*
 * Serves the handling-axis commands: each public handler runs one routine and answers the command
 * block with its status code. Mode switches, moves and turns go through OnHandlingDrives in three
 * stages. A check stage reads the payload, validates it and fills captured locals plus a one-node
 * rearm mask. A drive stage talks to the drives through the service context. An end stage writes
 * the learned values back into the node only when that talk succeeded. The parameter reads run
 * their work in one locked pass and write results at fixed payload offsets.
 */
#include "kernel/handling_axes/handling_axis_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/commands/axis_command_support.h"
#include "kernel/data/planning_limits.h"
#include "kernel/drives/axis_drive_settings.h"
#include "kernel/drives/handling_axis_moves.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/drives/pdo_motion.h"
#include "kernel/handling_axes/handling_axis_services.h"
#include "kernel/handling_axes/handling_axis_support.h"
#include "kernel/motion/wire_values.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using canopen::ServiceContext;
using common::StatusCode;
using G = MotionGuard;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// Whatever the result, the command is answered and the loop keeps serving.
AfterCommand Answer(Kernel& kernel, StatusCode result) {
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

void PutWord(const Kernel& kernel, std::size_t offset, std::uint32_t value) {
  // The offset is relative to the payload, and the store's own result is not passed on.
  static_cast<void>(kernel.Block().Store<std::uint32_t>(cb::PayloadAt(offset), value));
}

// A drive takes positions, velocities and accelerations in increments;
// beyond a signed 32-bit word it cannot go.
constexpr double kLargestDriveValue = 2147483647.0;

bool FitsDrive(double value) {
  return std::isfinite(value) && std::fabs(value) < kLargestDriveValue;
}

std::int32_t DriveValue(double units, double scale) {
  // lround rounds halves away from zero: 10.5 units at scale 2 give 21, and -0.25 at scale 10 give
  // -3.
  return static_cast<std::int32_t>(std::lround(units * scale));
}
std::uint32_t DriveMagnitude(double units, double scale) {
  // The sign is dropped before scaling, so -1.5 units at scale 1000 give 1500; callers check
  // FitsDrive first, so the rounded value fits the unsigned word.
  return static_cast<std::uint32_t>(std::llround(std::fabs(units) * scale));
}

// I, R, C, power off, bridge outside test mode, move-out, N.
constexpr MotionGuard kMoveGuards[] = {
    G::CycleRunning, G::BusInOrder, G::SyncInOrder,         G::PeripheryPdoInOrder, G::NoBreak,
    G::NoQuickStop,  G::NoPowerOff, G::NoBridgeOutsideTest, G::NoMoveOut,           G::NodesReady,
};

// The handling axis that +0 names (its index into `index`), or null.
NodeObject* NamedHandlingAxis(Kernel& kernel, std::uint32_t& index) {
  // The index is written even when the word names no handling axis, so callers can still use it
  // afterwards.
  index = PayloadWord(kernel, 0);
  return IsHandlingAxis(kernel.data, index) ? kernel.data.nodeConfiguration.Node(index) : nullptr;
}

// A node with axes has slave drives, which changes the services a mode switch uses and sends moves
// by process data.
bool HasSlaves(const NodeObject& node) { return node.can->axisCount > 0; }

// ---- Code 65 ------------------------------------------------------------------------------
[[nodiscard]] StatusCode SetMoveMode(Kernel& kernel) {
  // A nonzero word at +4 asks for profile position mode; zero asks for velocity mode.
  const bool toPosition = PayloadWord(kernel, 4) != 0;
  std::uint32_t index = 0;
  bool slaves = false;
  return OnHandlingDrives(
      kernel, kHandlingDriveGuards,
      [&](KernelData&, canopen::NodeMask& rearm, bool& nothingToDo) {
        const NodeObject* node = NamedHandlingAxis(kernel, index);
        if (node == nullptr) return common::kKernelAxisNumberInvalid;
        const bool inPosition = node->can->handlingMode > 0;
        // A node already in the asked mode succeeds here, before the idle check, so a moving axis
        // can be asked for its current mode without error.
        nothingToDo = inPosition == toPosition;
        if (nothingToDo) return common::kKernelSuccess;
        if (!IsHandlingAxisIdle(*node)) return common::kKernelSegmentMotionAlreadyActive;
        slaves = HasSlaves(*node);
        // Only this node's bit is set: index 3 gives mask 0b1000.
        rearm = canopen::NodeMask{1} << index;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context) {
        // The node's own drive first, then the slave drives that follow it.
        StatusCode result = toPosition ? canopen::HoldHandlingAxisPosition(context, index)
                                       : canopen::SetVelocityModeHalted(context, index);
        // A failed node step stops before the slave drives are touched.
        if (Failed(result) || !slaves) return result;
        return toPosition ? canopen::HoldHandlingAxisPositionOnAxes(context, index)
                          : canopen::SetVelocityModeHaltedOnAxes(context, index);
      },
      [&](KernelData& data, StatusCode result) {
        if (Failed(result)) return result;
        // The node is looked up again by index instead of reusing the pointer from the check
        // stage.
        NodeObject* found = data.nodeConfiguration.Node(index);
        if (found == nullptr) return common::kKernelAxisNumberInvalid;
        NodeObject& node = *found;
        // The mode is stored as 1 or 0, while every check only tests > 0.
        node.can->handlingMode = toPosition ? 1 : 0;
        // Leaving position mode frees the coordinate limits and zeroes the commanded velocity, so
        // a later turn that keeps its velocity starts from 0.
        if (!toPosition) {
          FreeCoordinateLimits(data, index);
          node.motion.commandedVelocity = 0.0;
        }
        return result;
      });
}

// ---- Code 66 ------------------------------------------------------------------------------
constexpr MotionGuard kReadGuards[] = {G::CycleRunning, G::BusInOrder, G::SyncInOrder};

[[nodiscard]] StatusCode GetMoveParameters(Kernel& kernel) {
  // Reads pass only the cycle, bus and sync guards, so no move conditions are needed.
  return UnderKernelLock(kernel, ResetGate::Check, kReadGuards, [&](KernelData& data) {
    std::uint32_t index = 0;
    const NodeObject* node = NamedHandlingAxis(kernel, index);
    if (node == nullptr) return common::kKernelAxisNumberInvalid;
    // The latched and the current status row must both show Started and AnswersReceived; either
    // one lacking fails the read.
    for (const NodeStatusRow* row : {&node->can->latched, &node->can->current}) {
      if (!row->Has(StatusFlag::Started) || !row->Has(StatusFlag::AnswersReceived)) {
        return common::kKernelNodeWasInErrorState;
      }
    }
    const bool inPosition = node->can->handlingMode > 0;
    const double offset = node->zeroPoint;
    // The measured velocity is reported only while the node is in motion, else 0.
    const double current = node->motion.inMotion != 0 ? node->motion.measuredVelocity : 0.0;
    // Layout: +4 mode, +8 acceleration, +16 velocity (profile in position mode, commanded
    // otherwise), +24 measured velocity, +32 target and +40 actual position, both relative to the
    // zero point.
    PutWord(kernel, 4, inPosition ? 1 : 0);
    PutPayloadWireValue(kernel, 8, node->can->profileAcceleration);
    PutPayloadWireValue(kernel, 16,
                        inPosition ? node->can->profileVelocity : node->motion.commandedVelocity);
    PutPayloadWireValue(kernel, 24, current);
    PutPayloadWireValue(kernel, 32, inPosition ? node->motion.targetPosition - offset : 0.0);
    // The actual position comes from the motion runtime's record of the index, not from the node.
    PutPayloadWireValue(kernel, 40, data.motionRuntime.nodes[index].actual - offset);
    return common::kKernelSuccess;
  });
}

// ---- Codes 67, 68 -------------------------------------------------------------------------
// A payload value, or `kept` for the keep marker.
double ValueOrKept(Kernel& kernel, std::size_t offset, double kept) {
  const std::int64_t wire = PayloadWireValue(kernel, offset);
  // A keep marker in the acceleration field, for example, leaves the last profile acceleration in
  // force.
  if (IsNoMoveValue(wire, kernel.data.motion.path.int32Values)) return kept;
  return motion::WireValueToReal(wire);
}

// What a move sends, in drive increments.
struct DriveMove {
  std::uint32_t acceleration = 0;
  std::uint32_t velocity = 0;
  std::int32_t target = 0;  // velocity mode: the signed velocity
};

// The target in units fits the drive of the node and of each slave.
bool TargetFitsDrives(const canopen::NodeObject& can, double target) {
  // The target is checked in units, at the node's position scale, and at each slave axis's scale;
  // the loop stops at whichever is smaller, the axis count or the factor array.
  if (!FitsDrive(target) || !FitsDrive(target * can.PositionScale())) return false;
  const motion::NodeLimits limits = DriveLimitsOfNode(can, {});
  for (std::uint32_t a = 0; a < limits.axisCount && a < limits.axisScalingFactors.size(); ++a) {
    if (!FitsDrive(target * limits.axisScalingFactors[a])) return false;
  }
  return true;
}

// A value above a known maximum is cut to it (an unknown maximum is 0).
double Limited(double value, double maximum) {
  // Limited(800, 500) gives 500; Limited(800, 0) gives 800 unchanged, as does any maximum at or
  // below zero.
  return maximum > 0.0 ? std::min(value, maximum) : value;
}

// An axis with slave axes moves by process data (`start`); its PDOs then
// carry their usual objects again, and either failing fails the move.
template <typename Start>
[[nodiscard]] StatusCode ByProcessData(ServiceContext& context, std::uint32_t index, Start start) {
  // The start runs first; only kCycleNotRunning from any step returns at once, so the PDOs are
  // remapped even when the start failed.
  const StatusCode started = start();
  if (started == kCycleNotRunning) return started;
  const canopen::NodeMask self = canopen::NodeMask{1} << index;
  const StatusCode control = canopen::MapControlwordToRpdo(context, self);
  if (control == kCycleNotRunning) return control;
  const StatusCode setpoints = canopen::MapSetpointRpdoMasked(context, self);
  if (setpoints == kCycleNotRunning) return setpoints;
  // A failed remap turns the result into kKernelOperationFailed; otherwise the start's own result
  // is returned, even if it is a failure.
  if (Failed(control) || Failed(setpoints)) return common::kKernelOperationFailed;
  return started;
}

// What a move or turn learned under the lock for the talk and its end.
struct AxisMove {
  std::uint32_t index = 0;
  bool slaves = false;
  double acceleration = 0.0;  // units/s^2
  double velocity = 0.0;      // units/s; signed for a turn
  double target = 0.0;        // units
  DriveMove drive;
};

[[nodiscard]] StatusCode MoveAxis(Kernel& kernel) {
  // A nonzero word at +4 makes the target relative to the zero point; zero makes it relative to
  // the last target.
  const bool absolute = PayloadWord(kernel, 4) != 0;
  AxisMove m;
  return OnHandlingDrives(
      kernel, kMoveGuards,
      [&](KernelData&, canopen::NodeMask& rearm, bool&) {
        NodeObject* node = NamedHandlingAxis(kernel, m.index);
        if (node == nullptr) return common::kKernelAxisNumberInvalid;
        canopen::NodeObject& can = *node->can;
        // Moves are taken only in position mode.
        if (can.handlingMode <= 0) return common::kKernelHandlingSubModeInvalid;
        m.acceleration = ValueOrKept(kernel, 8, can.profileAcceleration);
        m.velocity = ValueOrKept(kernel, 16, can.profileVelocity);
        const motion::NodeLimits limits = DriveLimitsOfNode(can, {});
        // Written as a negated comparison so that NaN, zero and negative values are all refused.
        if (!(m.velocity > 0.0)) return common::kKernelVelocityInvalid;
        // Velocity 800 with a drive maximum of 500 is cut to 500; the fit checks below see the
        // limited values.
        m.velocity = Limited(m.velocity, limits.maxVelocity);
        if (!(m.acceleration > 0.0)) return common::kKernelRampParameterInvalid;
        m.acceleration = Limited(m.acceleration, limits.maxAcceleration);
        const std::int64_t wireTarget = PayloadWireValue(kernel, 24);
        // A keep marker for the target repeats the last target.
        if (IsNoMoveValue(wireTarget, kernel.data.motion.path.int32Values)) {
          m.target = node->motion.targetPosition;
        } else {
          // For an absolute move with zero point 100 and wire value 25, the target is 125; for a
          // relative move from a last target of 40, it is 65.
          const double base = absolute ? node->zeroPoint : node->motion.targetPosition;
          m.target = motion::WireValueToReal(wireTarget) + base;
        }
        const double scale = can.PositionScale();
        if (!TargetFitsDrives(can, m.target) || !FitsDrive(m.acceleration * scale) ||
            !FitsDrive(m.velocity * scale)) {
          return common::kKernelMovementDataInvalid;
        }
        // At scale 1000, acceleration 2.5 gives 2500, velocity 0.1 gives 100, and target -1.2345
        // gives -1235, because lround(-1234.5) rounds away from zero.
        m.drive = {DriveMagnitude(m.acceleration, scale), DriveMagnitude(m.velocity, scale),
                   DriveValue(m.target, scale)};
        m.slaves = HasSlaves(*node);
        // This is cleared only for an idle axis with slaves.
        if (m.slaves && IsHandlingAxisIdle(*node)) node->motion.standing = 0;
        rearm = canopen::NodeMask{1} << m.index;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context) {
        // A node without slaves gets a plain profile position move; a node with slaves moves by
        // process data, and its PDOs are restored afterwards.
        if (!m.slaves) {
          return canopen::StartProfilePositionMove(context, m.index, m.drive.acceleration,
                                                   m.drive.velocity, m.drive.target);
        }
        return ByProcessData(context, m.index, [&] {
          return canopen::ProfilePositionMoveByPdo(
              context, true, true, m.index, m.drive.acceleration, m.drive.velocity, m.drive.target);
        });
      },
      [&](KernelData& data, StatusCode result) {
        if (Failed(result)) return result;
        NodeObject* found = data.nodeConfiguration.Node(m.index);
        if (found == nullptr) return common::kKernelAxisNumberInvalid;
        NodeObject& node = *found;
        // These values are stored only after the drives took the move, so the next keep markers
        // resend what was last sent.
        node.can->profileAcceleration = m.acceleration;
        node.can->profileVelocity = m.velocity;
        node.motion.targetPosition = m.target;
        return result;
      });
}

[[nodiscard]] StatusCode TurnAxis(Kernel& kernel) {
  AxisMove m;
  return OnHandlingDrives(
      kernel, kMoveGuards,
      [&](KernelData&, canopen::NodeMask& rearm, bool&) {
        NodeObject* node = NamedHandlingAxis(kernel, m.index);
        if (node == nullptr) return common::kKernelAxisNumberInvalid;
        canopen::NodeObject& can = *node->can;
        // Turns are taken only in velocity mode (handlingMode <= 0).
        if (can.handlingMode > 0) return common::kKernelHandlingSubModeInvalid;
        m.acceleration = ValueOrKept(kernel, 8, can.profileAcceleration);
        // The kept velocity is the last commanded one, which leaving position mode set to 0.
        m.velocity = ValueOrKept(kernel, 16, node->motion.commandedVelocity);
        if (!(m.acceleration > 0.0)) return common::kKernelRampParameterInvalid;
        // Only finiteness is checked: the sign gives the direction, and zero is accepted.
        if (!std::isfinite(m.velocity)) return common::kKernelVelocityInvalid;
        const double maximum = DriveLimitsOfNode(can, {}).maxVelocity;
        // The clamp is symmetric: -700 with a maximum of 500 becomes -500.
        if (maximum > 0.0) m.velocity = std::clamp(m.velocity, -maximum, maximum);
        const double scale = can.PositionScale();
        if (!FitsDrive(m.acceleration * scale) || !FitsDrive(m.velocity * scale)) {
          return common::kKernelMovementDataInvalid;
        }
        // The unsigned velocity slot stays 0; the signed velocity travels in the target slot.
        m.drive = {DriveMagnitude(m.acceleration, scale), 0, DriveValue(m.velocity, scale)};
        m.slaves = HasSlaves(*node);
        rearm = canopen::NodeMask{1} << m.index;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context) {
        if (!m.slaves) {
          return canopen::StartProfileVelocityMove(context, m.index, m.drive.acceleration,
                                                   m.drive.target);
        }
        return ByProcessData(context, m.index, [&] {
          return canopen::ProfileVelocityMoveByPdo(context, m.index, m.drive.acceleration,
                                                   m.drive.target);
        });
      },
      [&](KernelData& data, StatusCode result) {
        if (Failed(result)) return result;
        NodeObject* found = data.nodeConfiguration.Node(m.index);
        if (found == nullptr) return common::kKernelAxisNumberInvalid;
        NodeObject& node = *found;
        node.can->profileAcceleration = m.acceleration;
        // A turn updates only the commanded velocity, leaving the profile velocity to position
        // moves.
        node.motion.commandedVelocity = m.velocity;
        return result;
      });
}

// ---- Code 100 -----------------------------------------------------------------------------
// +0 the count, then one entry per external axis: node id, device-type
// flag, answer time-out, the amplifier's name.
namespace external_entry {
// Each entry is 40 bytes from +4: node id at +0, device-type flag at +4, time-out at +8, and the
// name from +12, with up to 28 bytes.
constexpr std::size_t kFirst = 4;
constexpr std::size_t kSize = 40;
constexpr std::size_t kName = 12;
constexpr std::size_t kNameCapacity = kSize - kName;
static_assert(canopen::kModuleDescriptionLength <= kNameCapacity);
// The entries must end exactly at the payload size checked here.
static_assert(kFirst + kMaxHandlingAxisRecords * kSize == 244);
}  // namespace external_entry

[[nodiscard]] StatusCode GetExternalAxes(Kernel& kernel) {
  // No guards and no reset check apply, so this read answers even without a running cycle.
  return UnderKernelLock(kernel, ResetGate::Skip, {}, [&](KernelData& data) {
    namespace e = external_entry;
    const auto count =
        static_cast<std::uint32_t>(std::clamp(data.handlingAxisCount, 0, kMaxHandlingAxisRecords));
    PutWord(kernel, 0, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = e::kFirst + i * e::kSize;
      const HandlingAxisSettings& settings = data.handlingAxes[i];
      // The buffer starts zeroed, so unused name bytes and any leftover from earlier contents are
      // sent as zero.
      std::array<std::uint8_t, e::kSize> bytes{};
      const canopen::ModuleDescription& name = data.externalAxes[i].description;
      // The name as stored, cut at its terminator; the rest stays zero.
      const auto length =
          static_cast<std::size_t>(std::find(name.begin(), name.end() - 1, '\0') - name.begin());
      std::memcpy(bytes.data() + e::kName, name.data(), length);
      // The whole entry is copied in first and the three words are written over it afterwards; the
      // reverse order would overwrite the words with zeros.
      static_cast<void>(kernel.Block().CopyIn(cb::PayloadAt(entry), bytes));
      PutWord(kernel, entry, settings.nodeId);
      PutWord(kernel, entry + 4, settings.deviceTypeFlag);
      PutWord(kernel, entry + 8, settings.answerTimeoutMicroseconds);
    }
    return common::kKernelSuccess;
  });
}

}  // namespace

// Each handler runs one routine and answers with its result.
AfterCommand HandleSetHandlingMoveMode(Kernel& kernel) {
  return Answer(kernel, SetMoveMode(kernel));
}
AfterCommand HandleGetHandlingAxisMovePar(Kernel& kernel) {
  return Answer(kernel, GetMoveParameters(kernel));
}
AfterCommand HandleHandlingAxisMove(Kernel& kernel) { return Answer(kernel, MoveAxis(kernel)); }
AfterCommand HandleHandlingAxisTurn(Kernel& kernel) { return Answer(kernel, TurnAxis(kernel)); }
AfterCommand HandleGetExtHandlingAxisPar(Kernel& kernel) {
  return Answer(kernel, GetExternalAxes(kernel));
}

}  // namespace vantor::kernel
