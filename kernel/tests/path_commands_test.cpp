// What the path commands do once their guards pass: single moves and their
// velocity, the queue in path mode, velocity changes and events, the path
// coordinates, mode and start, the queue size, the rotated plane and the
// path velocity factor.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

#include "kernel/motion/tolerances.h"
#include "kernel/server/application_link.h"
#include "kernel/tests/path_commands_fixture.h"

namespace vantor::kernel {
namespace {

using common::CommandCode;
using common::StatusCode;
using testing::kUnprogrammed;
using testing::PathKernel;

// Stored as the linear process velocity, this value makes the next move a timed one, and the
// rotary process velocity then holds its time; the timed row gets 5 as 10 units over 2e6.
constexpr double kMoveTimeMarker = 4611686018427387904.0;

// One row of the single-move table: the teach and rapid switches, the two process velocities the
// path data starts with, and the programmed velocity the started move must show.
struct SingleMoveCase {
  const char* name;
  bool teach;
  bool rapid;
  double linearProcess;
  double rotaryProcess;
  double velocity;
};

// Each row gets a new kernel, so no row sees the queue or flags of the one before. The move to (6,
// 8, 0) is 10 long; feed takes the linear process velocity 50, while teach and rapid get 10 and
// 80, which are not in the row's own velocities.
TEST(PathCommandsTest, ASingleMoveStartsWithTheVelocityOfItsKind) {
  const SingleMoveCase cases[] = {
      {"feed", false, false, 50.0, 51.0, 50.0},
      {"teach", true, false, 50.0, 51.0, 10.0},
      {"rapid", false, true, 50.0, 51.0, 80.0},
      // 10 units in 2 s.
      {"timed", false, false, kMoveTimeMarker, 2e6, 5.0},
  };
  for (const SingleMoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathKernel k;
    // teachMode is a numeric flag, so the row's bool is written as 1 or 0.
    k.state().teachMode = c.teach ? 1 : 0;
    k.data().motionRuntime.path.linearProcessVelocity = c.linearProcess;
    k.data().motionRuntime.path.rotaryProcessVelocity = c.rotaryProcess;
    // Outside path mode the move starts at once, so the queue holds just this segment and both the
    // motion and path flags come on.
    ASSERT_EQ(k.Move({6, 8, 0}, false, c.rapid), common::kKernelSuccess);
    EXPECT_EQ(k.queue().count, 1);
    EXPECT_EQ(k.state().motionActive, 1u);
    EXPECT_EQ(k.state().pathActive, 1u);
    EXPECT_TRUE(k.data().motionRuntime.path.segmentFinished);
    EXPECT_DOUBLE_EQ(k.data().motionRuntime.path.programmedVelocity, c.velocity);
    // A second move while the first still runs is refused and the count stays at 1: outside path
    // mode only one single move runs at a time.
    EXPECT_EQ(k.Move({1, 0, 0}), common::kKernelSegmentMotionAlreadyActive);
    EXPECT_EQ(k.queue().count, 1);
  }
}

// Both a zero and a negative time are refused before anything is queued, so the head stays null
// and no motion starts.
TEST(PathCommandsTest, ATimedMoveWithoutATimeIsRefusedAndQueuesNothing) {
  for (const double time : {0.0, -5.0}) {
    PathKernel k;
    k.data().motionRuntime.path.linearProcessVelocity = kMoveTimeMarker;
    k.data().motionRuntime.path.rotaryProcessVelocity = time;
    EXPECT_EQ(k.Move({6, 8, 0}), common::kKernelMovementDataInvalid) << time;
    EXPECT_EQ(k.queue().head, nullptr);
    EXPECT_EQ(k.state().motionActive, 0u);
  }
}

// Each case runs on its own kernel and must leave the queue empty and motion off, whether the
// command is refused or has nothing to move.
TEST(PathCommandsTest, RefusedGeometryQueuesNothing) {
  struct Case {
    const char* name;
    std::function<StatusCode(PathKernel&)> command;
    StatusCode result;
  };
  const Case cases[] = {
      {"zero-length line",
       [](PathKernel& k) {
         // The target is the origin the kernel starts at, with the third coordinate unprogrammed,
         // so the line has length 0: it answers success yet queues nothing.
         return k.Move({0, 0, kUnprogrammed});
       },
       common::kKernelSuccess},
      {"helix naming X twice",
       [](PathKernel& k) {
         return k.Arc(CommandCode::Helix, 0, 0, {90, 5, 0, 0, 0, 1});
       },
       common::kKernelMovementDataInvalid},
      {"velocity change not above 0",
       [](PathKernel& k) {
         // A velocity change is queued only in path mode, so the mode is set first; a first
         // velocity of 0 must then be refused with the row's code.
         k.state().pathMode = 1;
         return k.PathVelocity(0, 5);
       },
       0xC9130028u},
      {"circle with one interpolated axis",
       [](PathKernel& k) {
         // With one interpolated axis, the same circle that AnArcStartsAsASingleMove accepts is
         // refused.
         k.data().nodeConfiguration.interpolatedNodeCount = 1;
         return k.Arc(CommandCode::Circle, 0, 1, {5, 0, 10, 0, 0});
       },
       common::kKernelMovementDataInvalid},
  };
  for (const Case& c : cases) {
    PathKernel k;
    EXPECT_EQ(c.command(k), c.result) << c.name;
    EXPECT_EQ(k.queue().head, nullptr) << c.name;
    EXPECT_EQ(k.queue().count, 0) << c.name;
    EXPECT_EQ(k.state().motionActive, 0u) << c.name;
  }
}

TEST(PathCommandsTest, ValuesBeyondTheConfiguredCoordinatesAreNotRead) {
  PathKernel k;
  // A count left from another configuration names eight coordinates.
  k.block().Set(testing::cb::kCurrentCoordinateCount, 8);
  // Writes 7 into the payload words for coordinates 3 to 7, at offsets 32 to 64. If they were
  // read, the length would not be 5, the length of (3, 4) from the origin.
  for (std::size_t i = 3; i < 8; ++i) k.Value(8 + 8 * i, 7);
  ASSERT_EQ(k.Move({3, 4, 0}), common::kKernelSuccess);
  ASSERT_NE(k.queue().head, nullptr);
  EXPECT_DOUBLE_EQ(k.queue().head->length, 5.0);
}

// Outside path mode an arc starts at once, like a line, and is programmed with the linear process
// velocity 50.
TEST(PathCommandsTest, AnArcStartsAsASingleMove) {
  PathKernel k;
  // A half circle from 0 to (10, 0) around (5, 0).
  ASSERT_EQ(k.Arc(CommandCode::Circle, 0, 1, {5, 0, 10, 0, 0}), common::kKernelSuccess);
  ASSERT_NE(k.queue().head, nullptr);
  EXPECT_TRUE(k.queue().head->isMotion);
  EXPECT_EQ(k.state().motionActive, 1u);
  EXPECT_DOUBLE_EQ(k.data().motionRuntime.path.programmedVelocity, 50.0);
}

// With the fixture's capacity of 4: a rapid move is refused in path mode, then a move and a
// velocity change are queued without starting. The start begins the first move at 50, and an arc
// and a move fill the queue to 4, after which both a move and a velocity change get the buffer
// error.
TEST(PathCommandsTest, PathModeQueuesUntilTheQueueIsFullAndAStartedPathTakesThemUp) {
  PathKernel k;
  ASSERT_EQ(k.SetWord(CommandCode::EnablePath, 1), common::kKernelSuccess);
  EXPECT_EQ(k.state().pathMode, 1u);
  EXPECT_EQ(k.Move({1, 0, 0}, false, true), common::kKernelPathModeError);
  ASSERT_EQ(k.Move({1, 0, 0}), common::kKernelSuccess);
  ASSERT_EQ(k.PathVelocity(20, 30), common::kKernelSuccess);
  EXPECT_EQ(k.state().motionActive, 0u) << "queued, not started";
  ASSERT_EQ(k.SetWord(CommandCode::StartPath, 1), common::kKernelSuccess);
  EXPECT_EQ(k.state().pathStarted, 1u);
  EXPECT_EQ(k.state().motionActive, 1u);
  EXPECT_DOUBLE_EQ(k.data().motionRuntime.path.programmedVelocity, 50.0);
  ASSERT_EQ(k.Arc(CommandCode::Circle, 0, 1, {5, 0, 10, 0, 0}), common::kKernelSuccess);
  ASSERT_EQ(k.Move({0, 1, 0}), common::kKernelSuccess);
  EXPECT_EQ(k.Move({0, 1, 0}), common::kKernelPathBufferError);
  EXPECT_EQ(k.PathVelocity(20, 30), common::kKernelPathBufferError);
  EXPECT_EQ(k.queue().count, 4);
  // The second segment is the queued velocity change, a non-motion segment that keeps both of its
  // velocities.
  const motion::PathSegment* velocity = k.queue().head->next;
  EXPECT_FALSE(velocity->isMotion);
  EXPECT_DOUBLE_EQ(velocity->velocityA, 20.0);
  EXPECT_DOUBLE_EQ(velocity->velocityB, 30.0);

  // With the path on and started and 4 of 4 segments queued, the four answer words read 1, 1, 4,
  // 4.
  k.Run(CommandCode::GetBufferStatus);
  EXPECT_EQ(k.AnswerWord(0), 1u);
  EXPECT_EQ(k.AnswerWord(4), 1u);
  EXPECT_EQ(k.AnswerWord(8), 4u);
  EXPECT_EQ(k.AnswerWord(12), 4u);
  // With the bus down, even the status query is refused.
  k.state().busOk = 0;
  EXPECT_EQ(k.Run(CommandCode::GetBufferStatus), common::kKernelCanBusDisturbed);
}

// Starting a started path must not start its segment again; the hand-set programmed velocity 7
// shows that it did not. Ending the path is refused while a motion runs, and pathStarted stays 1.
TEST(PathCommandsTest, StartAndEndThatChangeNothingAnswerSuccess) {
  PathKernel k;
  ASSERT_EQ(k.SetWord(CommandCode::StartPath, 0), common::kKernelSuccess);
  EXPECT_EQ(k.state().pathStarted, 0u);
  ASSERT_EQ(k.SetWord(CommandCode::StartPath, 1), common::kKernelSuccess);
  k.data().motionRuntime.path.programmedVelocity = 7.0;
  ASSERT_EQ(k.SetWord(CommandCode::StartPath, 1), common::kKernelSuccess);
  EXPECT_DOUBLE_EQ(k.data().motionRuntime.path.programmedVelocity, 7.0);
  k.state().motionActive = 1;
  EXPECT_EQ(k.SetWord(CommandCode::StartPath, 0), common::kKernelMovementSegmentActive);
  EXPECT_EQ(k.state().pathStarted, 1u);
  k.state().motionActive = 0;
  ASSERT_EQ(k.SetWord(CommandCode::StartPath, 0), common::kKernelSuccess);
  EXPECT_EQ(k.state().pathStarted, 0u);
}

// A running motion keeps its queue when path mode is left. Once no motion
// works on it, the queue is dropped when the mode goes off, and a queue
// left over from before is emptied, segments and all, when it comes on
// again.
TEST(PathCommandsTest, PathModeOffOrOnAgainDropsAQueueThatNoMotionWorksOn) {
  // Both passes share the first half; they differ only in the last EnablePath word.
  for (const bool onAgain : {false, true}) {
    SCOPED_TRACE(onAgain ? "on again" : "off");
    PathKernel k;
    ASSERT_EQ(k.SetWord(CommandCode::EnablePath, 1), common::kKernelSuccess);
    ASSERT_EQ(k.Move({1, 0, 0}), common::kKernelSuccess);
    ASSERT_EQ(k.Move({1, 0, 0}), common::kKernelSuccess);
    // With a motion marked as running, turning path mode off keeps the queue, and turning it on
    // again is refused.
    k.state().motionActive = 1;
    ASSERT_EQ(k.SetWord(CommandCode::EnablePath, 0), common::kKernelSuccess);
    EXPECT_EQ(k.queue().count, 2) << "a running motion keeps its queue";
    ASSERT_EQ(k.SetWord(CommandCode::EnablePath, 1), common::kKernelMovementSegmentActive);
    k.state().motionActive = 0;
    // In the "off" pass the mode is put back on by hand, so the next EnablePath 0 is a real change
    // that drops the queue. In the "on again" pass the mode is still off, and EnablePath 1 empties
    // the leftover queue.
    if (!onAgain) k.state().pathMode = 1;
    ASSERT_EQ(k.SetWord(CommandCode::EnablePath, onAgain ? 1 : 0), common::kKernelSuccess);
    EXPECT_EQ(k.state().pathMode, onAgain ? 1u : 0u);
    // Count, head and tail must all be reset, so that the next push starts a fresh list.
    EXPECT_EQ(k.queue().count, 0);
    EXPECT_EQ(k.queue().head, nullptr);
    EXPECT_EQ(k.queue().tail, nullptr);
  }
}

TEST(PathCommandsTest, QueueSizeTakesOnlyPositiveCapacities) {
  PathKernel k;
  // Each refused word leaves the capacity at the fixture's 4; 9 is then accepted and read back.
  for (const std::int32_t refused : {0, -1, INT32_MIN}) {
    EXPECT_EQ(k.SetWord(CommandCode::SetBufferSize, static_cast<std::uint32_t>(refused)),
              common::kKernelPathBufferError);
    EXPECT_EQ(k.queue().capacity, 4);
  }
  ASSERT_EQ(k.SetWord(CommandCode::SetBufferSize, 9), common::kKernelSuccess);
  EXPECT_EQ(k.queue().capacity, 9);
}

TEST(PathCommandsTest, PathCoordinatesCountOnlyConfiguredCoordinates) {
  struct Case {
    std::uint32_t mask;
    StatusCode result;
    std::uint32_t readBack;
  };
  // With three configured coordinates, only the low three bits are kept, and a mask of 0 is
  // accepted. Axis 2 is on the path exactly when bit 2 is read back.
  const Case cases[] = {
      {0b011, common::kKernelSuccess, 0b011},
      // Bits above the three coordinates are ignored.
      {0xFFFFFFF0u | 0b101, common::kKernelSuccess, 0b101},
      {0, common::kKernelSuccess, 0},
  };
  for (const Case& c : cases) {
    PathKernel k;
    EXPECT_EQ(k.SetWord(CommandCode::SetPathCoor, c.mask), c.result) << c.mask;
    ASSERT_EQ(k.Run(CommandCode::GetPathCoor), common::kKernelSuccess);
    EXPECT_EQ(k.AnswerWord(0), c.readBack) << c.mask;
    EXPECT_EQ(k.data().motionRuntime.path.axes[2].onPath, (c.readBack & 0b100) != 0);
  }
  // With a coordinate count of 5, a four-bit mask is refused, and the read-back is still 0b111,
  // the mask a new fixture starts with.
  PathKernel four;
  four.data().coordinateCount = 5;
  EXPECT_EQ(four.SetWord(CommandCode::SetPathCoor, 0b1111),
            common::kKernelPathCoordinateCountInvalid);
  four.Run(CommandCode::GetPathCoor);
  EXPECT_EQ(four.AnswerWord(0), 0b111u) << "a refused mask changes nothing";
}

// The process id keeps parallel test processes from opening each other's named events.
std::string EventName(const char* tag) {
  return std::string("path_commands_test_") + tag + "_" + std::to_string(::getpid());
}

// The 261-byte room is zeroed first, so any shorter name ends in a zero byte. A 261-byte name
// fills the room with no end, which AnEventNameWithoutItsEndIsRefused uses.
common::StatusCode QueueEvent(PathKernel& k, const std::string& name) {
  auto room = k.block().MutableBytes().subspan(testing::cb::PayloadAt(0), 261);
  std::fill(room.begin(), room.end(), std::uint8_t{0});
  std::copy(name.begin(), name.end(), room.begin());
  return k.Run(CommandCode::EventToSet);
}

TEST(PathCommandsTest, AnEventSegmentHoldsItsEventUnsignalledEvenWhenALastPathLeftItSet) {
  PathKernel k;
  k.state().pathMode = 1;
  const std::string name = EventName("event");
  // The event is made manual-reset and already set, as a last path could leave it.
  auto earlier = os::Event::CreateOrOpen(name, os::EventReset::Manual, true).take();
  ASSERT_EQ(QueueEvent(k, name), common::kKernelSuccess);
  ASSERT_NE(k.queue().tail, nullptr);
  EXPECT_EQ(k.queue().tail->segmentKind, motion::SegmentKind::kEvent);
  // Queueing the event segment has reset the event; only SetKernelPathEvent on the segment's
  // handle sets it again.
  EXPECT_EQ(os::WaitForOne(earlier, 0).kind, os::WaitKind::Timeout);
  SetKernelPathEvent(k.queue().tail->eventHandle);
  EXPECT_EQ(os::WaitForOne(earlier, 0).kind, os::WaitKind::Signalled);
}

TEST(PathCommandsTest, AnEventNameWithoutItsEndIsRefused) {
  PathKernel k;
  k.state().pathMode = 1;
  // 261 bytes of 'e' leave no zero byte, and an empty name is refused as well; neither queues a
  // segment.
  EXPECT_EQ(QueueEvent(k, std::string(261, 'e')), common::kKernelMovementDataInvalid);
  EXPECT_EQ(QueueEvent(k, ""), common::kKernelMovementDataInvalid);
  EXPECT_EQ(k.queue().count, 0);
}

// Leaving CNC mode and ending the kernel give back every segment, wherever
// the path holds it: queued, kept behind the head, waiting as an event.
TEST(PathCommandsTest, LeavingCncModeOrEndingTheKernelLeavesNoSegment) {
  // Each ending gets a new kernel with a segment in every place the path can hold one: a queued
  // move, a queued event, the kept segment and the pending list.
  struct Ending {
    const char* name;
    void (*end)(PathKernel&);
  };
  const Ending endings[] = {
      {"CNC exit", [](PathKernel& k) { k.Run(CommandCode::CncExit); }},
      {"kernel end", [](PathKernel& k) { StopApplicationLink(k.kernel()); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    PathKernel k;
    k.state().pathMode = 1;
    ASSERT_EQ(k.Move({1, 2, 3}), common::kKernelSuccess);
    ASSERT_EQ(QueueEvent(k, EventName("ending")), common::kKernelSuccess);
    motion::PathMotion& path = k.data().motionRuntime.path;
    // The kept and pending segments come straight from NewPathSegment, so the ending must also
    // free segments that are outside the queue.
    path.kept = NewPathSegment();
    motion::PathSegment* pending = NewPathSegment();
    ASSERT_NE(path.kept, nullptr);
    ASSERT_NE(pending, nullptr);
    motion::PushSegment(path.pending, *pending);

    ending.end(k);
    EXPECT_EQ(path.queue.head, nullptr);
    EXPECT_EQ(path.queue.count, 0);
    EXPECT_EQ(path.kept, nullptr);
    EXPECT_TRUE(path.pending.empty());
    EXPECT_TRUE(path.retired.empty());
  }
}

// -30 is sent as its unsigned 32-bit form. The refused 7 must leave the earlier setting, and both
// words are cleared before the read, so the answer cannot be the request's leftovers.
TEST(PathCommandsTest, PlaneRotationIsReadBackAsSet) {
  PathKernel k;
  k.Word(0, 1);
  k.Word(4, static_cast<std::uint32_t>(-30));
  ASSERT_EQ(k.Run(CommandCode::SetPlaneRotPar), common::kKernelSuccess);
  k.Word(0, 7);
  EXPECT_EQ(k.Run(CommandCode::SetPlaneRotPar), common::kKernelPlaneRotationParameterInvalid);
  k.Word(0, 0);
  k.Word(4, 0);
  ASSERT_EQ(k.Run(CommandCode::GetPlaneRotPar), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(0), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(k.AnswerWord(4)), -30);
}

TEST(PathCommandsTest, PathVelocityFactorIsAnsweredAsGivenForEveryPercent) {
  PathKernel k;
  // 0 and anything above 10000 are refused.
  for (const std::uint32_t refused : {0u, 10001u, 0xFFFFFFFFu}) {
    EXPECT_EQ(k.SetWord(CommandCode::SetPathVelFac, refused),
              common::kKernelPathVelocityFactorInvalid);
  }
  for (std::uint32_t percent = 1; percent <= 10000; ++percent) {
    ASSERT_EQ(k.SetWord(CommandCode::SetPathVelFac, percent), common::kKernelSuccess);
    ASSERT_EQ(k.Run(CommandCode::GetPathVelFac), common::kKernelSuccess);
    ASSERT_EQ(k.AnswerWord(0), percent);
    // The stored inverse is 1 / (percent * 0.01): 50 gives 2.0 and 10000 gives 0.01.
    ASSERT_DOUBLE_EQ(k.data().motion.path.pathVelFacInverse, 1.0 / (percent * 0.01));
  }
}

// The reverse mapping: with no setting made, the configured inverse 2.0 is answered as 50 percent
// and 0.01 as 10000.
TEST(PathCommandsTest, PathVelocityFactorBeforeAnySettingIsTheConfiguredOne) {
  const struct {
    double inverse;
    std::uint32_t percent;
  } cases[] = {{1.0, 100}, {0.01, 10000}, {100.0, 1}, {2.0, 50}};
  for (const auto& c : cases) {
    PathKernel k;
    k.data().motion.path.pathVelFacInverse = c.inverse;
    ASSERT_EQ(k.Run(CommandCode::GetPathVelFac), common::kKernelSuccess);
    EXPECT_EQ(k.AnswerWord(0), c.percent) << c.inverse;
  }
}

}  // namespace
}  // namespace vantor::kernel
