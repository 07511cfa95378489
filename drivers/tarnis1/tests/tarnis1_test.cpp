// The channel-1 driver on the simulated card: device start from the card's
// resources, the bridge programmed in its order, the request set with the
// card's version, a run through the runtime, and channel 2's share of the
// card as the channel-2 driver asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "drivers/host/tarnis1_entry.h"
#include "drivers/tarnis1/pci_bridge_registers.h"
#include "drivers/tarnis1/tests/driver_host_fixture.h"

namespace vantor::tarnis1 {
namespace {

namespace c = common;
using frontends::testing::DriverHostFixture;
using frontends::testing::RunRecordFields;

// The bridge window of the default simulated machine's card. The tests compare the driver's view
// of its resources against these addresses and the vector.
constexpr std::uint64_t kBridgeWindow = 0xFEB00000;
constexpr std::uint64_t kControllerWindow = 0xFEB01000;
constexpr std::uint32_t kCardVector = 11;
// d = 4, N = 5: 5 x 4 x 128 microseconds.
constexpr devhost::Ticks kCycle = devhost::MicrosecondsToTicks(2560);

// Loads the channel-1 driver only when a test asks for it. UnloadDrivers releases it before the
// fixture tears the host down.
class Tarnis1Test : public DriverHostFixture {
 protected:
  void UnloadDrivers() override { driver_.reset(); }

  devhost::IoStatus Load() { return Tarnis1DriverEntry(*host_, machine_->Resources(), driver_); }
  // Valid only after a successful Load, because it dereferences driver_ and casts it to
  // LoadedTarnis1.
  Tarnis1Driver& Driver() { return static_cast<LoadedTarnis1&>(*driver_).Driver(); }

  // Reads the interrupt control register straight from the card model, not through the driver, so
  // the tests see what the hardware holds.
  std::uint32_t InterruptControl() {
    return Models([](sim::Machine& m) {
      return m.FindPciCard("pci0")->Bridge().ReadLocal(kBridgeInterruptControl, 4);
    });
  }
  bool PciInterruptOn() { return (InterruptControl() & kPciInterruptEnable) != 0; }

  // A request of another driver (the channel-2 driver's share of the card).
  devhost::RequestResult SendInternal(std::uint32_t code, std::span<const std::uint8_t> input,
                                      std::span<std::uint8_t> output) {
    // A missing device yields no-such-device instead of a dereference. The request is sent with no
    // file object, as a driver-to-driver request, with a 10 ms limit.
    const auto device = host_->FindDevice(kDeviceName);
    if (device == nullptr) return {os::kStatusNoSuchDevice, 0};
    return host_->SendRequest(*device, nullptr, code, input, output,
                              devhost::MillisecondsToTicks(10));
  }
  // Sends a channel-2 attach whose single input byte is the clock divider. It expects the request
  // itself to succeed and returns the driver's status word, decoded little endian from the 4-byte
  // output.
  std::uint32_t Attach(std::uint8_t divider) {
    const std::array<std::uint8_t, 1> input{divider};
    std::array<std::uint8_t, 4> status{};
    EXPECT_EQ(SendInternal(c::IOCTL_CAN_CH2_ATTACH, input, status).status, os::kStatusSuccess);
    return c::LoadLittleEndian<std::uint32_t>(status.data());
  }

