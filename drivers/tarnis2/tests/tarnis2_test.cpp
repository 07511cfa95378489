// The channel-2 driver beside the channel-1 driver on the simulated card:
// loading from channel 1's resources, a run of channel 2 alone and of both
// channels on the shared line, the stop order, and a channel 1 that does
// not answer.
#include <gtest/gtest.h>

#include "drivers/host/tarnis1_entry.h"
#include "drivers/host/tarnis2_entry.h"
#include "drivers/tarnis1/pci_bridge_registers.h"
#include "drivers/tarnis1/tests/driver_host_fixture.h"

namespace vantor::tarnis2 {
namespace {

namespace c = common;
using frontends::testing::DriverHostFixture;
using frontends::testing::ReplySink;
using frontends::testing::RunRecordFields;

// The same vector the channel-1 test expects. Both drivers' handlers share this line.
constexpr std::uint32_t kCardVector = 11;
// One tick of the card's clock with d = 4: 4 x 128 = 512 microseconds. A cycle of N ticks lasts N
// times this, and N = 5 gives 2560.
constexpr devhost::Ticks kTickPeriod = devhost::MicrosecondsToTicks(4 * 128);

class Tarnis2Test : public DriverHostFixture {
 protected:
  // Channel 2 is released before channel 1, in the reverse order of LoadBoth.
  void UnloadDrivers() override {
    tarnis2_.reset();
    tarnis1_.reset();
  }
  // Order matters: without channel 1 loaded, the channel-2 entry fails with
  // kStatusChannelOneUnavailable, as the first test shows.
  void LoadBoth() {
    ASSERT_EQ(tarnis1::Tarnis1DriverEntry(*host_, machine_->Resources(), tarnis1_),
              os::kStatusSuccess);
    ASSERT_EQ(Tarnis2DriverEntry(*host_, machine_->Resources(), tarnis2_), os::kStatusSuccess);
  }
  tarnis1::Tarnis1Driver& ChannelOne() {
    return static_cast<tarnis1::LoadedTarnis1&>(*tarnis1_).Driver();
  }
  bool PciInterruptOn() {
    return Models([](sim::Machine& m) {
             return m.FindPciCard("pci0")->Bridge().ReadLocal(tarnis1::kBridgeInterruptControl, 4);
           }) &
           tarnis1::kPciInterruptEnable;
  }
  // Reads a register of the card's first controller from the model. The test compares it with the
  // value channel 1 writes when it clocks the card with d = 4.
  std::uint8_t ChannelOneClockOut() {
    return Models([](sim::Machine& m) { return m.FindPciCard("pci0")->Controller(0).Read(0x1F); });
  }
  // The default fields with the channel set to 2. The channel-2 driver refuses a record that names
  // channel 1.
  static RunRecordFields ChannelTwoRecord() {
    RunRecordFields fields;
    fields.channel = 2;
    return fields;
  }
  // Interrupt-interval minimum and maximum of a run with latency measurement.
  std::pair<std::uint32_t, std::uint32_t> InterruptIntervals(
      const std::shared_ptr<devhost::FileObject>& file) {
    const auto reply = Send(file, c::IOCTL_CAN_GET_LATENCY_TIME);
    EXPECT_EQ(reply->Word(32), c::kDriverSuccess);
    return {reply->Word(4), reply->Word(8)};
  }

