// Commands 12 and 13 on an in-process kernel whose driver link is a
// stand-in: what the initialisation builds, that every refusal leaves
// nothing behind, and that the exit gives everything back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/cnc_init_record.h"
#include "common/complete_status_record.h"
#include "common/kernel_object_names.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/kernel_reset.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/server/command_dispatcher.h"
#include "kernel/server/free_node_objects.h"
#include "kernel/tests/kernel_stand_in.h"
#include "kernel/tests/stand_in_driver_link.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

namespace cb = common::communication_block;
namespace hw = common::can_hardware_parameters;
namespace ir = common::cnc_init_record;
using vantor::kernel::testing::StandInDriverLink;

// Runs during static initialisation, before any test, so every named object the kernel and the
// test create lives under a namespace that carries this process's id. SetUp asserts the result, so
// a failed setenv stops each test instead of sharing names with another process.
const bool kOwnNamespace = [] {
  const std::string name = "kernel-cnc-" + std::to_string(getpid());
  return setenv("VANTOR_NAMESPACE", name.c_str(), 1) == 0;
}();

// Counts the entries of /proc/self/fd. The directory iterator holds one descriptor of its own
// while it counts, but every call includes it, so two counts can be compared directly.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Every named object in these tests belongs to channel CanOne, the channel SetUp gives the kernel
// instance.
std::string_view ChannelName(common::ChannelObject object) {
  return common::ChannelObjectName(common::Channel::CanOne, object);
}

// Opening by name only succeeds while some handle still keeps the event alive, so false here means
// no event is left under that name.
bool NamedEventExists(common::ChannelObject object) {
  return static_cast<bool>(os::Event::Open(ChannelName(object)));
}

// Each test gets a fresh Kernel wired to the driver link, with hardware settings and an init
// record ready for command 12. Command 12 is not yet run.
class CncInitializeTest : public ::testing::Test {
 protected:
  // The order matters. The request area and driver link must exist before the record is written
  // into the block, and the path buffer must exist before any Run(12), because the initialisation
  // only opens it.
  void SetUp() override {
    ASSERT_TRUE(kOwnNamespace);
    testing::CreateStandardRequestArea(kernel_);
    kernel_.driverLink = &driver_;
    kernel_.instance = {common::InterfaceType::Pci, common::Channel::CanOne};
    // The cycle_time_zero case sets this back to 0, which command 12 answers with
    // kCycleNotRunning.
    kernel_.settings.hardware.Set(hw::kInterruptCycle, 2000u);
    kernel_.settings.hardware.Set(hw::kBaudRateForCan, std::uint8_t{5});
    kernel_.settings.hardware.Set(hw::kLookAheadDesPosiMaxNo, std::int16_t{40});
    // The library creates the path buffer before it sends the record.
    pathBuffer_ =
        os::Mapping::CreateOrOpen(ChannelName(common::ChannelObject::PathBufferMapping), 8192)
            .take();
    // WriteRecord writes into the payload of the block that the request area set up, so it must
    // come after CreateStandardRequestArea.
    WriteRecord();
  }

  // FreeNodeObjects runs after every test, including one that stopped on a failed ASSERT, so
  // nothing a test created outlives its fixture.
  void TearDown() override { FreeNodeObjects(kernel_); }

