// The link commands on an in-process kernel whose driver link is a fake.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "common/command_codes.h"
#include "common/driver_records.h"
#include "common/driver_requests.h"
#include "kernel/link/exchange_timeout.h"
#include "kernel/server/command_dispatcher.h"
#include "kernel/server/request_areas.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

namespace cb = common::communication_block;
namespace sr = common::can_start_record;
namespace id = common::kernel_identity;

// One call made to the fake driver: the request code and a copy of the input bytes.
struct RecordedRequest {
  std::uint32_t code;
  std::vector<std::uint8_t> input;
};

// A driver link whose answers the test decides.
class FakeDriverLink final : public DriverLinkPort {
 public:
  struct Answer {
    common::StatusCode sent = common::kKernelSuccess;
    // Each pair is an offset into the request's output span and the byte to write there.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // written into the output
  };

  // The status OpenCanDevice returns. Only kKernelSuccess marks the link open.
  common::StatusCode openResult = common::kKernelSuccess;
  bool open = false;
  // Counts every open attempt, including refused ones, so a test can show that a second code 4
  // never reached the driver.
  int openCalls = 0;
  // One Answer is taken from the front for each DeviceRequest, in order.
  std::deque<Answer> answers;
  std::vector<RecordedRequest> requests;

  common::StatusCode OpenCanDevice(common::Channel,
                                   common::ConstByteView<common::kCanStartRecordSize>) override {
    ++openCalls;
    if (openResult == common::kKernelSuccess) open = true;
    return openResult;
  }
  bool IsOpen() const override { return open; }
  std::string_view DriverVersionText() const override { return {}; }
  common::StatusCode DeviceRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                                   std::span<std::uint8_t> output) override {
    // The request is recorded before anything else, so it is counted even when no answer is
    // queued.
    requests.push_back({code, {input.begin(), input.end()}});
    // With no answer queued, the request fails as if no device existed.
    if (answers.empty()) return common::kKernelDriverMissing;
    const Answer answer = answers.front();
    answers.pop_front();
    // A failing answer returns its status and writes nothing into the output.
    if (answer.sent != common::kKernelSuccess) return answer.sent;
    for (const auto& [offset, value] : answer.bytes) {
      // Pairs whose offset lies past the output are dropped, so a short output span is never
      // overrun.
      if (offset < output.size()) output[offset] = value;
    }
    return common::kKernelSuccess;
  }
  // Reports no cycle thread to wait on.
  const os::Waitable* CycleThread() const override { return nullptr; }
  common::StatusCode AdmitApplicationCanRequest(ApplicationCanRequest&) override {
    return common::kKernelWrongFunctionNumber;
  }
  // Closing only clears the flag, so the next code 4 may open again.
  void CloseCanDevice() override { open = false; }
};

// Splits a 32-bit value into four little-endian byte pairs starting at offset. For example,
// Word(0, 0x378) gives {0,0x78}, {1,0x03}, {2,0}, {3,0}.
std::vector<std::pair<std::size_t, std::uint8_t>> Word(std::size_t offset, std::uint32_t value) {
  return {{offset, static_cast<std::uint8_t>(value)},
          {offset + 1, static_cast<std::uint8_t>(value >> 8)},
          {offset + 2, static_cast<std::uint8_t>(value >> 16)},
          {offset + 3, static_cast<std::uint8_t>(value >> 24)}};
}

