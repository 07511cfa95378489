// The cycle's motion processing over the real channel-1 driver and
// simulated drives: after a reset, line segments queued as a move command
// queues them are interpolated into the drives' set-points, a drive fault
// stops every drive, held node mutexes postpone the stop and the
// resumption, and a handling axis no longer ready is halted. The stops run
// on two drives at 500 kbit/s and on six at 1 Mbit/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "kernel/data/planning_limits.h"
#include "kernel/tests/motion_bus_fixture.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

using testing::BusShape;
using testing::kOk;
using testing::MotionOnTheBus;
using namespace std::chrono_literals;

constexpr std::uint16_t kQuickStopControlword = 0x0002;

// X on drive 1, Y on drive 2; drive 3 on the bus but not configured.
class MotionOnTheBusTest : public MotionOnTheBus {
 protected:
  MotionOnTheBusTest() : MotionOnTheBus({}) {}
};

TEST_F(MotionOnTheBusTest, TheResetLeavesTheDrivesRunningAndTheSynchronisationArmed) {
  UnderLock([](KernelData& data) {
    EXPECT_EQ(data.state.syncRunning, 1u);
    EXPECT_EQ(data.state.quickStopping, 0u);
    EXPECT_EQ(data.state.stopped, 0u);
    return 0;
  });
  // Planning moves with the limits the drives gave: their maximum velocity
  // and acceleration, a jerk reaching the full acceleration in the time the
  // full acceleration takes to the full velocity.
  for (std::uint8_t id : {1, 2}) {
    const auto object = [&](std::uint16_t index) {
      return static_cast<double>(
          Models([&](sim::Machine&) { return DriveNode(id).Objects().Unsigned(index, 0); }));
    };
    const double velocity = object(0x2040);
    const double acceleration = object(0x60C5);
    ASSERT_GT(velocity, 0.0);
    UnderLock([&](KernelData& data) {
      const motion::NodeLimits& limits = data.planning.nodeLimits[id - 1u];
      EXPECT_EQ(limits.maxVelocity, velocity) << "drive " << int{id};
      EXPECT_EQ(limits.maxAcceleration, acceleration);
      EXPECT_EQ(limits.maxJerk, acceleration * acceleration / velocity);
      EXPECT_EQ(limits.kv, kAssumedPositionLoopGain);
      return 0;
    });
  }
  for (std::uint8_t id : {1, 2}) {
    EXPECT_EQ(DriveState(id) & 0x6F, 0x27) << "drive " << int{id} << " operation enabled";
    EXPECT_TRUE(LoggedControlwords(id).empty()) << "drive " << int{id};
  }
}

TEST_F(MotionOnTheBusTest, DrivesEndAtTheTargetsOfTheQueuedLines) {
  QueueLines({{1000.0, 500.0}, {2000.0, -800.0}});
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.motionActive == 0; }));
  UnderLock([](KernelData& data) {
    EXPECT_EQ(data.state.quickStopping, 0u);
    EXPECT_EQ(data.state.stopped, 0u);
    return 0;
  });
  // The motion ends once the drives' buffers are empty; the last set-point
  // still plays out.
  EXPECT_TRUE(WaitForPositions(2000, -800))
      << "drives at " << PositionOf(1) << ", " << PositionOf(2);
  for (std::uint8_t id : {1, 2}) {
    EXPECT_EQ(Models([&](sim::Machine&) { return Drive(id).DroppedSetPoints(); }), 0u)
        << "drive " << int{id} << " was sent more set-points than its buffer holds";
  }
}

