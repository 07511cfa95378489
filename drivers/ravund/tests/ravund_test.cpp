// The parallel-port driver on the simulated port and adapter: its service
// key, the attach to the system's port device, runs through strobed and EPP
// transfers, the start's failures, and the port requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "drivers/canlayer/tests/bus_peer.h"
#include "drivers/host/ravund_entry.h"
#include "drivers/ravund/parallel_port_requests.h"
#include "drivers/ravund/ravund_parameters.h"
#include "drivers/tarnis1/tests/driver_host_fixture.h"

namespace vantor::ravund {
namespace {

namespace c = common;
using frontends::testing::DriverHostFixture;
using frontends::testing::RunRecordFields;

// Base of the simulated port, matching the "base" in the descriptions; the control register sits
// at base + 2 (0x37A) and the EPP address register at base + 3 (0x37B).
constexpr std::uint16_t kBase = 0x378;
constexpr std::uint16_t kControlPort = kBase + 2;
constexpr std::uint16_t kEppAddressPort = kBase + 3;
// The 2560 µs cycle that RunExchanges expects the driver to report; waits for one exchange allow
// three of these of simulated time.
constexpr devhost::Ticks kCycle = devhost::MicrosecondsToTicks(2560);

// Used by RavundWithoutAdapterTest: the port exists but nothing answers on it, so every start must
// fail with kDriverNoController.
constexpr std::string_view kPortWithoutAdapter = R"({
  "buses": [ { "name": "can0" } ],
  "parallel_ports": [ { "name": "lpt0", "base": "0x378", "irq": 7 } ]
})";
// An older port: no extended control register, EPP registers, and a data
// latch that cannot turn round.
constexpr std::string_view kPlainPort = R"({
  "buses": [ { "name": "can0", "stations": [ { "kind": "canopen_io_module", "node_id": 12, "boot_time_ms": 1 } ] } ],
  "parallel_ports": [ { "name": "lpt0", "base": "0x378", "irq": 7, "extended_control": false,
                        "bidirectional": false, "adapter": { "bus": "can0" } } ]
})";
// Used by RavundWithoutPortTest: there is no port device for the driver to attach to.
constexpr std::string_view kNoParallelPort = R"({ "buses": [ { "name": "can0" } ] })";

// Run record with kind 0, the one kind these tests start successfully; the default-constructed
// record has kind 2 and is refused as a card record.
RunRecordFields AdapterRecord() {
  RunRecordFields fields;
  fields.kind = 0;
  return fields;
}

class RavundTest : public DriverHostFixture {
 protected:
  explicit RavundTest(std::string_view description = frontends::testing::kTestMachine)
      : DriverHostFixture(description) {}

  // Releases the Ravund driver before the port driver whose device it attached to at load.
  void UnloadDrivers() override {
    ravund_.reset();
    ports_.reset();
  }
  // The mode goes into the service key before either entry runs, because the driver reads its
  // parameters at load; the system port driver loads first so its port device exists when Ravund
  // looks for it.
  void Load(std::uint32_t mode) {
    host_->Parameters().SetDword(kServiceKey, "ParallelPortMode", mode);
    ASSERT_EQ(SystemParallelPortDriverEntry(*host_, machine_->Resources(), ports_),
              os::kStatusSuccess);
    ASSERT_EQ(RavundDriverEntry(*host_, machine_->Resources(), ravund_), os::kStatusSuccess);
  }
  // True while pin 2 of the adapter controller's port 2 is low; after a stop it must read false,
  // meaning no tick edge is left driven.
  bool TickLineOn() {
    return Models([](sim::Machine& m) {
      return !m.FindParallelAdapter("lpt0")->Controller().Port2PinHigh(2);
    });
  }
  // Valid only after Load has succeeded, since ravund_ is null before that.
  RavundDriver& Driver() { return static_cast<LoadedRavund&>(*ravund_).Driver(); }
  // Returns null when the port driver found no port, as with kNoParallelPort; otherwise only the
  // first port is used.
  SystemParallelPort* SystemPort() {
    auto& loaded = static_cast<LoadedSystemParallelPorts&>(*ports_);
    return loaded.ports.empty() ? nullptr : loaded.ports.front().get();
  }
  // Sends the serialized run record while simulated time advances and returns the driver's own
  // status, not the request status.
  std::uint32_t StartRun(const std::shared_ptr<devhost::FileObject>& file,
                         const RunRecordFields& fields) {
    return StatusWhileStepping(file, c::IOCTL_CAN_START_RUN, MakeRunRecord(fields).Bytes());
  }
  // The values written to `port` since the log was last taken.
  std::vector<std::uint8_t> WritesTo(std::uint16_t port) {
    std::vector<std::uint8_t> values;
    // Taking the log drains it, so accesses to other ports and all reads are dropped as well; the
    // next call sees only later accesses.
    for (const devhost::AccessRecord& access : host_->Hardware().Log().Take()) {
      if (access.kind == devhost::AccessKind::kPortOut && access.address == port)
        values.push_back(static_cast<std::uint8_t>(access.value));
    }
    return values;
  }
  // Each cycle waits for its own reply before the next exchange goes out, and checks both the
  // request status and the status and cycle-time words inside the returned buffer; the ASSERTs
  // stop the loop at the first cycle that fails.
  void RunExchanges(const std::shared_ptr<devhost::FileObject>& file, int cycles) {
    for (int cycle = 0; cycle < cycles; ++cycle) {
      const auto reply = Exchange(file);
      ASSERT_TRUE(AdvanceUntil([&] { return reply->Done(); }, 3 * kCycle)) << "cycle " << cycle;
      ASSERT_EQ(reply->Status(), os::kStatusSuccess);
      EXPECT_EQ(reply->Word(c::exchange_buffer::kStatus.kOffset), c::kDriverSuccess);
      EXPECT_EQ(reply->Word(c::exchange_buffer::kCycleMicroseconds.kOffset), 2560u);
    }
  }

