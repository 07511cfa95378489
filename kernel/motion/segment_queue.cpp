/*
 * Appends prepared segments at the tail of the doubly linked queue and walks backward from a
 * segment to the newest line or arc.
 */
#include "kernel/motion/segment_queue.h"

namespace vantor::motion {

void AppendSegment(SegmentQueue& queue, PathSegment& segment) noexcept {
  segment.next = nullptr;
  // Linking needs both ends set; otherwise the queue counts as empty and restarts here.
  if (queue.head != nullptr && queue.tail != nullptr) {
    queue.tail->next = &segment;
    segment.previous = queue.tail;
  } else {
    segment.previous = nullptr;
    queue.head = &segment;
  }
  queue.tail = &segment;
  ++queue.count;
}

PathSegment* NewestMotionSegment(PathSegment* from) noexcept {
  for (PathSegment* segment = from; segment != nullptr; segment = segment->previous) {
    if (segment->isMotion) return segment;
  }
  return nullptr;
}

}  // namespace vantor::motion