// X stands on its negative limit switch when the reset after the stop for
// it replies: the status read right after the reply must show the switch,
// so the reply waits until the cycle has looked at the drives again. The
// first cycle after the reset's state is written is held until the reply
// comes or a while has passed: without that wait the reply comes at once.
TEST_F(MotionOnTheBusTest, AResetRepliesOnlyOnceTheCycleHasSeenADriveStillOnItsSwitch) {
  constexpr auto kHeldAtMost = 2s;
  // A move first, so that the cycle watches the drives' answers; then the
  // switch comes under X where it stands (no set-point is left for a drive
  // that would not take it).
  QueueLines({{500.0, 0.0}});
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.motionActive == 0; }));
  ASSERT_TRUE(WaitForPositions(500, 0));
  ASSERT_TRUE(Models([&](sim::Machine&) {
    return Drive(1).SetSwitchPosition(sim::drives::DriveSwitch::kNegativeLimit, 1000);
  }));
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.stopped != 0; }));

  std::atomic<bool> replied{false};
  std::atomic<bool> held{false};
  std::atomic<bool> repliedBeforeTheLook{false};
  UnderLock([&](KernelData& data) {
    beforeEveryCycle_ = [&] {
      // Still stopped: the reset has not written its state yet.
      if (held.load() || data.state.stopped != 0 || data.state.quickStopping != 0) return;
      held = true;
      const auto until = std::chrono::steady_clock::now() + kHeldAtMost;
      while (!replied.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      repliedBeforeTheLook = replied.load();
    };
    return 0;
  });
  auto reset = std::async(std::launch::async, [&] {
    const auto result = Run(15);
    replied = true;
    return result;
  });
  ASSERT_EQ(reset.get(), kOk);
  EXPECT_TRUE(held.load());
  EXPECT_FALSE(repliedBeforeTheLook.load()) << "the reset replied before the cycle looked";
  UnderLock([](KernelData& data) {
    const canopen::NodeObject& x = *data.nodeConfiguration.Node(0)->can;
    EXPECT_FALSE(x.current.Has(StatusFlag::NegativeLimitFree)) << "X still on its switch";
    return 0;
  });
}

TEST_F(MotionOnTheBusTest, APathEventIsSetOnceTheDrivesHavePassedItsPoint) {
  const std::string name = "motion-bus-event-" + std::to_string(getpid());
  {
    KernelDataLock lock(kernel_.data);
    kernel_.data.motionRuntime.setPathEvent = SetKernelPathEvent;
  }
  // The whole path is queued before the motion starts.
  QueueLines({{1000.0, 0.0}}, Start::Later);
  QueueEvent(name);
  QueueLines({{2000.0, 0.0}});
  auto event = os::Event::Open(name);
  ASSERT_TRUE(event);
  ASSERT_EQ(os::WaitForOne(event.value(), 60000).kind, os::WaitKind::Signalled);
  EXPECT_GE(DemandOf(1), 990) << "set before the drive played the first line's end";
  EXPECT_LT(DemandOf(1), 2000) << "set only at the end of the path";
  EXPECT_TRUE(WaitForPositions(2000, 0));
}

// The machines the stops run on: X and Y on drives 1 and 2 at 500 kbit/s
// (drive 3 on the bus but not configured), and six interpolated drives,
// three of them on the path, at 1 Mbit/s: six nearly fill 500 kbit/s at
// this cycle. Drive 2 is the one that faults.
struct Machine {
  const char* name;
  BusShape shape;
};
const Machine kStopMachines[] = {
    {"TwoDrivesAt500kbit", {}},
    {"SixDrivesAt1Mbit", {.drives = 6, .nodes = 6, .axes = 6, .pathAxes = 3, .bitRateCode = 7}},
};
constexpr std::uint8_t kFaultingDrive = 2;

// Test names and failure messages show the machine by its name.
void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

std::string MachineName(const ::testing::TestParamInfo<Machine>& info) { return info.param.name; }