  // Owned loaded drivers; Driver() and SystemPort() cast these to their concrete types.
  std::unique_ptr<host::LoadedDriver> ports_;
  std::unique_ptr<host::LoadedDriver> ravund_;
};

TEST_F(RavundTest, ServiceKeyValuesAndTheirDefaults) {
  // Nothing has been written to the parameters yet, so every field shows its built-in default.
  const RavundParameters defaults = ReadRavundParameters(host_->Parameters());
  EXPECT_EQ(defaults.parallelPortNumber, 0u);
  EXPECT_EQ(defaults.autoConfiguration, 1u);
  EXPECT_EQ(defaults.baseAddress, 0x378u);
  EXPECT_EQ(defaults.interruptVector, 7u);
  EXPECT_EQ(defaults.parallelPortMode, 2u);
  EXPECT_EQ(defaults.interruptLevel, 7u);
  EXPECT_EQ(defaults.interruptMode, 1u);
  EXPECT_FALSE(defaults.testPortAddress.has_value());

  std::string error;
  // The value name BaseAdress is spelled as the driver reads it; TESTPORT_BASEADR lives in the
  // Parameters subkey, not in the service key itself.
  ASSERT_TRUE(host_->Parameters().Parse(
      "[ravund]\nParallelPortNumber = 1\nAutoConfiguration = 0\nBaseAdress = 0x278\n"
      "InterruptVector = 5\nParallelPortMode = 3\n[ravund\\Parameters]\nTESTPORT_BASEADR = 0x300\n",
      error))
      << error;
  const RavundParameters read = ReadRavundParameters(host_->Parameters());
  EXPECT_EQ(read.parallelPortNumber, 1u);
  EXPECT_EQ(read.autoConfiguration, 0u);
  EXPECT_EQ(read.baseAddress, 0x278u);
  EXPECT_EQ(read.interruptVector, 5u);
  EXPECT_EQ(read.parallelPortMode, 3u);
  EXPECT_EQ(read.testPortAddress, std::optional<std::uint16_t>(0x300));
}

// Service-key values that name no port of the 16-bit port space, or whose
// registers would wrap round onto other ports, are refused: the driver
// then uses no port at all.
TEST_F(RavundTest, ServiceKeyValuesThatNameNoPortAreRefused) {
  struct Case {
    const char* name;
    std::uint32_t base;
    std::uint32_t mode;
  };
  // 0x10378 would become 0x378 if cut to 16 bits. 0xFC00 + 0x402 = 0x10002 puts the extended
  // control register past 0xFFFF. From 0xFFFD the EPP registers from base + 3 onward start at
  // 0x10000.
  for (const Case& test : {Case{"no address", 0, 4}, Case{"above 16 bits, onto 0x378", 0x10378, 4},
                           Case{"extended control past the port space", 0xFC00, 2},
                           Case{"EPP data past the port space", 0xFFFD, 1}}) {
    SCOPED_TRACE(test.name);
    // Each case needs fresh drivers, and AutoConfiguration 0 makes the driver take the service
    // key's base instead of the system port's.
    UnloadDrivers();
    host_->Parameters().SetDword(kServiceKey, "AutoConfiguration", 0);
    host_->Parameters().SetDword(kServiceKey, "BaseAdress", test.base);
    Load(test.mode);
    // The load itself still succeeds; only the port attach is refused.
    EXPECT_FALSE(Driver().PortAttached());
  }
  // A test port address beyond 16 bits would write another port instead.
  host_->Parameters().SetDword(kParametersSubkey, "TESTPORT_BASEADR", 0x10378);
  EXPECT_FALSE(ReadRavundParameters(host_->Parameters()).testPortAddress.has_value());
}

