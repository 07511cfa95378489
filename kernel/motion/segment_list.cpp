/*
 * Intrusive lists of segments, threaded through each segment's own next and previous links under a
 * header of first, last and count. PushSegment and SpliceSegments only relink pointers and adjust
 * the count; FreeSegments deletes every segment it walks and resets the header to empty.
 */
#include "kernel/motion/segment_list.h"

namespace vantor::motion {

void PushSegment(SegmentList& list, PathSegment& segment) noexcept {
  // Clearing next makes the segment the new tail; previous is overwritten, dropping any old link.
  segment.next = nullptr;
  segment.previous = list.last;
  if (list.last != nullptr) {
    list.last->next = &segment;
  } else {
    list.first = &segment;
  }
  list.last = &segment;
  ++list.count;
}

void SpliceSegments(SegmentList& to, SegmentList& from) noexcept {
  if (from.first == nullptr) return;
  from.first->previous = to.last;
  if (to.last != nullptr) {
    to.last->next = from.first;
  } else {
    to.first = from.first;
  }
  to.last = from.last;
  to.count += from.count;
  // Resetting the source keeps its segments from being reachable from two headers.
  from = SegmentList{};
}

void FreeSegments(SegmentList& list, PathEventCloser& events) noexcept {
  // Bounded by the count the list was built with: a broken link ends the
  // walk instead of running on.
  PathSegment* segment = list.first;
  for (std::uint32_t i = 0; i < list.count && segment != nullptr; ++i) {
    // The link is read before the segment is deleted.
    PathSegment* next = segment->next;
    // A handle value of 0 is not closed.
    if (segment->segmentKind == SegmentKind::kEvent && segment->eventHandle.value != 0) {
      events.ClosePathEvent(segment->eventHandle);
    }
    delete segment;
    segment = next;
  }
  list = SegmentList{};
}

}  // namespace vantor::motion
