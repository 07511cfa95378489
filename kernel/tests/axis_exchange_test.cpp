// The exchange of two interpolated axes (code 72) on an in-process kernel
// with two ready nodes and three coordinates: which pairs it refuses, that
// the drive with its coordinate, positions and limits goes to the other axis
// for the commands, the cycle and the reset alike, and that a second
// exchange brings everything back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/exchange_buffer.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/cycle/motion_cycle.h"
#include "kernel/data/kernel_reset.h"
#include "kernel/tests/path_commands_fixture.h"

namespace vantor::kernel {
namespace {

using common::CommandCode;
using common::StatusCode;
using testing::PathKernel;

namespace mr = common::message_record;
namespace xb = common::exchange_buffer;

// The exchange and the position reads answer with the kernel's plain success word, so one constant
// checks both.
constexpr StatusCode kExchangeOk = common::kKernelSuccess;
// Only axes 0 and 1 have drives. Coordinate 2 has none, so the drive loops stop at 2 while the
// coordinate loops run to 3.
constexpr std::uint32_t kAxes = 2;

class AxisExchangeTest : public ::testing::Test {
 protected:
  AxisExchangeTest() : k_(true) {
    // After this, axis 0 carries node id 1 and axis 1 node id 2, as the refusal cases and the
    // exchange checks expect.
    k_.PlaceReadyNode(1);
    // Each drive with its own records, sent in the order of the axes.
    for (std::uint32_t i = 0; i < kAxes; ++i) {
      // Axis 0 sends on record 1 and answers on 2; axis 1 sends on 3 and answers on 4. Answer()
      // and the reset test rely on this 2 + 2k pattern.
      canopen::NodeObject& node = Drive(i);
      node.sendRecord = 1 + 2 * i;
      node.answerRecord = 2 + 2 * i;
    }
  }

  // Indexes the record storage by record number, not by axis as NodeIdOfAxis does.
  canopen::NodeObject& Drive(std::uint32_t record) {
    return *k_.data().nodeConfiguration.records[record].can;
  }
  std::uint32_t NodeIdOfAxis(std::uint32_t axis) {
    return k_.data().nodeConfiguration.Node(axis)->can->nodeId;
  }

  // Axis numbers go in payload words 0 and 4, then code 72 runs on them. The caller gets the
  // result word unchanged.
  StatusCode Exchange(std::uint32_t a, std::uint32_t b) {
    k_.Word(0, a);
    k_.Word(4, b);
    return k_.Run(CommandCode::ExchangeInterAxis);
  }

  // The answer of a position command: one 64-bit value per coordinate or
  // node.
  std::array<std::int64_t, 3> Positions(CommandCode code) {
    // A failing status is reported here, but the payload is still read, so the caller's
    // comparisons show what came back.
    EXPECT_EQ(k_.Run(code), kExchangeOk);
    std::array<std::int64_t, 3> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
      // An empty optional becomes 0, so a failed load shows up as a wrong position rather than an
      // exception.
      values[i] =
          k_.block().Load<std::int64_t>(common::communication_block::PayloadAt(8 * i)).value_or(0);
    }
    return values;
  }

  // Per axis i distinct values in every record that belongs to a drive or
  // to its coordinate.
  void GiveEachAxisItsOwnValues() {
    KernelData& data = k_.data();
    for (std::uint32_t i = 0; i < 3; ++i) {
      // n is 1, 2 or 3, so every field differs per axis. For example, statusword is 0x100, 0x200,
      // 0x300 and negativeLimit is -20, -40, -60. The exchange checks below expect exactly axis
      // 1's values on axis 0.
      const double n = 1.0 + i;
      data.motionRuntime.nodes[i].actual = 10.5 * n;
      data.motionRuntime.nodes[i].statusword = static_cast<std::uint16_t>(0x100 * n);
      data.motionRuntime.axes[i].actual = 100.25 * n;
      data.motionRuntime.path.axes[i].setPosition = 1000.0 * n;
      data.coordinates[i].zeroOffset = 3.0 * n;
      data.coordinates[i].settings.negativeLimit = -20.0 * n;
      // linear is 1, 0, 1, so after an exchange axis 0 must read 0.
      data.coordinates[i].settings.linear = i != 1 ? 1 : 0;
      data.savedConfiguration.coordinates[i].negativeLimit = -30.0 * n;
      data.planning.cylinderRadii[i] = 7.0 * n;
      data.planning.nodeLimits[i].maxVelocity = 50.0 * n;
      // Only axis 0 has the override set, which makes its move to axis 1 visible.
      data.planning.rampOverridesSet[i] = i == 0 ? 1 : 0;
      // slot and coordinate both start equal to the index. After an exchange, slot must swap while
      // coordinate stays with its column.
      data.motionRuntime.path.entryAxes[i].slot = i;
      data.motionRuntime.path.entryAxes[i].lastSent = static_cast<std::int32_t>(5 * n);
      data.motionRuntime.path.entryAxes[i].coordinate = i;
    }
    // Node(i) is dereferenced, so this loop covers only the two axes that have a drive.
    for (std::uint32_t i = 0; i < kAxes; ++i) {
      data.nodeConfiguration.Node(i)->zeroPoint = 0.5 * (1.0 + i);
    }
  }

