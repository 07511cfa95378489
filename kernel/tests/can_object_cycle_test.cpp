// The CAN object list in the kernel's real cycle, against the scripted
// driver: what goes on the bus, what comes back, and how faults show.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/cycle/can_object_steps.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/tests/driver_link_fixture.h"

namespace vantor::kernel::testing {
namespace {

using canopen::CanObjectEntry;

// Creates the four mutexes that the cycle steps and the list-lock helpers take.
void CreateKernelLocks(KernelData& data) {
  data.motionMutex = os::Mutex::CreateUnnamed(false).take();
  data.nodeConfiguration.mutex = os::Mutex::CreateUnnamed(false).take();
  data.globalRequestMutex = os::Mutex::CreateUnnamed(false).take();
  data.canObjectListMutex = os::Mutex::CreateUnnamed(false).take();
}

class ObjectListInTheCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    UseNamespaceOfThisProcess("objects");
    host_ = std::make_unique<ScriptedDriverHost>();
    // A host that did not start ends the test here, before any kernel record is built.
    ASSERT_TRUE(host_->started());
    CreateKernelLocks(data_);
    // These flags are set as a running cycle would leave them, so the object steps treat the bus
    // as usable.
    data_.state.busOk = 1;
    data_.state.cycleRunning = 1;
    data_.state.peripheryPdoOk = 1;
    canopen::ResetCanObjectList(list_);
    block_ = os::Mapping::CreateUnnamed(common::kCommunicationBlockSize).take();
    request_.completion = os::Event::CreateUnnamed(os::EventReset::Manual, true).take();
    DriverLinkTimings timings;
    // A short start check keeps OpenCanDevice quick in tests.
    timings.startCheckMs = 50;
    link_ =
        std::make_unique<DriverLink>(CycleEnvironment{data_, request_, block_, steps_}, timings);
    driver().SetCycleMicroseconds(1000);
  }

  void TearDown() override {
    // CNC mode is cleared before the link goes, then the link is destroyed before the host it
    // talks to. rmdir removes the runtime folder only if it is empty.
    data_.state.SetCncInitialised(false);
    link_.reset();
    host_.reset();
    if (auto folder = os::RuntimeDirectory()) ::rmdir(folder->c_str());
  }

  ScriptedCanDriver& driver() { return host_->driver(); }

  void Start() {
    // Pacing starts before the device is opened, and CNC mode is set only once the open succeeded.
    driver().StartPacing(std::chrono::milliseconds(2));
    ASSERT_EQ(link_->OpenCanDevice(common::Channel::CanOne, StartRecord({}).View()),
              common::kKernelSuccess);
    data_.state.SetCncInitialised(true);
  }

  // Every object here is for node 40 with two bytes, a full mask and the expected bytes 0x11 0x22.
  // With compare set, an answer is checked against these bytes.
  CanObjectEntry& Add(std::uint16_t cobId, std::uint32_t direction, std::int32_t period,
                      std::uint32_t compare = 0) {
    canopen::CanObjectParameters p;
    p.direction = direction;
    p.nodeId = 40;
    p.cobId = cobId;
    p.length = 2;
    p.compare = compare;
    p.mask = {0xFF, 0xFF};
    p.expected = {0x11, 0x22};
    p.answerTimeout = 3000;
    p.period = period;
    CanObjectEntry* entry = canopen::AppendCanObject(list_, p);
    EXPECT_NE(entry, nullptr);
    // A null entry is reported as a failure before being dereferenced.
    entry->active = 1;
    return *entry;
  }

  // Reads the list under its lock, as a command would.
  template <typename Read>
  auto UnderListLock(Read read) {
    // The value is copied out and the lock released before returning, so the cycle is not held up
    // between checks.
    EXPECT_TRUE(LockKernelDataAndObjectList(data_));
    const auto value = read();
    UnlockKernelDataAndObjectList(data_);
    return value;
  }