TEST_F(RavundTest, AnswersItsVersionAndRefusesOtherKindsAndTheCardsRequests) {
  Load(2);
  const auto file = Open("Ravund");
  const std::vector<std::uint8_t> expected = {0, 0, 1, 0, 55, 0, 0, 0, 41, 0};
  EXPECT_EQ(Send(file, c::IOCTL_CAN_GET_VERSION)->Data(), expected);
  // The second-channel resources request is refused at the request level, before any driver
  // status.
  EXPECT_EQ(Send(file, c::IOCTL_CAN_CH2_GET_RESOURCES)->Status(), os::kStatusInvalidParameter);
  // A default RunRecordFields has kind 2, a card record, which this driver refuses without
  // allocating the port.
  RunRecordFields card;  // kind 2
  EXPECT_EQ(StartRun(file, card), c::kDriverInvalidRunRecord);
  EXPECT_FALSE(Driver().PortAllocated());
}

// Every transfer mode the default port offers: the strobed modes show
// their strobe patterns on the control register, the EPP mode its address
// cycles; either way the cycle runs and the port goes back at the stop.
struct TransferCase {
  // mode is written to ParallelPortMode; strobed picks the strobe-pattern check or the EPP-address
  // check.
  std::uint32_t mode;
  bool strobed;
};