  std::unique_ptr<host::LoadedDriver> driver_;
};

TEST_F(Tarnis1Test, StartProgramsTheBridgeInOrderAndDescribesTheCard) {
  // Logging is switched on before Load so that every bridge write the start makes is captured.
  host_->Hardware().Log().Enable(true);
  ASSERT_EQ(Load(), os::kStatusSuccess);
  std::vector<BridgeRegisterWrite> writes;
  for (const devhost::AccessRecord& access : host_->Hardware().Log().Take()) {
    // Only 32-bit writes into the first 0x80 bytes of the bridge window count. Controller writes
    // and other widths are filtered out, so the order compares against kBridgeStartSequence alone.
    if (access.kind == devhost::AccessKind::kWrite32 && access.address >= kBridgeWindow &&
        access.address < kBridgeWindow + 0x80) {
      writes.push_back({static_cast<std::uint32_t>(access.address - kBridgeWindow), access.value});
    }
  }
  // Writes after the sequence are allowed. Only the leading ones must match, in order and value.
  ASSERT_GE(writes.size(), kBridgeStartSequence.size());
  for (std::size_t i = 0; i < kBridgeStartSequence.size(); ++i) {
    EXPECT_EQ(writes[i].offset, kBridgeStartSequence[i].offset) << "write " << i;
    EXPECT_EQ(writes[i].value, kBridgeStartSequence[i].value) << "write " << i;
  }
  EXPECT_FALSE(PciInterruptOn()) << "no interrupt before a run";

  namespace cr = c::channel_resources;
  const c::ChannelResources resources = Driver().Resources();
  EXPECT_EQ(resources.Get(cr::kInterruptVector), kCardVector);
  // Vector and level are both expected to equal the card's vector, and the mode to be 0.
  EXPECT_EQ(resources.Get(cr::kInterruptLevel), kCardVector);
  EXPECT_EQ(resources.Get(cr::kInterruptMode), 0u);
  EXPECT_EQ(resources.Get(cr::kBridgeWindowAddress), kBridgeWindow);
  EXPECT_EQ(resources.Get(cr::kControllerWindowAddress), kControllerWindow);
  EXPECT_EQ(resources.Get(cr::kControllerWindowLength), 0x1000u);
  ASSERT_TRUE(Driver().CardSlot().has_value());
  EXPECT_EQ(Driver().CardSlot()->device, 4);
  EXPECT_EQ(Driver().VendorId(), kCardVendorId);
  EXPECT_EQ(Driver().DeviceId(), kCardDeviceId);
  EXPECT_EQ(Driver().LinkName(), kLinkName);
}

// Each case spoils one thing in a fresh copy of the card's start resources. A new driver per case
// keeps one case's state out of the next.
TEST_F(Tarnis1Test, StartFailsWithoutTheBridgeOrControllerWindowOrInterrupt) {
  const host::PciFunctionResources* card = FindCard(machine_->Resources());
  ASSERT_NE(card, nullptr);
  struct Case {
    const char* what;
    std::function<void(PciStartResources&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no interrupt", [](PciStartResources& r) { r.interrupt.reset(); }},
      {"no controller window",
       [](PciStartResources& r) {
         std::erase_if(r.ranges, [](const TranslatedRange& range) {
           return range.start == kControllerWindow;
         });
       }},
      {"bridge window at an address of no register",
       [](PciStartResources& r) {
         for (TranslatedRange& range : r.ranges) {
           // Moves the bridge window to an address where the model has no register. Start must
           // then fail just as for a missing window.
           if (range.start == kBridgeWindow) range.start = 0xFEA00000;
         }
       }},
  };
  for (const Case& test : cases) {
    Tarnis1Driver driver(*host_);
    ASSERT_EQ(driver.AddDevice(), os::kStatusSuccess) << test.what;
    PciStartResources resources = StartResourcesOf(*card);
    test.spoil(resources);
    EXPECT_EQ(driver.StartDevice(resources), os::kStatusInsufficientResources) << test.what;
    // A refused start must leave the driver not started, with no device a user could open.
    EXPECT_FALSE(driver.Started()) << test.what;
    std::shared_ptr<devhost::FileObject> file;
    EXPECT_EQ(host_->OpenForUser("tarnis1", file), os::kStatusNoSuchDevice) << test.what;
  }
}

TEST_F(Tarnis1Test, AnswersItsVersionAndKeepsOtherHandlesOutWhileClaimed) {
  ASSERT_EQ(Load(), os::kStatusSuccess);
  const auto first = Open("tarnis1");
  const auto version = Send(first, c::IOCTL_CAN_GET_VERSION);
  ASSERT_EQ(version->Information(), c::kDriverVersionRecordSize);
  // The version record as the driver returns it. The channel-2 driver's test expects the same
  // bytes.
  const std::vector<std::uint8_t> expected = {2, 0, 1, 0, 70, 0, 0, 0, 10, 0};
  EXPECT_EQ(version->Data(), expected);

  const auto portRequest =
      Send(first, c::IOCTL_CAN_DYN_PORT_IN, std::vector<std::uint8_t>{0x78, 3});
  // The dynamic port request is refused as not implemented. The channel-2 resources request is
  // refused for a user handle, because it is served only through SendInternal.
  EXPECT_EQ(portRequest->Status(), os::kStatusNotImplemented);
  const auto cardRequest = Send(first, c::IOCTL_CAN_CH2_GET_RESOURCES);
  EXPECT_EQ(cardRequest->Status(), os::kStatusInvalidParameter) << "only for the channel-2 driver";

  // A second claim from the same handle also succeeds. While the claim holds, another open is
  // refused with access violation, and closing the owner lets it through.
  EXPECT_EQ(Status(first, c::IOCTL_CAN_CLAIM), c::kDriverSuccess);
  EXPECT_EQ(Status(first, c::IOCTL_CAN_CLAIM), c::kDriverSuccess);
  std::shared_ptr<devhost::FileObject> second;
  EXPECT_EQ(TryOpen(second, "tarnis1"), os::kStatusAccessViolation);
  Close(first);
  EXPECT_EQ(TryOpen(second, "tarnis1"), os::kStatusSuccess);
}

TEST_F(Tarnis1Test, RunsFixedCyclesOnTheCardThroughTheRuntime) {
  ASSERT_EQ(Load(), os::kStatusSuccess);
  const auto owner = Open("tarnis1");
  ASSERT_EQ(Status(owner, c::IOCTL_CAN_CLAIM), c::kDriverSuccess);
  RunRecordFields fields;  // kind 2, channel 1, d = 4, N = 5, mode 0
  ASSERT_EQ(StartRun(owner, fields), c::kDriverSuccess);
  EXPECT_TRUE(PciInterruptOn());
  // A second start while the run is active answers run-active instead of starting again.
  EXPECT_EQ(Status(owner, c::IOCTL_CAN_START_RUN, MakeRunRecord(fields).Bytes()),
            c::kDriverRunActive);

  for (int cycle = 0; cycle < 10; ++cycle) {
    const auto reply = Exchange(owner);
    // Each exchange gets three cycles of simulated time. With one request outstanding it should
    // complete at the end of the current cycle.
    ASSERT_TRUE(AdvanceUntil([&] { return reply->Done(); }, 3 * kCycle)) << "cycle " << cycle;
    ASSERT_EQ(reply->Status(), os::kStatusSuccess);
    EXPECT_EQ(reply->Word(c::exchange_buffer::kStatus.kOffset), c::kDriverSuccess);
    EXPECT_EQ(reply->Word(c::exchange_buffer::kCycleMicroseconds.kOffset), 2560u);
  }
  // An exchange still outstanding at the stop completes as cancelled. The stop also switches the
  // card's interrupt off and leaves no handler on the vector.
  const auto parked = Exchange(owner);
  EXPECT_EQ(Status(owner, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  EXPECT_FALSE(PciInterruptOn());
  EXPECT_EQ(host_->Interrupt(kCardVector).HandlerCount(), 0u);
}

TEST_F(Tarnis1Test, CarriesAnSdoRequestToANodeAndBringsItsAnswerBack) {
  namespace mr = c::message_record;
  ASSERT_EQ(Load(), os::kStatusSuccess);
  const auto owner = Open("tarnis1");
  ASSERT_EQ(StartRun(owner, {}), c::kDriverSuccess);
  // Simulated time advances so the node can answer before the first exchange.
  Advance(devhost::MillisecondsToTicks(5));  // the I/O module boots

  // Record 1 asks node 10 for its device type (object 0x1000), record 14
  // waits for the answer.
  c::ExchangeBuffer buffer;
  auto request = *c::MessageRecordIn(buffer, 1);
  request.Set(mr::kCode, static_cast<std::uint8_t>(c::MessageCode::SendOnce));
  request.Set(mr::kCobId, std::uint16_t{0x60A});
  request.Set(mr::kLength, std::uint8_t{8});
  // An SDO initiate-upload request (0x40) for index 0x1000, little endian, sub-index 0.
  const std::array<std::uint8_t, 8> upload{0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  std::copy(upload.begin(), upload.end(), request.MutableBytes(mr::kData).begin());
  auto answer = *c::MessageRecordIn(buffer, 14);
  answer.Set(mr::kCode, static_cast<std::uint8_t>(c::MessageCode::StartSingleReceive));
  answer.Set(mr::kCobId, std::uint16_t{0x58A});

  bool answered = false;
  for (int cycle = 0; cycle < 20 && !answered; ++cycle) {
    const auto reply = Exchange(owner, buffer);
    ASSERT_TRUE(AdvanceUntil([&] { return reply->Done(); }, 3 * kCycle)) << "cycle " << cycle;
    ASSERT_EQ(reply->Information(), c::kExchangeBufferSize);
    const std::vector<std::uint8_t> data = reply->Data();
    // The whole reply is copied back, so record 14's receive stays armed in the next exchange
    // until it reports Release.
    std::copy(data.begin(), data.end(), buffer.WriteData());
    const auto received = *c::MessageRecordIn(std::as_const(buffer), 14);
    // A code of Release marks record 14 as having received the frame it waited for.
    if (received.Get(mr::kCode) == static_cast<std::uint8_t>(c::MessageCode::Release)) {
      answered = true;
      EXPECT_EQ(received.Get(mr::kResult), c::message_result::kDone);
      const auto bytes = received.GetBytes(mr::kData);
      EXPECT_EQ(bytes[0], 0x43) << "an expedited answer of four bytes";
      EXPECT_EQ(bytes[1], 0x00);
      // Bytes 1 and 2 echo the index 0x1000 of the request, little endian.
      EXPECT_EQ(bytes[2], 0x10);
    }
  }
  EXPECT_TRUE(answered) << "the node's answer never came back";
}

TEST_F(Tarnis1Test, ChannelTwoShareCountsUsersAndSwitchesTheCardInterrupt) {
  ASSERT_EQ(Load(), os::kStatusSuccess);
  std::array<std::uint8_t, c::kChannelResourcesSize> resources{};
  const auto got = SendInternal(c::IOCTL_CAN_CH2_GET_RESOURCES, {}, resources);
  ASSERT_EQ(got.status, os::kStatusSuccess);
  EXPECT_EQ(got.information, c::kChannelResourcesSize);
  // The first four bytes of the channel resources carry the interrupt vector.
  EXPECT_EQ(c::LoadLittleEndian<std::uint32_t>(resources.data()), kCardVector);

  // Channel 2 alone: channel 1 clocks the card and opens the interrupt.
  EXPECT_EQ(Attach(4), c::kDriverSuccess);
  // UseCount counts the users of the card's channel across both drivers. The attach alone brings
  // it from 0 to 1.
  EXPECT_EQ(Driver().Channel()->UseCount(), 1);
  EXPECT_TRUE(PciInterruptOn());
  EXPECT_EQ(SendInternal(c::IOCTL_CAN_CH2_DETACH, {}, {}).status, os::kStatusSuccess);
  EXPECT_EQ(Driver().Channel()->UseCount(), 0);
  EXPECT_FALSE(PciInterruptOn());

  // With channel 1 running, a second attach only counts in; the detach
  // leaves the interrupt to channel 1.
  const auto owner = Open("tarnis1");
  ASSERT_EQ(StartRun(owner, {}), c::kDriverSuccess);
  // Channel 1's run already counts 1, so the attach takes the count to 2. The detach brings it
  // back to 1 and leaves the interrupt on.
  EXPECT_EQ(Attach(4), c::kDriverSuccess);
  EXPECT_EQ(Driver().Channel()->UseCount(), 2);
  EXPECT_EQ(SendInternal(c::IOCTL_CAN_CH2_DETACH, {}, {}).status, os::kStatusSuccess);
  EXPECT_EQ(Driver().Channel()->UseCount(), 1);
  EXPECT_TRUE(PciInterruptOn());
}

TEST_F(Tarnis1Test, ReadsItsServiceKeyValues) {
  // The values must be set before Load, which reads them from the service key.
  host_->Parameters().SetDword("tarnis1", "CommonBufferSize", 65536);
  host_->Parameters().SetDword("tarnis1", "MaxSglTransferSize", 4096);
  ASSERT_EQ(Load(), os::kStatusSuccess);
  EXPECT_EQ(Driver().Parameters().commonBufferSize, 65536u);
  EXPECT_EQ(Driver().Parameters().maxSglTransferSize, 4096u);
  EXPECT_EQ(Driver().CommonBufferSize(), 65536u);

  host_->Parameters().SetDword("tarnis1", "CommonBufferSize", 0);
  // A zero in the service key gives no common buffer at all.
  Tarnis1Driver none(*host_);
  EXPECT_EQ(none.CommonBufferSize(), 0u);
  // More than the system would ever hand out shrinks by tenths until it fits.
  host_->Parameters().SetDword("tarnis1", "CommonBufferSize", 0xFFFFFFFF);
  Tarnis1Driver huge(*host_);
  EXPECT_GT(huge.CommonBufferSize(), 0u);
  // The shrunken size must stay positive and at most 64 MiB.
  EXPECT_LE(huge.CommonBufferSize(), 64u << 20);
}

TEST_F(Tarnis1Test, FindsTheCardsDeviceNumberWithoutTheAddressProperty) {
  const host::PciFunctionResources* card = FindCard(machine_->Resources());
  ASSERT_NE(card, nullptr);
  Tarnis1Driver driver(*host_);
  ASSERT_EQ(driver.AddDevice(), os::kStatusSuccess);
  PciStartResources resources = StartResourcesOf(*card);
  // Without the address property, the bus and device number must still come out as the card's own.
  resources.addressPropertyPresent = false;
  ASSERT_EQ(driver.StartDevice(resources), os::kStatusSuccess);
  ASSERT_TRUE(driver.CardSlot().has_value());
  EXPECT_EQ(driver.CardSlot()->bus, card->slot.bus);
  EXPECT_EQ(driver.CardSlot()->device, card->slot.device);
}

TEST_F(Tarnis1Test, NoCardNoDriver) {
  host::MachineResources empty;
  // With no PCI card in the resources, the entry fails and leaves driver_ empty.
  EXPECT_EQ(Tarnis1DriverEntry(*host_, empty, driver_), os::kStatusNoSuchDevice);
  EXPECT_EQ(driver_, nullptr);
}

}  // namespace
}  // namespace vantor::tarnis1
