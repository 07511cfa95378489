/*
 * Gives the path commands their shared segment handling on the server thread: a coordinate count
 * bounded by the configuration, a planning view that copies each coordinate's inputs into an array
 * of its own, allocation and freeing of segments, and the look-ahead over the queue.
 * PlanQueuedPath walks the queue through KernelLookAheadLock, which drops the kernel data lock
 * only when CycleTurns says the cycle's turn is due. FreeAllPathSegments clears the queue, drops
 * pending events and then frees retired segments, so it belongs where no cycle works on the path.
 */
#include "kernel/path/path_segments.h"

#include <algorithm>
#include <new>

#include "kernel/commands/cycle_turns.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/motion_runtime.h"
#include "kernel/motion/look_ahead.h"
#include "kernel/motion/path_interpolation.h"

namespace vantor::kernel {

namespace {

// Drops the kernel data lock only once the cycle's turn is due: most walks
// end within one hold, and the cycle never sees them half done.
class KernelLookAheadLock final : public motion::LookAheadLock {
 public:
  explicit KernelLookAheadLock(KernelData& data) : data_(data) {}
  bool ReleaseAndRetake() override {
    // While the cycle's turn is not due the lock stays held and the walk goes on; true here means
    // the lock is still held.
    if (!turns_.TurnDue()) return true;
    UnlockKernelData(data_);
    turns_.BetweenHolds();
    // False when the retake fails: the walk then ends as a lost lock and the caller no longer
    // holds it.
    return LockKernelData(data_);
  }

 private:
  KernelData& data_;
  CycleTurns turns_;
};

}  // namespace

std::size_t PathCoordinateCount(const Kernel& kernel) {
  const std::uint32_t written =
      kernel.Block().Get(common::communication_block::kCurrentCoordinateCount);
  // A negative configured count clamps to 0 and one above kMaxCoordinates to that maximum. With 6
  // written and 4 configured the result is 4.
  const auto configured = static_cast<std::uint32_t>(std::clamp<std::int32_t>(
      kernel.data.coordinateCount, 0, static_cast<std::int32_t>(motion::kMaxCoordinates)));
  return std::min(written, configured);
}

// context_ keeps a span over coordinates_, which is declared first and so already zeroed; the body
// fills the entries afterwards. Copying is deleted so the span never points into another view's
// array.
PathPlanningView::PathPlanningView(const KernelData& data, std::size_t coordinateCount)
    : context_{data.motion.path, data.planeRotation, data.state.pathMode != 0,
               std::span<const motion::CoordinateInput>(
                   coordinates_.data(), std::min(coordinateCount, motion::kMaxCoordinates)),
               std::span<const motion::NodeLimits>(data.planning.nodeLimits)} {
  for (std::size_t i = 0; i < context_.coordinates.size(); ++i) {
    const CoordinateSettings& settings = data.coordinates[i].settings;
    coordinates_[i] = motion::CoordinateInput{
        settings.linear != 0, settings.onPath != 0, data.coordinates[i].zeroOffset,
        data.motionRuntime.path.axes[i].setPosition, data.planning.cylinderRadii[i]};
  }
}

motion::PathSegment* NewPathSegment() noexcept {
  auto* segment = new (std::nothrow) motion::PathSegment{};
  if (segment != nullptr) {
    segment->allocated = true;
    segment->mayMove = true;
  }
  return segment;
}

void DiscardPathSegment(motion::PathSegment& segment) noexcept {
  // A list holding only this segment lets FreeSegments free it the way it frees queued segments,
  // including its event.
  motion::SegmentList single;
  motion::PushSegment(single, segment);
  KernelPathEvents events;
  motion::FreeSegments(single, events);
}

void FreeFinishedSegments(KernelData& data) noexcept {
  KernelPathEvents events;
  FreeRetiredSegments(data, events);
}

void FreeAllPathSegments(KernelData& data) noexcept {
  motion::PathMotion& path = data.motionRuntime.path;
  // ClearSegmentQueue works on a PathFlags copy of pathActive, which is written back to the kernel
  // state afterwards.
  motion::PathFlags flags;
  flags.pathActive = data.state.pathActive;
  motion::ClearSegmentQueue(path, flags);
  data.state.pathActive = flags.pathActive;
  motion::DropPendingEvents(path);
  FreeFinishedSegments(data);
}

bool PlanQueuedPath(KernelData& data) noexcept {
  KernelLookAheadLock lock(data);
  // A walk the cycle cut short (or whose links are broken) leaves the queue
  // as it found it; only a lost lock ends the command.
  return motion::PlanSegmentLookAhead(data.motionRuntime.path.queue, lock) !=
         motion::LookAheadEnd::kLockLost;
}

void JoinStartedPath(KernelStateFlags& state) noexcept {
  // Without a started path the flags stay as they are and the queued segments wait.
  if (state.pathStarted == 0) return;
  state.motionActive = 1;
  state.pathActive = 1;
}

}  // namespace vantor::kernel
