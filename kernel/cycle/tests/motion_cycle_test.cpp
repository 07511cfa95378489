// The cycle's motion steps on the kernel records, without a bus: the
// synchronised start's reply, a drive's cyclic answer taken into the
// positions and status rows, and the drive stop's test.
#include "kernel/cycle/motion_cycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "kernel/drives/drive_stop_steps.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

namespace xb = common::exchange_buffer;
namespace mr = common::message_record;

// A single drive at node id 5 that sends through record 1 and answers in record 2, with the global
// slot on record 3. Both status rows are fully set, so nothing reports a fault.
struct OneNodeKernel {
  std::unique_ptr<KernelData> data = std::make_unique<KernelData>();
  std::unique_ptr<common::ExchangeBuffer> exchange = std::make_unique<common::ExchangeBuffer>();

  OneNodeKernel() {
    canopen::NodeSetup setup;
    setup.nodeId = 5;
    setup.sendRecord = 1;
    setup.answerRecord = 2;
    canopen::NodeObject* node = data->nodeConfiguration.Place(0, setup);
    node->scalingOn = 1;
    // Positions are raw increments divided by 100: a raw -12345 reads as -123.45.
    node->scalingDivisor = 100.0;
    node->latched.SetAll(true);
    node->current.SetAll(true);
    data->nodeConfiguration.table.nodeCount = 1;
    data->nodeConfiguration.interpolatedNodeCount = 1;
    data->coordinateCount = 1;
    data->motionRuntime.path.axisCount = 1;
    data->globalSlot.request.record = 3;
    exchange->Set(xb::kCycleMicroseconds, 1000u);
  }

  canopen::NodeObject& Node() { return *data->nodeConfiguration.records[0].can; }

  // Fills answer record 2 as a drive's cyclic frame. Bytes 0 to 3 hold the raw position in host
  // byte order, bytes 4 and 5 the statusword low byte first, byte 6 the inputs, and the result is
  // 0.
  void Answer(std::int32_t raw, std::uint16_t statusword, std::uint8_t inputs) {
    auto answer = *common::MessageRecordIn(*exchange, 2);
    std::uint8_t bytes[8]{};
    std::memcpy(bytes, &raw, 4);
    bytes[4] = static_cast<std::uint8_t>(statusword);
    bytes[5] = static_cast<std::uint8_t>(statusword >> 8);
    bytes[6] = inputs;
    static_cast<void>(answer.CopyIn(mr::kData.kOffset, bytes));
    answer.Set(mr::kResult, 0);
  }
};

// The reply on the global slot's record decides both the synchronisation and the first frame's
// arming. Code 23 with result 0 keeps both, and result 1 drops both. Result 2 stops the
// synchronisation but leaves the first frame armed, and code 13 starts no synchronisation and
// leaves the arming alone.
TEST(TrackGlobalSlotReply, SynchronisationRunsWhileBothFramesReply) {
  const struct {
    std::uint8_t code;
    std::uint8_t result;
    std::uint32_t syncRunning;
    std::uint32_t firstArmed;
  } cases[] = {
      {23, 0, 1, 1},  // both frames answer
      {23, 1, 0, 0},  // the first frame failed
      {23, 2, 0, 1},  // the second frame failed
      {13, 0, 0, 1},  // no reply this cycle: nothing replied yet
  };
  for (const auto& c : cases) {
    OneNodeKernel kernel;
    canopen::GlobalRequest& slot = kernel.data->globalSlot.request;
    // Both frames start armed, so only the reply can clear the first.
    slot.armed = {1, 1};
    auto record = *common::MessageRecordIn(*kernel.exchange, 3);
    record.Set(mr::kCode, c.code);
    record.Set(mr::kResult, c.result);
    TrackGlobalSlotReply(*kernel.data, *kernel.exchange);
    EXPECT_EQ(kernel.data->state.syncRunning, c.syncRunning) << int(c.code) << "/" << int(c.result);
    EXPECT_EQ(slot.armed[0], c.firstArmed);
  }
}