class MotionStopOnTheBusTest : public MotionOnTheBus,
                               public ::testing::WithParamInterface<Machine> {
 protected:
  MotionStopOnTheBusTest() : MotionOnTheBus(GetParam().shape) {}

  // A point for every axis: the first one at `first`, all others at `others`.
  std::vector<double> Point(double first, double others) const {
    std::vector<double> point(shape_.axes, others);
    point[0] = first;
    return point;
  }
  std::vector<std::int32_t> Targets(std::int32_t first, std::int32_t others) const {
    std::vector<std::int32_t> targets(shape_.axes, others);
    targets[0] = first;
    return targets;
  }

  // Every configured drive but the faulted one was quick-stopped by SDO and
  // stands in quick stop active; the faulted one is left in its fault.
  void ExpectQuickStoppedButTheFaultedDrive() {
    for (std::uint8_t id = 1; id <= shape_.nodes; ++id) {
      SCOPED_TRACE("drive " + std::to_string(id));
      const std::vector<std::uint16_t> words = LoggedControlwords(id);
      const bool quickStopped =
          std::find(words.begin(), words.end(), kQuickStopControlword) != words.end();
      if (id == kFaultingDrive) {
        EXPECT_FALSE(quickStopped);
        EXPECT_NE(DriveState(id) & 0x08, 0) << "in its fault (reaction)";
      } else {
        EXPECT_TRUE(quickStopped);
        EXPECT_EQ(DriveState(id) & 0x6F, 0x07) << "quick stop active";
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Machines, MotionStopOnTheBusTest, ::testing::ValuesIn(kStopMachines),
                         MachineName);

TEST_P(MotionStopOnTheBusTest, ADriveFaultMidPathQuickStopsTheEnabledDrivesAndEmptiesTheQueue) {
  const std::string name = "motion-bus-dropped-" + std::to_string(getpid());
  UnderLock([](KernelData& data) {
    data.motionRuntime.setPathEvent = SetKernelPathEvent;
    return 0;
  });
  QueueLines({Point(4000.0, 4000.0)}, Start::Later);
  QueueEvent(name);
  QueueLines({Point(8000.0, 0.0)});
  auto event = os::Event::Open(name);
  ASSERT_TRUE(event);
  // Under way: the first drive has left its start.
  ASSERT_TRUE(WaitUntilUnderWay(1, 500));
  InjectFault(kFaultingDrive);
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.stopped != 0; }));
  UnderLock([](KernelData& data) {
    EXPECT_EQ(data.state.motionActive, 0u);
    EXPECT_EQ(data.state.quickStopping, 0u);
    EXPECT_EQ(data.motionRuntime.path.queue.head, nullptr);
    EXPECT_EQ(data.motionRuntime.path.queue.count, 0);
    return 0;
  });
  EXPECT_LT(PositionOf(1), 8000) << "the path did not run to its end";
  ExpectQuickStoppedButTheFaultedDrive();
  // The event behind the stop point was dropped, never set.
  EXPECT_EQ(os::WaitForOne(event.value(), 0).kind, os::WaitKind::Timeout);
}

// A caller waiting in code 27 for the path to come to rest is released by
// a drive fault that stops the drives before the ramp has ended.
TEST_P(MotionStopOnTheBusTest, ADriveFaultReleasesACallerWaitingForTheStop) {
  // So fast that the ramp down takes many cycles, and so long (20 s) that
  // a loaded machine cannot let the path end before the caller's stop.
  constexpr double kFast = 200000.0;
  constexpr double kEnd = 4000000.0;
  QueueLines({Point(kEnd, 0.0)}, Start::Now, kFast);
  ASSERT_TRUE(WaitUntilUnderWay(1, 20000));
  // The fault comes in the first cycle after the caller asked for the stop.
  bool injected = false;
  UnderLock([&](KernelData& data) {
    beforeEveryCycle_ = [&] {
      if (injected || data.state.motionStop == 0) return;
      InjectFault(kFaultingDrive);
      injected = true;
    };
    return 0;
  });
  kernel_.Block().Store<std::uint32_t>(common::communication_block::kPayloadOffset, 1u);
  auto waiter = std::async(std::launch::async, [&] {
    const common::StatusCode result = Run(27);
    return std::pair{result, UnderLock([](KernelData& data) { return data.state.stopped; })};
  });
  if (waiter.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the caller was never released";
    UnderLock([&](KernelData&) {
      beforeEveryCycle_ = [&] { EndTheCycle(); };
      return 0;
    });
  }
  const auto [result, stoppedWhenAnswered] = waiter.get();
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(stoppedWhenAnswered, 1u) << "released by the ramp's end, not by the drive stop";
  UnderLock([&](KernelData& data) {
    beforeEveryCycle_ = nullptr;
    EXPECT_TRUE(injected);
    EXPECT_EQ(data.state.motionStop, 0u);
    EXPECT_EQ(data.motionRuntime.path.queue.head, nullptr);
    return 0;
  });
  ExpectQuickStoppedButTheFaultedDrive();
  EXPECT_LT(PositionOf(1), kEnd);
}

