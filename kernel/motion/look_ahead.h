// The backward look-ahead over the segment queue: after each appended line
// or arc it walks from the newest segment toward the oldest and works out
// exit velocities, so that every segment can still brake to the next one's
// limits and the newest can stop at its end. What one walk works out
// becomes the queue's plan at once, where the walk stops.
#pragma once

#include <cstdint>

#include "kernel/motion/path_segment.h"
#include "kernel/motion/segment_queue.h"

namespace vantor::motion {

// The look-ahead may drop the kernel data lock between segments so that the
// real-time cycle may run; the kernel supplies how, and when it is due.
class LookAheadLock {
 public:
  virtual ~LookAheadLock() = default;
  // False when the lock could not be taken again: the walk then ends and
  // touches nothing more.
  [[nodiscard]] virtual bool ReleaseAndRetake() = 0;
};

enum class LookAheadEnd : std::uint32_t {
  kFinished = 0,
  // While the lock was dropped the cycle cut or cleared the queue, or took
  // the segment the walk stood on from its head: the walk stopped (in the
  // last case with its plan in force, having planned all that is left).
  // Segments taken from the head before that one do not stop it.
  kQueueChanged,
  // More segments visited than are queued, toward the older or the younger
  // end: the links are not a list.
  kVisitLimit,
  // The lock could not be taken back: the walk stopped at once, touching
  // nothing more, and the caller holds the lock no longer.
  kLockLost,
};

LookAheadEnd PlanSegmentLookAhead(SegmentQueue& queue, LookAheadLock& lock) noexcept;

}  // namespace vantor::motion