TEST(UpdateAxesFromDrives, TakesTheAnswerIntoPositionAndRows) {
  OneNodeKernel kernel;
  // Cyclic data is valid and the global slot's first frame has replied, the state in which the
  // answer is taken.
  kernel.data->motionRuntime.nodes[0].answerValid = 1;
  kernel.data->globalSlot.request.replied[0] = 1;
  // Raw -12345 / 100 = -123.45, and from a start at 0 the change is the whole -123.45. Statusword
  // 0x8027 has bit 15 set.
  kernel.Answer(-12345, 0x8027, 0x00);
  UpdateAxesFromDrives(*kernel.data, *kernel.exchange);
  const NodeAxisRuntime& axis = kernel.data->motionRuntime.nodes[0];
  EXPECT_DOUBLE_EQ(axis.actual, -123.45);
  EXPECT_DOUBLE_EQ(axis.change, -123.45);
  EXPECT_DOUBLE_EQ(kernel.data->motionRuntime.axes[0].actual, -123.45);
  EXPECT_TRUE(AllDrivesReportBit15(*kernel.data));
  EXPECT_EQ(kernel.data->state.drivesOk, 1u);

  // A limit switch: the rows say so, and the drives are no longer good.
  kernel.Answer(-12300, 0x0027, 0x01);
  UpdateAxesFromDrives(*kernel.data, *kernel.exchange);
  EXPECT_DOUBLE_EQ(axis.change, 0.45);
  EXPECT_FALSE(AllDrivesReportBit15(*kernel.data));
  EXPECT_FALSE(kernel.Node().latched.Has(StatusFlag::NegativeLimitFree));
  EXPECT_EQ(kernel.data->state.drivesOk, 0u);

  // Without cyclic data nothing is taken.
  kernel.data->motionRuntime.nodes[0].answerValid = 0;
  // With answerValid at 0 the raw 999999 is ignored: actual stays at -123.0 and the change falls
  // to 0.
  kernel.Answer(999999, 0x0027, 0x00);
  UpdateAxesFromDrives(*kernel.data, *kernel.exchange);
  EXPECT_DOUBLE_EQ(axis.change, 0.0);
  EXPECT_DOUBLE_EQ(axis.actual, -123.0);
}

// Any one of the three words cleared, a motion break, or a cleared NoFaultReaction in the node's
// current row is enough to refuse motion.
TEST(MotionAllowed, NeedsSynchronisationEnableAndHaltPermission) {
  OneNodeKernel kernel;
  KernelStateFlags& s = kernel.data->state;
  kernel.data->motionRuntime.nodes[0].inMotion = 1;
  s.syncRunning = 1;
  s.driveEnable = 1;
  s.haltOk = 1;
  EXPECT_TRUE(MotionAllowed(*kernel.data));
  // Each word goes back to 1 before the next, so only one condition fails at a time.
  for (std::uint32_t* word : {&s.syncRunning, &s.driveEnable, &s.haltOk}) {
    *word = 0;
    EXPECT_FALSE(MotionAllowed(*kernel.data));
    *word = 1;
  }
  s.motionBreak = 1;
  EXPECT_FALSE(MotionAllowed(*kernel.data));
  s.motionBreak = 0;
  kernel.Node().current.Set(StatusFlag::NoFaultReaction, false);
  EXPECT_FALSE(MotionAllowed(*kernel.data));
}

// A path under way with one pending event, and the node's mutexes made.
struct RunningPath : OneNodeKernel {
  motion::PathSegment line;
  motion::PathSegment event;

  RunningPath() {
    NodeObject& node = data->nodeConfiguration.records[0];
    node.requestMutex = std::move(*os::Mutex::CreateUnnamed(false));
    node.accessMutex = std::move(*os::Mutex::CreateUnnamed(false));
    line.isMotion = true;
    // One motion line is queued and one event is pending, and the stop must retire both, as the
    // retired count of 2 checks.
    motion::AppendSegment(data->motionRuntime.path.queue, line);
    event.segmentKind = motion::SegmentKind::kEvent;
    motion::PushSegment(data->motionRuntime.path.pending, event);
    data->state.motionActive = 1;
    data->state.pathActive = 1;
    exchange->Set(xb::kRingControl, xb::kRingRunning);
  }
};