class RavundTransferTest : public RavundTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(RavundTransferTest, RunsTheCycleAndLendsThePortOnlyForTheRun) {
  Load(GetParam().mode);
  const auto file = Open("Ravund");
  // Enabled before the start so the start's own control writes are captured.
  host_->Hardware().Log().Enable(true);
  ASSERT_EQ(StartRun(file, AdapterRecord()), c::kDriverSuccess);
  EXPECT_TRUE(SystemPort()->Allocated());
  const std::vector<std::uint8_t> controls = WritesTo(kControlPort);
  if (GetParam().strobed) {
    // Each strobe pattern must show up at least once among the start's control writes; their order
    // is not checked.
    for (const std::uint8_t pattern :
         {kControlAddressStrobe, kControlDataStrobe, kControlReadStrobe}) {
      EXPECT_NE(std::find(controls.begin(), controls.end(), pattern), controls.end())
          << "control pattern " << int{pattern};
    }
  } else {
    // The log was already taken above, so only the writes of this one exchange are looked for on
    // the EPP address register.
    host_->Hardware().Log().Enable(true);
    RunExchanges(file, 1);
    EXPECT_FALSE(WritesTo(kEppAddressPort).empty()) << "registers reached through EPP";
  }
  RunExchanges(file, 5);
  EXPECT_TRUE(TickLineOn());
  // A stop has to undo all of the start: the system port is freed, the driver's own allocation
  // flag is cleared, and interrupt 7 loses its handler.
  EXPECT_EQ(StatusWhileStepping(file, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
  EXPECT_FALSE(SystemPort()->Allocated());
  EXPECT_FALSE(Driver().PortAllocated());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 0u);
  EXPECT_FALSE(TickLineOn()) << "the port goes back without tick edges";
}

// Modes 2 and 4 are strobed and mode 3 uses EPP; the suffix names the test after the mode, such as
// Mode3.
INSTANTIATE_TEST_SUITE_P(Modes, RavundTransferTest,
                         ::testing::Values(TransferCase{2, true}, TransferCase{4, true},
                                           TransferCase{3, false}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// A single receive that finds a frame which overwrote an unread one: the
// adapter's driver reports result 3 and keeps the newest frame.
TEST_F(RavundTest, SingleReceiveReportsAnOverwrittenFrame) {
  // Byte 56 (28 * 2) of the exchange buffer holds the record: byte 0 is the command, byte 1 the
  // result, bytes 2–3 the COB-ID, and data from byte 4 on.
  constexpr std::uint16_t kCobId = 0x123;
  constexpr std::size_t kRecord3 = 28 * 2;
  canlayer::testing::BusPeer peer;
  // The peer is local, so the OnExit guard detaches it from can2 at scope end even when an ASSERT
  // returns early; being declared after the peer, it runs before the peer is destroyed.
  Models([&](sim::Machine& m) { m.FindBus("can2")->Attach(&peer); });
  struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
  } detach{[&] { Models([&](sim::Machine& m) { m.FindBus("can2")->Detach(&peer); }); }};

  Load(2);
  const auto file = Open("Ravund");
  ASSERT_EQ(StartRun(file, AdapterRecord()), c::kDriverSuccess);
  namespace eb = c::exchange_buffer;
  c::ExchangeBuffer request;
  request.Set(eb::kGlobalMaskRequest, 1);
  // 0x7FF covers all 11 bits of a standard identifier, so only frames with exactly 0x123 match.
  request.Set(eb::kGlobalStandardMask, 0x7FF);
  request.Store<std::uint8_t>(kRecord3, 18);  // start a single receive
  request.Store<std::uint16_t>(kRecord3 + 2, kCobId);
  const auto armed = Exchange(file, request);
  ASSERT_TRUE(AdvanceUntil([&] { return armed->Done(); }, 3 * kCycle));
  // Command 18 is answered by 19, an armed receive, with result 2 because no frame has come yet.
  ASSERT_EQ(armed->Data()[kRecord3], 19);
  ASSERT_EQ(armed->Data()[kRecord3 + 1], 2) << "nothing received yet";

  // Both frames carry the same COB-ID, so the second overwrites the first while it is still
  // unread; the millisecond that follows lets both arrive before the next read.
  Models([&](sim::Machine&) {
    peer.Queue(canlayer::testing::DataFrame(kCobId, {1}));
    peer.Queue(canlayer::testing::DataFrame(kCobId, {2}));
  });
  Advance(devhost::MillisecondsToTicks(1));
  c::ExchangeBuffer next;
  next.Store<std::uint8_t>(kRecord3, 19);
  next.Store<std::uint16_t>(kRecord3 + 2, kCobId);
  const auto reply = Exchange(file, next);
  ASSERT_TRUE(AdvanceUntil([&] { return reply->Done(); }, 3 * kCycle));
  const auto data = reply->Data();
  // Byte 4 reads 1 and byte 5 reads 2, the second frame's only data byte, so the newer frame is
  // the one that was kept.
  EXPECT_EQ(data[kRecord3], 0) << "released after the read";
  EXPECT_EQ(data[kRecord3 + 1], 3);
  EXPECT_EQ(data[kRecord3 + 4], 1);
  EXPECT_EQ(data[kRecord3 + 5], 2);
}

TEST_F(RavundTest, ClosingTheOwnersHandleEndsTheRunAndGivesThePortBack) {
  Load(4);
  const auto owner = Open("Ravund");
  const auto other = Open("Ravund");
  ASSERT_EQ(StartRun(owner, AdapterRecord()), c::kDriverSuccess);
  // The second handle's claim succeeds while the owner's run is still active.
  EXPECT_EQ(Status(other, c::IOCTL_CAN_CLAIM), c::kDriverSuccess);
  // The close runs while time advances, so the stop it triggers can finish.
  RunWhileStepping([&] { Close(owner); });
  EXPECT_FALSE(Driver().Channel().RunActive());
  EXPECT_FALSE(SystemPort()->Allocated());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 0u);
  std::shared_ptr<devhost::FileObject> third;
  // The claim taken by `other` outlives the owner's close, so a third open is refused.
  EXPECT_EQ(TryOpen(third, "Ravund"), os::kStatusAccessViolation)
      << "the claim stays with the handle that holds it";
}

TEST_F(RavundTest, StartIsRefusedWhileAnotherDriverHoldsThePort) {
  Load(2);
  // Another client takes the port straight from the port device; a 1 in the first answer byte
  // means it was granted.
  std::array<std::uint8_t, kAllocateAnswerSize> granted{};
  const auto port = host_->FindDevice(ParallelPortDeviceName(0));
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(
      host_->SendRequest(*port, nullptr, IOCTL_INTERNAL_PARALLEL_PORT_ALLOCATE, {}, granted).status,
      os::kStatusSuccess);
  ASSERT_EQ(granted[0], 1);
  const auto file = Open("Ravund");
  // The start is refused with nothing left behind: no run and no interrupt handler.
  EXPECT_EQ(StartRun(file, AdapterRecord()), c::kDriverBaseDeviceInUse);
  EXPECT_FALSE(Driver().Channel().RunActive());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 0u);
}

