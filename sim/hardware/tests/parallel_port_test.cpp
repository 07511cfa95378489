/*
 * Tests the simulated parallel port and the CAN adapter behind it by driving the port's I/O
 * registers the way the driver does. PortAccess rebuilds the driver's two register paths: a
 * strobed byte-mode sequence over the data, status and control ports with a ready handshake, and
 * an address/data pair at base+3 and base+4. It wraps each path as a ControllerAccess so the
 * shared controller sequences (Detect, InitClock) run over either one. The fixture builds a
 * machine with the bus "can2", one port and one adapter, and ByteMode or EppMode picks the path
 * before each access. The tests cover register sharing, mode gating, the bidirectional probe, the
 * stuck-adapter time-out and the interrupt pulses from the adapter's clock output.
 */
#include "sim/hardware/parallel_port.h"

#include <gtest/gtest.h>

#include "sim/hardware/machine.h"
#include "sim/hardware/parallel_can_adapter.h"
#include "sim/hardware/tests/controller_sequences.h"

namespace vantor::sim {
namespace {

using testing::ControllerAccess;

// The parallel-port driver's two ways to a controller register, written out
// from its description.
class PortAccess {
 public:
  // ports_ is held by reference, so the PortSpace must outlive this object; every register number
  // is base plus an offset through Port().
  PortAccess(PortSpace& ports, std::uint16_t base) : ports_(ports), base_(base) {}

  bool Handshake() {
    // Reads base+1 at most six times and succeeds only if bit 0x80 shows on one of the first five
    // reads. For example, set on read 4 gives true, while set only on read 5 gives false, the same
    // as never.
    for (int read = 0; read < 6; ++read) {
      if (ports_.In8(Port(1)) & 0x80) return read < 5;
    }
    return false;
  }

  // Puts the address on the data port and pulses control 0x1D then back to 0x15. Output() runs
  // first because a strobed read leaves the control register at 0x34 with the data lines turned
  // round.
  void StrobedAddress(std::uint8_t address) {
    Output();
    ports_.Out8(Port(0), address);
    ports_.Out8(Port(2), 0x1D);
    ports_.Out8(Port(2), 0x15);
  }
  // Returns false without sending the value when the adapter does not acknowledge the address
  // phase. The data phase pulses 0x17 then 0x15.
  bool StrobedWrite(std::uint8_t address, std::uint8_t value) {
    StrobedAddress(address);
    if (!Handshake()) return false;
    Output();
    ports_.Out8(Port(0), value);
    ports_.Out8(Port(2), 0x17);
    ports_.Out8(Port(2), 0x15);
    return true;
  }
  // Returns nullopt on a failed handshake, so a silent adapter is told apart from a register that
  // reads 0xFF. Control switches to 0x34 only if it was still driving.
  std::optional<std::uint8_t> StrobedRead(std::uint8_t address) {
    StrobedAddress(address);
    if (!Handshake()) return std::nullopt;
    if (output_) {
      ports_.Out8(Port(2), 0x34);
      output_ = false;
    }
    // The data port is sampled while control holds 0x36 and then dropped back to 0x34, so output_
    // stays false and the next address phase re-enables output.
    ports_.Out8(Port(2), 0x36);
    const std::uint8_t value = ports_.In8(Port(0));
    ports_.Out8(Port(2), 0x34);
    return value;
  }

  // Has no handshake of its own; the port routes base+3 and base+4 only in EPP mode, as
  // EppRegistersOnlyAnswerInEppMode checks.
  void EppWrite(std::uint8_t address, std::uint8_t value) {
    ports_.Out8(Port(3), address);
    ports_.Out8(Port(4), value);
  }
  std::uint8_t EppRead(std::uint8_t address) {
    ports_.Out8(Port(3), address);
    return ports_.In8(Port(4));
  }

  // The run start's check that a bidirectional peripheral is there.
  bool BidirectionalTest() {
    // output_ is cleared together with the 0x34 write, so a later strobed access re-enables output
    // first.
    ports_.Out8(Port(2), 0x34);
    output_ = false;
    ports_.Out8(Port(0), 0xAA);
    // Passes when the read-back differs from 0xAA. The case table below shows it failing with no
    // adapter and on an output-only port.
    return ports_.In8(Port(0)) != 0xAA;
  }

  // A failed handshake reads as 0xFF and a failed write is dropped. Both lambdas capture this, so
  // the returned ControllerAccess must not outlive this PortAccess.
  ControllerAccess Strobed() {
    return ControllerAccess([this](std::uint8_t a) { return StrobedRead(a).value_or(0xFF); },
                            [this](std::uint8_t a, std::uint8_t v) { StrobedWrite(a, v); });
  }
  ControllerAccess Epp() {
    return ControllerAccess([this](std::uint8_t a) { return EppRead(a); },
                            [this](std::uint8_t a, std::uint8_t v) { EppWrite(a, v); });
  }

