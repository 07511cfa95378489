// The stop-on-input mode over the real channel-1 driver and simulated
// drives: configured with one drive's input, armed, a move under way, the
// input set on that drive: every drive stops by itself, the kernel sees the
// stop, the latched positions read back, and the disarm takes the drives'
// positions over so that the next move starts where they stand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "kernel/tests/stop_on_input_bus_fixture.h"

namespace vantor::kernel {
namespace {

using common::StatusCode;
using namespace std::chrono_literals;
using testing::stop_on_input_bus::kOk;
using testing::stop_on_input_bus::kStopOnInput;
namespace cb = common::communication_block;
namespace sp = common::stop_on_input_parameters;

class StopOnInputBusTest : public testing::StopOnInputBusFixture {};

// Mode 1 watches the I/O module's input, modes 2 and 3 drive 1's own.
class StopOnInputModeBusTest : public StopOnInputBusTest,
                               public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  bool OnModule() const { return GetParam() == 1; }
  void SetInput(std::uint8_t value) {
    if (OnModule()) {
      SetModuleInputs(value);
      return;
    }
    Models([&](sim::Machine&) {
      Drive(1).SetUserInputs(value);
      return 0;
    });
  }
};

TEST_P(StopOnInputModeBusTest, AnInputStopsEveryDriveAndTheDisarmTakesTheirPositions) {
  if (OnModule()) StartModule();
  SetInput(0);
  ASSERT_EQ(OnModule() ? ConfigureOnModule() : ConfigureOnDriveOne(0, GetParam()), kOk);
  EXPECT_EQ(DriveObject(1, 2), OnModule() ? 1u : 2u) << "drive 1 watches its own input";
  EXPECT_EQ(DriveObject(2, 2), 1u) << "drive 2 stops on what it receives";
  ASSERT_EQ(RunMode(true), kOk);
  EXPECT_EQ(UnderLock([](KernelData& d) { return d.state.stopOnInputActive; }), 1u);

  MoveTo(400000, 200000);
  ASSERT_TRUE(WaitFor([&] { return PositionOf(1) > 2000 && PositionOf(2) > 1000; }))
      << "at " << PositionOf(1) << ", " << PositionOf(2) << "; motion "
      << UnderLock([](KernelData& d) { return d.state.motionActive; }) << ", coordinates "
      << UnderLock([](KernelData& d) { return d.coordinateCount; }) << ", triggered "
      << UnderLock([](KernelData& d) { return d.state.stopOnInputTriggered; }) << ", latched "
      << DriveObject(1, 12) << "/" << DriveObject(2, 12);
  SetInput(0x10);

  ASSERT_TRUE(WaitFor(
      [&] { return UnderLock([](KernelData& d) { return d.state.stopOnInputTriggered != 0; }); }));
  ASSERT_TRUE(WaitFor([&] { return DriveObject(1, 12) >= 128 && DriveObject(2, 12) >= 128; }));
  ASSERT_TRUE(
      WaitFor([&] { return UnderLock([](KernelData& d) { return d.state.motionActive == 0; }); }));
  // The axes settle on where their drives stopped them.
  ASSERT_TRUE(WaitFor([&] { return PositionOf(1) == DemandOf(1) && PositionOf(2) == DemandOf(2); }));
  const std::int32_t stopped[2] = {PositionOf(1), PositionOf(2)};
  EXPECT_LT(stopped[0], 400000);
  EXPECT_LT(stopped[1], 200000);

  // The latched positions as the drives hold them.
  ASSERT_EQ(Run(89), kOk);
  for (std::uint8_t id : {1, 2}) {
    const auto latched = static_cast<std::int32_t>(DriveObject(id, 5));
    EXPECT_EQ(kernel_.Block().Load<std::int64_t>(cb::PayloadAt(8 * (id - 1u))), latched)
        << "drive " << int{id};
    EXPECT_LE(latched, stopped[id - 1]);
  }

  ASSERT_EQ(RunMode(false), kOk);
  UnderLock([&](KernelData& d) {
    EXPECT_EQ(d.state.stopOnInputActive, 0u);
    EXPECT_EQ(d.state.stopOnInputTriggered, 0u);
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(d.nodeConfiguration.Node(i)->can->position, static_cast<double>(stopped[i]));
    }
    return 0;
  });
  SetInput(0);
  MoveTo(stopped[0] + 3000, stopped[1] - 2000);
  EXPECT_TRUE(WaitFor(
      [&] { return PositionOf(1) == stopped[0] + 3000 && PositionOf(2) == stopped[1] - 2000; }));
}

