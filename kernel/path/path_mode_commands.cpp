/*
 * Serves the path commands that pick the path coordinates, switch path mode, start and end a path,
 * size the segment queue and report its state or the coordinate mask; each handler writes its
 * status through AnswerPathCommand. Setting coordinates, setting the queue size and path mode off
 * run inside UnderPathLock. Path mode on and path start or end use SwitchPath, which takes the
 * node mutexes before the kernel data lock. SwitchPath releases the lock while the drives'
 * position option is written, then takes it again to commit. The two getters check CNC
 * initialisation themselves and take only the lock.
 */
#include "kernel/path/path_mode_commands.h"

#include <bit>

#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/commands/node_results.h"
#include "kernel/commands/path_drive_switch.h"
#include "kernel/commands/timer_periods.h"
#include "kernel/drives/drive_parameters.h"
#include "kernel/motion/path_interpolation.h"
#include "kernel/path/path_command_frame.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using common::StatusCode;
using G = MotionGuard;

// The one request word of the setters: the coordinate mask, the on flag, the start flag or the
// queue capacity.
constexpr std::size_t kRequestWord = cb::PayloadAt(0);
constexpr std::uint32_t kMaxPathCoordinates = 3;

// Path mode and the path's start and end switch the drives: no mode that
// holds the drives may be on.
constexpr MotionGuard kPathSwitchGuards[] = {
    G::CycleRunning,         G::BusInOrder,  G::SyncInOrder, G::PeripheryPdoInOrder, G::NoBreak,
    G::NoTeachMode,          G::NoPowerOff,  G::NoQuickStop, G::NoBridgeOutsideTest, G::NoMoveOut,
    G::NoStopOnInputRunning, G::NoHandwheel, G::NodesReady,
};
constexpr MotionGuard kPathCoordinateGuards[] = {G::NoMotion, G::NoPathModeOrStart};
// The status read checks only these two guards, far fewer than any setter.
constexpr MotionGuard kBufferStatusGuards[] = {G::CycleRunning, G::BusInOrder};

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// A missing payload reads as 0: off, no start, an empty mask, or a capacity that SetBufferSize
// refuses.
std::uint32_t RequestWord(const Kernel& kernel) {
  return kernel.Block().Load<std::uint32_t>(kRequestWord).value_or(0);
}

// The clamp keeps the loops below within 0..kMaxCoordinates entries even for a negative or
// oversized configured count.
std::uint32_t ConfiguredCoordinates(const KernelData& data) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(data.coordinateCount, 0, motion::kMaxCoordinates));
}

// ClearSegmentQueue works on motion::PathFlags, so pathActive is copied in and the value it leaves
// is written back.
void ClearQueue(KernelData& data) {
  motion::PathFlags flags;
  flags.pathActive = data.state.pathActive;
  motion::ClearSegmentQueue(data.motionRuntime.path, flags);
  data.state.pathActive = flags.pathActive;
}

[[nodiscard]] StatusCode SetPathCoordinates(Kernel& kernel) {
  const std::uint32_t mask = RequestWord(kernel);
  return UnderPathLock(kernel, [&](KernelData& data) {
    if (const StatusCode refused = CheckMotionGuards(data, kCommonMotionGuards); Failed(refused)) {
      return refused;
    }
    if (const StatusCode refused = CheckMotionGuards(data, kPathCoordinateGuards);
        Failed(refused)) {
      return refused;
    }
    const std::uint32_t count = ConfiguredCoordinates(data);
    // Bits above the coordinates name nothing and are not counted.
    const std::uint32_t used = count >= 32 ? mask : mask & ((1u << count) - 1u);
    // The mask is refused before anything is written, so every coordinate stays as it was.
    if (static_cast<std::uint32_t>(std::popcount(used)) > kMaxPathCoordinates) {
      return common::kKernelPathCoordinateCountInvalid;
    }
    // Every configured coordinate is written, so one missing from the mask leaves the path; the
    // setting and the runtime axis flag are kept equal.
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool onPath = (used >> i & 1u) != 0;
      data.coordinates[i].settings.onPath = onPath ? 1 : 0;
      data.motionRuntime.path.axes[i].onPath = onPath;
    }
    return common::kKernelSuccess;
  });
}