// Without nodes there is nothing to halt and no mutex to take: the halt
// starts and, a cycle later, holds.
TEST(SuperviseMotionStop, WithoutNodesTheHaltPassesAtOnce) {
  const auto owned = std::make_unique<KernelData>();
  const auto exchangeOwned = std::make_unique<common::ExchangeBuffer>();
  KernelData& data = *owned;
  common::ExchangeBuffer& exchange = *exchangeOwned;
  KernelStateFlags& s = data.state;
  s.syncRunning = 1;
  s.driveEnable = 1;
  // haltOk alone keeps motion refused, and the asserts check that before the halt is supervised.
  s.haltOk = 0;
  ASSERT_FALSE(MotionAllowed(data));
  s.haltOk = 1;
  ASSERT_TRUE(MotionAllowed(data));
  // On the first call the halt begins, without a quick stop and without touching haltOk.
  SuperviseMotionStop(data, exchange);
  EXPECT_EQ(data.motionRuntime.halting, 1u);
  EXPECT_EQ(s.haltOk, 1u);
  EXPECT_EQ(s.quickStopping, 0u);
  // On the second call there is no drive to wait for, so the halt completes and the stopping word
  // stays 0.
  SuperviseMotionStop(data, exchange);
  EXPECT_EQ(data.motionRuntime.halting, 0u);
  EXPECT_EQ(data.motionRuntime.halted, 1u);
  EXPECT_EQ(data.nodeConfiguration.stoppingWord, 0u);
  SuperviseMotionStop(data, exchange);
  EXPECT_EQ(data.motionRuntime.halted, 1u) << "held until the reset";
}

TEST(SuperviseMotionStop, QuickStopsEveryDriveWhenMotionIsNoLongerAllowed) {
  RunningPath kernel;
  // With drive enable off, motion is refused while the path runs, so the stop quick-stops the node
  // and retires the path.
  kernel.data->state.driveEnable = 0;
  SuperviseMotionStop(*kernel.data, *kernel.exchange);
  const KernelStateFlags& s = kernel.data->state;
  EXPECT_EQ(s.quickStopping, 1u);
  EXPECT_EQ(s.motionActive, 0u);
  EXPECT_EQ(s.pathActive, 0u);
  EXPECT_EQ(kernel.exchange->Get(xb::kRingControl), xb::kRingNotInUse);
  EXPECT_EQ(kernel.Node().request.stepFunction, &canopen::QuickStopStep);
  const motion::PathMotion& path = kernel.data->motionRuntime.path;
  EXPECT_EQ(path.queue.head, nullptr);
  EXPECT_TRUE(path.pending.empty());
  EXPECT_EQ(path.retired.count, 2u);

  // The drive has answered: the stop ends and holds.
  kernel.Node().request.stepFunction = nullptr;
  SuperviseMotionStop(*kernel.data, *kernel.exchange);
  EXPECT_EQ(s.quickStopping, 0u);
  EXPECT_EQ(s.stopped, 1u);
  EXPECT_EQ(kernel.data->motionRuntime.nodes[0].answerValid, 1u);
  // The node's mutexes are free again.
  const NodeObject& node = kernel.data->nodeConfiguration.records[0];
  // Checked from another thread: this thread could retake a mutex it still held, so only a
  // zero-wait take elsewhere shows it was released.
  std::thread other([&] {
    EXPECT_EQ(os::WaitForOne(node.requestMutex, 0).kind, os::WaitKind::Signalled);
    static_cast<void>(node.requestMutex.Release());
  });
  other.join();
}