// Runs the dispatcher directly on an in-process Kernel, with an unnamed block, unnamed
// manual-reset events and the fake driver, with no process or named object.
class LinkCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = os::Mapping::CreateUnnamed(common::kCommunicationBlockSize).take();
    // The mapping moves into the kernel, so the fixture's block_ is left empty after SetUp.
    kernel_.link.communicationMapping = std::move(block_);
    kernel_.standard.applicationReady =
        os::Event::CreateUnnamed(os::EventReset::Manual, false).take();
    kernel_.standard.kernelReady = os::Event::CreateUnnamed(os::EventReset::Manual, false).take();
    // The kernel keeps only a pointer to driver_. Members are destroyed in reverse order, so
    // kernel_, declared last, goes before driver_.
    kernel_.driverLink = &driver_;
    UseChannel(common::Channel::CanOne);
  }

  void UseChannel(common::Channel channel) {
    // Sets the instance, CAN interface 2, and a kernel mode equal to the channel's numeric value.
    kernel_.instance = {common::InterfaceType::Pci, channel};
    kernel_.settings.hardware.Set(common::can_hardware_parameters::kCanInterface, 2);
    kernel_.settings.hardware.Set(common::can_hardware_parameters::kKernelModus,
                                  static_cast<std::uint8_t>(channel));
  }

  common::StatusCode Run(std::uint32_t code,
                         AfterCommand expectedAfter = AfterCommand::KeepServing) {
    auto block = kernel_.Block();
    block.Set(cb::kCommandCode, code);
    block.Set(cb::kResult, common::kKernelSuccess);
    // Plays the application's half of the handshake: write the code, preset success, set
    // application-ready, then dispatch once.
    kernel_.standard.applicationReady.Set();
    // Every code except 2 must leave the kernel serving, unless the caller says otherwise.
    EXPECT_EQ(DispatchCommand(kernel_), expectedAfter);
    // Every command is answered exactly as the handshake wants it.
    EXPECT_EQ(os::WaitForOne(kernel_.standard.applicationReady, 0).kind, os::WaitKind::Timeout);
    EXPECT_EQ(os::WaitForOne(kernel_.standard.kernelReady, 0).kind, os::WaitKind::Signalled);
    // Kernel-ready is reset here, so the next Run's check cannot pass on a stale signal.
    kernel_.standard.kernelReady.Reset();
    return block.Get(cb::kResult);
  }

  void WriteStartRecord(std::string_view deviceName = "tarnis1") {
    // Writes a complete start record into the payload, which is where code 4 reads it.
    auto start = *kernel_.Block().MutableWindow<common::kCanStartRecordSize>(cb::kPayloadOffset);
    start.Set(sr::kCanInterface, 2);
    start.Set(sr::kKernelModus, 1);
    start.Set(sr::kBaudRateForCan, 5);
    start.Set(sr::kMeasureLatenzTime, 1);
    start.Set(sr::kLookAheadDesPosiMaxNo, 40);
    start.Set(sr::kInterruptCycle, 2048);
    start.Set(sr::kTimeForGlobalSynPeriod, 7);
    start.Set(sr::kSynMaxWaitTime, 9);
    start.Set(sr::kWatchProcessId, 4242);
    start.Set(sr::kWindowsTimerRes, 1);
    start.Set(sr::kPathWindowsTimerRes, 2);
    start.Set(sr::kRealTimeThreadIntWaitTime, 0);
    // SetText fails for a name too long for the field, so the record is checked before it is used.
    ASSERT_TRUE(start.SetText(sr::kDeviceName, deviceName));
  }

  common::ConstByteView<common::kKernelIdentitySize> Identity() {
    // Code 3 writes the identity into the payload, which replaces any start record left there.
    EXPECT_EQ(Run(3), common::kKernelSuccess);
    return *kernel_.Block().Window<common::kKernelIdentitySize>(cb::kPayloadOffset);
  }

  os::Mapping block_;
  FakeDriverLink driver_;
  Kernel kernel_;
};