// The frame of codes 42 and 43: the node mutexes, then the kernel data
// lock with the node results reset and the switch guards; `decide` under
// the lock tells whether the drives are switched (nothing: answered as it
// is), `commit` under the lock takes the switched state over.
template <typename Decide, typename Write, typename Commit>
[[nodiscard]] StatusCode SwitchPath(Kernel& kernel, Decide decide, Write write, Commit commit) {
  KernelData& data = kernel.data;
  if (const StatusCode refused = CheckCommandPreconditions(data); Failed(refused)) return refused;
  // The node mutexes come before the kernel data lock and stay held through the drive write and
  // the commit.
  const AllNodeLocks nodes(data);
  KernelServiceHost host(data, kernel.canObjects);
  canopen::ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    FreeFinishedSegments(data);
    // Retired segments are freed and node results reset before the guards are checked.
    ResetNodeResults(data, context);
    if (const StatusCode refused = CheckMotionGuards(data, kPathSwitchGuards); Failed(refused)) {
      return refused;
    }
    // A decided status ends the command with no drive write and no commit.
    if (const auto decided = decide(data)) return *decided;
  }
  // The lock's block has closed, so the drives are written without the kernel data lock, under the
  // node mutexes only.
  const StatusCode switched = SwitchDrives(context, write);
  if (Failed(switched)) return switched;
  KernelDataLock lock(data);
  // The CNC exit may have closed the locks during the drive write.
  if (!lock.held()) return common::kKernelCncNotInitialized;
  commit(data);
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode EnablePath(Kernel& kernel) {
  const bool on = RequestWord(kernel) != 0;
  if (!on) {
    // Off switches no drive, but holds the nodes as on does.
    if (const StatusCode refused = CheckCommandPreconditions(kernel.data); Failed(refused)) {
      return refused;
    }
    // The node mutexes are taken before UnderPathLock takes the kernel data lock, the same order
    // as SwitchPath.
    const AllNodeLocks nodes(kernel.data);
    return UnderPathLock(kernel, [&](KernelData& data) {
      KernelServiceHost host(data, kernel.canObjects);
      canopen::ServiceContext context = host.Context();
      ResetNodeResults(data, context);
      // With path mode already off, nothing changes and success is answered.
      if (data.state.pathMode == 0) return common::kKernelSuccess;
      // A queue that no motion works on is dropped with the mode.
      if (data.state.motionActive == 0 && data.motionRuntime.path.queue.head != nullptr) {
        ClearQueue(data);
      }
      data.state.pathMode = 0;
      SelectTimerPeriod(kernel.settings, false);
      return common::kKernelSuccess;
    });
  }
  return SwitchPath(
      kernel,
      [](KernelData& data) -> std::optional<StatusCode> {
        // Already on answers success without writing the drives; an active motion refuses the
        // switch.
        if (data.state.pathMode != 0) return common::kKernelSuccess;
        if (data.state.motionActive != 0) return common::kKernelMovementSegmentActive;
        return std::nullopt;
      },
      [](canopen::ServiceContext& context) { return canopen::WritePositionOption(context, 1); },
      [&](KernelData& data) {
        data.state.pathMode = 1;
        // A queue left over from before (path mode left while a motion
        // still ran) is emptied, its segments freed: a count set to 0 over
        // linked segments would let the walk and the cycle take the list
        // for broken and the new path start with the old moves.
        if (data.motionRuntime.path.queue.head != nullptr) ClearQueue(data);
        data.motionRuntime.path.queue.count = 0;
        SelectTimerPeriod(kernel.settings, true);
      });
}