  // Two interpolated drives (1 gives the SYNC), a handling drive 3 with the
  // gantry slave 30, two coordinates, one handling axis.
  void WriteRecord() {
    // The fixed-size fields come first. The variable part follows at
    // PayloadAt(kCncInitRecordSize), written as 32-bit words.
    auto record = *kernel_.Block().MutableWindow<common::kCncInitRecordSize>(cb::kPayloadOffset);
    record.Set(ir::kCoorNo, 2);
    record.Set(ir::kInterAxisNo, 2);
    record.Set(ir::kAxisNo, 3);
    record.Set(ir::kHandlingAxisNo, 1);
    record.Set(ir::kSynNodeNo, 1);
    record.Set(ir::kMaxNoBufferedPathVec, 10);
    record.Set(ir::kAmplifyMaxNoBufferedDesCoor, std::int16_t{20});
    record.Set(ir::kTeachInAmplifyMaxNoBufferedDesCoor, std::int16_t{10});
    record.Set(ir::kTeachInLookAheadDesPosiMaxNo, std::int16_t{30});
    record.Set(ir::kCanMsgMaxWaitTime, 9000.0);
    record.Set(ir::kHandwheelActive, 1u);
    record.Set(ir::kHandwheelCanNodeNo, 90);
    // The layout after the fixed record is 2 coordinates of 8 words each (64 bytes), then 3 nodes
    // of 3 words each, then the handling axis's 2 words. The refusal case slave_on_another_node
    // relies on this layout.
    std::size_t at = cb::PayloadAt(common::kCncInitRecordSize);
    auto put = [&](std::int32_t value) {
      kernel_.Block().Store<std::int32_t>(at, value);
      at += 4;
    };
    // Word 1 of each coordinate is set to 1 and its other seven words are 0.
    for (int c = 0; c < 2; ++c) {
      for (int word = 0; word < 8; ++word) put(word == 1 ? 1 : 0);
    }
    // Each node is given as node id, a flag, and a slave id. Only node 3 sets its flag, with slave
    // 30. The ninth word, at byte 64 + 32 after the fixed record, is that slave id.
    for (std::int32_t word : {1, 0, 0, 2, 0, 0, 3, 1, 30}) put(word);
    // Node 40 is the handling axis. The word after it is 0, which the first test reads back as an
    // external axis with active 0.
    put(40), put(0);
  }

  // The result word is preset to success, so what is read back is whatever the dispatch wrote, or
  // success if it wrote nothing. kernelReady is reset so the next Run starts from the same event
  // state.
  common::StatusCode Run(std::uint32_t code) {
    kernel_.Block().Set(cb::kCommandCode, code);
    kernel_.Block().Set(cb::kResult, common::kKernelSuccess);
    static_cast<void>(DispatchCommand(kernel_));
    kernel_.standard.kernelReady.Reset();
    return kernel_.Block().Get(cb::kResult);
  }

  // Checks every resource command 12 builds: the mutexes, the completion events, the node records,
  // the path buffer link and both homing events. It is used after refusals and after command 13.
  void ExpectNothingCreated() {
    const KernelData& data = kernel_.data;
    EXPECT_FALSE(data.state.IsCncInitialised());
    EXPECT_FALSE(data.motionMutex.valid());
    EXPECT_FALSE(data.globalRequestMutex.valid());
    EXPECT_FALSE(data.resetMutex.valid());
    EXPECT_FALSE(data.canObjectListMutex.valid());
    EXPECT_FALSE(data.nodeConfiguration.mutex.valid());
    EXPECT_FALSE(data.globalSlot.completion);
    EXPECT_FALSE(kernel_.link.pathBufferMapping.valid());
    EXPECT_EQ(data.nodeConfiguration.BoundedNodeCount(), 0u);
    // Records that were never bound must also be empty, not just the first BoundedNodeCount of
    // them.
    for (const NodeObject& node : data.nodeConfiguration.records) {
      EXPECT_FALSE(node.can);
      EXPECT_FALSE(node.completion);
      EXPECT_FALSE(node.requestMutex.valid());
      EXPECT_FALSE(node.accessMutex.valid());
    }
    EXPECT_FALSE(NamedEventExists(common::ChannelObject::HomingActiveEvent));
    EXPECT_FALSE(NamedEventExists(common::ChannelObject::HomingBreakEvent));
  }