  PathKernel k_;
};

TEST_F(AxisExchangeTest, PairsThatAreNotTwoInterpolatedAxesWithNodesAreRefused) {
  // Each case names a refused pair and a change to the kernel state made before the command.
  const struct {
    const char* name;
    std::uint32_t a;
    std::uint32_t b;
    void (*state)(KernelData&);
  } cases[] = {
      {"the same axis", 1, 1, [](KernelData&) {}},
      {"second not interpolated", 0, 1,
       [](KernelData& d) { d.nodeConfiguration.interpolatedNodeCount = 1; }},
      {"first not interpolated", 1, 0,
       [](KernelData& d) { d.nodeConfiguration.interpolatedNodeCount = 1; }},
      {"interpolated without a node", 0, 2, [](KernelData&) {}},
      {"beyond the node table", 0, 8, [](KernelData&) {}},
      {"far beyond", 0xFFFFFFFF, 0, [](KernelData&) {}},
      {"first in the rotated plane", 0, 1,
       [](KernelData& d) {
         d.planeRotation = {1, 0, 2, 0, 0.0};
       }},
      {"second in the rotated plane", 0, 1,
       [](KernelData& d) {
         d.planeRotation = {2, 2, 1, 0, 0.0};
       }},
  };
  // Each case gets a fresh kernel, so the state one case changes cannot reach the next.
  for (const auto& c : cases) {
    PathKernel k(true);
    k.PlaceReadyNode(1);
    c.state(k.data());
    // A marker offset on coordinate 0. It is checked below to show that a refused exchange moved
    // nothing.
    k.data().coordinates[0].zeroOffset = 1.0;
    k.Word(0, c.a);
    k.Word(4, c.b);
    // Out-of-range numbers such as 8 and 0xFFFFFFFF must give the same refusal as the other cases,
    // and the node, the table and the offset must stay in place.
    EXPECT_EQ(k.Run(CommandCode::ExchangeInterAxis), common::kKernelAxisNumberInvalid) << c.name;
    const NodeConfiguration& nodes = k.data().nodeConfiguration;
    EXPECT_EQ(nodes.Node(0)->can->nodeId, 1u) << c.name;
    EXPECT_EQ(nodes.table.nodes[0], &*nodes.records[0].can) << c.name;
    EXPECT_EQ(k.data().coordinates[0].zeroOffset, 1.0) << c.name;
  }
}

// The rotation values differ from those in the refused cases, and with them the pair is accepted.
// The pair is given as 1, 0 to show the order of the arguments does not matter.
TEST_F(AxisExchangeTest, ARotatedPlaneOfOtherAxesLetsThePairGo) {
  k_.data().planeRotation = {1, 2, 3, 0, 0.0};
  EXPECT_EQ(Exchange(1, 0), kExchangeOk);
  EXPECT_EQ(NodeIdOfAxis(0), 2u);
  EXPECT_EQ(NodeIdOfAxis(1), 1u);
}

TEST_F(AxisExchangeTest, TheDriveAndItsCoordinateGoToTheOtherAxisAndComeBack) {
  GiveEachAxisItsOwnValues();
  // The readings are taken before the exchange and serve as the reference for both the swapped and
  // the restored state.
  const auto coordinates = Positions(CommandCode::GetPosition);
  const auto desired = Positions(CommandCode::GetDesiredPos);
  const auto drives = Positions(CommandCode::GetAxisPosition);

  ASSERT_EQ(Exchange(0, 1), kExchangeOk);
  KernelData& data = k_.data();
  const NodeConfiguration& nodes = data.nodeConfiguration;
  for (const CommandCode code :
       {CommandCode::GetPosition, CommandCode::GetDesiredPos, CommandCode::GetAxisPosition}) {
    const auto& before = code == CommandCode::GetPosition     ? coordinates
                         : code == CommandCode::GetDesiredPos ? desired
                                                              : drives;
    const auto after = Positions(code);
    // Positions 0 and 1 swap for all three commands. Coordinate 2, which has no drive, keeps its
    // value.
    EXPECT_EQ(after[0], before[1]) << static_cast<int>(code);
    EXPECT_EQ(after[1], before[0]) << static_cast<int>(code);
    EXPECT_EQ(after[2], before[2]) << static_cast<int>(code);
  }
  // The requests, the cycle and the status reach the drive by the table,
  // the commands by the axis: both name the same record.
  EXPECT_EQ(NodeIdOfAxis(0), 2u);
  EXPECT_EQ(NodeIdOfAxis(1), 1u);
  for (std::uint32_t i = 0; i < kAxes; ++i) {
    // Table numbers start at 1, so node i + 1 of the table must be the record that axis i now
    // uses.
    EXPECT_EQ(nodes.table.ByNumber(i + 1), &*nodes.Node(i)->can) << i;
  }
  // Each expected value is axis 1's original (n = 2): statusword 0x200, limits -40 and -60, radius
  // 14, velocity 100.
  EXPECT_EQ(data.motionRuntime.nodes[0].statusword, 0x200);
  EXPECT_EQ(data.coordinates[0].settings.negativeLimit, -40.0);
  EXPECT_EQ(data.coordinates[0].settings.linear, 0);
  EXPECT_EQ(data.savedConfiguration.coordinates[0].negativeLimit, -60.0);
  EXPECT_EQ(data.planning.cylinderRadii[0], 14.0);
  EXPECT_EQ(data.planning.nodeLimits[0].maxVelocity, 100.0);
  EXPECT_EQ(data.planning.rampOverridesSet[0], 0u);
  EXPECT_EQ(data.planning.rampOverridesSet[1], 1u);
  const auto& entries = data.motionRuntime.path.entryAxes;
  // The slots swap, and lastSent 10 (axis 1's, 5 * 2) moves with slot 1. Coordinate stays 0 and 1,
  // and entry 2 stays untouched.
  EXPECT_EQ(entries[0].slot, 1u);
  EXPECT_EQ(entries[0].lastSent, 10);
  EXPECT_EQ(entries[0].coordinate, 0u);
  EXPECT_EQ(entries[1].slot, 0u);
  EXPECT_EQ(entries[1].coordinate, 1u);
  EXPECT_EQ(entries[2].slot, 2u);

  // The second exchange is given in the opposite order and still restores every value read or set
  // above.
  ASSERT_EQ(Exchange(1, 0), kExchangeOk);
  EXPECT_EQ(Positions(CommandCode::GetPosition), coordinates);
  EXPECT_EQ(Positions(CommandCode::GetDesiredPos), desired);
  EXPECT_EQ(Positions(CommandCode::GetAxisPosition), drives);
  EXPECT_EQ(NodeIdOfAxis(0), 1u);
  EXPECT_EQ(nodes.table.nodes[0], &*nodes.records[0].can);
  EXPECT_EQ(data.coordinates[0].settings.negativeLimit, -20.0);
  EXPECT_EQ(entries[0].slot, 0u);
  EXPECT_EQ(data.planning.rampOverridesSet[0], 1u);
}

// The drive at answer record 2 + 2k reports `raw[k]`, enabled and at its
// set-point.
void Answer(common::ExchangeBuffer& exchange, const std::array<std::int32_t, kAxes>& raw) {
  for (std::uint32_t k = 0; k < kAxes; ++k) {
    // The answer records are 2 and 4, the ones the fixture gave the drives.
    auto answer = *common::MessageRecordIn(exchange, 2 + 2 * k);
    std::uint8_t bytes[8]{};
    // memcpy puts the raw value in bytes 0 to 3 in host byte order.
    std::memcpy(bytes, &raw[k], sizeof raw[k]);
    // Bytes 4 and 5 carry the status described in the comment above; bytes 6 and 7 stay zero.
    bytes[4] = 0x27;
    bytes[5] = 0x80;
    // The CopyIn result is discarded.
    static_cast<void>(answer.CopyIn(mr::kData.kOffset, bytes));
  }
}

TEST_F(AxisExchangeTest, TheCycleTakesEachDrivesAnswerIntoItsNewAxisWithoutAJump) {
  KernelData& data = k_.data();
  auto exchange = std::make_unique<common::ExchangeBuffer>();
  exchange->Set(xb::kCycleMicroseconds, 1000u);
  data.globalSlot.request.replied[0] = 1;
  // Both drives are put into cyclic exchange, so UpdateAxesFromDrives reads their answers.
  for (std::uint32_t i = 0; i < kAxes; ++i) Drive(i).cyclicExchange = 1;
  FollowCyclicAnswers(data);
  // Drive 0 reports 1000 and drive 1 reports 2000. The assert below confirms that 1000 arrives
  // unscaled on node 0.
  Answer(*exchange, {1000, 2000});
  UpdateAxesFromDrives(data, *exchange);
  ASSERT_EQ(data.motionRuntime.nodes[0].actual, 1000.0);

  ASSERT_EQ(Exchange(0, 1), kExchangeOk);
  UpdateAxesFromDrives(data, *exchange);
  // The same answers now land swapped. A change of 0 means the swap itself is not counted as
  // motion.
  EXPECT_EQ(data.motionRuntime.nodes[0].actual, 2000.0);
  EXPECT_EQ(data.motionRuntime.nodes[1].actual, 1000.0);
  EXPECT_EQ(data.motionRuntime.nodes[0].change, 0.0);
  EXPECT_EQ(data.motionRuntime.nodes[1].change, 0.0);
}

TEST_F(AxisExchangeTest, TheExchangeLeavesTheSetPointColumnsAResetWouldDerive) {
  KernelData& data = k_.data();
  // SetUpMotionRuntime derives the set-point columns; before any exchange, slot 0 is on entry 0.
  SetUpMotionRuntime(data);
  ASSERT_EQ(data.motionRuntime.path.entryAxes[0].slot, 0u);
  ASSERT_EQ(Exchange(0, 1), kExchangeOk);
  const auto exchanged = data.motionRuntime.path.entryAxes;
  EXPECT_EQ(exchanged[0].slot, 1u);
  // Deriving again after the exchange must reproduce the exchanged columns, so a reset cannot undo
  // the swap.
  SetUpMotionRuntime(data);
  for (std::uint32_t i = 0; i < kAxes; ++i) {
    EXPECT_EQ(data.motionRuntime.path.entryAxes[i].slot, exchanged[i].slot) << i;
    EXPECT_EQ(data.motionRuntime.path.entryAxes[i].coordinate, exchanged[i].coordinate) << i;
  }
}

TEST_F(AxisExchangeTest, TheConfigurationThatAResetTakesBackKeepsTheExchange) {
  KernelData& data = k_.data();
  for (std::uint32_t i = 0; i < kAxes; ++i) {
    // The saved configuration mirrors the fixture: node ids 1 and 2, records 1/2 and 3/4, limits
    // -30 and -60.
    data.savedConfiguration.nodes[i].setup.nodeId = static_cast<std::uint8_t>(i + 1);
    data.savedConfiguration.nodes[i].setup.sendRecord = 1 + 2 * i;
    data.savedConfiguration.nodes[i].setup.answerRecord = 2 + 2 * i;
    data.savedConfiguration.coordinates[i].negativeLimit = -30.0 * (i + 1);
  }
  data.savedConfiguration.coordinateCount = 3;
  data.savedConfiguration.interpolatedNodeCount = 2;
  ASSERT_EQ(Exchange(0, 1), kExchangeOk);
  // The process-data layout of the first reset names the drive by its axis.
  KernelServiceHost host(data, k_.kernel().canObjects);
  // The numbers for axis 0 land in saved node 1, the record that axis 0 now drives.
  host.StoreConfiguredRpdoNumbers(0, 3, 4);
  EXPECT_EQ(data.savedConfiguration.nodes[1].setup.controlRpdo, 3);
  EXPECT_EQ(data.savedConfiguration.nodes[1].setup.motionRpdo, 4);
  EXPECT_EQ(data.savedConfiguration.nodes[0].setup.controlRpdo, 1);
  // After the restore, axis 0 still has node id 2, answer record 4 and limit -60, so the saved
  // coordinates were swapped too.
  RestoreConfiguredRecords(data);
  EXPECT_EQ(NodeIdOfAxis(0), 2u);
  EXPECT_EQ(data.nodeConfiguration.Node(0)->can->answerRecord, 4u);
  EXPECT_EQ(data.nodeConfiguration.Node(0)->settings.setup.nodeId, 2u);
  EXPECT_EQ(data.nodeConfiguration.Node(0)->can->controlRpdo, 3);
  EXPECT_EQ(data.coordinates[0].settings.negativeLimit, -60.0);
  EXPECT_EQ(data.coordinates[1].settings.negativeLimit, -30.0);
}

}  // namespace
}  // namespace vantor::kernel
