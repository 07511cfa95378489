// Hand operation of a gantry pair on the stepped bench: the slave's part of
// switching the handwheel on and off, and the pair brought to rest. What
// each drive and the gateway are written is read back from the SDO frames
// on the bus, in the order they went out.
#include "kernel/handwheel/handwheel_gantry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/tests/canopen_test_support.h"
#include "kernel/handwheel/handwheel_drives.h"

namespace vantor::canopen {
namespace {

using common::StatusCode;
using testing::kOk;
using testing::kFailed;
// The gateway's node id. Expected writes to the gateway carry it as their drive, because Downloads
// subtracts 0x600 from the request identifier 0x614.
constexpr std::uint8_t kGantryGatewayId = 20;

// One SDO download: the drive (or gateway) it went to, object, value.
struct GatewayWrite {
  // The receiving SDO server's node id, taken as the request identifier minus 0x600. Index and
  // value come little-endian from the frame; the subindex comes from byte 3.
  std::uint8_t drive;
  std::uint16_t index;
  std::uint8_t subindex;
  std::uint32_t value;
  bool operator==(const GatewayWrite&) const = default;
};

// Lets gtest print a mismatching write, with drive, index and value in hex and the subindex in
// decimal, e.g. {14: 0x1800 sub 2 := 0xfd} for the gateway's type 253.
std::ostream& operator<<(std::ostream& out, const GatewayWrite& w) {
  return out << std::hex << "{" << int{w.drive} << ": 0x" << w.index << " sub " << std::dec
             << int{w.subindex} << std::hex << " := 0x" << w.value << "}";
}

using GatewayWrites = std::vector<GatewayWrite>;

// Node 0 (drive 1, Y) with its gantry slave on drive 3, node 1 (drive 2)
// alone; the gateway on 20 behind node 0.
class GantryHandwheel : public ::testing::Test {
 protected:
  // Node 0 (drive 1) gets axis drive 3 as its gantry slave; node 1 (drive 2) gets none. Host and
  // context take references to the table and the bus, which the member order has already built.
  GantryHandwheel()
      : nodes({1, 2}, {{3}, {}}),
        host(nodes.table, bus),
        context{host, nodes.table},
        gateway(AddressGateway(kGantryGatewayId, 1, 500)) {
    // Gives each drive and the gateway a server that accepts downloads of objects it doesn't
    // define, so every write succeeds until a case sets refuseDownload.
    for (const std::uint8_t id :
         {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, kGantryGatewayId}) {
      servers.push_back(std::make_unique<testing::SdoServer>(id));
      servers.back()->acceptUnknownDownloads = true;
      bus.Attach(*servers.back());
    }
    host.interpolatedNodes = 2;
  }

  // Looks a server up by node id. An id with no server falls back to drive 1's server, so a wrong
  // id in a case would refuse on drive 1 instead.
  testing::SdoServer& Server(std::uint8_t id) {
    for (auto& server : servers) {
      if (server->nodeId() == id) return *server;
    }
    return *servers.front();
  }

  // Every expedited download on the bus, in order; a refused request that
  // the retry rule repeats counts once.
  GatewayWrites Downloads() const {
    GatewayWrites writes;
    for (const testing::LoggedFrame& frame : bus.frames) {
      // Keeps only client requests (0x601 to 0x67F) whose command byte has 001 in its top three
      // bits, the SDO initiate download. Uploads, responses and PDOs are skipped.
      if (frame.cobId < 0x601 || frame.cobId > 0x67F || (frame.data[0] & 0xE0) != 0x20) continue;
      // Bits 2 and 3 give the number of unused data bytes. Command 0x2F has 3 unused, so one byte
      // is read; 0x23 has none, so four are read.
      const auto size = static_cast<std::uint8_t>(4 - ((frame.data[0] >> 2) & 3));
      std::uint32_t value = 0;
      for (std::uint8_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(frame.data[4 + i]) << (8 * i);
      }
      // The index is little-endian in bytes 1 and 2, so bytes 0x5D, 0x20 give 0x205D.
      const GatewayWrite write{static_cast<std::uint8_t>(frame.cobId - 0x600),
                        static_cast<std::uint16_t>(frame.data[1] | (frame.data[2] << 8)),
                        frame.data[3], value};
      // Drops a write equal to the one before it, so a request the retry rule repeats counts once.
      // Two genuinely identical writes in a row would merge as well.
      if (writes.empty() || !(writes.back() == write)) writes.push_back(write);
    }
    return writes;
  }

  // The slave's receive PDO 2 configured by the step function: identifier,
  // the entries between the two counts, type last.
  static GatewayWrites SlaveRpdo(std::uint32_t cobId, std::vector<std::uint32_t> entries,
                          std::uint8_t type) {
    // Identifier to 0x1401 sub 1, count cleared, entries from sub 1, count set, then the type.
    // kFrameRpdo therefore has six writes, and the fourth is entry 2 (0x205D0D10).
    GatewayWrites writes = {{3, 0x1401, 1, cobId}, {3, 0x1601, 0, 0}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      writes.push_back({3, 0x1601, static_cast<std::uint8_t>(i + 1), entries[i]});
    }
    writes.push_back({3, 0x1601, 0, static_cast<std::uint32_t>(entries.size())});
    writes.push_back({3, 0x1401, 2, type});
    return writes;
  }