TEST_F(LinkCommandsTest, OpenHardwareTakesTheStartRecord) {
  // Set before the open, to show that a successful open clears the CNC-initialised flag.
  kernel_.data.state.SetCncInitialised(true);
  WriteStartRecord();
  EXPECT_EQ(Run(4), common::kKernelSuccess);
  EXPECT_FALSE(kernel_.data.state.IsCncInitialised());
  // The device name is copied out of the record into the settings.
  EXPECT_STREQ(kernel_.settings.deviceName.data(), "tarnis1");
  EXPECT_TRUE(kernel_.settings.normalPeriodActive);
  EXPECT_FALSE(kernel_.settings.pathPeriodActive);

  const auto identity = Identity();
  EXPECT_EQ(identity.Get(id::kCanInterface), 2);
  EXPECT_EQ(identity.Get(id::kKernelModus), 1);
  EXPECT_EQ(identity.Get(id::kBaudRateForCan), 5);
  EXPECT_EQ(identity.Get(id::kMeasureLatenzTime), 1u);
  EXPECT_EQ(identity.Get(id::kLookAheadDesPosiMaxNo), 40);
  EXPECT_EQ(identity.Get(id::kInterruptCycle), 2048u);
  EXPECT_EQ(identity.Get(id::kTimeForGlobalSynPeriod), 7u);
  EXPECT_EQ(identity.Get(id::kSynMaxWaitTime), 9u);
  EXPECT_EQ(identity.Get(id::kWindowsTimerRes), 1u);
  EXPECT_EQ(identity.Get(id::kPathWindowsTimerRes), 2u);
  EXPECT_EQ(identity.Get(id::kRealTimeThreadIntWaitTime), 0u) << "as taken, not the default";
  EXPECT_EQ(identity.Get(id::kWatchProcessId), 4242u);
  // The successful open also keeps a copy of the hardware parameters in savedSettings.
  EXPECT_EQ(kernel_.savedSettings.hardware, kernel_.settings.hardware);

  // Command 2 ends the period that command 4 began.
  EXPECT_EQ(Run(2, AfterCommand::EndKernel), common::kKernelSuccess);
  EXPECT_FALSE(kernel_.settings.normalPeriodActive);
}

// Code 3 reports the exchange time-out as the start record gave it, even
// where the cycle waits another (the default for 0, its longest wait for
// more): an application that attaches compares it with its own value.
TEST_F(LinkCommandsTest, IdentityReportsTheExchangeTimeoutAsTheStartRecordGaveIt) {
  for (const std::uint32_t inRecord : {0u, 250u, sr::kDefaultRealTimeThreadIntWaitTime,
                                       kLongestExchangeTimeoutMs + 1, 0xFFFFFFFFu}) {
    // Each round clears the open flag. Otherwise the next code 4 would be refused as a second
    // open.
    driver_.open = false;
    WriteStartRecord();
    // Only the time-out field is changed after the standard record is written. The values cover
    // zero, a plain value, the default, one past the longest, and the largest word.
    kernel_.Block()
        .MutableWindow<common::kCanStartRecordSize>(cb::kPayloadOffset)
        ->Set(sr::kRealTimeThreadIntWaitTime, inRecord);
    ASSERT_EQ(Run(4), common::kKernelSuccess);
    EXPECT_EQ(Identity().Get(id::kRealTimeThreadIntWaitTime), inRecord);
  }
}

TEST_F(LinkCommandsTest, OpenHardwareOnNoCanKeepsTheTimingZero) {
  // NoCan sets the kernel mode to NoCan's value and is applied before the start record is written.
  UseChannel(common::Channel::NoCan);
  WriteStartRecord();
  EXPECT_EQ(Run(4), common::kKernelSuccess);
  // On NoCan the timing flag stays off, and the identity's timing fields read zero, yet the watch
  // process id from the record is still reported.
  EXPECT_FALSE(kernel_.settings.normalPeriodActive);
  const auto identity = Identity();
  EXPECT_EQ(identity.Get(id::kKernelModus), 0);
  EXPECT_EQ(identity.Get(id::kBaudRateForCan), 0);
  EXPECT_EQ(identity.Get(id::kInterruptCycle), 0u);
  EXPECT_EQ(identity.Get(id::kWindowsTimerRes), 0u);
  EXPECT_EQ(identity.Get(id::kWatchProcessId), 4242u);
}

