// The CAN-level, port, timing and drilling exports over the whole chain:
// SDO domain transfers of the I/O module's user memory in every frame form,
// as the driver host logged them, the dual drive's long software version, a
// node answering with the wrong toggle and a silent node; transfers beside
// a homing run and the timing services waiting for its end; raw NMT
// commands kept off the running machine's drives; a follower
// declaring itself on a running CNC channel; the port services on the
// parallel-port machine; and the drilling plug-in calling the library back
// while other threads wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kDualDriveMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/dual_drive_machine.json";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
const std::string kParallelPortMachine =
    VANTOR_EXAMPLES_FOLDER "/tests/data/parallel_port_machine.json";
const std::string kDeclareUser = VANTOR_DECLARE_USER;
const std::string kDrillUser = VANTOR_DRILL_USER;
const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;

constexpr std::uint8_t kIoModule = 10;
constexpr std::uint8_t kDualDrive = 2;
constexpr std::uint8_t kAbsentNode = 5;
constexpr std::uint16_t kUserMemory = 0x2100;
constexpr std::uint16_t kSoftwareVersion = 0x100A;
// Long enough for one exchange on a loaded machine.
constexpr std::uint32_t kTimeoutMicroseconds = 200000;
constexpr std::uint32_t kHomingActive = 0xC9130016u;
constexpr std::uint32_t kKernelNotFound = 0xC9140009u;
constexpr std::uint32_t kFrameRefused = 0xC9130007u;
constexpr auto kGenerous = 120s;

LinkoraDomainTransfer Transfer(std::uint8_t node, std::uint16_t index, bool download,
                               std::vector<std::uint8_t>& data) {
  LinkoraDomainTransfer transfer{};
  transfer.Direction = download ? 1 : 0;
  transfer.Index = index;
  transfer.RequestCobId = static_cast<std::uint16_t>(0x600 + node);
  transfer.ResponseCobId = static_cast<std::uint16_t>(0x580 + node);
  transfer.Data = data.data();
  transfer.Length = static_cast<std::uint32_t>(data.size());
  transfer.Timeout = kTimeoutMicroseconds;
  return transfer;
}

class CanopenExportsChainTest : public ChainTest {
 protected:
  CanopenExportsChainTest() : ChainTest("canopen-exports") {}

  void TearDown() override {
    static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }

  // The channel at CAN level, as the sample file describes it, or on the
  // parallel-port adapter with the latency measured.
  void StartChannel(bool parallelPort = false) {
    LinkoraCanHardwareParameters hardware{};
    LinkoraCanInitRecord record{};
    record.HardwareParameters = &hardware;
    ASSERT_EQ(cpctl_GetCanInitPar(&record, sizeof record, kSampleIni.c_str()), LINKORA_SUCCESS);
    if (parallelPort) {
      hardware.CanInterface = 0;
      hardware.MeasureLatenzTime = 1;
      device_ = "Ravund";
    }
    record.DeviceName = device_.data();
    record.KernelPath = kernel_.data();
    record.WatchPath = watch_.data();
    ASSERT_EQ(cpctl_CanInitialize(&record, sizeof record), LINKORA_SUCCESS);
  }

  // The frames of the log, as "<id>#<data>", once `last` has been logged
  // `times` times.
  std::vector<std::string> FramesUntil(const std::string& last, std::ptrdiff_t times = 1) {
    std::vector<std::string> frames;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      frames.clear();
      for (const LoggedFrame& frame : ReadFrameLog(log_)) frames.push_back(frame.text);
      if (std::count(frames.begin(), frames.end(), last) >= times) return frames;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the log never showed " << last << " " << times << " times";
    return frames;
  }

  // The sample file with the latency measurement on.
  std::string MeasuringIni() {
    return WriteIniWith(kSampleIni, folder_ / "measuring.ini", {{"MeasureLatenzTime", "true"}});
  }

  std::string log_;

 private:
  std::string device_ = "tarnis1";
  std::string kernel_ = kProgramFolder + "/Motrix";
  std::string watch_ = kProgramFolder + "/Vigilo";
};

// The frames of one node's requests that carry this first data byte.
std::vector<std::string> RequestsStartingWith(const std::vector<std::string>& frames,
                                              const std::string& prefix) {
  std::vector<std::string> found;
  std::copy_if(frames.begin(), frames.end(), std::back_inserter(found),
               [&](const std::string& frame) { return frame.rfind(prefix, 0) == 0; });
  return found;
}