  // The sum is narrowed back to 16 bits; the largest offset used, 0x378 + 0x402, fits.
  std::uint16_t Port(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(base_ + offset);
  }

 private:
  // Writes 0x15 only on a change from input to output, so back-to-back strobed accesses issue no
  // extra control writes.
  void Output() {
    if (!output_) {
      ports_.Out8(Port(2), 0x15);
      output_ = true;
    }
  }

  PortSpace& ports_;
  std::uint16_t base_;
  // Starts false, so the first strobed access always writes the control register once.
  bool output_ = false;
};

class ParallelPortTest : public ::testing::Test {
 protected:
  // Adds the bus "can2" that the adapter is then attached to, and a port with default settings
  // that access_ addresses at 0x378.
  ParallelPortTest() {
    machine_.AddBus("can2");
    port_ = machine_.AddParallelPort(ParallelPort::Config{});
    adapter_ = machine_.AddParallelAdapter(*port_, I82527::Config{}, "can2");
  }

  // Both modes are set through base+0x402, 0x34 for ByteMode and 0x94 for EppMode; each test sets
  // the mode before using the matching path.
  void ByteMode() { machine_.Ports().Out8(0x378 + 0x402, 0x34); }
  void EppMode() { machine_.Ports().Out8(0x378 + 0x402, 0x94); }