INSTANTIATE_TEST_SUITE_P(ModuleOneDriveAndAxisMask, StopOnInputModeBusTest,
                         ::testing::Values(1, 2, 3));

TEST_F(StopOnInputBusTest, ParametersReadBackAndASecondConfigurationIsRefused) {
  ASSERT_EQ(Run(88), kOk);
  EXPECT_EQ(kernel_.Block().Load<std::uint8_t>(sp::kBlockOffset), 0) << "none stored";
  ASSERT_EQ(ConfigureOnDriveOne(), kOk);
  EXPECT_EQ(ConfigureOnDriveOne(), common::kKernelStopOnInputAlreadyInitialized);
  ASSERT_EQ(Run(88), kOk);
  sp::Record stored;
  kernel_.Block().CopyOut(sp::kBlockOffset, stored.MutableBytes());
  EXPECT_EQ(stored.Get(sp::kMode), 2);
  EXPECT_EQ(stored.Get(sp::kSourceNodeId), 1);
  EXPECT_EQ(stored.Get(sp::kSourceCobId), 0x381);
  EXPECT_EQ(stored.Get(sp::kSourceValid), 1u);

  // Mode 0 switches the drives off again.
  sp::Record off;
  kernel_.Block().CopyIn(sp::kBlockOffset, off.Bytes());
  ASSERT_EQ(Run(87), kOk);
  EXPECT_EQ(UnderLock([](KernelData& d) { return d.state.stopOnInputInitialised; }), 0u);
  EXPECT_EQ(DriveObject(1, 1), 0u);
  EXPECT_EQ(RunMode(true), common::kKernelStopOnInputNotInitialized);
}

// The mode configures the drives themselves and puts nothing into the CAN
// object list, whatever its source: a later reset finds nothing of it there.
TEST_F(StopOnInputBusTest, TheModeLeavesTheObjectListAloneForTheNextReset) {
  const auto listState = [&] {
    return UnderLock([&](KernelData&) {
      return std::make_pair(kernel_.canObjects.head, kernel_.canObjects.pool.FreeCount());
    });
  };
  const auto before = listState();
  ASSERT_EQ(ConfigureOnModule(), kOk);
  EXPECT_EQ(listState(), before) << "module input";
  ASSERT_EQ(Run(15), kOk);
  EXPECT_EQ(listState(), before);
  ASSERT_EQ(ConfigureOnDriveOne(), kOk);
  EXPECT_EQ(listState(), before) << "drive input";
  ASSERT_EQ(Run(15), kOk);
  EXPECT_EQ(listState(), before);
}

// Code 89 reads the positions only once every drive has latched one: not
// before the input fired, and not while one drive's latch is missing.
TEST_F(StopOnInputBusTest, LatchedPositionsAreReadOnlyWhenEveryDriveLatched) {
  EXPECT_EQ(Run(89), common::kKernelStopOnInputNotInitialized);
  Models([&](sim::Machine&) {
    Drive(1).SetUserInputs(0);
    return 0;
  });
  ASSERT_EQ(ConfigureOnDriveOne(), kOk);
  ASSERT_EQ(RunMode(true), kOk);
  EXPECT_EQ(Run(89), common::kKernelStopOnInputNotLatched) << "nothing fired yet";

  Models([&](sim::Machine&) {
    Drive(1).SetUserInputs(0x10);
    return 0;
  });
  ASSERT_TRUE(WaitFor([&] { return DriveObject(1, 12) >= 128 && DriveObject(2, 12) >= 128; }));
  ASSERT_EQ(Run(89), kOk);
  Models([&](sim::Machine&) { return DriveNode(2).Objects().SetUnsigned(kStopOnInput, 12, 0x7F); });
  static_cast<void>(kernel_.Block().Fill(cb::kPayloadOffset, 64, 0x5A));
  EXPECT_EQ(Run(89), common::kKernelStopOnInputNotLatched) << "drive 2's latch is missing";
  for (std::size_t at = 0; at < 64; at += 8) {
    EXPECT_EQ(kernel_.Block().Load<std::int64_t>(cb::PayloadAt(at)), 0) << "no position at " << at;
  }
}