// Node mutexes held by a command elsewhere keep the stop and the drives'
// resumption back, with the ring stopped, until they are free again.
TEST_P(MotionStopOnTheBusTest, NodeMutexesHeldElsewherePostponeResumptionAndStop) {
  std::promise<void> taken;
  std::promise<void> release;
  auto holder = std::async(std::launch::async, [&] {
    const NodeObject& node = *kernel_.data.nodeConfiguration.Node(1);
    const bool acquired = os::WaitForOne(node.accessMutex, 10000).acquired();
    taken.set_value();
    release.get_future().wait();
    if (acquired) static_cast<void>(node.accessMutex.Release());
    return acquired;
  });
  taken.get_future().wait();
  QueueLines({Point(3000.0, 0.0)});
  // A while of the bus's time: nothing resumes, nothing moves.
  const int from = cycles_;
  ASSERT_TRUE(WaitFor([&](KernelData&) { return cycles_ >= from + 100; }));
  UnderLock([&](KernelData& data) {
    EXPECT_EQ(data.state.resuming, 0u);
    EXPECT_EQ(data.motionRuntime.nodes[0].answerValid, 1u);
    return 0;
  });
  EXPECT_TRUE(RingStopped());
  EXPECT_EQ(PositionOf(1), 0);
  release.set_value();
  ASSERT_TRUE(holder.get());
  ASSERT_TRUE(WaitForPositions(Targets(3000, 0)));

  // Now the stop: the node held again while the path runs, a fault stops
  // the ring at once but the drives only once the node is free.
  QueueLines({Point(12000.0, 0.0)});
  ASSERT_TRUE(WaitUntilUnderWay(1, 3500));
  std::promise<void> takenAgain;
  std::promise<void> releaseAgain;
  auto secondHolder = std::async(std::launch::async, [&] {
    const NodeObject& node = *kernel_.data.nodeConfiguration.Node(1);
    const bool acquired = os::WaitForOne(node.accessMutex, 10000).acquired();
    takenAgain.set_value();
    releaseAgain.get_future().wait();
    if (acquired) static_cast<void>(node.accessMutex.Release());
    return acquired;
  });
  takenAgain.get_future().wait();
  for (std::uint8_t id = 1; id <= shape_.nodes; ++id) ClearDriveLog(id);
  InjectFault(kFaultingDrive);
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.motionActive == 0; }));
  const int faulted = cycles_;
  ASSERT_TRUE(WaitFor([&](KernelData&) { return cycles_ >= faulted + 100; }));
  UnderLock([](KernelData& data) {
    EXPECT_EQ(data.state.quickStopping, 0u);
    EXPECT_EQ(data.state.stopped, 0u);
    EXPECT_EQ(data.state.motionActive, 0u);
    return 0;
  });
  EXPECT_TRUE(RingStopped());
  for (std::uint8_t id = 1; id <= shape_.nodes; ++id) {
    EXPECT_TRUE(LoggedControlwords(id).empty())
        << "drive " << int{id} << " quick-stopped while node 1 is held";
  }
  releaseAgain.set_value();
  ASSERT_TRUE(secondHolder.get());
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.stopped != 0; }));
  EXPECT_LT(PositionOf(1), 12000);
  ExpectQuickStoppedButTheFaultedDrive();
}

// Six interpolated drives, three of them on the path, on a bus at 1 Mbit/s:
// six nearly fill 500 kbit/s at this cycle.
class SixAxesOnTheBusTest : public MotionOnTheBus {
 protected:
  SixAxesOnTheBusTest()
      : MotionOnTheBus({.drives = 6, .nodes = 6, .axes = 6, .pathAxes = 3, .bitRateCode = 7}) {}
};