TEST_F(CanopenExportsChainTest, ObjectsOfEveryLengthTravelInTheirFrameForms) {
  log_ = (folder_ / "frames.log").string();
  StartDevhost(kDualDriveMachine, log_);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(StartChannel());

  for (const std::size_t count : {1u, 4u, 5u, 7u, 8u, 64u}) {
    std::vector<std::uint8_t> written(count);
    std::iota(written.begin(), written.end(), static_cast<std::uint8_t>(0x10 + count));
    LinkoraDomainTransfer write = Transfer(kIoModule, kUserMemory, true, written);
    ASSERT_EQ(cpctl_DomainTransfer(&write, sizeof write), LINKORA_SUCCESS) << count;
    EXPECT_EQ(write.Transferred, count);
    EXPECT_EQ(write.AbortCode, 0u);
    EXPECT_GT(write.TimeUsed, 0u);

    std::vector<std::uint8_t> read(64, 0xEE);
    LinkoraDomainTransfer upload = Transfer(kIoModule, kUserMemory, false, read);
    ASSERT_EQ(cpctl_DomainTransfer(&upload, sizeof upload), LINKORA_SUCCESS) << count;
    ASSERT_EQ(upload.Transferred, count);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), read.begin())) << count;
  }

  // The dual drive's software version is long: whole into a big buffer,
  // cut (and the node told to stop) into 8 bytes.
  std::vector<std::uint8_t> whole(256, 0);
  LinkoraDomainTransfer version = Transfer(kDualDrive, kSoftwareVersion, false, whole);
  ASSERT_EQ(cpctl_DomainTransfer(&version, sizeof version), LINKORA_SUCCESS);
  ASSERT_GT(version.Transferred, 14u) << "more than two segments";
  std::vector<std::uint8_t> eight(8, 0);
  LinkoraDomainTransfer cut = Transfer(kDualDrive, kSoftwareVersion, false, eight);
  EXPECT_EQ(cpctl_DomainTransfer(&cut, sizeof cut), 0xC914000Fu);
  EXPECT_EQ(cut.Transferred, 8u);
  EXPECT_TRUE(std::equal(eight.begin(), eight.end(), whole.begin()));

  // A node that answers a segment with the wrong toggle is told to stop.
  ASSERT_EQ(Control("node can0 10 wrong-toggle on"), "ok");
  std::vector<std::uint8_t> toggled(8, 0x5A);
  LinkoraDomainTransfer wrong = Transfer(kIoModule, kUserMemory, true, toggled);
  EXPECT_EQ(cpctl_DomainTransfer(&wrong, sizeof wrong), 0xC9130007u);
  EXPECT_EQ(wrong.AbortCode, 0u);
  ASSERT_EQ(Control("node can0 10 wrong-toggle off"), "ok");

  std::vector<std::uint8_t> nothing(4, 0);
  LinkoraDomainTransfer silent = Transfer(kAbsentNode, kUserMemory, false, nothing);
  EXPECT_EQ(cpctl_DomainTransfer(&silent, sizeof silent), 0xC9130006u);

  LinkoraDomainTransfer noCobId = Transfer(kIoModule, kUserMemory, true, nothing);
  noCobId.RequestCobId = 0;
  EXPECT_EQ(cpctl_DomainTransfer(&noCobId, sizeof noCobId), 0xC9130007u);
  LinkoraDomainTransfer empty = Transfer(kIoModule, kUserMemory, true, nothing);
  empty.Length = 0;
  EXPECT_EQ(cpctl_DomainTransfer(&empty, sizeof empty), 0xC9140006u);

  // A last write that marks the end of the log to look at.
  std::vector<std::uint8_t> mark = {0xA5};
  LinkoraDomainTransfer last = Transfer(kIoModule, kUserMemory, true, mark);
  ASSERT_EQ(cpctl_DomainTransfer(&last, sizeof last), LINKORA_SUCCESS);
  const std::vector<std::string> frames = FramesUntil("60A#2F002100A5");

  const std::vector<std::string> requests = RequestsStartingWith(frames, "60A#");
  const auto firstWith = [&](const std::string& prefix) {
    const auto found = RequestsStartingWith(requests, prefix);
    return found.empty() ? std::string("none") : found.front();
  };
  EXPECT_EQ(firstWith("60A#2F"), "60A#2F00210011") << "1 byte: length 5";
  EXPECT_EQ(firstWith("60A#23"), "60A#2300210014151617") << "4 bytes: length 8";
  EXPECT_EQ(RequestsStartingWith(requests, "60A#01"),
            std::vector<std::string>{"60A#011718191A1B1C1D"})
      << "7 bytes: one last segment";
  const auto eightFirst = std::find(requests.begin(), requests.end(), "60A#0018191A1B1C1D1E");
  ASSERT_NE(eightFirst, requests.end()) << "8 bytes: 7 in the first segment";
  ASSERT_NE(eightFirst + 1, requests.end());
  EXPECT_EQ(*(eightFirst + 1), "60A#1D1F") << "8 bytes: the last one in the second";
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "602#800A100000000000"), 1)
      << "the cut upload's abort";
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "60A#8000210000000000"), 1)
      << "the wrong toggle's abort";
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "605#40002100"), 1)
      << "the silent node was asked";
  EXPECT_TRUE(RequestsStartingWith(requests, "60A#33").empty()) << "no frame for 0 bytes";
  EXPECT_TRUE(RequestsStartingWith(frames, "000#23").empty()) << "no frame to COB-ID 0";
  EXPECT_TRUE(RequestsStartingWith(frames, "000#21").empty()) << "no frame to COB-ID 0";

  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// While CNC mode runs, an application's NMT command reaches no drive of the