  // These members are shared with the parameterised refusal test and CompleteStatusTest, which
  // build on this fixture.
  Kernel kernel_;
  StandInDriverLink driver_;
  // This handle keeps the path buffer alive until the kernel opens it. Closing it is how
  // no_path_buffer leaves nothing to open.
  os::Mapping pathBuffer_;
};

// Runs command 12 on the record from WriteRecord and checks each structure it derives. A second
// Run(12) must be refused without rebuilding the nodes.
TEST_F(CncInitializeTest, BuildsTheNodesWithZeroRowsAndTakesTheirRecords) {
  ASSERT_EQ(Run(12), common::kKernelSuccess);
  const KernelData& data = kernel_.data;
  EXPECT_TRUE(data.state.IsCncInitialised());
  EXPECT_EQ(data.state.cycleRunning, 1u);
  EXPECT_EQ(data.state.resetPending, 1u);
  EXPECT_EQ(data.state.syncRunning, 0u);
  EXPECT_EQ(data.state.stopped, 1u);
  const NodeConfiguration& nodes = data.nodeConfiguration;
  // Three nodes are bound from kAxisNo. Only the first kInterAxisNo = 2 of them count as
  // interpolated.
  ASSERT_EQ(nodes.BoundedNodeCount(), 3u);
  EXPECT_EQ(nodes.interpolatedNodeCount, 2u);
  // Node 3 carries exactly one slave axis (30), so the largest per-node axis count is 1.
  EXPECT_EQ(nodes.table.largestAxisCount, 1u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const NodeObject& node = nodes.records[i];
    ASSERT_TRUE(node.can) << i;
    // The node table points into the records, so a node reached through the table and the same
    // record are one object.
    EXPECT_EQ(nodes.table.nodes[i], &*node.can);
    EXPECT_EQ(node.can->nodeId, i + 1);
    EXPECT_EQ(node.can->request.completionEvent, node.completion.get());
    EXPECT_TRUE(node.requestMutex.valid());
    EXPECT_TRUE(node.accessMutex.valid());
    // Flags A, N, D and the start words start at zero.
    for (const NodeStatusRow* row : {&node.can->latched, &node.can->current}) {
      EXPECT_EQ(row->flags, decltype(row->flags){}) << i;
      EXPECT_EQ(row->startWord, 0u) << i;
    }
  }
  EXPECT_EQ(nodes.records[2].can->axisCount, 1u);
  EXPECT_EQ(nodes.records[2].can->axes[0].nodeId, 30u);
  // 0x61E is 0x600 + 30, the CANopen SDO request identifier of the slave node 30.
  EXPECT_EQ(nodes.records[2].can->axes[0].sdoRequestCobId, 0x61E);
  // Records 1..6 of the nodes and 7 of the global slot are taken.
  for (std::uint32_t k = 1; k <= 14; ++k) {
    // Three nodes with two records each take records 1 to 6, and the global slot takes 7. Records
    // 8 to 14 must still be free.
    EXPECT_EQ(kernel_.canObjects.freeRecords[k] == 0, k <= 7) << k;
  }
  EXPECT_EQ(data.globalSlot.request.record, 7u);
  EXPECT_EQ(data.handwheel.nodeId, 90);
  EXPECT_TRUE(NamedEventExists(common::ChannelObject::HomingActiveEvent));
  EXPECT_TRUE(NamedEventExists(common::ChannelObject::HomingBreakEvent));
  // The saved copy holds what was derived.
  EXPECT_EQ(data.savedConfiguration.nodeCount, 3);
  EXPECT_EQ(data.savedConfiguration.nodes[2].slaveNodeId, 30u);
  EXPECT_EQ(data.savedConfiguration.handlingAxes[0].nodeId, 40);
  // The handling axis is in the external-axis table, not asked (flag 0).
  ASSERT_EQ(kernel_.data.ConfiguredExternalAxes().size(), 1u);
  EXPECT_EQ(data.externalAxes[0].active, 0u);
  // 0x628 and 0x5A8 are 0x600 + 40 and 0x580 + 40, the SDO request and response identifiers of
  // handling node 40.
  EXPECT_EQ(data.externalAxes[0].sdoRequestCobId, 0x628);
  EXPECT_EQ(data.externalAxes[0].sdoResponseCobId, 0x5A8);
  EXPECT_FALSE(data.driveWorkingValues.positionOption);

  // A second command 12 while already initialised answers kKernelCncNotInitialized. The node count
  // that follows shows it built nothing new.
  EXPECT_EQ(Run(12), common::kKernelCncNotInitialized) << "a second initialisation";
  EXPECT_EQ(nodes.BoundedNodeCount(), 3u);
}