TEST(SuperviseMotionStop, NodeMutexesHeldElsewherePostponeTheStopWithTheRingStopped) {
  RunningPath kernel;
  kernel.data->state.driveEnable = 0;
  const NodeObject& node = kernel.data->nodeConfiguration.records[0];
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    EXPECT_EQ(os::WaitForOne(node.accessMutex, 5000).kind, os::WaitKind::Signalled);
    held = true;
    while (!release) std::this_thread::yield();
    static_cast<void>(node.accessMutex.Release());
  });
  while (!held) std::this_thread::yield();
  // The node's access mutex is taken elsewhere. The motion and the ring stop at once, but no quick
  // stop is installed and quickStopping stays 0.
  SuperviseMotionStop(*kernel.data, *kernel.exchange);
  EXPECT_EQ(kernel.data->state.quickStopping, 0u);
  EXPECT_EQ(kernel.data->state.motionActive, 0u);
  EXPECT_EQ(kernel.exchange->Get(xb::kRingControl), xb::kRingNotInUse);
  EXPECT_EQ(kernel.Node().request.stepFunction, nullptr);
  EXPECT_TRUE(kernel.data->motionRuntime.path.pending.empty()) << "events dropped unset";
  release = true;
  holder.join();
  // With the mutex free, the next call installs the quick stop it postponed.
  SuperviseMotionStop(*kernel.data, *kernel.exchange);
  EXPECT_EQ(kernel.data->state.quickStopping, 1u);
  EXPECT_EQ(kernel.Node().request.stepFunction, &canopen::QuickStopStep);
}

// An application's raw request may hold the nodes' access mutexes on the
// cycle thread itself, where a retaken mutex would not keep the stop out:
// the stop and the resumption wait for its end, and while they own the
// nodes the stopping word keeps the next raw frame to a node back.
TEST(SuperviseMotionStop, AnApplicationRequestOnTheBusPostponesTheStopAndTheResumption) {
  // Runs the same sequence for the stop and for the resumption, since both must wait for a pending
  // application request.
  enum class Step { Stop, Resume };
  for (const Step step : {Step::Stop, Step::Resume}) {
    RunningPath kernel;
    KernelStateFlags& s = kernel.data->state;
    const auto run = [&] {
      if (step == Step::Stop) {
        SuperviseMotionStop(*kernel.data, *kernel.exchange);
      } else {
        ResumeAfterStop(*kernel.data, *kernel.exchange);
      }
    };
    // Only the stop needs motion refused; the resumption runs from the path as it stands.
    if (step == Step::Stop) s.driveEnable = 0;
    kernel.data->motionRuntime.applicationRequestPending = 1;
    // While the request is pending, no step is installed, the stopping word stays 0 and neither
    // flag rises.
    run();
    EXPECT_EQ(kernel.Node().request.stepFunction, nullptr) << int(step);
    EXPECT_EQ(kernel.data->nodeConfiguration.stoppingWord, 0u) << int(step);
    EXPECT_EQ(s.quickStopping + s.resuming, 0u) << int(step);
    if (step == Step::Stop) {
      EXPECT_EQ(s.motionActive, 0u);
      EXPECT_EQ(kernel.exchange->Get(xb::kRingControl), xb::kRingNotInUse);
    }

    // Once the request is over, the next call installs the step and raises the stopping word to 1.
    kernel.data->motionRuntime.applicationRequestPending = 0;
    run();
    EXPECT_NE(kernel.Node().request.stepFunction, nullptr) << int(step);
    EXPECT_EQ(kernel.data->nodeConfiguration.stoppingWord, 1u) << int(step);

    // The step has finished with success, so the next call lowers the stopping word and ends the
    // stop or the resumption.
    kernel.Node().request.stepFunction = nullptr;
    kernel.Node().request.requestResult = common::kKernelSuccess;
    run();
    EXPECT_EQ(kernel.data->nodeConfiguration.stoppingWord, 0u) << int(step);
    EXPECT_EQ(s.quickStopping + s.resuming, 0u) << int(step);
  }
}

}  // namespace
}  // namespace vantor::kernel