TEST_F(SixAxesOnTheBusTest, SixDrivesEndAtTheTargetsOfTheQueuedLines) {
  const std::vector<std::int32_t> targets = {-300, 1200, 900, 2500, 0, -700};
  QueueLines({{1000.0, -500.0, 250.0, 2000.0, -1500.0, 700.0},
              {-300.0, 1200.0, 900.0, 2500.0, 0.0, -700.0}});
  ASSERT_TRUE(WaitFor([](KernelData& data) { return data.state.motionActive == 0; }));
  UnderLock([](KernelData& data) {
    EXPECT_EQ(data.state.quickStopping, 0u);
    EXPECT_EQ(data.state.stopped, 0u);
    return 0;
  });
  EXPECT_TRUE(WaitForPositions(targets));
  for (std::uint8_t id = 1; id <= 6; ++id) {
    EXPECT_EQ(PositionOf(id), targets[id - 1u]) << "drive " << int{id};
    EXPECT_EQ(Models([&](sim::Machine&) { return Drive(id).DroppedSetPoints(); }), 0u)
        << "drive " << int{id} << " was sent more set-points than its buffer holds";
  }
}

// The last drive a handling axis, the ones before it interpolated: drives 1
// and 2 beside drive 3 at 500 kbit/s, drives 1 to 5 beside drive 6 at
// 1 Mbit/s.
const Machine kHandlingMachines[] = {
    {"ThreeDrivesAt500kbit", {.drives = 3, .nodes = 3}},
    {"SixDrivesAt1Mbit", {.drives = 6, .nodes = 6, .axes = 5, .pathAxes = 3, .bitRateCode = 7}},
};

class HandlingAxisOnTheBusTest : public MotionOnTheBus,
                                 public ::testing::WithParamInterface<Machine> {
 protected:
  HandlingAxisOnTheBusTest() : MotionOnTheBus(GetParam().shape) {}
};

INSTANTIATE_TEST_SUITE_P(Machines, HandlingAxisOnTheBusTest, ::testing::ValuesIn(kHandlingMachines),
                         MachineName);

// A handling axis that is no longer ready while the path may move is
// halted by a controlword frame on its receive PDO: 0x080F with its mode
// word set, else 0x010F; the interpolated drives are left running.
TEST_P(HandlingAxisOnTheBusTest, AHandlingAxisNoLongerReadyIsHaltedByAControlwordFrame) {
  struct Case {
    std::int32_t modeWord;
    const char* data;  // the controlword, low byte first
  };
  const std::uint32_t handling = shape_.nodes - 1u;
  for (const Case& c : {Case{0, "0F01"}, Case{1, "0F08"}}) {
    if (c.modeWord != 0) {
      // The halt holds until a reset.
      ASSERT_NO_FATAL_FAILURE(ResetWithDrivesHomed());
    }
    LogTheBus();
    const std::uint16_t cobId = UnderLock([&](KernelData& data) {
      EXPECT_EQ(data.motionRuntime.halted, 0u) << c.modeWord;
      canopen::NodeObject& can = *data.nodeConfiguration.Node(handling)->can;
      can.handlingMode = c.modeWord;
      // Its reference lost.
      SetHomed(data, handling, false);
      return can.controlRpdoCobId;
    });
    ASSERT_TRUE(WaitFor([](KernelData& data) { return data.motionRuntime.halted != 0; }));
    UnderLock([&](KernelData& data) {
      EXPECT_EQ(data.state.haltOk, 1u) << c.modeWord;
      EXPECT_EQ(data.state.quickStopping + data.state.stopped, 0u) << c.modeWord;
      return 0;
    });
    char frame[32];
    std::snprintf(frame, sizeof frame, " can0 %03X#%s\n", unsigned{cobId}, c.data);
    EXPECT_NE(BusLog().find(frame), std::string::npos) << frame << "\n" << BusLog().substr(0, 4000);
    for (std::uint8_t id = 1; id <= shape_.axes; ++id) {
      const std::vector<std::uint16_t> words = LoggedControlwords(id);
      EXPECT_EQ(std::find(words.begin(), words.end(), kQuickStopControlword), words.end())
          << "drive " << int{id};
    }
  }
}

}  // namespace
}  // namespace vantor::kernel