// Changes one external axis entry the way an identification would, then restores. The description
// must survive the restore, while the SDO identifier returns to the configured 0x628.
TEST_F(CncInitializeTest, TheResetsRestoreKeepsWhatTheIdentificationLearned) {
  ASSERT_EQ(Run(12), common::kKernelSuccess);
  canopen::ExternalAxis& entry = kernel_.data.externalAxes[0];
  entry.description = {'Z', 'E', 'B'};
  entry.sdoRequestCobId = 0x601;
  RestoreConfiguredRecords(kernel_.data);
  EXPECT_EQ(std::string_view(entry.description.data()), "ZEB");
  EXPECT_EQ(entry.sdoRequestCobId, 0x628);
}

// A refusal case names itself, spoils the prepared kernel in setUp, and gives the status command
// 12 must answer with.
struct RefusalCase {
  const char* name;
  // The last argument receives objects the case must keep open through Run(12). Each one lives in
  // the test's local vector until the test ends.
  std::function<void(Kernel&, StandInDriverLink&, os::Mapping&, std::vector<os::Mutex>&)> setUp;
  common::StatusCode expected;
};

// gtest prints a parameter through this operator, so a failing row shows its case name.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class CncInitializeRefusalTest : public CncInitializeTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

// The descriptor count is taken after setUp, so handles the case opens on purpose are not taken
// for leaks. An equal count after Run shows the refused command closed whatever it opened.
TEST_P(CncInitializeRefusalTest, LeavesNothingCreated) {
  std::vector<os::Mutex> held;
  GetParam().setUp(kernel_, driver_, pathBuffer_, held);
  const std::size_t descriptors = OpenDescriptors();
  EXPECT_EQ(Run(12), GetParam().expected);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  ExpectNothingCreated();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CncInitializeRefusalTest,
    ::testing::Values(
        RefusalCase{
            "no_can_channel",
            [](Kernel& k, auto&, auto&, auto&) { k.instance.channel = common::Channel::NoCan; },
            common::kKernelCanOperationInactive},
        RefusalCase{"cycle_ended",
                    [](Kernel&, StandInDriverLink& d, auto&, auto&) { d.cycleThread.Set(); },
                    kCycleNotRunning},
        RefusalCase{"cycle_time_zero",
                    [](Kernel& k, auto&, auto&, auto&) {
                      k.settings.hardware.Set(hw::kInterruptCycle, 0u);
                    },
                    kCycleNotRunning},
        RefusalCase{"seven_nodes",
                    [](Kernel& k, auto&, auto&, auto&) {
                      // Overwrites kAxisNo with 7 after WriteRecord has filled it, and the record
                      // is then refused as an invalid parameter.
                      k.Block().Store<std::int32_t>(cb::PayloadAt(ir::kAxisNo.kOffset),
                                                    std::int32_t{7});
                    },
                    common::kKernelInitParameterInvalid},
        RefusalCase{"position_option_2",
                    [](Kernel& k, auto&, auto&, auto&) {
                      // A kPathSmooth value of 2 is refused. The accepted record leaves
                      // positionOption false.
                      k.Block().Store<std::int32_t>(cb::PayloadAt(ir::kPathSmooth.kOffset),
                                                    std::int32_t{2});
                    },
                    common::kKernelInitParameterInvalid},
        RefusalCase{"slave_on_another_node",
                    [](Kernel& k, auto&, auto&, auto&) {
                      // Node 3's slave id becomes node 2's id.
                      k.Block().Store<std::int32_t>(
                          cb::PayloadAt(common::kCncInitRecordSize + 64 + 32), std::int32_t{2});
                    },
                    common::kKernelInitParameterInvalid},
        RefusalCase{"no_path_buffer",
                    [](Kernel&, auto&, os::Mapping& buffer, auto&) { buffer.Close(); },
                    common::kKernelOutOfResources},
        RefusalCase{"homing_break_name_taken",
                    [](Kernel&, auto&, auto&, std::vector<os::Mutex>& held) {
                      // A mutex under the event's name: the homing active
                      // event is made, the break event cannot be.
                      held.push_back(
                          os::Mutex::CreateOrOpen(
                              ChannelName(common::ChannelObject::HomingBreakEvent), false)
                              .take());
                    },
                    common::kKernelOutOfResources}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Plays the cycle: between two cycles' worth of the cycle mutex it ends
// every installed node request, as long as the kernel is in CNC mode. The
// answer of a request is the test's: `answer` may fill the request record
// and gives the request's result.
class AnsweringCycle {
 public:
  using Answer = std::function<common::StatusCode(canopen::NodeObject&)>;

  // The default answer finishes every request with success. Tests that need request data pass
  // their own answer.
  AnsweringCycle(
      Kernel& kernel, StandInDriverLink& driver,
      Answer answer = [](canopen::NodeObject&) { return common::kKernelSuccess; })
      : answer_(std::move(answer)), thread_([this, &kernel, &driver] {
          while (!stop_.load()) {
            // Waits at most 1000 ms for the cycle mutex, so the loop sees stop_ again within about
            // a second even when the mutex stays taken.
            if (os::WaitForOne(driver.cycleMutex, 1000).acquired()) {
              // Requests are only answered in CNC mode and while the kernel data lock is held, so
              // the node table cannot change while it is walked.
              if (kernel.data.state.IsCncInitialised() && LockKernelData(kernel.data)) {
                AnswerAll(kernel.data.nodeConfiguration.table);
                UnlockKernelData(kernel.data);
              }
              static_cast<void>(driver.cycleMutex.Release());
            }
            // The 1 ms pause after releasing lets the kernel take the cycle mutex between two
            // rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // stop_ must be set before join, or the thread's loop would never end.
  ~AnsweringCycle() {
    stop_ = true;
    thread_.join();
  }

  // How often `step` was installed on node `index` (0-based).
  int Installed(canopen::NodeStepFunction step, std::size_t index) {
    // Reads under the same mutex the thread writes under. A pair never installed reads as 0,
    // because operator[] adds it with value 0.
    std::lock_guard lock(countsMutex_);
    return counts_[{step, index}];
  }

 private:
  // Skips empty table slots and nodes without an installed step. Each remaining request is
  // counted, then finished with the result of answer_.
  void AnswerAll(canopen::NodeTable& table) {
    for (std::uint32_t i = 0; i < table.Count(); ++i) {
      canopen::NodeObject* node = table.nodes[i];
      if (node == nullptr || node->request.stepFunction == nullptr) continue;
      {
        std::lock_guard lock(countsMutex_);
        ++counts_[{node->request.stepFunction, i}];
      }
      canopen::FinishNodeRequestWith(*node, answer_(*node));
    }
  }

  Answer answer_;
  std::mutex countsMutex_;
  std::map<std::pair<canopen::NodeStepFunction, std::size_t>, int> counts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The exit only completes if its node requests are answered, so the cycle runs while command 13
// runs. The cycle is destroyed before the descriptor count is compared.
TEST_F(CncInitializeTest, ExitTakesTheDrivesOutAndGivesEverythingBack) {
  const std::size_t descriptors = OpenDescriptors();
  ASSERT_EQ(Run(12), common::kKernelSuccess);
  {
    AnsweringCycle cycle(kernel_, driver_);
    EXPECT_EQ(Run(13), common::kKernelSuccess);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  ExpectNothingCreated();
  // A new configuration can follow.
  ASSERT_EQ(Run(12), common::kKernelSuccess);
}

TEST_F(CncInitializeTest, ExitWithTheCycleEndedStillGivesEverythingBack) {
  const std::size_t descriptors = OpenDescriptors();
  ASSERT_EQ(Run(12), common::kKernelSuccess);
  // With the cycle marked as ended, command 13 answers kCycleNotRunning but must still free every
  // resource.
  kernel_.data.state.cycleRunning = 0;
  EXPECT_EQ(Run(13), kCycleNotRunning);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  ExpectNothingCreated();
}

namespace cs = common::complete_status;

// Node 3 carries the gantry slave 30, whose inputs and error the status
// reads through node 3's slot while the drives stand in quick stop.
class CompleteStatusTest : public CncInitializeTest {
 protected:
  // The tick comes from tick_, so each test sets the millisecond time that the once-per-second
  // reads compare against. Command 12 has already run when a test starts.
  void SetUp() override {
    CncInitializeTest::SetUp();
    kernel_.millisecondTick = [this] { return tick_.load(); };
    ASSERT_EQ(Run(12), common::kKernelSuccess);
  }

  std::uint32_t Word(std::size_t offset) {
    return *kernel_.Block().Load<std::uint32_t>(cb::PayloadAt(offset));
  }
  // Axis index 2 is node 3, the only node with a slave.
  std::uint32_t SlaveWord(cs::AxisSection section, std::size_t within) {
    return Word(cs::AxisOffset(section, 2, within));
  }

  // Atomic because the command reads it while the test writes it. It starts at 5000, so the first
  // read of each test happens at 5000.
  std::atomic<std::uint32_t> tick_{5000};
};

// The inputs carry only the negative limit switch, so the negative-limit OK words read 0 and the
// positive one reads 1.
TEST_F(CompleteStatusTest, InQuickStopReadsTheSlaveInputsOncePerSecond) {
  namespace di = canopen::digital_inputs_request;
  std::atomic<std::uint8_t> inputs{di::kNegativeLimitSwitch};
  AnsweringCycle cycle(kernel_, driver_, [&](canopen::NodeObject& node) {
    if (node.request.stepFunction == canopen::ReadDigitalInputsStep) {
      node.requestRecord.Set(di::kValid, 1u);
      node.requestRecord.Set(di::kInputs, inputs.load());
    }
    return common::kKernelSuccess;
  });
  ASSERT_EQ(kernel_.data.state.stopped, 1u) << "a fresh configuration stands in quick stop";
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 2), 1);
  EXPECT_EQ(cycle.Installed(canopen::DriveErrorStep, 0), 1);
  // The error step is installed once for node 3 and once for its slave 30, through the same slot.
  EXPECT_EQ(cycle.Installed(canopen::DriveErrorStep, 2), 2) << "the node and its slave";
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 0), 0) << "node 1 has no slave";
  EXPECT_EQ(SlaveWord(cs::kCurrentSlaveState, cs::kSlaveNegativeLimitOKWord), 0u);
  EXPECT_EQ(SlaveWord(cs::kLatchedSlaveState, cs::kSlaveNegativeLimitOKWord), 0u);
  EXPECT_EQ(SlaveWord(cs::kCurrentSlaveState, cs::kSlavePositiveLimitOKWord), 1u);
  // The slot is back on the node's own SDO identifiers.
  EXPECT_EQ(kernel_.data.nodeConfiguration.records[2].can->sdoRequestCobId, 0x603);

  // 5999 is 999 ms after the read at 5000, so no new read happens. At 6000, a full 1000 ms later,
  // the inputs are read again.
  tick_ = 5999;
  inputs = 0;
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 2), 1) << "within the second";
  EXPECT_EQ(cycle.Installed(canopen::DriveErrorStep, 2), 2) << "errors are read once";

  tick_ = 6000;
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 2), 2);
  // The inputs are now 0, so the current negative-limit word turns back to 1.
  EXPECT_EQ(SlaveWord(cs::kCurrentSlaveState, cs::kSlaveNegativeLimitOKWord), 1u);
  EXPECT_EQ(SlaveWord(cs::kLatchedSlaveState, cs::kSlaveNegativeLimitOKWord), 0u)
      << "the latched word stays until the reset";

  // Out of quick stop nothing is read, whatever the time.
  kernel_.data.state.stopped = 0;
  tick_ = 9000;
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 2), 2);
}

