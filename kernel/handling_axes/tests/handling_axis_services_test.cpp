/*
 * Tests the handling-axis services against a fake SDO server for one node: holding an axis at its
 * position demand, taking over the drive's software limits, and the controlword for each motion
 * state in each mode.
 */
#include "kernel/handling_axes/handling_axis_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using testing::kOk;

class HandlingAxisServices : public ::testing::Test {
 protected:
  HandlingAxisServices()
      : nodes({5}), server(5), host(nodes.table, bus), context{host, nodes.table} {
    // Downloads to objects the server does not define are accepted, so the services' writes
    // succeed and can be read back.
    server.acceptUnknownDownloads = true;
    bus.Attach(server);
  }

  testing::TestNodes nodes;
  testing::SdoServer server;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

TEST_F(HandlingAxisServices, AHeldAxisTakesItsPositionDemandAsTargetAndPosition) {
  server.Define(0x6062, 0, 4, static_cast<std::uint32_t>(-3000));
  nodes[0].scalingOn = 1;
  nodes[0].scalingDivisor = 4.0;
  ASSERT_EQ(HoldHandlingAxisPosition(context, 0), kOk);
  EXPECT_EQ(server.Value(0x6040, 0), 0x010Fu);
  EXPECT_EQ(server.Value(0x6060, 0), 1u);
  EXPECT_EQ(server.Value(0x607A, 0), static_cast<std::uint32_t>(-3000));
  // The demand of -3000 divided by the scaling divisor of 4 gives -750.
  EXPECT_DOUBLE_EQ(nodes[0].position, -750.0);
  EXPECT_EQ(host.axisPositionsTaken, std::vector<std::uint32_t>{0});
}

TEST_F(HandlingAxisServices, TheDriveLimitsAreTakenOverOrTheirLackReported) {
  // With 0x607D still undefined, the read fails and is answered kKernelDriveFirmwareWrong.
  EXPECT_EQ(SyncHandlingAxisLimits(context, 0), common::kKernelDriveFirmwareWrong)
      << "a drive without software limits";

  server.Define(0x607D, 1, 4, static_cast<std::uint32_t>(-8000));
  server.Define(0x607D, 2, 4, 12000);
  server.Define(0x2058, 0, 1, 1);
  nodes[0].scalingOn = 1;
  nodes[0].scalingDivisor = 2.0;
  ASSERT_EQ(SyncHandlingAxisLimits(context, 0), kOk);
  // -8000 / 2 and 12000 / 2; the single byte of 0x2058 ends up as handlingLimitWord.
  EXPECT_DOUBLE_EQ(nodes[0].softwareLimit1, -4000.0);
  EXPECT_DOUBLE_EQ(nodes[0].softwareLimit2, 6000.0);
  EXPECT_EQ(nodes[0].handlingLimitWord, 1u);
}

TEST(MotionStateControlword, EachStateInEachMode) {
  const struct {
    HandlingMotionState state;
    bool positionMode;
    std::uint16_t word;
  } cases[] = {
      {HandlingMotionState::Run, true, 0x001F},  {HandlingMotionState::Run, false, 0x000F},
      {HandlingMotionState::Halt, true, 0x010F}, {HandlingMotionState::Halt, false, 0x010F},
      {HandlingMotionState::End, true, 0x080F},  {HandlingMotionState::End, false, 0x010F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MotionStateControlword(c.state, c.positionMode), c.word)
        << static_cast<int>(c.state) << " " << c.positionMode;
  }
}

}  // namespace
}  // namespace vantor::canopen