  std::unique_ptr<host::LoadedDriver> tarnis1_;
  std::unique_ptr<host::LoadedDriver> tarnis2_;
};

TEST_F(Tarnis2Test, LoadFailsWithoutChannelOneAndLeavesNoDevice) {
  EXPECT_EQ(Tarnis2DriverEntry(*host_, machine_->Resources(), tarnis2_),
            kStatusChannelOneUnavailable);
  EXPECT_EQ(tarnis2_, nullptr);
  EXPECT_EQ(host_->FindDevice(kDeviceName), nullptr);
  std::shared_ptr<devhost::FileObject> file;
  EXPECT_EQ(TryOpen(file, "tarnis2"), os::kStatusObjectNameNotFound);
}

TEST_F(Tarnis2Test, AnswersTheCardsVersionAndRefusesWhatItDoesNotServe) {
  LoadBoth();
  const auto file = Open("tarnis2");
  const std::vector<std::uint8_t> expected = {2, 0, 1, 0, 70, 0, 0, 0, 10, 0};
  EXPECT_EQ(Send(file, c::IOCTL_CAN_GET_VERSION)->Data(), expected);
  EXPECT_EQ(Send(file, c::IOCTL_CAN_STA_PORT_GET_CON)->Status(), os::kStatusNotImplemented);
  EXPECT_EQ(Send(file, c::IOCTL_CAN_CH2_GET_RESOURCES)->Status(), os::kStatusInvalidParameter);
  EXPECT_EQ(StartRun(file, {}), c::kDriverInvalidRunRecord) << "channel 1's record";
}

TEST_F(Tarnis2Test, ChannelTwoRunsAloneOnTheClockChannelOneSetsUp) {
  LoadBoth();
  const auto two = Open("tarnis2");
  ASSERT_EQ(StartRun(two, ChannelTwoRecord()), c::kDriverSuccess);
  // Starting channel 2 alone attaches it to channel 1, which takes the count to 1, clocks the card
  // and opens the interrupt.
  EXPECT_EQ(ChannelOne().Channel()->UseCount(), 1);
  EXPECT_EQ(ChannelOneClockOut(), 0x33) << "channel 1 clocked the card with d = 4";
  EXPECT_TRUE(PciInterruptOn());
  for (int cycle = 0; cycle < 5; ++cycle) {
    const auto reply = Exchange(two);
    // Each exchange gets 20 ticks, 20 x 512 = 10240 microseconds, which is four cycles of 2560.
    ASSERT_TRUE(AdvanceUntil([&] { return reply->Done(); }, 20 * kTickPeriod)) << cycle;
    EXPECT_EQ(reply->Status(), os::kStatusSuccess);
    EXPECT_EQ(reply->Word(c::exchange_buffer::kCycleMicroseconds.kOffset), 2560u);
  }
  const auto parked = Exchange(two);
  EXPECT_EQ(Status(two, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  EXPECT_EQ(ChannelOne().Channel()->UseCount(), 0);
  EXPECT_FALSE(PciInterruptOn());
  EXPECT_EQ(host_->Interrupt(kCardVector).HandlerCount(), 0u);
}

TEST_F(Tarnis2Test, BothHandlersSeeEveryTickOfTheSharedLine) {
  LoadBoth();
  const auto one = Open("tarnis1");
  const auto two = Open("tarnis2");
  // One tick per cycle: the interrupt interval is sampled at every tick.
  RunRecordFields fields;
  // With latency measurement on and N = 1, every tick ends a cycle, so every interrupt interval is
  // sampled.
  fields.latency = 1;
  fields.cycleDivider = 1;
  RunRecordFields channelTwo = fields;
  channelTwo.channel = 2;
  // Channel 2 starts first, so it is the one that opens the interrupt. Channel 1's start then only
  // adds its handler.
  ASSERT_EQ(StartRun(two, channelTwo), c::kDriverSuccess);
  ASSERT_EQ(StartRun(one, fields), c::kDriverSuccess);
  // One handler per driver is connected on the shared vector.
  EXPECT_EQ(host_->Interrupt(kCardVector).HandlerCount(), 2u);
  Advance(40 * kTickPeriod);
  for (const auto& file : {one, two}) {
    const auto [minimum, maximum] = InterruptIntervals(file);
    // Both bounds allow 10 units either side of one tick period. A missed tick would push the
    // maximum near twice the period.
    EXPECT_GE(minimum, static_cast<std::uint32_t>(kTickPeriod) - 10);
    EXPECT_LE(maximum, static_cast<std::uint32_t>(kTickPeriod) + 10) << "a tick was missed";
  }
  const auto fromOne = Exchange(one);
  const auto fromTwo = Exchange(two);
  ASSERT_TRUE(AdvanceUntil([&] { return fromOne->Done() && fromTwo->Done(); }, 4 * kTickPeriod));

  // Channel 1 stops first: the card's interrupt stays on for channel 2.
  EXPECT_EQ(Status(one, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  // Channel 2 still uses the card, so channel 1's stop leaves the interrupt on. Only channel 2's
  // later stop switches it off.
  EXPECT_TRUE(PciInterruptOn());
  const auto afterStop = Exchange(two);
  ASSERT_TRUE(AdvanceUntil([&] { return afterStop->Done(); }, 4 * kTickPeriod));
  EXPECT_EQ(afterStop->Status(), os::kStatusSuccess);
  EXPECT_EQ(Status(two, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  EXPECT_FALSE(PciInterruptOn());
}

TEST_F(Tarnis2Test, ClosingTheOwnersHandleEndsTheRunAndDetaches) {
  LoadBoth();
  const auto two = Open("tarnis2");
  ASSERT_EQ(StartRun(two, ChannelTwoRecord()), c::kDriverSuccess);
  const auto parked = Exchange(two);
  Close(two);
  // Closing the owning handle acts as a stop: the outstanding exchange is cancelled, the attach
  // count drops to 0 and the interrupt goes off.
  EXPECT_EQ(parked->Status(), os::kStatusCancelled);
  EXPECT_EQ(ChannelOne().Channel()->UseCount(), 0);
  EXPECT_FALSE(PciInterruptOn());
}

TEST_F(Tarnis2Test, ARunningChannelTwoCannotStopWithoutChannelOne) {
  LoadBoth();
  const auto two = Open("tarnis2");
  ASSERT_EQ(StartRun(two, ChannelTwoRecord()), c::kDriverSuccess);
  tarnis1_.reset();  // channel 1 goes while channel 2 runs
  EXPECT_EQ(Status(two, c::IOCTL_CAN_STOP_RUN), c::kDriverRunNotStopped)
      << "nobody could switch the channel-2 line off";
  // The refused stop leaves the run active.
  EXPECT_TRUE(static_cast<LoadedTarnis2&>(*tarnis2_).Driver().Channel()->RunActive());
  Close(two);  // handles go before their driver
}

TEST_F(Tarnis2Test, NoRunStartsWithoutChannelOne) {
  LoadBoth();
  const auto two = Open("tarnis2");
  tarnis1_.reset();
  // Starting needs channel 1 at that moment. The refusal leaves no run and no handler on the
  // vector.
  EXPECT_EQ(StartRun(two, ChannelTwoRecord()), c::kDriverBaseDeviceMissing);
  EXPECT_FALSE(static_cast<LoadedTarnis2&>(*tarnis2_).Driver().Channel()->RunActive());
  EXPECT_EQ(host_->Interrupt(kCardVector).HandlerCount(), 0u);
}

// Five seconds of a machine with nothing in it pass quickly.
class SilentChannelOneTest : public DriverHostFixture {
 protected:
  // A machine with one CAN bus and no card, so nothing but the silent device below takes part.
  SilentChannelOneTest() : DriverHostFixture(R"({ "buses": [ { "name": "can0" } ] })") {}
};

TEST_F(SilentChannelOneTest, GivesUpAfterFiveSeconds) {
  frontends::testing::SilentDriver silent;
  std::shared_ptr<devhost::DeviceObject> device;
  // Creates a device under channel 1's name, with channel 1's request table, whose driver never
  // answers, so Load keeps waiting on it.
  ASSERT_EQ(host_->CreateDevice({tarnis1::kDeviceName, &silent,
                                 canlayer::CanRequestTable(canlayer::CanDriverRole::kChannelOne)},
                                device),
            os::kStatusSuccess);
  devhost::IoStatus status = os::kStatusSuccess;
  Tarnis2Driver driver(*host_);
  // Runs Load while simulated time advances, and reports how much time passed before it gave up.
  const auto took = TimeUntilGivingUp(
      silent, [&] { status = driver.Load(); }, devhost::MillisecondsToTicks(5000));
  ASSERT_TRUE(took.has_value()) << "still waiting at five seconds";
  // Giving up must come at the full 5000 ms, neither sooner nor later.
  EXPECT_EQ(*took, devhost::MillisecondsToTicks(5000)) << "gave up early";
  EXPECT_EQ(status, kStatusChannelOneUnavailable);
  EXPECT_EQ(host_->FindDevice(kDeviceName), nullptr);
  // The silent device belongs to no driver, so the test deletes it itself.
  host_->DeleteDevice(*device);
}

}  // namespace
}  // namespace vantor::tarnis2
