/*
 * Tests of the gantry homing object services on a fake bus with a plain node on drive 5 and two
 * pairs, drive 7 with axis 17 and drive 8 with axis 18. Drives are seeded with the marker 0x55 so
 * a test can tell written objects from untouched ones; resets must zero 0x2054 and 0x2043 sub 9 on
 * pair drives only, and the download must write each drive's own homing values. Failure,
 * stopped-cycle and no-pair cases check what is still sent and answered.
 */
#include "kernel/homing/gantry_homing_objects.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <utility>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

// A plain node on drive 5 and two gantry pairs: drive 7 with axis 17 and
// drive 8 with axis 18.
class GantryHomingObjects : public ::testing::Test {
 protected:
  GantryHomingObjects() {
    for (testing::SdoServer& drive : drives) bus.Attach(drive);
  }
  testing::SdoServer& Drive(std::uint8_t id) {
    for (testing::SdoServer& drive : drives) {
      if (drive.nodeId() == id) return drive;
    }
    // An unknown id falls back to drive 5.
    return drives[0];
  }
  // Every drive has the objects, with values the reset must overwrite.
  void DefineEverywhere(std::uint16_t index, std::uint8_t subindex, std::uint8_t size) {
    for (testing::SdoServer& drive : drives) drive.Define(index, subindex, size, 0x55);
  }
  std::optional<std::uint32_t> Value(std::uint8_t id, std::uint16_t index, std::uint8_t sub) {
    return Drive(id).Value(index, sub);
  }

  // Node 0 is the plain node 5, node 1 the pair 7/17, node 2 the pair 8/18.
  testing::TestNodes nodes{{5, 7, 8}, {{}, {17}, {18}}};
  std::array<testing::SdoServer, 5> drives{{testing::SdoServer(5), testing::SdoServer(7),
                                            testing::SdoServer(17), testing::SdoServer(8),
                                            testing::SdoServer(18)}};
  testing::FakeBus bus;
  testing::FakeHost host{nodes.table, bus};
  ServiceContext context{host, nodes.table};
};

TEST_F(GantryHomingObjects, ResetTurnsBridgingAndSearchOffOnEveryPairAndLeavesPlainNodes) {
  DefineEverywhere(0x2054, 0, 1);
  DefineEverywhere(0x2043, 9, 4);
  EXPECT_EQ(ResetAllGantryHomingObjects(context), common::kKernelSuccess);
  for (std::uint8_t id : {7, 17, 8, 18}) {
    EXPECT_EQ(Value(id, 0x2054, 0), 0u) << int{id};
    EXPECT_EQ(Value(id, 0x2043, 9), 0u) << int{id};
  }
  EXPECT_EQ(Value(5, 0x2054, 0), 0x55u);
  EXPECT_EQ(Value(5, 0x2043, 9), 0x55u);
}

TEST_F(GantryHomingObjects, AFailedBridgingWriteIsNotHiddenByTheSearchWrite) {
  DefineEverywhere(0x2043, 9, 4);
  for (std::uint8_t id : {7, 8, 18}) Drive(id).Define(0x2054, 0, 1, 1);
  // Drive 17 lacks the bridging object: its search mark is still cleared,
  // the other pair still reset, and the failure is reported.
  EXPECT_EQ(ResetGantryHomingObjects(context, 2), common::kKernelOperationFailed);
  EXPECT_NE(nodes[1].axes[0].axisResult, common::kKernelSuccess);
  EXPECT_EQ(Value(17, 0x2043, 9), 0u);
  // The reset of all pairs also fails on drive 17 but still writes pair 8/18.
  EXPECT_EQ(ResetAllGantryHomingObjects(context), common::kKernelOperationFailed);
  EXPECT_EQ(Value(18, 0x2054, 0), 0u);
  EXPECT_EQ(Value(18, 0x2043, 9), 0u);

  // With three nodes, 4 is answered kKernelOperationFailed.
  EXPECT_EQ(ResetGantryHomingObjects(context, 4), common::kKernelOperationFailed);
  // With the cycle stopped both services answer kCycleNotRunning, and node 7's SDO request
  // identifier is still 0x607.
  host.cycleRunning = false;
  EXPECT_EQ(ResetAllGantryHomingObjects(context), kernel::kCycleNotRunning);
  EXPECT_EQ(DownloadGantryHomingParameters(context), kernel::kCycleNotRunning);
  EXPECT_EQ(nodes[1].sdoRequestCobId, 0x607);
}

// The 32-bit words expected on the drive.
struct HomingValues {
  std::uint32_t offset;
  std::uint32_t method;
  std::uint32_t switchSpeed;
  std::uint32_t zeroSpeed;
  std::uint32_t acceleration;
};