  std::size_t FramesOn(std::uint16_t cobId) {
    const auto frames = driver().SentFrames();
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(), [&](const BusFrame& f) { return f.cobId == cobId; }));
  }

  // steps_ refers to data_ and list_, so they must be declared before it. link_ is declared last,
  // so it is destroyed first.
  std::unique_ptr<ScriptedDriverHost> host_;
  KernelData data_;
  canopen::CanObjectList list_;
  ApplicationCanRequest request_;
  os::Mapping block_;
  CanObjectCycleSteps steps_{data_, list_};
  std::unique_ptr<DriverLink> link_;
};

TEST_F(ObjectListInTheCycle, ObjectsAreSentAndPolledInTheirPeriod) {
  // Direction 1 sends the object's data; direction 0 polls with a remote frame and compares the
  // answer.
  CanObjectEntry& transmit = Add(0x230, 1, 4000);
  transmit.data = {0xCA, 0xFE};
  CanObjectEntry& receive = Add(0x1A0, 0, 4000, 1);
  // The driver answers each poll on 0x1A0 with the expected bytes, so the compare succeeds.
  driver().AnswerFrame(0x1A0, 0x1A0, {0x11, 0x22});
  Start();

  ASSERT_TRUE(Eventually([&] { return FramesOn(0x230) >= 3 && FramesOn(0x1A0) >= 3; }));
  EXPECT_TRUE(UnderListLock([&] { return receive.done == 1 && receive.data[1] == 0x22; }));
  EXPECT_TRUE(UnderListLock([&] { return transmit.done == 1 && transmit.IsInOrder(); }));
  for (const BusFrame& frame : driver().SentFrames()) {
    EXPECT_NE(frame.record, 15) << "record 15 is the driver's receive store";
    if (frame.cobId == 0x230) {
      EXPECT_FALSE(frame.remote);
      EXPECT_EQ(frame.length, 2);
      EXPECT_EQ(frame.data[1], 0xFE);
    }
    if (frame.cobId == 0x1A0) {
      EXPECT_TRUE(frame.remote);
    }
  }
  // Answers that matched leave the periphery flag set.
  EXPECT_EQ(UnderListLock([&] { return data_.state.peripheryPdoOk; }), 1u);
}

TEST_F(ObjectListInTheCycle, ASilentPeripheralObjectFailsAndClearsThePeripheryFlag) {
  // No answer is scripted, so every poll times out.
  CanObjectEntry& silent = Add(0x1A1, 0, 4000, 1);
  Start();
  ASSERT_TRUE(Eventually([&] { return UnderListLock([&] { return !silent.IsInOrder(); }); }));
  EXPECT_EQ(UnderListLock([&] { return silent.result; }), common::kKernelCanMessageTimeout);
  // Polled again at once after each silence: three requests, no more.
  const std::size_t polls = FramesOn(0x1A1);
  // The first poll plus two repeats; a fourth frame would mean the object is still retried after
  // failing.
  EXPECT_EQ(polls, 3u);
  ASSERT_TRUE(Eventually([&] {
    return UnderListLock([&] { return data_.state.peripheryPdoOk == 0 && list_.faultCount == 1; });
  }));
  EXPECT_EQ(UnderListLock([&] { return list_.firstFaultyCobId; }), 0x1A1);
  EXPECT_EQ(FramesOn(0x1A1), polls) << "a failed object is no longer scheduled";
}

