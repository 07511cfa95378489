// The cycle's whole motion processing never calls the allocator: six drives
// run the dense path and the helices through the cycle's ProcessMotion, with
// the velocity-proportional output on, a drive fault that quick-stops every
// drive, and the resumption that starts the next path, while a counting
// allocator watches the processing.
#include <gtest/gtest.h>

#include "common/tests/counting_allocator.h"
#include "kernel/cycle/can_object_steps.h"
#include "kernel/cycle/tests/six_drive_kernel.h"
#include "platform/os/named_objects.h"

namespace vantor::kernel {
namespace {

namespace xb = common::exchange_buffer;
using testing::kSixAxes;
using testing::SixDriveKernel;

// Fault (bit 3) with the drive's power still on.
constexpr std::uint16_t kFaultStatusword = 0x0008;
// Far more cycles than any program here takes.
constexpr long kCycleBound = 400000;

class MotionCycleAllocation : public ::testing::Test {
 protected:
  MotionCycleAllocation() {
    KernelData& data = *kernel_.data;
    data.state.SetCncInitialised(true);
    data.state.busOk = 1;
    data.state.peripheryPdoOk = 1;
    for (std::uint32_t i = 0; i < kSixAxes; ++i) {
      NodeObject& node = *data.nodeConfiguration.Node(i);
      node.accessMutex = std::move(*os::Mutex::CreateUnnamed(false));
      node.requestMutex = std::move(*os::Mutex::CreateUnnamed(false));
    }
  }

  // One cycle with the allocator counted over the motion processing; the
  // drives then answer every request step the processing installed, as
  // the bus does a few cycles later.
  void Cycle() {
    kernel_.Cycle([&] {
      const common::testing::AllocationCounting counting;
      steps_.ProcessMotion(*kernel_.exchange);
    });
    for (std::uint32_t i = 0; i < kSixAxes; ++i) {
      canopen::NodeObject& can = *kernel_.data->nodeConfiguration.Node(i)->can;
      can.request.stepFunction = nullptr;
      can.request.requestResult = common::kKernelSuccess;
    }
  }

  // Cycles until the motion has ended and no stop runs.
  bool RunToRest() {
    const KernelStateFlags& s = kernel_.data->state;
    for (long k = 0; k < kCycleBound; ++k) {
      if (s.motionActive == 0 && s.quickStopping == 0) return true;
      Cycle();
    }
    return false;
  }

  bool RunDensePath(long lines) {
    for (long k = 0; k < kCycleBound && kernel_.AppendDenseLines(lines); ++k) Cycle();
    return RunToRest();
  }

  SixDriveKernel kernel_;
  canopen::CanObjectList list_;
  CanObjectCycleSteps steps_{*kernel_.data, list_};
};

TEST_F(MotionCycleAllocation, NoAllocatorCallInsideTheMotionProcessing) {
  KernelData& data = *kernel_.data;
  data.state.velocityOutputActive = 1;
  data.velocityOutput.delayCycles = 20;
  ASSERT_TRUE(RunDensePath(3000));
  EXPECT_EQ(data.state.stopped, 0u);
  kernel_.QueueHelices(3);
  ASSERT_TRUE(RunToRest());
  EXPECT_EQ(data.state.stopped, 0u);
  const long entriesRun = kernel_.entries;
  EXPECT_GT(entriesRun, 3000);

  // A drive fault mid-path quick-stops every drive.
  for (long k = 0; k < 500 && kernel_.AppendDenseLines(100000); ++k) Cycle();
  kernel_.AnswerWith(1, kFaultStatusword);
  ASSERT_TRUE(RunToRest());
  EXPECT_EQ(data.state.stopped, 1u);
  EXPECT_EQ(data.motionRuntime.path.queue.head, nullptr);
  EXPECT_EQ(kernel_.exchange->Get(xb::kRingControl), xb::kRingNotInUse);

  // Cleared as a reset clears it: the next path resumes the drives first.
  kernel_.AnswerWith(1, testing::kSixDriveRunningStatusword);
  Cycle();
  for (std::uint32_t i = 0; i < kSixAxes; ++i) {
    data.nodeConfiguration.Node(i)->can->latched.SetAll(true);
  }
  data.state.stopped = 0;
  const long entriesBefore = kernel_.entries;
  kernel_.QueueHelices(1);
  ASSERT_TRUE(RunToRest());
  EXPECT_EQ(data.state.stopped, 0u);
  EXPECT_GT(kernel_.entries, entriesBefore) << "the path after the stop never ran";

  EXPECT_EQ(common::testing::CountedAllocations(), 0);
}

}  // namespace
}  // namespace vantor::kernel