// Five periods at ticks 5000 to 9000, each 1000 ms apart, would read five times. Only three reads
// happen, and the last result is shown in the slave's result word.
TEST_F(CompleteStatusTest, ASlaveThatFailsThreeReadsIsNoLongerAskedAndShowsWhy) {
  // Faulty answers, not time-outs: they count as failures too.
  AnsweringCycle cycle(kernel_, driver_, [](canopen::NodeObject& node) {
    if (node.request.stepFunction == canopen::ReadDigitalInputsStep) {
      node.requestRecord.Set(canopen::digital_inputs_request::kValid, 0u);
      return common::kKernelCanMessageInvalid;
    }
    return common::kKernelSuccess;
  });
  for (int period = 0; period < 5; ++period) {
    tick_ = 5000 + 1000 * static_cast<std::uint32_t>(period);
    ASSERT_EQ(Run(24), common::kKernelSuccess);
  }
  EXPECT_EQ(cycle.Installed(canopen::ReadDigitalInputsStep, 2), 3);
  EXPECT_EQ(SlaveWord(cs::kOperationResults, cs::kSlaveResultWord),
            common::kKernelCanMessageInvalid);
  EXPECT_EQ(SlaveWord(cs::kCurrentSlaveState, cs::kSlaveNegativeLimitOKWord), 1u)
      << "the last limit words stay";
}