TEST_F(StopOnInputBusTest, MovesWithThePerMoveFlagSetTheStopDecelerationFromTheMove) {
  ASSERT_EQ(ConfigureOnDriveOne(1), kOk);
  // Configured with each axis's largest acceleration.
  const std::uint64_t yLimit = DriveObject(2, 3);
  EXPECT_GT(yLimit, 0u);
  ASSERT_EQ(RunMode(true), kOk);

  // X travels twice as far as Y: its drive takes twice the share of the
  // path's deceleration. Short moves: the share depends on the direction
  // alone, and a long one takes long on a busy machine.
  ASSERT_EQ(MoveCommand(4000, 2000), kOk);
  const auto x = static_cast<double>(DriveObject(1, 3));
  const auto y = static_cast<double>(DriveObject(2, 3));
  EXPECT_GT(y, 0.0);
  EXPECT_NEAR(x, 2.0 * y, 2.0);
  ASSERT_TRUE(
      WaitFor([&] { return UnderLock([](KernelData& d) { return d.state.motionActive == 0; }); }));

  // A move without Y: its drive stops with its own limit again.
  ASSERT_EQ(MoveCommand(4600, 2000), kOk);
  EXPECT_EQ(DriveObject(2, 3), yLimit);
  EXPECT_TRUE(WaitFor([&] { return PositionOf(1) == 4600 && PositionOf(2) == 2000; }))
      << "at " << PositionOf(1) << ", " << PositionOf(2);
}

// Code 36 with the per-move flag learns its stop values from a trial
// segment, writes them to the drives without the lock and then queues the
// move against the tail it finds then: moves sent again and again while
// the one before runs, so that each is taken just as the cycle empties
// the queue.
TEST_F(StopOnInputBusTest, MovesWithThePerMoveFlagAppendWhileTheCycleEmptiesTheQueue) {
  ASSERT_EQ(ConfigureOnDriveOne(1), kOk);
  ASSERT_EQ(RunMode(true), kOk);

  constexpr int kMoves = 40;
  constexpr std::int64_t kStep = 40;  // 8 ms at the path velocity
  std::int64_t x = 0;
  std::int64_t y = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (int i = 0; i < kMoves; ++i) {
    x += kStep;
    y += i % 2 == 0 ? kStep : -kStep;
    StatusCode answer = MoveCommand(x, y);
    while (answer == common::kKernelSegmentMotionAlreadyActive &&
           std::chrono::steady_clock::now() < deadline) {
      answer = MoveCommand(x, y);
    }
    ASSERT_EQ(answer, kOk) << "move " << i;
  }
  EXPECT_TRUE(WaitFor([&] { return PositionOf(1) == x && PositionOf(2) == y; }))
      << "at " << PositionOf(1) << ", " << PositionOf(2) << " for " << x << ", " << y;
  EXPECT_TRUE(
      WaitFor([&] { return UnderLock([](KernelData& d) { return d.state.motionActive == 0; }); }));
  EXPECT_EQ(QueuedSegments(), 0);
}

TEST_F(StopOnInputBusTest, AnArmThatFailsOnOneDriveLeavesNoneArmed) {
  ASSERT_EQ(ConfigureOnDriveOne(), kOk);
  Models([&](sim::Machine&) {
    DriveNode(2).Faults().ForceAbort({kStopOnInput, 11, sim::canopen::SdoAbortCode::kGeneral});
    return 0;
  });
  EXPECT_EQ(RunMode(true), common::kKernelOperationFailed);
  EXPECT_EQ(UnderLock([](KernelData& d) { return d.state.stopOnInputActive; }), 0u);
  EXPECT_EQ(DriveObject(1, 11), 0u) << "drive 1 took the arm, and its disarm";
}

}  // namespace
}  // namespace vantor::kernel
