/*
 * Tests the simulated PCI CAN card: the bridge registers at BAR 0, the tick interrupt driven by a
 * controller's clock output, the configuration header, I/O-space access, configuration mechanism 1
 * and the time cost of each access. CardFixture supplies card, window, machine, Sim() and the
 * Channel/StartChannel helpers, and CardOnBus builds a separate rig for each table case. The tick
 * path runs from InitClock on channel 1, through the interrupt-control register at 0x4C, to the
 * card's interrupt line, where an edge stays latched until bit 0x400 is written. The tests advance
 * simulated time to exact period boundaries to pin down when the line rises and when the tick asks
 * for a deadline.
 */
#include "sim/hardware/pci_card.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/hardware/tests/card_fixture.h"

namespace vantor::sim {
namespace {

using testing::CardFixture;
using testing::CardOnBus;
using testing::ControllerAccess;

// Offset of the interrupt-control register in the bridge window at BAR 0.
constexpr std::uint32_t kInterruptControl = 0x4C;

class PciCardTest : public CardFixture {
 protected:
  RegisterWindow& Bridge() { return *card->BarWindow(0); }

  // What the channel-1 driver does once its interrupt is connected.
  void EnableTickInterrupt() {
    // Read-modify-write keeps bits that are already set. The second write adds 0x40 and clears any
    // stale edge with 0x400 in the same step.
    const std::uint32_t control = Bridge().Read32(kInterruptControl);
    Bridge().Write32(kInterruptControl, control | 0x103);
    Bridge().Write32(kInterruptControl, Bridge().Read32(kInterruptControl) | 0x400 | 0x40);
  }
  // Bit 0x400 reads back as 0, so or-ing it into a fresh read clears the latch without setting it
  // again.
  void ClearEdge() {
    Bridge().Write32(kInterruptControl, Bridge().Read32(kInterruptControl) | 0x400);
  }
};

// For each divider the line must rise exactly at clocked + n × divider × 128 µs and not one
// nanosecond before. For example, divider 15 gives a 1920 µs period, so the fourth edge lands at
// clocked + 7680 µs.
TEST_F(PciCardTest, TickComesEveryDividerTimes128Microseconds) {
  for (int divider : {1, 2, 4, 15}) {
    SCOPED_TRACE(divider);
    CardOnBus rig;
    RegisterWindow* bridge = rig.card->BarWindow(0);
    ControllerAccess access = rig.Channel(1);
    std::vector<SimTime> rises;
    // Records the time of every rise, so the count below catches extra or missing edges between
    // the checkpoints.
    rig.card->Interrupt().SetListener([&](bool asserted) {
      if (asserted) rises.push_back(rig.machine.Sim().Now());
    });
    ASSERT_TRUE(access.Detect());
    access.InitClock(divider);
    const SimTime clocked = rig.machine.Sim().Now();
    bridge->Write32(kInterruptControl, 0x103);
    // The same enabling as EnableTickInterrupt, written as absolute values because the rig starts
    // with the register cleared.
    bridge->Write32(kInterruptControl, 0x103 | 0x400 | 0x40);

    const SimTime period = static_cast<SimTime>(divider) * 128 * kNanosecondsPerMicrosecond;
    for (int tick = 1; tick <= 4; ++tick) {
      rig.machine.Sim().AdvanceTo(clocked + tick * period - 1);
      EXPECT_FALSE(rig.card->Interrupt().Asserted());
      rig.machine.Sim().AdvanceTo(clocked + tick * period);
      EXPECT_TRUE(rig.card->Interrupt().Asserted());
      EXPECT_EQ(bridge->Read32(kInterruptControl) & 0x4, 0x4u) << "edge latched";
      bridge->Write32(kInterruptControl, bridge->Read32(kInterruptControl) | 0x400);
      EXPECT_FALSE(rig.card->Interrupt().Asserted()) << "writing bit 10 clears the edge";
    }
    // Exactly four rises shows that each cleared edge lets the next tick raise the line again, and
    // that nothing fires between ticks.
    EXPECT_EQ(rises.size(), 4U);
  }
}

TEST_F(PciCardTest, LatchedEdgeHoldsTheLineUntilCleared) {
  ControllerAccess access = Channel(1);
  ASSERT_TRUE(access.Detect());
  access.InitClock(1);
  EnableTickInterrupt();
  // Ten periods at divider 1 are 1280 µs, yet the line rises only once because the first edge
  // stays latched.
  Sim().AdvanceBy(10 * 128 * kNanosecondsPerMicrosecond);
  EXPECT_TRUE(card->Interrupt().Asserted());
  EXPECT_EQ(card->Interrupt().RisingEdges(), 1U) << "ten ticks, one latched edge";
  EXPECT_EQ(Bridge().Read32(kInterruptControl) & 0x400, 0U) << "the clear bit reads 0";
  // Bit 0x08 of the PCI status word at config offset 0x06 mirrors the pending interrupt.
  EXPECT_EQ(card->ReadConfig(0x06, 2) & 0x08, 0x08)
      << "interrupt status in the PCI status register";
  ClearEdge();
  EXPECT_FALSE(card->Interrupt().Asserted());
}

// An idle card costs its host no wake-up per tick: while an edge would
// change nothing the tick asks for no deadline, yet it keeps its phase, so
// the first edge that matters again falls where it always would have.
TEST_F(PciCardTest, TickAsksForNoDeadlineWhileItsEdgesChangeNothing) {
  ControllerAccess access = Channel(1);
  ASSERT_TRUE(access.Detect());
  access.InitClock(1);
  const SimTime clocked = Sim().Now();
  const SimTime period = 128 * kNanosecondsPerMicrosecond;
  const ClockOutDivider& tick = card->Tick();
  // Before edge mode is enabled the tick asks for no deadline, but it still counts its edges.
  EXPECT_EQ(tick.NextDeadline(), kNever) << "edge mode off";

  Sim().AdvanceTo(clocked + 3 * period + period / 2);
  EXPECT_EQ(tick.Edges(), 3U) << "idle edges are counted all the same";
  EnableTickInterrupt();
  // The deadline keeps the phase from clocked: after 3.5 periods the next edge is due at 4
  // periods, not 3.5 + 1.
  EXPECT_EQ(tick.NextDeadline(), clocked + 4 * period);
  Sim().AdvanceTo(clocked + 4 * period);
  EXPECT_TRUE(card->Interrupt().Asserted());
  EXPECT_EQ(tick.NextDeadline(), clocked + 5 * period)
      << "the models stand at each edge until the handler has seen the one before";
  // Clearing 0x40 leaves the latch set but connected to nothing, so no further edge can change
  // anything.
  Bridge().Write32(kInterruptControl, Bridge().Read32(kInterruptControl) & ~0x40U);
  EXPECT_EQ(tick.NextDeadline(), kNever) << "a latched edge that interrupts nothing";

  Sim().AdvanceTo(clocked + 14 * period + period / 2);
  EXPECT_EQ(card->Interrupt().RisingEdges(), 1U);
  // Once the latch is clear an edge would matter again, and the deadline returns at 15 periods,
  // still in phase.
  ClearEdge();
  EXPECT_EQ(tick.NextDeadline(), clocked + 15 * period);
  // Writing 0xFC to controller register 0xEF takes the tick off the line, so even an unlatched
  // edge is idle.
  access.Write(0xEF, 0xFC);  // the channel-2 line off: the tick leaves the line
  EXPECT_EQ(tick.NextDeadline(), kNever);
  Sim().AdvanceTo(clocked + 20 * period + period / 2);
  // Edges still count up to 20 while the single rising edge from period 4 remains the only one.
  EXPECT_EQ(tick.Edges(), 20U);
  EXPECT_EQ(card->Interrupt().RisingEdges(), 1U);
}

TEST_F(PciCardTest, InterruptNeedsPciEnableEdgeModeAndTheChannel2Line) {
  struct Case {
    const char* name;
    std::uint32_t interrupt_control;
    bool line_on;
    bool asserted;
  };
  // Going by the case names, 0x40 is the PCI enable, 0x01 the local enable and 0x100 edge mode;
  // all three plus the channel-2 line are needed.
  const Case cases[] = {
      {"all enabled", 0x143, true, true},
      {"PCI interrupt off", 0x103, true, false},
      {"local interrupt off", 0x142, true, false},
      {"level mode sees no lasting level", 0x043, true, false},
      {"channel-2 line switched off", 0x143, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardOnBus rig;
    ControllerAccess access = rig.Channel(1);
    ASSERT_TRUE(access.Detect());
    access.InitClock(1);
    if (!c.line_on) access.Write(0xEF, 0xFC);
    // Written whole rather than or-ed in, so each case sets exactly the bits it names.
    rig.card->BarWindow(0)->Write32(kInterruptControl, c.interrupt_control);
    // 1000 µs covers several 128 µs ticks, so a missing assertion cannot be blamed on too short a
    // wait.
    rig.machine.Sim().AdvanceBy(1000 * kNanosecondsPerMicrosecond);
    EXPECT_EQ(rig.card->Interrupt().Asserted(), c.asserted);
  }
}

TEST_F(PciCardTest, BridgeRegistersKeepTheDriversValuesInItsWriteOrder) {
  struct Write {
    std::uint32_t offset;
    std::uint32_t value;
  };
  // Every register is written in the order the driver uses, and then all of them are read back, so
  // a later write must not disturb an earlier one.
  const Write writes[] = {
      {0x00, 0x0FF00000}, {0x14, 0x00000001}, {0x28, 0xFC397C80}, {0x04, 0},
      {0x18, 0},          {0x2C, 0x00800000}, {0x08, 0},          {0x1C, 0},
      {0x30, 0x00800000}, {0x0C, 0},          {0x20, 0},          {0x34, 0x00800000},
      {0x10, 0xFFFF0000}, {0x24, 0x00100000}, {0x38, 0},          {0x3C, 0x00000081},
      {0x40, 0x00000181}, {0x44, 0},          {0x48, 0},          {0x4C, 0x00000003},
      {0x50, 0x18780000}, {0x54, 0x00249000}};
  for (const Write& write : writes) Bridge().Write32(write.offset, write.value);
  for (const Write& write : writes)
    EXPECT_EQ(Bridge().Read32(write.offset), write.value) << std::hex << write.offset;
  // Both controllers answer behind the chip selects as programmed.
  EXPECT_EQ(window->Read8(0x02) & 0x80, 0);
  EXPECT_EQ(window->Read8(0x102) & 0x80, 0);
  // Offset 0x200 of BAR 2 lies outside both programmed chip selects and reads as an empty bus.
  EXPECT_EQ(window->Read8(0x200), 0xFF) << "nothing behind the chip selects there";
  // Without chip select 1 the second controller is gone.
  Bridge().Write32(0x40, 0);
  // With the register at 0x40 cleared, offset 0x102 reads 0xFF like empty space.
  EXPECT_EQ(window->Read8(0x102), 0xFF);
}

TEST_F(PciCardTest, ConfigurationHeaderAgreesWithTheWindows) {
  const PciCard::Config& config = card->Configuration();
  EXPECT_EQ(card->ReadConfig(0x00, 2), config.vendor_id);
  EXPECT_EQ(card->ReadConfig(0x02, 2), config.device_id);
  EXPECT_EQ(card->ReadConfig(0x3D, 1), 1U) << "INTA";
  EXPECT_EQ(card->ReadConfig(0x3C, 1), config.interrupt_line);
  const PciCard::Bar bar0 = card->BarInfo(0);
  const PciCard::Bar bar1 = card->BarInfo(1);
  const PciCard::Bar bar2 = card->BarInfo(2);
  EXPECT_EQ(bar0.address, config.bar0_address);
  EXPECT_FALSE(bar0.io);
  EXPECT_EQ(bar0.size, card->BarWindow(0)->Size());
  EXPECT_EQ(bar1.address, config.bar1_address);
  EXPECT_TRUE(bar1.io);
  EXPECT_EQ(bar2.size, card->BarWindow(2)->Size());
  // BAR 3 has neither a size nor a window.
  EXPECT_EQ(card->BarInfo(3).size, 0U);
  EXPECT_EQ(card->BarWindow(3), nullptr);

  // Sizing a window the way configuration software does.
  card->WriteConfig(0x18, 4, 0xFFFFFFFF);
  // The BAR reads back the size mask with the low four flag bits cleared. For example, a size of
  // 0x1000 would give ~0xFFF & ~15 = 0xFFFFF000.
  EXPECT_EQ(card->ReadConfig(0x18, 4), ~(config.bar2_size - 1) & ~15U);
  // Writing the address back after sizing restores the mapping.
  card->WriteConfig(0x18, 4, config.bar2_address);
  EXPECT_EQ(card->BarInfo(2).address, config.bar2_address);

  // The power-management capability.
  const std::uint32_t capability = card->ReadConfig(0x34, 1);
  // The capability pointer at 0x34 leads to capability ID 0x01; the word at +2 must have bits
  // 0x0600 clear.
  EXPECT_EQ(card->ReadConfig(static_cast<std::uint16_t>(capability), 1), 0x01U);
  EXPECT_EQ(card->ReadConfig(static_cast<std::uint16_t>(capability + 2), 2) & 0x0600, 0U)
      << "no D1, D2";
}

TEST_F(PciCardTest, BridgeRegistersAnswerInIoSpaceAndConfigMechanism1FindsTheCard) {
  const std::uint16_t io = static_cast<std::uint16_t>(card->BarInfo(1).address);
  machine.Ports().Out32(static_cast<std::uint16_t>(io + 0x54), 0x00249000);
  EXPECT_EQ(Bridge().Read32(0x54), 0x00249000U);
  // I/O BAR 1 mirrors the bridge registers; the byte at 0x55 is the second byte of little-endian
  // 0x00249000, which is 0x90.
  EXPECT_EQ(machine.Ports().In8(static_cast<std::uint16_t>(io + 0x55)), 0x90);

  const PciCard::Config& config = card->Configuration();
  // Mechanism 1 address: enable bit 31, bus in bits 16 and up, device in bits 11 and up, register
  // 0x10, the BAR 0 dword.
  const std::uint32_t address =
      0x80000000U | (config.bus_number << 16) | (config.device_number << 11) | 0x10;
  machine.Ports().Out32(0xCF8, address);
  EXPECT_EQ(machine.Ports().In32(0xCFC), config.bar0_address);
  // Adding 1 << 11 selects the next device number, where nothing answers and all ones come back.
  machine.Ports().Out32(0xCF8, address + (1 << 11));
  EXPECT_EQ(machine.Ports().In32(0xCFC), 0xFFFFFFFFU) << "empty slot";
}

TEST_F(PciCardTest, EveryAccessCostsTimeAndIsReported) {
  std::vector<RegisterAccess> log;
  Sim().SetAccessObserver([&](const RegisterAccess& access) { log.push_back(access); });
  // Each access advances simulated time by 250 ns, so three accesses end at 750.
  Sim().SetRegisterAccessCost(250);
  window->Write8(0x100 + 0x0F, 0x12);
  window->Read8(0x100 + 0x0F);
  Bridge().Read32(0x4C);
  EXPECT_EQ(Sim().Now(), 750U);
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0].device, "pci0.bar2");
  // The logged offset is relative to the window, 0x100 + 0x0F.
  EXPECT_EQ(log[0].offset, 0x10FU);
  EXPECT_EQ(log[0].kind, RegisterAccess::Kind::kWrite);
  EXPECT_EQ(log[1].value, 0x12U);
  // The read is stamped 500, the time after its own cost is added: the write ends at 250 and the
  // read at 500.
  EXPECT_EQ(log[1].time, 500U);
  EXPECT_EQ(log[2].device, "pci0.bar0");
  EXPECT_EQ(log[2].width, 4);
}

TEST_F(PciCardTest, FrameEndsWhileTheDriverPollsRegisters) {
  StartChannel(1);
  StartChannel(2);
  // At 1000 ns per access, each poll advances the simulation, and the loop has no other way to
  // move time forward.
  Sim().SetRegisterAccessCost(1000);
  ControllerAccess sender = Channel(1);
  sender.LoadAndSend(1, 0x181, CanFrame{0x181, false, 0, {}});
  // Polling the transmit state alone lets the frame finish: reads take time.
  int reads = 0;
  while ((sender.Read(0x11) & 0x30) == 0x20 && reads < 1000) ++reads;
  EXPECT_LT(reads, 1000);
  // The bounds check that the frame neither completes at once nor hangs within 1000 polls.
  EXPECT_GT(reads, 30);
}

}  // namespace
}  // namespace vantor::sim