  Machine machine_;
  ParallelPort* port_ = nullptr;
  ParallelCanAdapter* adapter_ = nullptr;
  // Declared after machine_, so members initialise in that order and machine_.Ports() already
  // exists when this reference is taken.
  PortAccess access_{machine_.Ports(), 0x378};
};

// Each path writes a register and the other path reads it back, and the controller is then read
// directly, so both paths must reach one register file.
TEST_F(ParallelPortTest, StrobedAndEppAccessReachTheSameRegisters) {
  ByteMode();
  ASSERT_TRUE(access_.Strobed().Detect());
  ASSERT_TRUE(access_.StrobedWrite(0x06, 0x5A));
  EppMode();
  EXPECT_EQ(access_.EppRead(0x06), 0x5A);
  access_.EppWrite(0x07, 0xA5);
  ByteMode();
  EXPECT_EQ(access_.StrobedRead(0x07), std::optional<std::uint8_t>(0xA5));
  EXPECT_EQ(adapter_->Controller().Read(0x07), 0xA5);
  EppMode();
  EXPECT_TRUE(access_.Epp().Detect());
}

// In byte mode an EPP write must not reach the controller, and base+4 reads 0xFF.
TEST_F(ParallelPortTest, EppRegistersOnlyAnswerInEppMode) {
  ByteMode();
  access_.EppWrite(0x06, 0x11);
  EXPECT_NE(adapter_->Controller().Read(0x06), 0x11);
  EXPECT_EQ(machine_.Ports().In8(0x378 + 4), 0xFF);
}

TEST(ParallelPortBidirectional, TestPassesOnlyWithAnAdapterOnABidirectionalPort) {
  struct Case {
    const char* name;
    bool adapter;
    bool extended_control;
    bool bidirectional;
    bool passes;
  };
  // The last case has extended control off and still passes, so in these four cases only the
  // adapter and the bidirectional flag decide the outcome.
  const Case cases[] = {
      {"adapter", true, true, true, true},
      {"no adapter", false, true, true, false},
      {"adapter on an output-only port", true, false, false, false},
      {"adapter, no extended control", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh Machine, so an adapter from one case cannot answer in the next.
    Machine machine;
    machine.AddBus("can2");
    ParallelPort::Config config;
    config.extended_control = c.extended_control;
    config.bidirectional = c.bidirectional;
    ParallelPort* port = machine.AddParallelPort(config);
    if (c.adapter) machine.AddParallelAdapter(*port, I82527::Config{}, "can2");
    PortAccess access(machine.Ports(), 0x378);
    EXPECT_EQ(access.BidirectionalTest(), c.passes);
  }
}

// A stuck adapter fails the strobed handshake; in EPP mode the read returns 0xFF and sets status
// bit 0x01, which stays set until a 1 is written to it.
TEST_F(ParallelPortTest, StuckAdapterFailsTheHandshakeAndTimesOutEpp) {
  ByteMode();
  adapter_->SetStuckNotReady(true);
  EXPECT_FALSE(access_.Handshake());
  EXPECT_FALSE(access_.StrobedRead(0x02).has_value());

  EppMode();
  EXPECT_EQ(access_.EppRead(0x02), 0xFF);
  EXPECT_EQ(machine_.Ports().In8(0x378 + 1) & 0x01, 0x01) << "EPP time-out";
  machine_.Ports().Out8(0x378 + 1, 0x01);
  EXPECT_EQ(machine_.Ports().In8(0x378 + 1) & 0x01, 0x00) << "cleared by writing 1";

  // Releasing the adapter makes both the handshake and EPP reads work again without resetting the
  // port.
  adapter_->SetStuckNotReady(false);
  EXPECT_TRUE(access_.Handshake());
  EXPECT_EQ(access_.EppRead(0x02) & 0x80, 0x00);
}

// With nothing attached, no device raises status bit 0x80, so all five polls fail.
TEST(ParallelPortAlone, NoAdapterMeansNoHandshake) {
  Machine machine;
  machine.AddParallelPort(ParallelPort::Config{});
  PortAccess access(machine.Ports(), 0x378);
  EXPECT_FALSE(access.Handshake());
}

TEST_F(ParallelPortTest, AdapterClockOutRaisesThePortInterrupt) {
  ByteMode();
  ControllerAccess controller = access_.Strobed();
  ASSERT_TRUE(controller.Detect());
  controller.InitClock(2);
  machine_.Ports().Out8(0x378 + 2, 0x04);  // every strobe pattern enables it; this does not
  std::uint64_t pulses_before = port_->Interrupt().RisingEdges();
  // Ten clock-out periods: with divider 2 a period is 2 × 128 µs = 256 µs, the same period that
  // yields the 10 edges counted below.
  machine_.Sim().AdvanceBy(10 * 256 * kNanosecondsPerMicrosecond);
  EXPECT_EQ(port_->Interrupt().RisingEdges(), pulses_before)
      << "interrupt not enabled in the control register";

  // Adding 0x10 to the control value enables the port interrupt, and each of the ten periods then
  // yields one rising edge.
  machine_.Ports().Out8(0x378 + 2, 0x14);
  pulses_before = port_->Interrupt().RisingEdges();
  machine_.Sim().AdvanceBy(10 * 256 * kNanosecondsPerMicrosecond);
  EXPECT_EQ(port_->Interrupt().RisingEdges() - pulses_before, 10U);
  EXPECT_FALSE(port_->Interrupt().Asserted()) << "an edge-triggered pulse";

  // Port-2 bit 2 set switches the tick off the line.
  ASSERT_TRUE(access_.StrobedWrite(0xEF, 0xFC));
  // Restores the control value of the previous phase, so the adapter register written just above
  // is the only change.
  machine_.Ports().Out8(0x378 + 2, 0x14);
  pulses_before = port_->Interrupt().RisingEdges();
  machine_.Sim().AdvanceBy(10 * 256 * kNanosecondsPerMicrosecond);
  EXPECT_EQ(port_->Interrupt().RisingEdges(), pulses_before);
}

// With its interrupt line cut the adapter still answers every register
// access, but the driver sees no tick until the line is restored.
TEST_F(ParallelPortTest, ACutTickLinePassesNoTickWhileTheRegistersAnswer) {
  ByteMode();
  ControllerAccess controller = access_.Strobed();
  ASSERT_TRUE(controller.Detect());
  controller.InitClock(2);
  // Enables the port interrupt before the line is cut, so only the cut can explain the missing
  // edges.
  machine_.Ports().Out8(0x378 + 2, 0x14);

  adapter_->SetTickLineCut(true);
  std::uint64_t pulses_before = port_->Interrupt().RisingEdges();
  machine_.Sim().AdvanceBy(10 * 256 * kNanosecondsPerMicrosecond);
  EXPECT_EQ(port_->Interrupt().RisingEdges(), pulses_before);
  // With the line cut, the handshake and a write/read round trip still work.
  EXPECT_TRUE(access_.Handshake());
  ASSERT_TRUE(access_.StrobedWrite(0x06, 0x5A));
  EXPECT_EQ(access_.StrobedRead(0x06), std::optional<std::uint8_t>(0x5A));

  adapter_->SetTickLineCut(false);
  pulses_before = port_->Interrupt().RisingEdges();
  machine_.Sim().AdvanceBy(10 * 256 * kNanosecondsPerMicrosecond);
  // Restoring the line gives ten edges in the next ten periods, so the clock kept running while
  // the line was cut.
  EXPECT_EQ(port_->Interrupt().RisingEdges() - pulses_before, 10U);
}

}  // namespace
}  // namespace vantor::sim