// 0x5A in every byte makes any word the command does not write read 0x5A5A5A5A instead of 0, so
// each 0 expected here was written.
TEST_F(CompleteStatusTest, TheRecordIsZeroedThenFilled) {
  kernel_.data.state.stopped = 0;  // no drive reads
  kernel_.Block().Fill(cb::kPayloadOffset, common::kCompleteStatusRecordSize, 0x5A);
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  EXPECT_EQ(Word(cs::StateWordOffset(cs::StateWord::ControlInit)), 1u);
  EXPECT_EQ(Word(cs::StateWordOffset(cs::StateWord::QuickStopActive)), 0u);
  EXPECT_EQ(Word(cs::StateWordOffset(cs::StateWord::Reserved18)), 1u);
  EXPECT_EQ(Word(cs::kCurrentCanObjectOK.kOffset), 1u);
  for (std::size_t entry = 0; entry < cs::kCanObjectErrorEntryCount; ++entry) {
    EXPECT_EQ(Word(cs::CanObjectErrorOffset(entry) + 8), 0u) << entry;
  }
  // Two coordinates give warning entries 0 and 1. Entry 2 is written as 0.
  EXPECT_EQ(Word(cs::LatchedNegSweWarningOffset(1)), 1u);
  EXPECT_EQ(Word(cs::LatchedNegSweWarningOffset(2)), 0u) << "past the coordinate count";
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    // The axis table lists nodes 1 to 3 in order. Index 3 is zeroed because only three nodes are
    // bound.
    EXPECT_EQ(Word(cs::AxisOffset(cs::kAxisTable, axis, cs::kNodeIdWord)), axis + 1);
  }
  EXPECT_EQ(Word(cs::AxisOffset(cs::kAxisTable, 2, cs::kSlaveNodeIdWord)), 30u);
  EXPECT_EQ(Word(cs::AxisOffset(cs::kAxisModes, 2, cs::kSingleAxisWord)), 1u);
  EXPECT_EQ(Word(cs::AxisOffset(cs::kAxisTable, 3, cs::kNodeIdWord)), 0u) << "past the nodes";
  EXPECT_EQ(Word(cs::AxisOffset(cs::kLatchedDriveState, 0)), 0u) << "rows start at zero";
  EXPECT_EQ(Word(cs::kHandwheelConfigured.kOffset), 1u);
  const auto record =
      *kernel_.Block().Window<common::kCompleteStatusRecordSize>(cb::kPayloadOffset);
  EXPECT_EQ(record.Get(cs::kHandwheelNodeId), 90);
  EXPECT_EQ(record.GetText(cs::kKernelVersion), "01.70.00.13");
  EXPECT_EQ(record.GetText(cs::kDriverVersion), "01.02.03");
  EXPECT_EQ(record.GetText(cs::kLibraryVersion), "") << "the library writes its own";
}