TEST_F(LinkCommandsTest, OpenHardwareFailureKeepsTheParametersButNotTheCncMode) {
  driver_.openResult = common::kKernelDriverMissing;
  kernel_.data.state.SetCncInitialised(true);
  // A name without room for its terminator is cut to its 20 characters.
  WriteStartRecord("abcdefghijklmnopqrst");
  kernel_.Block().Fill(cb::PayloadAt(sr::kDeviceName.kOffset), 24, 'x');
  EXPECT_EQ(Run(4), common::kKernelDriverMissing);
  EXPECT_FALSE(kernel_.data.state.IsCncInitialised());
  // Exactly 20 'x' come back, so the copy stops at the field's length.
  EXPECT_EQ(std::string(kernel_.settings.deviceName.data()), std::string(20, 'x'));
  const auto identity = Identity();
  // After the failed open, the identity reports a baud rate of 0 and a watch id of 0.
  EXPECT_EQ(identity.Get(id::kBaudRateForCan), 0);
  EXPECT_EQ(identity.Get(id::kWatchProcessId), 0u);
}

TEST_F(LinkCommandsTest, OpenHardwareTwiceIsRefusedWithoutTouchingTheRunningLink) {
  WriteStartRecord();
  ASSERT_EQ(Run(4), common::kKernelSuccess);
  kernel_.data.state.SetCncInitialised(true);
  // A second code 4 while the link is open is refused with kKernelOutOfResources, before any call
  // to the driver.
  EXPECT_EQ(Run(4), common::kKernelOutOfResources);
  EXPECT_EQ(driver_.openCalls, 1);
  // The refused open also leaves the CNC-initialised flag as it was.
  EXPECT_TRUE(kernel_.data.state.IsCncInitialised());
}

// One row of the driver table: the command code sent to the kernel, the driver request it must
// make, the fake's answer, and the result expected.
struct DriverCommandCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t request;
  FakeDriverLink::Answer answer;
  common::StatusCode expected;
};

void PrintTo(const DriverCommandCase& c, std::ostream* out) { *out << c.name; }

class DriverCommandTest : public LinkCommandsTest,
                          public ::testing::WithParamInterface<DriverCommandCase> {};

TEST_P(DriverCommandTest, PassesTheDriverStatusOn) {
  const auto& c = GetParam();
  driver_.answers.push_back(c.answer);
  EXPECT_EQ(Run(c.code), c.expected) << c.name;
  // Each of these commands makes exactly one driver request, with the request code given in the
  // row.
  ASSERT_EQ(driver_.requests.size(), 1u);
  EXPECT_EQ(driver_.requests[0].code, c.request);
}

// The status word sits at a different offset in each driver output record. These two name the
// offsets that the answers below write to.
constexpr std::size_t kStaticTableStatus = common::static_port_table::kStatus.kOffset;
constexpr std::size_t kAccessStatus = common::static_port_access::kStatus.kOffset;