TEST_F(GantryHomingObjects, EachDriveOfAPairGetsItsOwnHomingValues) {
  struct Object {
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint8_t size;
  };
  for (const Object& object : {Object{0x607C, 0, 4}, Object{0x6098, 0, 1}, Object{0x6099, 1, 4},
                               Object{0x6099, 2, 4}, Object{0x609A, 0, 4}}) {
    DefineEverywhere(object.index, object.subindex, object.size);
  }
  // Fields in order: method, home offset, switch search speed, zero search speed, acceleration, as
  // the expected table below maps them.
  nodes[1].drive.homing = {17, -250.0, 1000.0, 200.4, 5000.0};
  nodes[1].axes[0].drive.homing = {18, 300.0, 1100.0, 210.6, 5100.0};
  nodes[2].drive.homing = {35, 0.0, 1.0, 2.0, 3.0};
  nodes[2].axes[0].drive.homing = {34, -1.0, 4.0, 5.0, 6.0};
  // The plain node's values must not be sent: its 0x6098 keeps 0x55.
  nodes[0].drive.homing = {9, 9.0, 9.0, 9.0, 9.0};
  EXPECT_EQ(DownloadGantryHomingParameters(context), common::kKernelSuccess);

  // Values are rounded to whole numbers and written as 32-bit two's complement: -250.0 becomes
  // 0xFFFFFF06, -1.0 becomes 0xFFFFFFFF, 200.4 becomes 200 and 210.6 becomes 211.
  const std::array<std::pair<std::uint8_t, HomingValues>, 4> expected{{
      {7, {0xFFFFFF06, 17, 1000, 200, 5000}},
      {17, {300, 18, 1100, 211, 5100}},
      {8, {0, 35, 1, 2, 3}},
      {18, {0xFFFFFFFF, 34, 4, 5, 6}},
  }};
  for (const auto& [id, values] : expected) {
    EXPECT_EQ(Value(id, 0x607C, 0), values.offset) << int{id};
    EXPECT_EQ(Value(id, 0x6098, 0), values.method) << int{id};
    EXPECT_EQ(Value(id, 0x6099, 1), values.switchSpeed) << int{id};
    EXPECT_EQ(Value(id, 0x6099, 2), values.zeroSpeed) << int{id};
    EXPECT_EQ(Value(id, 0x609A, 0), values.acceleration) << int{id};
  }
  EXPECT_EQ(Value(5, 0x6098, 0), 0x55u);
  EXPECT_EQ(nodes[1].sdoRequestCobId, 0x607);
}

TEST_F(GantryHomingObjects, TheDownloadStopsAtTheFirstObjectThatFailed) {
  DefineEverywhere(0x607C, 0, 4);
  DefineEverywhere(0x6099, 1, 4);
  // Drive 17 lacks the homing method.
  for (std::uint8_t id : {7, 8, 18}) Drive(id).Define(0x6098, 0, 1, 0x55);
  nodes[1].drive.homing.method = 17;
  EXPECT_EQ(DownloadGantryHomingParameters(context), common::kKernelOperationFailed);
  // Drive 7 got the offset (0) and method 17, then the method failed on drive 17, so drive 7's
  // 0x6099 sub 1 keeps 0x55 and pair 8/18 is never written: objects go one at a time across both
  // drives of a pair.
  EXPECT_EQ(Value(7, 0x607C, 0), 0u);
  EXPECT_EQ(Value(7, 0x6098, 0), 17u);
  EXPECT_EQ(Value(7, 0x6099, 1), 0x55u);
  EXPECT_EQ(Value(8, 0x607C, 0), 0x55u);
  EXPECT_NE(nodes[1].axes[0].axisResult, common::kKernelSuccess);
}

TEST(GantryHomingObjectsWithoutPairs, NothingIsSentWhereNoNodeHasAxes) {
  testing::TestNodes nodes({5});
  testing::FakeBus bus;
  testing::FakeHost host(nodes.table, bus);
  ServiceContext context{host, nodes.table};
  EXPECT_EQ(ResetAllGantryHomingObjects(context), common::kKernelSuccess);
  EXPECT_EQ(DownloadGantryHomingParameters(context), common::kKernelSuccess);
  // No pair means no frame on the bus; addressing 2 in a one-node table fails.
  EXPECT_TRUE(bus.frames.empty());
  EXPECT_EQ(ResetGantryHomingObjects(context, 2), common::kKernelOperationFailed);
}

}  // namespace
}  // namespace vantor::canopen
