/*
 * Sets and reads back the plane rotation and the path velocity factor, each handler answering
 * through AnswerPathCommand with its worker's status. Both rotation workers run under
 * UnderRotationLock: the CAN state check, then the kernel data and object list lock, then a
 * refusal while a reset is pending, and only then the work. Setting the rotation also checks its
 * motion guards and builds a planning view, so SetPlaneRotation sees the current coordinates. The
 * factor is stored both as the inverse and as the percent given, and the read-back prefers the
 * percent.
 */
#include "kernel/path/path_settings_commands.h"

#include <algorithm>
#include <cmath>

#include "kernel/data/kernel_guards.h"
#include "kernel/path/path_command_frame.h"
#include "kernel/path/plane_rotation_setting.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using common::StatusCode;
using G = MotionGuard;

// The accepted percents run from 1 to 10000, that is a factor from 0.01 to 100.
constexpr std::int32_t kSmallestPercent = 1;
constexpr std::int32_t kLargestPercent = 10000;

constexpr MotionGuard kPlaneRotationGuards[] = {
    G::SyncInOrder, G::PeripheryPdoInOrder, G::NoPathModeOrStart, G::NoMotion,
    G::NoBreak,     G::NoQuickStop,         G::NodesReady,
};
constexpr MotionGuard kPathVelocityFactorGuards[] = {G::NoMotion, G::NoPathModeOrStart};

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

std::uint32_t PayloadWord(const Kernel& kernel, std::size_t at) {
  // A word that cannot be loaded reads as 0. As a plane that switches the rotation off; as a
  // percent it is refused.
  return kernel.Block().Load<std::uint32_t>(cb::PayloadAt(at)).value_or(0);
}

// The CAN state guard, then the kernel data and object list lock and the
// reset; `work` runs under the lock.
template <typename Work>
[[nodiscard]] StatusCode UnderRotationLock(Kernel& kernel, Work work) {
  KernelData& data = kernel.data;
  if (const StatusCode refused = CheckCanState(data); Failed(refused)) return refused;
  KernelDataAndObjectListLock lock(data);
  // A lock that cannot be taken is answered as a CNC that is not initialised.
  if (!lock.held()) return common::kKernelCncNotInitialized;
  if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  return work(data);
}

[[nodiscard]] StatusCode SetPlaneRotation(Kernel& kernel) {
  const PlaneRotationRequest request{PayloadWord(kernel, 0),
                                     static_cast<std::int32_t>(PayloadWord(kernel, 4))};
  return UnderRotationLock(kernel, [&](KernelData& data) {
    if (const StatusCode refused = CheckMotionGuards(data, kPlaneRotationGuards); Failed(refused)) {
      return refused;
    }
    // The view tells SetPlaneRotation which coordinates are linear and on the path; its 0 result
    // becomes the invalid-parameter status.
    const PathPlanningView view(data, PathCoordinateCount(kernel));
    if (SetPlaneRotation(request, view.Context().coordinates, data.motion.path.AngleToRadianFac,
                         data.planeRotation) == 0) {
      return common::kKernelPlaneRotationParameterInvalid;
    }
    return common::kKernelSuccess;
  });
}

[[nodiscard]] StatusCode GetPlaneRotation(Kernel& kernel) {
  return UnderRotationLock(kernel, [&](KernelData& data) {
    auto block = kernel.Block();
    // Store results are discarded, so the answer is success whenever the lock was held.
    static_cast<void>(block.Store<std::uint32_t>(cb::PayloadAt(0), data.planeRotation.plane));
    static_cast<void>(block.Store<std::int32_t>(cb::PayloadAt(4), data.planeRotation.angleValue));
    return common::kKernelSuccess;
  });
}

[[nodiscard]] StatusCode SetPathVelocityFactor(Kernel& kernel) {
  const auto percent = static_cast<std::int32_t>(PayloadWord(kernel, 0));
  return UnderPathLock(kernel, [&](KernelData& data) {
    // Both guard sets are checked before the range, so a refused state is reported ahead of a bad
    // percent.
    if (const StatusCode refused = CheckMotionGuards(data, kCommonMotionGuards); Failed(refused)) {
      return refused;
    }
    if (const StatusCode refused = CheckMotionGuards(data, kPathVelocityFactorGuards);
        Failed(refused)) {
      return refused;
    }
    if (percent < kSmallestPercent || percent > kLargestPercent) {
      return common::kKernelPathVelocityFactorInvalid;
    }
    // For example, 50 percent gives 1 / 0.5 = 2.0, and 200 percent gives 0.5.
    data.motion.path.pathVelFacInverse = 1.0 / (percent * 0.01);
    // Kept as given: the inverse read back would lose a percent for some.
    data.motion.pathVelocityPercent = percent;
    return common::kKernelSuccess;
  });
}

// The percent that code 107 gave; before any, the configured factor's.
std::int32_t PathVelocityPercent(const MotionSettings& motion) {
  if (motion.pathVelocityPercent != 0) return motion.pathVelocityPercent;
  // For example, an inverse of 3.0 gives 100 / 3 = 33.3, which truncates to 33.
  const double percent = std::trunc(100.0 / motion.path.pathVelFacInverse);
  // The negated test also catches NaN, since every comparison with it is false, and so returns 1.
  // An infinite inverse gives 0 and also returns 1.
  if (!(percent >= kSmallestPercent)) return kSmallestPercent;
  // An inverse of 0.005 gives 20000, which is capped at 10000.
  return static_cast<std::int32_t>(std::min<double>(percent, kLargestPercent));
}

[[nodiscard]] StatusCode GetPathVelocityFactor(Kernel& kernel) {
  // Reading needs only the general preconditions and the kernel data lock: no object list lock and
  // no reset check.
  if (const StatusCode refused = CheckCommandPreconditions(kernel.data); Failed(refused)) {
    return refused;
  }
  KernelDataLock lock(kernel.data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  static_cast<void>(kernel.Block().Store<std::int32_t>(cb::PayloadAt(0),
                                                       PathVelocityPercent(kernel.data.motion)));
  return common::kKernelSuccess;
}

}  // namespace

AfterCommand HandleSetPlaneRotPar(Kernel& kernel) {
  return AnswerPathCommand(kernel, SetPlaneRotation(kernel));
}
AfterCommand HandleGetPlaneRotPar(Kernel& kernel) {
  return AnswerPathCommand(kernel, GetPlaneRotation(kernel));
}
AfterCommand HandleSetPathVelFac(Kernel& kernel) {
  return AnswerPathCommand(kernel, SetPathVelocityFactor(kernel));
}
AfterCommand HandleGetPathVelFac(Kernel& kernel) {
  return AnswerPathCommand(kernel, GetPathVelocityFactor(kernel));
}

}  // namespace vantor::kernel