TEST_F(RavundTest, ManualConfigurationUsesTheServiceKeysPortAndInterrupt) {
  host_->Parameters().SetDword(kServiceKey, "AutoConfiguration", 0);
  Load(2);
  // With AutoConfiguration 0 the default base 0x378 comes from the service key, and the extended
  // control register lands at 0x378 + 0x402 = 0x77A.
  EXPECT_EQ(Driver().Registers().data, kBase);
  EXPECT_EQ(Driver().Registers().extendedControl, std::optional<std::uint16_t>(kBase + 0x402));
  const auto file = Open("Ravund");
  ASSERT_EQ(StartRun(file, AdapterRecord()), c::kDriverSuccess);
  // In manual mode the driver claims the port itself rather than asking the system port driver,
  // and connects interrupt 7 on its own.
  EXPECT_FALSE(SystemPort()->Allocated()) << "the port driver was not asked";
  EXPECT_TRUE(Driver().PortAllocated());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 1u);
  RunExchanges(file, 2);
}

TEST_F(RavundTest, PortRequestsReadAndWriteThePortSpace) {
  Load(2);
  const auto file = Open("Ravund");
  // Layout: the value 0x5A, a zero byte, then the port in little-endian order (0x78, 0x03).
  const std::array<std::uint8_t, 4> out{0x5A, 0, kBase & 0xFF, kBase >> 8};
  EXPECT_EQ(Status(file, c::IOCTL_CAN_DYN_PORT_OUT, out), c::kDriverSuccess);
  const std::array<std::uint8_t, 2> in{kBase & 0xFF, kBase >> 8};
  const auto read = Send(file, c::IOCTL_CAN_DYN_PORT_IN, in);
  // In the read reply the status word sits at offset 4 and the value read at offset 0.
  EXPECT_EQ(read->Word(4), c::kDriverSuccess);
  EXPECT_EQ(read->Data()[0], 0x5A);

  // Slot 0 writes the data register, slot 1 reads it back, slot 2 has a
  // kind that means nothing and stays unused.
  std::array<std::uint8_t, 68> table{};
  // Each slot is 4 bytes: a kind in byte 0 and a little-endian port in bytes 2–3.
  table[0] = 2;
  c::StoreLittleEndian<std::uint16_t>(&table[2], kBase);
  table[4] = 1;
  c::StoreLittleEndian<std::uint16_t>(&table[6], kBase);
  table[8] = 7;
  c::StoreLittleEndian<std::uint16_t>(&table[10], 0x80);
  EXPECT_EQ(Status(file, c::IOCTL_CAN_STA_PORT_REPORT, table), c::kDriverSuccess);
  const auto configuration = Send(file, c::IOCTL_CAN_STA_PORT_GET_CON);
  const std::vector<std::uint8_t> slots = configuration->Data();
  ASSERT_EQ(slots.size(), 68u);
  // The first two slots come back exactly as sent; slot 2, with kind 7, comes back as zeros.
  EXPECT_EQ(std::vector<std::uint8_t>(slots.begin(), slots.begin() + 12),
            (std::vector<std::uint8_t>{2, 0, 0x78, 3, 1, 0, 0x78, 3, 0, 0, 0, 0}));

  host_->Hardware().Log().Enable(true);
  std::array<std::uint8_t, 36> nothing{};
  // The access buffer holds a (flag, value) byte pair per slot, with the status word at offset 32;
  // with every flag zero, no port access happens.
  EXPECT_EQ(Status(file, c::IOCTL_CAN_STA_PORT_ACCESS, nothing), c::kDriverSuccess);
  EXPECT_TRUE(host_->Hardware().Log().Take().empty()) << "no flag, no port touched";

  std::array<std::uint8_t, 36> access{};
  // Slot 0's flag with value 0xC3 writes the data register through slot 0.
  access[0] = 1;
  access[1] = 0xC3;
  const auto written = Send(file, c::IOCTL_CAN_STA_PORT_ACCESS, access);
  EXPECT_EQ(written->Word(32), c::kDriverSuccess);
  access[0] = 0;
  // Slot 1's flag reads the register back; the value lands in slot 1's value byte, byte 3.
  access[2] = 1;
  const auto back = Send(file, c::IOCTL_CAN_STA_PORT_ACCESS, access);
  EXPECT_EQ(back->Data()[3], 0xC3);
}