TEST(ObjectListAdmission, RawFramesAreJudgedOnlyInCncMode) {
  KernelData data;
  CreateKernelLocks(data);
  canopen::CanObjectList list;
  canopen::ResetCanObjectList(list);
  canopen::CanObjectParameters user;
  user.cobId = 0x050;
  user.length = 1;
  ASSERT_NE(canopen::AppendCanObject(list, user), nullptr);
  CanObjectCycleSteps steps(data, list);

  ApplicationCanRequest sync;
  sync.cobId = 0x080;
  ApplicationCanRequest onList;
  onList.cobId = 0x050;
  ApplicationCanRequest stranger;
  stranger.cobId = 0x620;
  stranger.length = 8;
  stranger.answerCobId = 0x5A0;
  stranger.kernelNodeRequest = 1;
  for (ApplicationCanRequest* request : {&sync, &onList, &stranger}) {
    // Outside CNC mode every frame passes unchanged, and even the node request flag set on the
    // stranger is cleared.
    EXPECT_EQ(steps.CheckApplicationCanRequest(*request), common::kKernelSuccess);
    EXPECT_EQ(request->kernelNodeRequest, 0u);
  }
  data.state.SetCncInitialised(true);
  // In CNC mode, the frame on 0x080 and a frame on the list's own COB id are refused, while the
  // unrelated one passes.
  EXPECT_EQ(steps.CheckApplicationCanRequest(sync), common::kKernelCanMessageInvalid);
  EXPECT_EQ(steps.CheckApplicationCanRequest(onList), common::kKernelCanMessageInvalid);
  EXPECT_EQ(steps.CheckApplicationCanRequest(stranger), common::kKernelSuccess);
  EXPECT_EQ(stranger.kernelNodeRequest, 0u);
  // The check leaves the locks free.
  EXPECT_TRUE(LockKernelDataAndObjectList(data));
  UnlockKernelDataAndObjectList(data);
  EXPECT_EQ(steps.CanObjectFreeRecords(), &list.freeRecords);
}

// Every node's access is held while an application's frame to a node is
// out, so it waits no longer than the first node's own requests do: 40 ms
// at a 3 ms cycle are 14 cycles, 42 ms.
TEST(ObjectListAdmission, AFrameToANodeWaitsNoLongerThanTheNodesRequests) {
  KernelData data;
  CreateKernelLocks(data);
  canopen::CanObjectList list;
  canopen::ResetCanObjectList(list);
  canopen::NodeSetup setup;
  setup.nodeId = 5;
  setup.answerTimeoutMicroseconds = 40000.0;
  setup.cycleMicroseconds = 3000;
  // The node has id 5, a 40 ms answer timeout and a 3 ms cycle. Its SDO requests go out on 0x605.
  data.nodeConfiguration.Place(0, setup);
  data.nodeConfiguration.table.nodeCount = 1;
  data.motion.path.cycleTime = 0.003;
  data.state.SetCncInitialised(true);
  CanObjectCycleSteps steps(data, list);

  const auto admitted = [&](std::uint16_t cobId, std::uint32_t timeout) {
    ApplicationCanRequest request;
    request.cobId = cobId;
    request.length = 8;
    request.data = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};  // upload of the device type
    // The answer COB id is the request's minus 0x80; for 0x605 that is 0x585.
    request.answerCobId = static_cast<std::uint16_t>(cobId - 0x80);
    request.timeoutMicroseconds = timeout;
    EXPECT_EQ(steps.CheckApplicationCanRequest(request), common::kKernelSuccess);
    return request.timeoutMicroseconds;
  };
  // 14 cycles * 3000 us = 42000 us replaces the 2 s asked for.
  EXPECT_EQ(admitted(0x605, 2000000), 42000u) << "capped";
  EXPECT_EQ(admitted(0x605, 10000), 10000u) << "a shorter one stays";
  // 0x620 addresses node 0x20, which is not configured, so the timeout is left alone.
  EXPECT_EQ(admitted(0x620, 2000000), 2000000u) << "no node of the configuration";

  // A cycle time of 0 gives a cap of 0.
  EXPECT_EQ(CapToNodeAnswerTime(2000000, 14, 0.0), 0u) << "at least 0";
  // A huge cycle time does not lower a small timeout: 7 us stays 7.
  EXPECT_EQ(CapToNodeAnswerTime(7, 1, 1e300), 7u);
  data.state.SetCncInitialised(false);
}

}  // namespace
}  // namespace vantor::kernel::testing