// machine (machine.ini: X on node 1, Y on node 2 with its gantry slave on
// node 3) and does not address every node; the I/O module stays the
// application's. At CAN level every one goes out. The frame log shows
// which went out.
TEST_F(CanopenExportsChainTest, NmtCommandsStayOffTheRunningMachinesDrives) {
  struct Case {
    const char* name;
    std::uint8_t command;
    std::uint8_t node;
    bool sentInCncMode;
  };
  // The I/O module's last: its frame marks the end of each round.
  const Case cases[] = {
      {"pre-operational for the X drive", 0x80, 1, false},
      {"reset of the gantry slave", 0x81, 3, false},
      {"stop of every node", 0x02, 0, false},
      {"start of the I/O module", 0x01, kIoModule, true},
  };
  const auto text = [](const Case& c) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "000#%02X%02X", c.command, c.node);
    return std::string(frame);
  };
  const auto send = [](const Case& c) {
    LinkoraSdoFrame frame{};
    frame.RequestCobId = 0;
    frame.RequestData[0] = c.command;
    frame.RequestData[1] = c.node;
    frame.RequestLength = 2;
    frame.Timeout = kTimeoutMicroseconds;
    return cpctl_ComViaSdo(&frame, sizeof frame);
  };
  const std::string marker = text(cases[std::size(cases) - 1]);

  log_ = (folder_ / "frames.log").string();
  StartDevhost(kHomingMachine, log_);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  for (const Case& c : cases) {
    EXPECT_EQ(send(c), c.sentInCncMode ? LINKORA_SUCCESS : kFrameRefused) << c.name;
  }
  const std::vector<std::string> cncRound = FramesUntil(marker);
  for (const Case& c : cases) {
    EXPECT_EQ(std::count(cncRound.begin(), cncRound.end(), text(c)), c.sentInCncMode ? 1 : 0)
        << c.name << " in CNC mode";
  }
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);

  ASSERT_NO_FATAL_FAILURE(StartChannel());
  for (const Case& c : cases) EXPECT_EQ(send(c), LINKORA_SUCCESS) << c.name;
  std::vector<std::string> canRound = FramesUntil(marker, 2);
  canRound.erase(canRound.begin(), canRound.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                          cncRound.size(), canRound.size())));
  for (const Case& c : cases) {
    EXPECT_EQ(std::count(canRound.begin(), canRound.end(), text(c)), 1)
        << c.name << " at CAN level";
  }
  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