  static GatewayWrites Joined(std::initializer_list<GatewayWrites> parts) {
    GatewayWrites all;
    for (const GatewayWrites& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // Drives 1 and 2, the nodes and not slave 3, get 0x205D sub 22 := 0 when the handwheel goes on
  // and 1 when it goes off.
  const GatewayWrites kRequestOn = {{1, 0x205D, 22, 0}, {2, 0x205D, 22, 0}};
  const GatewayWrites kRequestOff = {{1, 0x205D, 22, 1}, {2, 0x205D, 22, 1}};
  // The gateway's transmit PDO 1 type: 253 while on, which in CANopen means sent only on remote
  // request, and 255, event-driven, when off.
  const GatewayWrites kGatewayOnRequest = {{kGantryGatewayId, 0x1800, 2, 253}};
  const GatewayWrites kGatewayOnEvent = {{kGantryGatewayId, 0x1800, 2, 255}};
  // Mapping words hold index, subindex and bit length, so 0x205D0C10 is 0x205D sub 12 in 16 bits.
  // The frame comes on 0x194, which is 0x180 plus the gateway's id 20.
  const GatewayWrites kFrameRpdo = SlaveRpdo(0x194, {0x205D0C10, 0x205D0D10}, 255);
  // What the slave gets back when off: 0x60C1 sub 1 in 32 bits and subs 2 and 3 in 16 bits, on
  // 0x301, type 255.
  const GatewayWrites kSetPointRpdo = SlaveRpdo(0x301, {0x60C10120, 0x60C10210, 0x60C10310}, 255);

  // The servers are held by pointer so that the addresses attached to the bus stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<testing::SdoServer>> servers;
  testing::TestNodes nodes;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
  HandwheelGateway gateway;
};

// Off undoes on in reverse order: the slave's set-point mapping comes back first, then the
// gateway's type, then the drives' request.
TEST_F(GantryHandwheel, OnTheDrivesAskForTheFrameAndTheSlaveTakesItOffUndoesThat) {
  ASSERT_EQ(SetSlaveHandwheelPdos(context, gateway, true), kOk);
  EXPECT_EQ(Downloads(), Joined({kRequestOn, kGatewayOnRequest, kFrameRpdo}));
  EXPECT_EQ(nodes[0].axes[0].axisResult, kOk);

  bus.frames.clear();
  ASSERT_EQ(SetSlaveHandwheelPdos(context, gateway, false), kOk);
  EXPECT_EQ(Downloads(), Joined({kSetPointRpdo, kGatewayOnEvent, kRequestOff}));
  // After the off pass, node 0's SDO request identifier must again be 0x601, which is 0x600 plus
  // its drive 1.
  EXPECT_EQ(nodes[0].sdoRequestCobId, 0x601) << "the node's own identifiers are back";
}

TEST_F(GantryHandwheel, AMachineWithoutFurtherAxesHasNothingToSetUp) {
  // Same bus, but the nodes have no axes. Neither pass may send any frame, not even the drives'
  // request on 0x205D sub 22.
  testing::TestNodes plain({1, 2});
  testing::FakeHost plainHost(plain.table, bus);
  plainHost.interpolatedNodes = 2;
  ServiceContext plainContext{plainHost, plain.table};
  EXPECT_EQ(SetSlaveHandwheelPdos(plainContext, gateway, true), kOk);
  EXPECT_EQ(SetSlaveHandwheelPdos(plainContext, gateway, false), kOk);
  EXPECT_TRUE(bus.frames.empty());
}

TEST_F(GantryHandwheel, EachFailureAnswersItsCodeAndLeavesTheDrivesTakingTheFrameAsItComes) {
  struct Case {
    const char* name;
    GatewayWrite refused;
    StatusCode expected;
    GatewayWrites writes;
  };
  // Each case refuses one download. The refused write still appears in the expected list, because
  // its frame went out before the refusal.
  const Case cases[] = {
      // The gateway keeps sending on change: the drives go back to taking
      // its frames as they come.
      {"gateway", {kGantryGatewayId, 0x1800, 2, 253}, common::kKernelHandwheelOperationFailed,
       Joined({kRequestOn, kGatewayOnRequest, kRequestOff})},
      // A slave without the frame would stay behind its master: the whole
      // set-up is taken back.
      {"slave_mapping", {3, 0x1601, 2, 0x205D0D10}, kFailed,
       Joined({kRequestOn, kGatewayOnRequest,
               GatewayWrites(kFrameRpdo.begin(), kFrameRpdo.begin() + 4), kSetPointRpdo,
               kGatewayOnEvent, kRequestOff})},
      // A drive that cannot ask for the frame: nothing else is changed.
      {"request_switch", {2, 0x205D, 22, 0}, kFailed, Joined({kRequestOn, kRequestOff})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.frames.clear();
    // The servers outlive the cases, so the previous case's refusal is cleared first.
    for (auto& server : servers) server->refuseDownload = nullptr;
    Server(c.refused.drive).refuseDownload = [&](std::uint16_t index, std::uint8_t sub,
                                                 std::uint32_t value) {
      return index == c.refused.index && sub == c.refused.subindex && value == c.refused.value;
    };
    EXPECT_EQ(SetSlaveHandwheelPdos(context, gateway, true), c.expected);
    EXPECT_EQ(Downloads(), c.writes);
  }
}

TEST_F(GantryHandwheel, AStoppedCycleEndsTheSetUpWithItsCode) {
  // With endCycleAfter at 0 the call answers kCycleNotRunning. The second call shows that clearing
  // it is not expected to bring the cycle back.
  host.endCycleAfter = 0;
  EXPECT_EQ(SetSlaveHandwheelPdos(context, gateway, true), kernel::kCycleNotRunning);
  host.endCycleAfter.reset();
  EXPECT_EQ(SetSlaveHandwheelPdos(context, gateway, true), kernel::kCycleNotRunning);
}

TEST_F(GantryHandwheel, HandOperationEndsOnTheDrivesEvenWhenTheSlavesPartFails) {
  // The gateway refuses every write to 0x1800 sub 2, so the slave's part fails and the switch-off
  // answers kKernelHandwheelOperationFailed.
  Server(kGantryGatewayId).refuseDownload = [](std::uint16_t index, std::uint8_t sub,
                                                std::uint32_t) {
    return index == 0x1800 && sub == 2;
  };
  EXPECT_EQ(SwitchHandwheelOff(context, gateway, HandwheelTravel{}),
            common::kKernelHandwheelOperationFailed);
  const GatewayWrites all = Downloads();
  // Written on all three drives, slave 3 included: 0x205D sub 18 := 0, controlword 0x0F, and
  // operation mode 7, which CiA 402 names interpolated position mode.
  const GatewayWrites driveModeOff = {{1, 0x205D, 18, 0}, {2, 0x205D, 18, 0}, {3, 0x205D, 18, 0},
                               {1, 0x6040, 0, 0x0F}, {2, 0x6040, 0, 0x0F}, {3, 0x6040, 0, 0x0F},
                               {1, 0x6060, 0, 7},    {2, 0x6060, 0, 7},    {3, 0x6060, 0, 7}};
  // Only membership is checked, so these writes may come in any order with other writes between
  // them.
  for (const GatewayWrite& write : driveModeOff) {
    EXPECT_NE(std::find(all.begin(), all.end(), write), all.end()) << write;
  }
}

TEST_F(GantryHandwheel, TheSlavesArePlacedAtTheirMastersPositions) {
  // Node 0's master stands at 1234. With count 2 both positions are passed, yet only node 0 has a
  // slave to place.
  const std::array<std::int32_t, 2> positions = {1234, -55};
  struct Case {
    const char* name;
    bool handOperationGoesOn;
    StatusCode profileResult;
    GatewayWrites writes;
  };
  // 0x205D sub 21 on slave 3 is set to 0 before placing and to 1 afterwards. When hand operation
  // goes on, controlword 0x0F, mode 1 (CiA 402 profile position) and controlword 0x1F come between
  // them.
  const GatewayWrites ignore = {{3, 0x205D, 21, 0}};
  const GatewayWrites follow = {{3, 0x205D, 21, 1}};
  const GatewayWrites handMode = {{3, 0x6040, 0, 0x0F}, {3, 0x6060, 0, 1}, {3, 0x6040, 0, 0x1F}};
  const Case cases[] = {
      {"hand_operation_off", false, kOk, Joined({ignore, follow})},
      {"hand_operation_goes_on", true, kOk, Joined({ignore, handMode, follow})},
      // Whatever failed, the slave follows the wheel again.
      {"placing_failed", true, kFailed, Joined({ignore, follow})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.frames.clear();
    host.profileMasks.clear();
    host.profilePositions.clear();
    host.profileIncludedNode.clear();
    host.profileResult = c.profileResult;
    // The call answers whatever the host's profile move answered, kFailed included.
    EXPECT_EQ(PlaceGantrySlaves(context, positions, 2, c.handOperationGoesOn), c.profileResult);
    EXPECT_EQ(Downloads(), c.writes);
    ASSERT_EQ(host.profileMasks, (std::vector<NodeMask>{0b01})) << "the gantry node alone";
    EXPECT_EQ(host.profileIncludedNode, (std::vector<bool>{false})) << "the slave alone moves";
    // The slave is sent to its master's position, which is node 0's 1234.
    EXPECT_EQ(host.profilePositions.front()[0], 1234);
  }
}

TEST_F(GantryHandwheel, GantriesBeyondTheInterpolatedAxesAreNotPlaced) {
  const std::array<std::int32_t, 2> positions = {1, 2};
  // A count of 0 with no positions: no profile move and no frame at all.
  EXPECT_EQ(PlaceGantrySlaves(context, std::span(positions).first(0), 0, true), kOk);
  EXPECT_TRUE(host.profileMasks.empty());
  EXPECT_TRUE(bus.frames.empty());
}

}  // namespace
}  // namespace vantor::canopen