INSTANTIATE_TEST_SUITE_P(
    Requests, DriverCommandTest,
    ::testing::Values(
        DriverCommandCase{"claim",
                          5,
                          common::IOCTL_CAN_CLAIM,
                          {common::kKernelSuccess, Word(0, common::kDriverSuccess)},
                          common::kKernelSuccess},
        DriverCommandCase{"claim held by another",
                          5,
                          common::IOCTL_CAN_CLAIM,
                          {common::kKernelSuccess, Word(0, common::kDriverClaimedByOther)},
                          common::kDriverClaimedByOther},
        DriverCommandCase{"release not owner",
                          6,
                          common::IOCTL_CAN_RELEASE,
                          {common::kKernelSuccess, Word(0, common::kDriverNotOwner)},
                          common::kDriverNotOwner},
        // The request itself fails: its own code, never a stale status.
        DriverCommandCase{"release without device",
                          6,
                          common::IOCTL_CAN_RELEASE,
                          {common::kKernelDriverMissing, {}},
                          common::kKernelDriverMissing},
        // The driver answers but writes no status: the preset error stands.
        DriverCommandCase{"claim without status",
                          5,
                          common::IOCTL_CAN_CLAIM,
                          {common::kKernelSuccess, {}},
                          common::kKernelDriverMissing},
        DriverCommandCase{"port out",
                          8,
                          common::IOCTL_CAN_DYN_PORT_OUT,
                          {common::kKernelSuccess, Word(0, common::kDriverSuccess)},
                          common::kKernelSuccess},
        DriverCommandCase{
            "static table",
            9,
            common::IOCTL_CAN_STA_PORT_REPORT,
            {common::kKernelSuccess, Word(kStaticTableStatus, common::kDriverSuccess)},
            common::kKernelSuccess},
        DriverCommandCase{"static access refused",
                          10,
                          common::IOCTL_CAN_STA_PORT_ACCESS,
                          {common::kKernelSuccess, Word(kAccessStatus, common::kDriverNoRun)},
                          common::kDriverNoRun}),
    [](const ::testing::TestParamInfo<DriverCommandCase>& info) {
      // googletest test names allow only letters, digits and underscores, so spaces in the row
      // names become underscores.
      std::string name = info.param.name;
      for (auto& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(LinkCommandsTest, PortInCopiesTheByteOnlyOnSuccess) {
  auto block = kernel_.Block();
  // The port address is at payload offset 2. The sentinel 0xEE at offset 0 shows whether the input
  // byte was copied back.
  block.Store<std::uint16_t>(cb::PayloadAt(2), 0x378);
  block.Store<std::uint8_t>(cb::kPayloadOffset, 0xEE);

  auto answer = Word(common::dyn_port_in::kStatus.kOffset, common::kDriverNoRun);
  // The answer writes byte 0x5C at output offset 0, besides the status word.
  answer.push_back({0, 0x5C});
  driver_.answers.push_back({common::kKernelSuccess, answer});
  EXPECT_EQ(Run(7), common::kDriverNoRun);
  // A driver status other than success leaves the payload byte at its sentinel.
  EXPECT_EQ(*block.Load<std::uint8_t>(cb::kPayloadOffset), 0xEE);

  answer = Word(common::dyn_port_in::kStatus.kOffset, common::kDriverSuccess);
  answer.push_back({0, 0x5C});
  driver_.answers.push_back({common::kKernelSuccess, answer});
  EXPECT_EQ(Run(7), common::kKernelSuccess);
  EXPECT_EQ(*block.Load<std::uint8_t>(cb::kPayloadOffset), 0x5C);
  ASSERT_EQ(driver_.requests.size(), 2u);
  // The second request's input is the port address 0x378 in little-endian order.
  EXPECT_EQ(driver_.requests[1].input, (std::vector<std::uint8_t>{0x78, 0x03}));
}

TEST_F(LinkCommandsTest, StaticPortTableGoesSlotBySlot) {
  auto block = kernel_.Block();
  // Sixteen slots of four bytes each: a flag byte, a byte set to 0x99, and a 16-bit port numbered
  // 0x300 plus the slot.
  for (std::size_t slot = 0; slot < 16; ++slot) {
    block.Store<std::uint8_t>(cb::PayloadAt(4 * slot), 1);
    block.Store<std::uint8_t>(cb::PayloadAt(4 * slot + 1), 0x99);  // not copied
    block.Store<std::uint16_t>(cb::PayloadAt(4 * slot + 2),
                               static_cast<std::uint16_t>(0x300 + slot));
  }
  driver_.answers.push_back(
      {common::kKernelSuccess, Word(kStaticTableStatus, common::kDriverSuccess)});
  EXPECT_EQ(Run(9), common::kKernelSuccess);
  const auto& input = driver_.requests.at(0).input;
  // The input passed to the driver has the full static port table size.
  ASSERT_EQ(input.size(), common::kStaticPortTableSize);
  // Slot 15 shows the copy: flag 1, the 0x99 byte replaced by 0, and port 0x30F as 0x0F, 0x03.
  EXPECT_EQ(input[4 * 15], 1);
  EXPECT_EQ(input[4 * 15 + 1], 0);
  EXPECT_EQ(input[4 * 15 + 2], 0x0F);
  EXPECT_EQ(input[4 * 15 + 3], 0x03);
}

TEST_F(LinkCommandsTest, LatencyNeedsTheCncModeThenConvertsTicks) {
  // Without CNC initialisation, code 14 is refused before any driver request.
  EXPECT_EQ(Run(14), common::kKernelCncNotInitialized);
  EXPECT_TRUE(driver_.requests.empty());

  // Creates the two locks and the state that a running CNC cycle would have, so that the request
  // reaches the driver.
  kernel_.data.motionMutex = os::Mutex::CreateUnnamed(false).take();
  kernel_.data.nodeConfiguration.mutex = os::Mutex::CreateUnnamed(false).take();
  kernel_.data.state.SetCncInitialised(true);
  kernel_.data.state.cycleRunning = 1;
  kernel_.data.state.busOk = 1;

  namespace lr = common::latency_record;
  auto answer = Word(lr::kStatus.kOffset, common::kDriverSuccess);
  // Each Word is added after the status word in the same answer.
  for (auto w :
       {Word(lr::kCycleMicroseconds.kOffset, 1024), Word(lr::kInterruptIntervalMin.kOffset, 2999),
        Word(lr::kInterruptIntervalMax.kOffset, 3001),
        Word(lr::kCompletionIntervalMin.kOffset, static_cast<std::uint32_t>(-2999)),
        Word(lr::kCompletionIntervalMax.kOffset, 10'000'000),
        Word(lr::kCounterFrequency.kOffset, 3'000'000)}) {
    answer.insert(answer.end(), w.begin(), w.end());
  }
  driver_.answers.push_back({common::kKernelSuccess, answer});
  EXPECT_EQ(Run(14), common::kKernelSuccess);
  auto block = kernel_.Block();
  // The cycle time is passed on unchanged.
  EXPECT_EQ(*block.Load<std::uint32_t>(cb::PayloadAt(0)), 1024u);
  // Tick counts become microseconds at 3,000,000 ticks per second, with the remainder dropped.
  // 2999 ticks give 2999·1,000,000/3,000,000 = 999.67, stored as 999, and 3001 ticks give 1000.
  EXPECT_EQ(*block.Load<std::uint32_t>(cb::PayloadAt(4)), 999u);
  EXPECT_EQ(*block.Load<std::uint32_t>(cb::PayloadAt(8)), 1000u);
  // The completion minimum is signed. -2999 ticks come out as -999.
  EXPECT_EQ(*block.Load<std::int32_t>(cb::PayloadAt(12)), -999);
  // 10,000,000 ticks give 3,333,333.33 µs, stored as 3,333,333.
  EXPECT_EQ(*block.Load<std::uint32_t>(cb::PayloadAt(16)), 3333333u);

  driver_.answers.push_back(
      {common::kKernelSuccess, Word(lr::kStatus.kOffset, common::kDriverLatencyNotMeasured)});
  // A failing driver status is passed on as the command's result.
  EXPECT_EQ(Run(14), common::kDriverLatencyNotMeasured);
}

TEST_F(LinkCommandsTest, DataRecordKeepsThePresetResult) {
  // Code 150 is refused before CNC initialisation, like the other CNC services.
  EXPECT_EQ(Run(150), common::kKernelCncNotInitialized);
  kernel_.data.state.SetCncInitialised(true);
  kernel_.Block().Fill(cb::kPayloadOffset, 40, 0x77);
  // Success here is the result that Run preset, not a value written by the handler.
  EXPECT_EQ(Run(150), common::kKernelSuccess);
  // The handler zeroes the first 32 payload bytes.
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(*kernel_.Block().Load<std::uint8_t>(cb::PayloadAt(i)), 0) << i;
  }
  // Byte 32 keeps the 0x77 fill, so the zeroing stops at 32 bytes.
  EXPECT_EQ(*kernel_.Block().Load<std::uint8_t>(cb::PayloadAt(32)), 0x77);
}

TEST(CommandTableTest, EveryCodeHasExactlyOneHandler) {
  // Over codes 0 to 200, the reject handler is used exactly for the codes that IsKnownCommandCode
  // does not know.
  for (std::uint32_t code = 0; code <= 200; ++code) {
    const bool rejected = CommandHandlerFor(code) == RejectUnknownCommand;
    EXPECT_EQ(rejected, !common::IsKnownCommandCode(code)) << code;
  }
  // The largest code also maps to the reject handler.
  EXPECT_EQ(CommandHandlerFor(0xFFFFFFFF), RejectUnknownCommand);
}

}  // namespace
}  // namespace vantor::kernel