TEST_F(CanopenExportsChainTest, AFollowerDeclaresItselfOnTheRunningCncChannel) {
  const LinkoraDeclareChannel pciWithoutChannel = {2, 0};
  EXPECT_EQ(cpctl_Declare(&pciWithoutChannel, sizeof pciWithoutChannel), 0xC9140006u);
  // At CAN level the pair is the link start-up's to judge: no kernel runs
  // there to follow.
  EXPECT_EQ(cpctl_CanDeclare(&pciWithoutChannel, sizeof pciWithoutChannel), kKernelNotFound);
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(MeasuringIni().c_str()), LINKORA_SUCCESS);
  std::uint8_t cycle[36] = {};
  EXPECT_EQ(mctl_Drill(cycle, sizeof cycle), 0xC9140005u) << "no drilling plug-in";

  // The kernel's timing services answer; the check times are not measured.
  LinkoraTimingRecord timing = {1, 2, 3, 4, 5};
  EXPECT_EQ(fnGetCheckTime(&timing), LINKORA_SUCCESS);
  EXPECT_EQ(timing.CycleMicroseconds + timing.InterruptIntervalMin + timing.InterruptIntervalMax +
                timing.CompletionIntervalMin + timing.CompletionIntervalMax,
            0u);
  EXPECT_EQ(fnGetLatencyTime(&timing), LINKORA_SUCCESS);
  LinkoraKernelDataRecord data;
  std::fill(std::begin(data.Words), std::end(data.Words), 7u);
  EXPECT_EQ(fnGetDataRecord(&data), LINKORA_SUCCESS);
  EXPECT_EQ(std::count(std::begin(data.Words), std::end(data.Words), 0u), 8);

  const ProgramRun follower = Run(kDeclareUser, {});
  EXPECT_EQ(follower.exitCode, 0u) << follower.err;
  const std::vector<std::string> expected = {"declare 09140000", "status 09140000 initialized 1",
                                             "exit 09140000"};
  EXPECT_EQ(follower.out, expected) << follower.err;

  // A follower at CAN level alone reaches the bus by SDO.
  const ProgramRun canFollower = Run(kDeclareUser, {"can"});
  EXPECT_EQ(canFollower.exitCode, 0u) << canFollower.err;
  const std::vector<std::string> canExpected = {"candeclare 09140000", "sdo 09140000",
                                                "exit 09140000"};
  EXPECT_EQ(canFollower.out, canExpected) << canFollower.err;

  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// A raw request to a node of the running machine holds every node while it
// is out. To a silent node it ends after three attempts of the node's own
// answer time-out (machine.ini: 40 ms at a 3 ms cycle, 42 ms), not of the
// caller's 20 s, and a second application's request to another node is
// served beside it.
TEST_F(CanopenExportsChainTest, ARequestToASilentNodeWaitsOnlyTheNodesTimeOut) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(Control("node can0 1 silent on"), "ok");

  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x601;
  const std::uint8_t deviceType[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  std::memcpy(frame.RequestData, deviceType, sizeof deviceType);
  frame.RequestLength = 8;
  frame.ResponseCobId = 0x581;
  frame.Timeout = 20000000;

  std::atomic<bool> asking{false};
  ProgramRun other;
  std::thread second([&] {
    while (!asking.load()) std::this_thread::sleep_for(1ms);
    other = Run(kDeclareUser, {"can"});
  });
  const auto start = std::chrono::steady_clock::now();
  asking = true;
  const std::uint32_t result = cpctl_ComViaSdo(&frame, sizeof frame);
  const auto took = std::chrono::steady_clock::now() - start;
  second.join();

  EXPECT_EQ(result, 0xC9130006u);
  // Counted by the kernel in cycle time: three capped attempts, each at
  // most a cycle over its 42 ms.
  EXPECT_LE(frame.TimeUsed, 3u * 60000u);
  EXPECT_LT(took, 15s) << "three of the caller's 20 s would be a minute";
  EXPECT_EQ(other.exitCode, 0u) << other.err;
  const std::vector<std::string> served = {"candeclare 09140000", "sdo 09140000",
                                           "exit 09140000"};
  EXPECT_EQ(other.out, served) << other.err;

  ASSERT_EQ(Control("node can0 1 silent off"), "ok");
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// The drilling plug-in's cycle holds the channel and calls the status
// export back: the call returns while another thread waits in the status
// export itself, and while another waits in mctl_Exit, which lets go of
// the plug-in only once the cycle has ended.
TEST_F(CanopenExportsChainTest, ThePluginsCallbackReturnsWhileOthersWaitForTheChannel) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  const ProgramRun user = Run(kDrillUser, {kSampleIni});
  EXPECT_EQ(user.exitCode, 0u) << user.err;
  const std::vector<std::string> expected = {
      "init 09140000", "drill 09140000 status 09140000 waited 1",
      "drill 09140000 exit 09140000 waited 1"};
  EXPECT_EQ(user.out, expected) << user.err;
  ExpectNothingLeft();
}

// Without a CNC user there is nothing to follow: the follower is refused
// and leaves the channel, so that its next try is refused the same way.
TEST_F(CanopenExportsChainTest, AFollowerOfAChannelWithoutCncModeIsRefusedAndLeavesIt) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(StartChannel());
  const ProgramRun follower = Run(kDeclareUser, {});
  EXPECT_EQ(follower.exitCode, 1u) << follower.err;
  const std::vector<std::string> expected = {"declare C914000B", "declare C914000B"};
  EXPECT_EQ(follower.out, expected) << follower.err;
  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// The port services on the parallel-port machine, on a test port that