[[nodiscard]] StatusCode StartPath(Kernel& kernel) {
  const bool start = RequestWord(kernel) != 0;
  return SwitchPath(
      kernel,
      [&](KernelData& data) -> std::optional<StatusCode> {
        KernelStateFlags& s = data.state;
        if ((s.pathStarted != 0) == start) return common::kKernelSuccess;
        if (s.motionActive != 0) return common::kKernelMovementSegmentActive;
        // Only ending a path reaches the drive write (option 0) and the commit; a start is fully
        // handled here and returns success.
        if (!start) return std::nullopt;
        motion::PathMotion& path = data.motionRuntime.path;
        s.pathStarted = 1;
        // Like QueueMove for a single move, a start resets the ramp, takes the process velocity as
        // programmed and marks the segment finished; with a head queued, the motion starts at
        // once.
        path.ramp = motion::PathVelocityProfile{};
        path.programmedVelocity = path.linearProcessVelocity;
        path.segmentFinished = true;
        if (path.queue.head != nullptr) {
          s.motionActive = 1;
          s.pathActive = 1;
        }
        return common::kKernelSuccess;
      },
      [](canopen::ServiceContext& context) { return canopen::WritePositionOption(context, 0); },
      [](KernelData& data) { data.state.pathStarted = 0; });
}

[[nodiscard]] StatusCode SetBufferSize(Kernel& kernel) {
  // Request words from 0x80000000 up become negative here and are refused below.
  const auto capacity = static_cast<std::int32_t>(RequestWord(kernel));
  return UnderPathLock(kernel, [&](KernelData& data) {
    if (const StatusCode refused = CheckMotionGuards(data, kCommonMotionGuards); Failed(refused)) {
      return refused;
    }
    if (capacity <= 0) return common::kKernelPathBufferError;
    // A capacity below the current count is accepted; the transfer's room is then clamped to 0.
    data.motionRuntime.path.queue.capacity = capacity;
    return common::kKernelSuccess;
  });
}

[[nodiscard]] StatusCode GetBufferStatus(Kernel& kernel) {
  KernelData& data = kernel.data;
  // Initialisation is checked directly rather than through CheckCommandPreconditions before the
  // lock is taken.
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  if (const StatusCode refused = CheckMotionGuards(data, kBufferStatusGuards); Failed(refused)) {
    return refused;
  }
  const motion::SegmentQueue& queue = data.motionRuntime.path.queue;
  auto block = kernel.Block();
  // The payload answer holds four words: mode, started, capacity and count at offsets 0, 4, 8 and
  // 12.
  block.Store<std::uint32_t>(cb::PayloadAt(0), data.state.pathMode);
  block.Store<std::uint32_t>(cb::PayloadAt(4), data.state.pathStarted);
  block.Store<std::uint32_t>(cb::PayloadAt(8), static_cast<std::uint32_t>(queue.capacity));
  block.Store<std::uint32_t>(cb::PayloadAt(12), static_cast<std::uint32_t>(queue.count));
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode GetPathCoordinates(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // Bit i is set for each configured coordinate on the path; bits above the configured count stay
  // 0.
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < ConfiguredCoordinates(data); ++i) {
    if (data.coordinates[i].settings.onPath != 0) mask |= 1u << i;
  }
  kernel.Block().Store<std::uint32_t>(cb::PayloadAt(0), mask);
  return common::kKernelSuccess;
}

}  // namespace

// Each handler writes its status as the answer and keeps serving.
AfterCommand HandleGetPathCoor(Kernel& kernel) {
  return AnswerPathCommand(kernel, GetPathCoordinates(kernel));
}
AfterCommand HandleSetPathCoor(Kernel& kernel) {
  return AnswerPathCommand(kernel, SetPathCoordinates(kernel));
}
AfterCommand HandleEnablePath(Kernel& kernel) {
  return AnswerPathCommand(kernel, EnablePath(kernel));
}
AfterCommand HandleStartPath(Kernel& kernel) {
  return AnswerPathCommand(kernel, StartPath(kernel));
}
AfterCommand HandleSetBufferSize(Kernel& kernel) {
  return AnswerPathCommand(kernel, SetBufferSize(kernel));
}
AfterCommand HandleGetBufferStatus(Kernel& kernel) {
  return AnswerPathCommand(kernel, GetBufferStatus(kernel));
}

}  // namespace vantor::kernel
