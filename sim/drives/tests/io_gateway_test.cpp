/*
 * Checks the I/O module and the handwheel gateway on a bare node harness. DeviceHarness builds the
 * device on the node's core and installs it as the application. It boots and starts the node, lets
 * one millisecond pass and clears the sent frames, so each test sees only the frames its own
 * actions cause. The tests then drive inputs, PDOs, SDOs and NMT through the node and read the
 * device's outputs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include "sim/canopen/tests/node_harness.h"
#include "sim/drives/handwheel_gateway.h"
#include "sim/drives/io_module.h"

namespace vantor::sim::drives {
namespace {

using namespace canopen::nodetest;

template <typename Device>
class DeviceHarness {
 public:
  DeviceHarness() : device(node.Core()) {
    node.Core().SetApplication(&device);
    node.Boot();
    node.StartNode();
    node.AdvanceTo(node.now + kMs);
    node.sent.clear();
  }

  std::vector<CanFrame> AfterAMillisecond() {
    node.AdvanceTo(node.now + kMs);
    return node.Take();
  }

  // node is declared before device, so it already exists when device is built from node.Core().
  NodeHarness node;
  Device device;
};

TEST(IoModuleTest, InputChangeIsSentAndOutputsFollowTheirPdo) {
  DeviceHarness<IoModule> io;
  const auto id = io.node.Id();
  EXPECT_THAT(io.AfterAMillisecond(), IsEmpty());
  io.device.SetInputs(1, 0xA5);
  EXPECT_THAT(io.AfterAMillisecond(),
              ElementsAre(Frame(static_cast<std::uint16_t>(0x180 + id), {0x00, 0xA5})));
  // Inputs that have not changed send nothing.
  EXPECT_THAT(io.AfterAMillisecond(), IsEmpty());

  io.node.Receive(Frame(static_cast<std::uint16_t>(0x200 + id), {0x0F, 0xF0}));
  EXPECT_EQ(io.device.Output(0), 0x0F);
  EXPECT_EQ(io.device.Output(1), 0xF0);
  // Outputs by SDO too; inputs cannot be written.
  EXPECT_EQ(io.node.Sdo({0x2F, 0x00, 0x62, 0x02, 0x33, 0, 0, 0})[0].data[0], 0x60);
  // The 0x2F download to 0x6200:02, confirmed with 0x60, set the second output byte.
  EXPECT_EQ(io.device.Output(1), 0x33);
  // A write to the input object 0x6000 is aborted with 0x80.
  EXPECT_EQ(io.node.Sdo({0x2F, 0x00, 0x60, 0x01, 0x33, 0, 0, 0})[0].data[0], 0x80);
  EXPECT_EQ(io.device.Output(2), 0);  // no third byte
}

TEST(IoModuleTest, UserMemoryKeepsWhatWasWrittenUpToItsCapacity) {
  DeviceHarness<IoModule> io;
  EXPECT_EQ(io.node.Sdo({0x2B, 0x00, 0x21, 0x00, 0x12, 0x34, 0, 0})[0].data[0], 0x60);
  const auto read = io.node.Sdo({0x40, 0x00, 0x21, 0x00, 0, 0, 0, 0});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data[0], 0x4B) << "two bytes, expedited";
  EXPECT_EQ(read[0].data[4], 0x12);
  EXPECT_EQ(read[0].data[5], 0x34);
  // 64 bytes fit, 65 do not.
  EXPECT_EQ(io.node.Sdo({0x21, 0x00, 0x21, 0x00, 64, 0, 0, 0})[0].data[0], 0x60);
  // The 0x21 start announcing 64 bytes was confirmed; this abort ends that transfer, so the
  // 65-byte start is judged on its own.
  io.node.Sdo({0x80, 0x00, 0x21, 0x00, 0, 0, 0, 0});
  EXPECT_EQ(io.node.Sdo({0x21, 0x00, 0x21, 0x00, 65, 0, 0, 0})[0].data[0], 0x80);
}

TEST(IoModuleTest, LostMasterSetsTheOutputsToTheirErrorValues) {
  DeviceHarness<IoModule> io;
  const auto id = io.node.Id();
  io.node.Receive(Frame(static_cast<std::uint16_t>(0x200 + id), {0xFF, 0xAA}));
  // Byte 1: only the low nibble takes its error value 0x05; byte 2 keeps
  // the defaults (every bit to 0).
  EXPECT_EQ(io.node.Sdo({0x2F, 0x06, 0x62, 0x01, 0x0F, 0, 0, 0})[0].data[0], 0x60);
  EXPECT_EQ(io.node.Sdo({0x2F, 0x07, 0x62, 0x01, 0x05, 0, 0, 0})[0].data[0], 0x60);
  // A guard time of 100 ms (0x100C) times a life factor of 3 (0x100D) gives the 300 ms checked
  // below; the remote frame on 0x700 + id starts the guarding.
  io.node.Sdo({0x2B, 0x0C, 0x10, 0x00, 100, 0x00});
  io.node.Sdo({0x2F, 0x0D, 0x10, 0x00, 3});
  io.node.Exchange(Remote(static_cast<std::uint16_t>(0x700 + id)));
  io.node.AdvanceTo(io.node.now + 300 * kMs - 1);
  EXPECT_EQ(io.device.Output(0), 0xFF);
  EXPECT_EQ(io.device.Output(1), 0xAA);
  io.node.AdvanceTo(io.node.now + 1);
  // At 300 ms the error mode 0x0F of byte 1 keeps the high nibble and takes 0x5 below it, so 0xFF
  // becomes 0xF5, while byte 2 drops to 0.
  EXPECT_EQ(io.device.Output(0), 0xF5);
  EXPECT_EQ(io.device.Output(1), 0x00);
}

TEST(HandwheelGatewayTest, CounterChangeArrivesInItsTransmitPdo) {
  DeviceHarness<HandwheelGateway> gateway;
  const auto tpdo = static_cast<std::uint16_t>(0x180 + gateway.node.Id());
  gateway.device.TurnWheel(5);
  EXPECT_THAT(gateway.AfterAMillisecond(), ElementsAre(Frame(tpdo, {0x00, 0x00, 0x05, 0x00})));
  // The counter wraps at 16 bits, turning back past zero.
  gateway.device.TurnWheel(-10);
  // 5 - 10 = -5, sent low byte first as 0xFB 0xFF.
  EXPECT_THAT(gateway.AfterAMillisecond(), ElementsAre(Frame(tpdo, {0x00, 0x00, 0xFB, 0xFF})));
  gateway.device.PressButtons(0x04, 0x80);
  EXPECT_THAT(gateway.AfterAMillisecond(), ElementsAre(Frame(tpdo, {0x04, 0x80, 0xFB, 0xFF})));
  gateway.node.sent.clear();
  // A remote request gets the last PDO again.
  gateway.node.Receive(Remote(tpdo));
  EXPECT_THAT(gateway.node.Take(), ElementsAre(Frame(tpdo, {0x04, 0x80, 0xFB, 0xFF})));
}

TEST(HandwheelGatewayTest, OutputsByPdoAndTheKernelsSyncIdentifier) {
  DeviceHarness<HandwheelGateway> gateway;
  const auto id = gateway.node.Id();
  gateway.node.Receive(Frame(static_cast<std::uint16_t>(0x200 + id), {0x01, 0x02}));
  EXPECT_EQ(gateway.device.Output(0), 0x01);
  EXPECT_EQ(gateway.device.Output(1), 0x02);
  EXPECT_EQ(gateway.node.Sdo({0x23, 0x05, 0x10, 0x00, 0x80, 0x07, 0, 0})[0].data[0], 0x60);
  // The 0x23 download wrote 0x780 to 0x1005, and the dictionary keeps it.
  EXPECT_EQ(gateway.node.Objects().Unsigned(0x1005, 0), 0x780u);
}

TEST(HandwheelGatewayTest, StoppedItSendsNoPdoButStillAnswersSdo) {
  DeviceHarness<HandwheelGateway> gateway;
  const auto id = gateway.node.Id();
  gateway.node.Nmt(0x02, id);
  gateway.node.sent.clear();
  gateway.device.TurnWheel(5);
  // Once stopped, the node sends no PDO for the turned wheel and ignores the receive PDO.
  EXPECT_THAT(gateway.AfterAMillisecond(), IsEmpty());
  gateway.node.Receive(Frame(static_cast<std::uint16_t>(0x200 + id), {0x01, 0x02}));
  EXPECT_EQ(gateway.device.Output(0), 0x00);
  const auto deviceType = gateway.node.Sdo({0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0});
  ASSERT_EQ(deviceType.size(), 1u);
  EXPECT_EQ(deviceType[0].data[0], 0x43) << "four bytes, expedited";
}

}  // namespace
}  // namespace vantor::sim::drives