// keeps what was written to it: single reads and writes, and the static
// table defined once and then accessed slot by slot.
TEST_F(CanopenExportsChainTest, ThePortServicesAnswerOnTheParallelPortMachine) {
  StartDevhost(kParallelPortMachine);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(StartChannel(true));

  LinkoraPortValue port = {0xA5, 0, 0x300};
  ASSERT_EQ(fnDynPortOut(&port), LINKORA_SUCCESS);
  port.Value = 0;
  ASSERT_EQ(fnDynPortIn(&port), LINKORA_SUCCESS);
  EXPECT_EQ(port.Value, 0xA5);

  // Slot 0 writes the test port, slot 1 reads it.
  LinkoraPortReport table{};
  table.Bytes[0] = 2;
  table.Bytes[2] = 0x00;
  table.Bytes[3] = 0x03;
  table.Bytes[4] = 1;
  table.Bytes[6] = 0x00;
  table.Bytes[7] = 0x03;
  ASSERT_EQ(fnStaPortReport(&table), LINKORA_SUCCESS);
  LinkoraPortAccess access{};
  access.Bytes[0] = 1;
  access.Bytes[1] = 0x3C;
  ASSERT_EQ(fnStaPortAccess(&access), LINKORA_SUCCESS);
  access = LinkoraPortAccess{};
  access.Bytes[2] = 1;
  ASSERT_EQ(fnStaPortAccess(&access), LINKORA_SUCCESS);
  EXPECT_EQ(access.Bytes[3], 0x3C) << "slot 1 read what slot 0 wrote";
  LinkoraPortReport configuration{};
  ASSERT_EQ(fnStaPortGetCon(&configuration), LINKORA_SUCCESS);
  EXPECT_TRUE(std::equal(std::begin(table.Bytes), std::end(table.Bytes),
                         std::begin(configuration.Bytes)));

  LinkoraTimingRecord timing = {1, 2, 3, 4, 5};
  EXPECT_EQ(fnGetCheckTime(&timing), LINKORA_SUCCESS);
  EXPECT_EQ(timing.CycleMicroseconds + timing.InterruptIntervalMax, 0u);
  // The kernel serves the latency and the data record in CNC mode only.
  EXPECT_EQ(fnGetLatencyTime(&timing), 0xC913000Au);
  LinkoraKernelDataRecord data{};
  EXPECT_EQ(fnGetDataRecord(&data), 0xC913000Au);

  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// A homing run holds the standard request area: transfers go on beside it
// on the SDO area, the timing services wait for its end, the data record
// is refused while it runs.
TEST_F(CanopenExportsChainTest, TransfersGoOnDuringHomingAndTheTimingServicesWaitForItsEnd) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(MeasuringIni().c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);

  std::atomic<std::uint32_t> homed{0};
  std::thread homing([&] { homed = mctl_Reference(0b111); });
  LinkoraKernelDataRecord data{};
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (fnGetDataRecord(&data) != kHomingActive && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the homing run never held the channel";

  std::atomic<bool> timingAnswered{false};
  std::atomic<std::uint32_t> timingResult{0};
  std::thread timing([&] {
    LinkoraTimingRecord record{};
    timingResult = fnGetLatencyTime(&record);
    timingAnswered = true;
  });

  std::vector<std::uint8_t> written = {1, 2, 3, 4, 5, 6, 7, 8};
  LinkoraDomainTransfer write = Transfer(kIoModule, kUserMemory, true, written);
  EXPECT_EQ(cpctl_DomainTransfer(&write, sizeof write), LINKORA_SUCCESS);
  std::vector<std::uint8_t> read(16, 0);
  LinkoraDomainTransfer upload = Transfer(kIoModule, kUserMemory, false, read);
  EXPECT_EQ(cpctl_DomainTransfer(&upload, sizeof upload), LINKORA_SUCCESS);
  EXPECT_EQ(upload.Transferred, 8u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), read.begin()));

  // Answered before a moment at which the run still held the channel
  // would be an answer during the run.
  const bool answeredBefore = timingAnswered;
  if (fnGetDataRecord(&data) == kHomingActive) {
    EXPECT_FALSE(answeredBefore) << "the timing service answered during the homing run";
  }
  homing.join();
  timing.join();
  EXPECT_EQ(homed, LINKORA_SUCCESS);
  EXPECT_EQ(timingResult, LINKORA_SUCCESS);
  EXPECT_EQ(fnGetDataRecord(&data), LINKORA_SUCCESS);

  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