class RavundWithoutAdapterTest : public RavundTest {
 protected:
  RavundWithoutAdapterTest() : RavundTest(kPortWithoutAdapter) {}
};

TEST_F(RavundWithoutAdapterTest, BidirectionalTestFailsTheStartAndGivesThePortBack) {
  Load(2);
  const auto file = Open("Ravund");
  // Without an adapter, the bidirectional test during start finds nothing, and the port goes back
  // to the system driver.
  EXPECT_EQ(StartRun(file, AdapterRecord()), c::kDriverNoController);
  EXPECT_FALSE(SystemPort()->Allocated());
  EXPECT_FALSE(Driver().Channel().RunActive());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 0u);
}

TEST_F(RavundWithoutAdapterTest, EppModeFindsNoControllerEither) {
  // Mode 3 (EPP) fails the same way and also leaves no interrupt handler.
  Load(3);
  const auto file = Open("Ravund");
  EXPECT_EQ(StartRun(file, AdapterRecord()), c::kDriverNoController);
  EXPECT_FALSE(SystemPort()->Allocated());
  EXPECT_EQ(host_->Interrupt(7).HandlerCount(), 0u);
}

class RavundOnAPlainPortTest : public RavundTest {
 protected:
  RavundOnAPlainPortTest() : RavundTest(kPlainPort) {}
};

TEST_F(RavundOnAPlainPortTest, EppWithoutExtendedControlRuns) {
  // Mode 1 on the plain port runs EPP with no extended control register at all.
  Load(1);
  EXPECT_FALSE(Driver().Registers().extendedControl.has_value());
  const auto file = Open("Ravund");
  ASSERT_EQ(StartRun(file, AdapterRecord()), c::kDriverSuccess);
  RunExchanges(file, 3);
  EXPECT_EQ(StatusWhileStepping(file, c::IOCTL_CAN_STOP_RUN), c::kDriverSuccess);
}

TEST_F(RavundOnAPlainPortTest, APortThatReadsItsOwnPatternBackFailsTheByteModeStart) {
  // Because this port's data latch cannot turn round, mode 4's test reads back its own pattern and
  // finds no controller.
  Load(4);
  const auto file = Open("Ravund");
  EXPECT_EQ(StartRun(file, AdapterRecord()), c::kDriverNoController);
  EXPECT_FALSE(SystemPort()->Allocated());
}

class RavundWithoutPortTest : public RavundTest {
 protected:
  RavundWithoutPortTest() : RavundTest(kNoParallelPort) {}
};

TEST_F(RavundWithoutPortTest, APortDriverThatNeverAnswersIsGivenUpAfterFiveSeconds) {
  frontends::testing::SilentDriver silent;
  std::shared_ptr<devhost::DeviceObject> device;
  // The silent driver creates the port device but never completes the port-info request, so the
  // driver's load has to time out.
  ASSERT_EQ(host_->CreateDevice({ParallelPortDeviceName(0),
                                 &silent,
                                 {{IOCTL_INTERNAL_GET_PARALLEL_PORT_INFO, 0, kParallelPortInfoSize,
                                   devhost::RequestCallers::kKernelOnly}}},
                                device),
            os::kStatusSuccess);
  devhost::IoStatus status = os::kStatusInternalError;
  RavundDriver driver(*host_);
  const auto took = TimeUntilGivingUp(
      silent, [&] { status = driver.Load(); }, devhost::MillisecondsToTicks(5000));
  ASSERT_TRUE(took.has_value()) << "still waiting at five seconds";
  EXPECT_EQ(*took, devhost::MillisecondsToTicks(5000)) << "gave up early";
  EXPECT_EQ(status, os::kStatusSuccess) << "loads without its port";
  EXPECT_FALSE(driver.PortAttached());
  // The device refers to the local silent driver, so it is deleted before that driver goes out of
  // scope.
  host_->DeleteDevice(*device);
}

TEST_F(RavundWithoutPortTest, LoadsAndAnswersThatThePortIsMissing) {
  Load(2);
  EXPECT_FALSE(Driver().PortAttached());
  const auto file = Open("Ravund");
  // The load succeeded without a port, so the start reports a missing base device rather than a
  // busy one.
  EXPECT_EQ(StartRun(file, AdapterRecord()), c::kDriverBaseDeviceMissing);
}

}  // namespace
}  // namespace vantor::ravund