// The names keep their terminator in the record whatever the node holds:
// a description that fills its array is cut to 25 characters.
TEST_F(CompleteStatusTest, TheModuleNamesOfTheNodesAndTheSlaveEndWithinTheirSlots) {
  kernel_.data.state.stopped = 0;  // no drive reads
  auto& records = kernel_.data.nodeConfiguration.records;
  const std::string_view named = "ZEB11_K905_01.60.03";
  std::copy(named.begin(), named.end(), records[0].can->description.begin());
  // fill leaves the 'W' array with no terminator. The record must still hold 25 of them followed
  // by zeros.
  records[1].can->description.fill('W');
  std::copy(named.begin(), named.end(), records[2].can->axes[0].description.begin());
  kernel_.Block().Fill(cb::kPayloadOffset, common::kCompleteStatusRecordSize, 0x5A);
  ASSERT_EQ(Run(24), common::kKernelSuccess);
  const auto record =
      *kernel_.Block().Window<common::kCompleteStatusRecordSize>(cb::kPayloadOffset);
  const auto text = [&](cs::AxisSection section, std::size_t axis) {
    const auto slot = record.Bytes().subspan(cs::AxisOffset(section, axis), section.stride);
    return std::string(slot.begin(), slot.end());
  };
  const auto padded = [](std::string_view name) {
    std::string slot(name);
    slot.resize(cs::kModuleNames.stride, '\0');
    return slot;
  };
  EXPECT_EQ(text(cs::kModuleNames, 0), padded(named));
  EXPECT_EQ(text(cs::kModuleNames, 1), padded(std::string(25, 'W')));
  // Node 3's own description was never set, so its slot holds only zeros, while its slave's slot
  // holds the copied name.
  EXPECT_EQ(text(cs::kModuleNames, 2), padded(""));
  EXPECT_EQ(text(cs::kSlaveModuleNames, 2), padded(named));
  EXPECT_EQ(text(cs::kSlaveModuleNames, 0), padded("")) << "no slave";
}

// Frees the nodes and clears the initialised flag by hand. Command 24 must then refuse and leave
// the 0x5A pattern in the first word untouched.
TEST_F(CompleteStatusTest, NotInitialisedAnswersWithoutARecord) {
  FreeNodeObjects(kernel_);
  kernel_.data.state.SetCncInitialised(false);
  kernel_.Block().Fill(cb::kPayloadOffset, 16, 0x5A);
  EXPECT_EQ(Run(24), common::kKernelCncNotInitialized);
  EXPECT_EQ(Word(0), 0x5A5A5A5Au);
}

}  // namespace
}  // namespace vantor::kernel
