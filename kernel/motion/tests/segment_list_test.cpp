// The queue's retirements: truncating and clearing move segments to the
// retired list in one piece, and freeing them closes each event once.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/motion/path_interpolation.h"
#include "kernel/motion/segment_list.h"

namespace vantor::motion {
namespace {

// Records each closed handle's value in call order, so a test can check both which events were
// closed and in what order.
struct RecordingCloser : PathEventCloser {
  std::vector<std::uintptr_t> closed;
  void ClosePathEvent(PathEventHandle handle) noexcept override { closed.push_back(handle.value); }
};

// Five segments made with new, the second and the fourth events 2 and 4.
PathMotion QueueOfFive(std::vector<PathSegment*>& segments) {
  // Even indices become motion segments; odd ones become events with handle values i + 1, that is
  // 2 and 4.
  PathMotion motion;
  for (int i = 0; i < 5; ++i) {
    auto* segment = new PathSegment();
    if (i % 2 == 1) {
      segment->segmentKind = SegmentKind::kEvent;
      segment->eventHandle.value = static_cast<std::uintptr_t>(i + 1);
    } else {
      segment->isMotion = true;
    }
    AppendSegment(motion.queue, *segment);
    segments.push_back(segment);
  }
  return motion;
}

TEST(SegmentQueue, TruncateRetiresEverythingBehindTheNewTail) {
  std::vector<PathSegment*> segments;
  PathMotion motion = QueueOfFive(segments);
  PathFlags flags;
  flags.pathActive = 1;
  // segments[1] becomes the tail and segments[2] to [4] go to the retired list.
  TruncateSegmentQueue(motion, flags, segments[1]);
  EXPECT_EQ(motion.queue.tail, segments[1]);
  EXPECT_EQ(motion.queue.count, 2);
  EXPECT_EQ(segments[1]->next, nullptr);
  EXPECT_EQ(motion.retired.count, 3u);
  EXPECT_EQ(motion.retired.first, segments[2]);
  // Truncating leaves pathActive as it was; only the clear below resets it.
  EXPECT_EQ(flags.pathActive, 1u);

  // The two remaining segments join the three already retired, giving five.
  ClearSegmentQueue(motion, flags);
  EXPECT_EQ(motion.queue.head, nullptr);
  EXPECT_EQ(motion.queue.tail, nullptr);
  EXPECT_EQ(motion.queue.count, 0);
  EXPECT_EQ(motion.retired.count, 5u);
  EXPECT_EQ(flags.pathActive, 0u);

  RecordingCloser closer;
  FreeSegments(motion.retired, closer);
  // Event 4 was in the first retired batch and event 2 in the second, so closing follows the order
  // in which segments were retired.
  EXPECT_EQ(closer.closed, (std::vector<std::uintptr_t>{4, 2}));
  EXPECT_TRUE(motion.retired.empty());
}

TEST(SegmentQueue, PendingEventsAreDroppedUnsetAndClosedWhenFreed) {
  std::vector<PathSegment*> segments;
  PathMotion motion = QueueOfFive(segments);
  PathFlags flags;
  // The interpolation moved event 2 to the pending list.
  TruncateSegmentQueue(motion, flags, nullptr);
  PathSegment* event = new PathSegment();
  event->segmentKind = SegmentKind::kEvent;
  event->eventHandle.value = 9;
  PushSegment(motion.pending, *event);
  // The pending event 9 joins the retired list after all five queue segments, so it is closed
  // last.
  DropPendingEvents(motion);
  EXPECT_TRUE(motion.pending.empty());
  RecordingCloser closer;
  FreeSegments(motion.retired, closer);
  EXPECT_EQ(closer.closed, (std::vector<std::uintptr_t>{2, 4, 9}));
}

}  // namespace
}  // namespace vantor::motion
