/*
 * Tests the handling-axis move services by the exact SDO downloads they send to node 5. The
 * profile position and velocity moves write their parameters and then the controlword, and the
 * halt writes a zero velocity and then the mode. The fixture defines every object these moves
 * write as a 4-byte entry on one server. A second bus shows that the first failed write ends the
 * sequence.
 */
#include "kernel/drives/handling_axis_moves.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using testing::LoggedFrame;

using testing::kOk;

// Builds the expected expedited download frame to 0x605. The specifier follows the size (1 gives
// 0x2F, 2 gives 0x2B, anything else 0x23), the length is 4 + size, and the index goes low byte
// first. For example, Download(0x6040, 2, 0x000F) has length 6 and bytes 0x2B, 0x40, 0x60, 0,
// 0x0F, 0, 0, 0.
LoggedFrame Download(std::uint16_t index, std::uint8_t size, std::uint32_t value) {
  const std::uint8_t specifier = size == 1 ? 0x2F : size == 2 ? 0x2B : 0x23;
  LoggedFrame frame{0x605,
                    static_cast<std::uint8_t>(4 + size),
                    {specifier, static_cast<std::uint8_t>(index),
                     static_cast<std::uint8_t>(index >> 8), 0, 0, 0, 0, 0}};
  // The value is spread little-endian over size bytes, and the higher bytes stay 0.
  for (std::uint8_t i = 0; i < size; ++i)
    frame.data[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return frame;
}

class HandlingAxisMoves : public ::testing::Test {
 protected:
  HandlingAxisMoves() : nodes({5}), server(5), host(nodes.table, bus), context{host, nodes.table} {
    // Every object is defined with size 4, including 0x6040 and 0x6060, which the services write
    // with 2 bytes and 1 byte.
    for (const std::uint16_t index : {0x6040, 0x6060, 0x607A, 0x6081, 0x6082, 0x6083, 0x60FF}) {
      server.Define(index, 0, 4, 0);
    }
    bus.Attach(server);
  }

  testing::TestNodes nodes;
  testing::SdoServer server;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

TEST_F(HandlingAxisMoves, ProfilePositionMoveWritesItsObjectsThenStarts) {
  // 5000, 1200 and -40000 go to 0x6083, 0x6081 and 0x607A, and 0x6082 gets 0. The controlword then
  // gets 0x000F followed by 0x003F. The negative target is sent as its 32-bit two's complement.
  EXPECT_EQ(StartProfilePositionMove(context, 0, 5000, 1200, -40000), kOk);
  EXPECT_EQ(bus.frames,
            (std::vector<LoggedFrame>{Download(0x6083, 4, 5000), Download(0x6081, 4, 1200),
                                      Download(0x6082, 4, 0),
                                      Download(0x607A, 4, static_cast<std::uint32_t>(-40000)),
                                      Download(0x6040, 2, 0x000F), Download(0x6040, 2, 0x003F)}));
}

TEST_F(HandlingAxisMoves, VelocityMovesAndHalt) {
  EXPECT_EQ(StartProfileVelocityMove(context, 0, 800, -300), kOk);
  EXPECT_EQ(SetVelocityModeHalted(context, 0), kOk);
  // The velocity move writes 800 to 0x6083 and -300 to 0x60FF, then 0x000F and 0x010F to the
  // controlword. The halt writes 0 to 0x60FF and 3 to 0x6060.
  EXPECT_EQ(bus.frames,
            (std::vector<LoggedFrame>{Download(0x6083, 4, 800),
                                      Download(0x60FF, 4, static_cast<std::uint32_t>(-300)),
                                      Download(0x6040, 2, 0x000F), Download(0x6040, 2, 0x010F),
                                      Download(0x60FF, 4, 0), Download(0x6060, 1, 3)}));
}

TEST_F(HandlingAxisMoves, FirstFailingWriteEndsTheSequence) {
  testing::SdoServer lacking(5);
  // This server defines only 0x6083, so every later write fails.
  lacking.Define(0x6083, 0, 4, 0);
  testing::FakeBus otherBus;
  otherBus.Attach(lacking);
  testing::FakeHost otherHost(nodes.table, otherBus);
  ServiceContext otherContext{otherHost, nodes.table};
  // The sequence returns kKernelOperationFailed, while node 5's lastResult holds
  // kKernelCanMessageInvalid.
  EXPECT_EQ(StartProfilePositionMove(otherContext, 0, 1, 2, 3), common::kKernelOperationFailed);
  // The acceleration went through, the velocity was asked three times.
  EXPECT_EQ(otherBus.frames.size(), 4u);
  EXPECT_EQ(nodes[0].request.lastResult, common::kKernelCanMessageInvalid);
}

}  // namespace
}  // namespace vantor::canopen
