/*
 * Tests ReadCncConfiguration, which turns a packed CNC init block and the channel's facts into a
 * CncConfiguration or a refusal code. The Record helper builds that block: a fixed part written
 * through ByteView fields, followed by the coordinate, axis and handling-axis lists that Pack
 * appends in that order with no gaps. The default Record reads successfully, and each test changes
 * one thing from it. Pack rewrites the four counts from the lists on every call. The refusal rows
 * skip the final Pack, so a count written after packing can disagree with the lists it describes.
 */
#include "kernel/data/cnc_configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/cnc_init_record.h"
#include "kernel/canopen/kernel_status.h"

namespace vantor::kernel {
namespace {

namespace ir = common::cnc_init_record;
using common::kKernelInitParameterInvalid;
using common::kKernelSuccess;

// Channel facts for every read that passes none of its own; the 2000 us cycle gives the 0.002 s
// cycle time and the rounding of the 9000 us CAN wait checked below.
constexpr ChannelFacts kChannel{
    .cycleMicroseconds = 2000, .bitRateCode = 5, .lookAheadEntries = 40};

// A record as the library packs it into the block: the fixed part, then the
// three lists. By default three interpolated drives (ids 1..3, node 1 the
// SYNC node, node 3 with gantry slave 30), three coordinates and one
// handling axis: one step away from every refusal below.
struct Record {
  // The 64 spare bytes leave room in the vector for whatever Pack writes, while reads are only
  // ever handed the first kMaxCncInitPayloadSize bytes or fewer.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(common::kMaxCncInitPayloadSize + 64);
  // Packed as 32 bytes: linear, path and limits as int32, a zero int32 filler, then the two limits
  // as doubles.
  struct Coordinate {
    std::int32_t linear = 1, path = 1, limits = 0;
    double positive = 0.0, negative = 0.0;
  };
  // Packed as 12 bytes: node id, gantry flag and slave node id.
  struct Axis {
    std::int32_t id = 0, gantry = 0, slave = 0;
  };
  // Packed as 8 bytes: node id and device type flag.
  struct HandlingAxis {
    std::int32_t id = 0, deviceType = 0;
  };
  // All three have the path flag set, so the refusal row with four default coordinates fails as
  // four path coordinates. The third differs in every field, so its read-back values show the list
  // is read at the right offsets.
  std::vector<Coordinate> coordinates = {{}, {}, {0, 1, 1, 5.5, -5.5}};
  // Ids 1..3 with node 1 as the SYNC node; the third is the gantry carrying slave 30.
  std::vector<Axis> axes = {{1}, {2}, {3, 1, 30}};
  // Device type 1 with id 40, so its SDO request COB id comes back as 0x600 + 0x28 = 0x628.
  std::vector<HandlingAxis> handlingAxes = {{40, 1}};
  // Kept apart from axes.size() so a test can claim more interpolated drives than there are nodes.
  std::int32_t interpolated = 3;

  // A view over the start of bytes, so writes through it land in the block directly and survive
  // later calls to Pack, which rewrites only the counts and the lists.
  common::ByteView<common::kCncInitRecordSize> Fixed() {
    return common::ByteView<common::kCncInitRecordSize>(bytes.data());
  }

  // Sets the fixed fields the default needs in order to pass: the SYNC node number, a nonzero
  // segment queue (zero is refused below), the buffer depths, the reset delay and the CAN wait.
  Record() {
    auto r = Fixed();
    r.Set(ir::kSynNodeNo, 1);
    r.Set(ir::kMaxNoBufferedPathVec, 10);
    r.Set(ir::kAmplifyMaxNoBufferedDesCoor, std::int16_t{20});
    r.Set(ir::kTeachInAmplifyMaxNoBufferedDesCoor, std::int16_t{10});
    r.Set(ir::kTeachInLookAheadDesPosiMaxNo, std::int16_t{30});
    // 1,000,000 us is read back as a boot wait of 1000 ms.
    r.Set(ir::kResetNodeDelayTime, 1'000'000.0);
    // With 2000 us cycles this wait becomes a countdown of 5 and an answer timeout of 10000 us.
    r.Set(ir::kCanMsgMaxWaitTime, 9000.0);
  }

  // Writes the counts and the lists as they stand; counts may be set apart
  // from the lists afterwards.
  std::span<const std::uint8_t> Pack() {
    auto r = Fixed();
    // Counts come from the lists as they stand, so any count set earlier through Fixed is
    // overwritten here.
    r.Set(ir::kCoorNo, static_cast<std::int32_t>(coordinates.size()));
    r.Set(ir::kAxisNo, static_cast<std::int32_t>(axes.size()));
    r.Set(ir::kInterAxisNo, interpolated);
    r.Set(ir::kHandlingAxisNo, static_cast<std::int32_t>(handlingAxes.size()));
    // The lists begin right after the fixed part, with no padding between lists.
    std::size_t at = common::kCncInitRecordSize;
    // Copies the value's bytes in host order and advances the write position by the value's size.
    auto put = [&](auto value) {
      std::memcpy(bytes.data() + at, &value, sizeof value);
      at += sizeof value;
    };
    for (const auto& c : coordinates) {
      put(c.linear), put(c.path), put(c.limits), put(std::int32_t{0}), put(c.positive),
          put(c.negative);
    }
    for (const auto& a : axes) put(a.id), put(a.gantry), put(a.slave);
    for (const auto& h : handlingAxes) put(h.id), put(h.deviceType);
    // Always the full payload size, however far the lists reached; the reader must work out from
    // the counts where the lists end.
    return {bytes.data(), common::kMaxCncInitPayloadSize};
  }
};

// Packs first, so the counts always match the lists in these reads.
CncConfigurationResult Read(Record& record, const ChannelFacts& channel = kChannel) {
  return ReadCncConfiguration(record.Pack(), channel);
}

TEST(CncConfigurationTest, BuildsNodesCoordinatesHandlingAxesAndTheGlobalSlot) {
  Record record;
  const auto read = Read(record);
  ASSERT_EQ(read.result, kKernelSuccess);
  const CncConfiguration& c = read.configuration;
  EXPECT_EQ(c.nodeCount, 3);
  EXPECT_EQ(c.largestSlaveAxisCount, 1u);
  // With the tested node numbers, node k takes send record 2k-1 and answer record 2k (node 3: 5
  // and 6), so with three nodes the global slot follows at 2*3+1 = 7.
  EXPECT_EQ(c.globalSlot.record, 7u);
  // 2000 us from kChannel, in seconds.
  EXPECT_EQ(c.motion.path.cycleTime, 0.002);
  const NodeSettings& gantry = c.nodes[2];
  EXPECT_EQ(gantry.setup.nodeId, 3);
  EXPECT_EQ(gantry.setup.sendRecord, 5u);
  EXPECT_EQ(gantry.setup.answerRecord, 6u);
  EXPECT_EQ(gantry.setup.axisCount, 1u);
  // The gantry flag makes node 3 carry one axis, the slave with id 30.
  EXPECT_EQ(gantry.setup.axisNodeIds[0], 30u);
  EXPECT_EQ(gantry.slaveNodeId, 30u);
  // 0x700 plus node id 3.
  EXPECT_EQ(gantry.guardingCobId, 0x703);
  // 1,000,000 us is 1000 whole milliseconds.
  EXPECT_EQ(gantry.resetDelayMilliseconds, 1000);
  // Only node 1 matches kSynNodeNo, which is 1.
  EXPECT_EQ(c.nodes[0].isSyncNode, 1u);
  EXPECT_EQ(c.nodes[1].isSyncNode, 0u);
  EXPECT_EQ(c.nodes[1].setup.axisCount, 0u);
  EXPECT_EQ(c.coordinates[2].linear, 0);
  EXPECT_EQ(c.coordinates[2].negativeLimit, -5.5);
  const HandlingAxisSettings& handling = c.handlingAxes[0];
  EXPECT_EQ(handling.nodeId, 40);
  EXPECT_EQ(handling.deviceTypeFlag, 1u);
  // 9000 us over 2000 us cycles: 4 cycles plus one, 10000 us back.
  EXPECT_EQ(handling.countdownReload, 5);
  EXPECT_EQ(handling.answerTimeoutMicroseconds, 10000u);
  // 0x600 plus handling id 40 (0x28).
  EXPECT_EQ(handling.sdoRequestCobId, 0x628);
  // The node template is kept for the answers' received-data condition.
  auto r = record.Fixed();
  r.Set(ir::kNodeRequestTemplateWord1, std::uint16_t{39});
  r.MutableBytes(ir::kNodeRequestTemplateBytes)[0] = 11;
  // Read re-packs the lists unchanged, so only the two template bytes differ from the first read.
  const auto templated = Read(record);
  EXPECT_EQ(templated.configuration.nodes[1].requestTemplate.words[1], 39);
  EXPECT_EQ(templated.configuration.nodes[1].requestTemplate.bytes[0], 11);
}

TEST(CncConfigurationTest, NoNodesNoCoordinatesPutTheHandlingAxesRightBehindTheRecord) {
  Record record;
  // With no axes the interpolated count must also be 0, or the read fails as more interpolated
  // drives than nodes.
  record.coordinates.clear();
  record.axes.clear();
  record.interpolated = 0;
  record.handlingAxes = {{5, 0}, {6, 1}};
  const auto read = Read(record);
  ASSERT_EQ(read.result, kKernelSuccess);
  // With no coordinate or axis entries, the ids 5 and 6 come back only if the handling list is
  // read starting at kCncInitRecordSize.
  EXPECT_EQ(read.configuration.nodeCount, 0);
  EXPECT_EQ(read.configuration.handlingAxes[0].nodeId, 5);
  EXPECT_EQ(read.configuration.handlingAxes[1].nodeId, 6);
  // With zero nodes the global slot is 2*0+1 = 1.
  EXPECT_EQ(read.configuration.globalSlot.record, 1u);
}

TEST(CncConfigurationTest, VelocityFactorsFollowTheirRules) {
  struct Case {
    double circle, path, carry;
    double circleInverse, pathInverse, carryKept;
  };
  // Each row gives the circle, path and carry factors, then the expected circle inverse, path
  // inverse and kept carry factor. A circle factor of 0 reads as 1. Path factors are bounded:
  // 0.005 would invert to 200 but gives 100, and 100.01 gives 0.01 like 100. A carry factor of 0
  // or -3 becomes 1, while 0.7 and 2.0 are kept.
  for (const Case& c : std::vector<Case>{{0.0, 2.0, 0.0, 1.0, 0.5, 1.0},
                                         {4.0, 0.005, -3.0, 0.25, 100.0, 1.0},
                                         {1.0, 100.01, 0.7, 1.0, 0.01, 0.7},
                                         {1.0, 100.0, 2.0, 1.0, 0.01, 2.0}}) {
    Record record;
    auto r = record.Fixed();
    r.Set(ir::kCircleVelFac, c.circle);
    r.Set(ir::kPathVelFac, c.path);
    r.Set(ir::kCarryAxisVelFac, c.carry);
    const auto read = Read(record);
    ASSERT_EQ(read.result, kKernelSuccess);
    const motion::PathParameters& p = read.configuration.motion.path;
    EXPECT_DOUBLE_EQ(p.circleVelFacInverse, c.circleInverse) << c.circle;
    EXPECT_DOUBLE_EQ(p.pathVelFacInverse, c.pathInverse) << c.path;
    EXPECT_DOUBLE_EQ(p.CarryAxisVelFac, c.carryKept) << c.carry;
  }
}

TEST(CncConfigurationTest, HandwheelTextEndsAtItsZeroAndAfterFiftyCharacters) {
  Record record;
  auto r = record.Fixed();
  r.Set(ir::kHandwheelCanNodeNo, 0);  // not looked at while inactive
  r.Set(ir::kHandwheelInhibitTime, 7);
  // Fills the whole model field with no terminating zero in it.
  std::memset(record.bytes.data() + ir::kHandwheelModell.kOffset, 'W',
              ir::kHandwheelModell.kCapacity);
  const auto inactive = Read(record);
  ASSERT_EQ(inactive.result, kKernelSuccess);
  EXPECT_EQ(inactive.configuration.handwheel.linked, 0u);
  // While the handwheel is inactive, the inhibit time 7 and the model text in the block are not
  // carried over.
  EXPECT_EQ(inactive.configuration.handwheel.inhibitTime, 0);
  EXPECT_EQ(inactive.configuration.handwheel.model[0], '\0');

  // The same block made active; node 99 is taken, while 128 is refused in the refusal rows.
  r.Set(ir::kHandwheelActive, 1u);
  r.Set(ir::kHandwheelCanNodeNo, 99);
  const auto unterminated = Read(record);
  ASSERT_EQ(unterminated.result, kKernelSuccess);
  const HandwheelSettings& full = unterminated.configuration.handwheel;
  EXPECT_EQ(full.linked, 1u);
  EXPECT_EQ(full.nodeId, 99);
  EXPECT_EQ(full.inhibitTime, 7);
  // The field holds no zero, yet the text stops after fifty characters and still ends in a
  // terminator.
  EXPECT_EQ(std::string(full.model.data()), std::string(50, 'W'));

  // A zero inside the field ends the text there: five 'W's.
  record.bytes[ir::kHandwheelModell.kOffset + 5] = 0;
  EXPECT_EQ(std::string(Read(record).configuration.handwheel.model.data()), "WWWWW");
}

TEST(CncConfigurationTest, ThePositionOptionReachesTheDrivesWorkingValues) {
  // Path smooth words 0 and 1 map to off and on; 2 and -1 are refused in the refusal rows.
  for (const auto& [word, on] : std::vector<std::pair<std::int32_t, bool>>{{0, false}, {1, true}}) {
    Record record;
    record.Fixed().Set(ir::kPathSmooth, word);
    const auto read = Read(record);
    ASSERT_EQ(read.result, kKernelSuccess) << word;
    EXPECT_EQ(read.configuration.drive.positionOption, on) << word;
  }
}

// ResetNodeDelayTime is in microseconds; the boot wait is its whole
// milliseconds, 0 to 5000. What no wait is (not a number, negative, more
// than an integer holds) is refused, never taken as some other wait.
TEST(CncConfigurationTest, TheBootWaitIsTakenFromZeroTo5000Milliseconds) {
  constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double microseconds;
    common::StatusCode expected;
    std::int32_t milliseconds = 0;
  };
  // Whole milliseconds are kept by dropping the fraction, so 5,000,999 us gives 5000 ms. The -0.5
  // us case shows that a negative wait is refused even when dropping its fraction would give 0.
  const Case cases[] = {
      {"zero", 0.0, kKernelSuccess, 0},
      {"200 ms", 200'000.0, kKernelSuccess, 200},
      {"5000 ms", 5'000'000.0, kKernelSuccess, 5000},
      {"5000.999 ms", 5'000'999.0, kKernelSuccess, 5000},
      {"5001 ms", 5'001'000.0, kKernelInitParameterInvalid},
      {"beyond 31 bits of ms", 3e12, kKernelInitParameterInvalid},
      {"2^32 ms", 4294967296e3, kKernelInitParameterInvalid},
      {"1e300 us", 1e300, kKernelInitParameterInvalid},
      {"infinite", kInfinite, kKernelInitParameterInvalid},
      {"not a number", kNotANumber, kKernelInitParameterInvalid},
      {"below a millisecond below zero", -0.5, kKernelInitParameterInvalid},
      {"-1 ms", -1000.0, kKernelInitParameterInvalid},
      {"-20 s", -2e7, kKernelInitParameterInvalid},
      {"minus infinite", -kInfinite, kKernelInitParameterInvalid},
  };
  for (const Case& c : cases) {
    Record record;
    record.Fixed().Set(ir::kResetNodeDelayTime, c.microseconds);
    const auto read = Read(record);
    EXPECT_EQ(read.result, c.expected) << c.name;
    if (c.expected == kKernelSuccess) {
      // The wait is read back from the first node.
      EXPECT_EQ(read.configuration.nodes[0].resetDelayMilliseconds, c.milliseconds) << c.name;
    }
  }
}

// Every row below keeps the default expectation, the invalid-parameter code.
struct RefusalCase {
  const char* name;
  std::function<void(Record&)> change;
  common::StatusCode expected = kKernelInitParameterInvalid;
};

// Lets gtest print a case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class CncConfigurationRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CncConfigurationRefusalTest, RefusesBeforeItBuildsAnything) {
  Record record;
  // Packs the valid default lists first; a case then either overwrites one word or changes and
  // re-packs the lists.
  record.Pack();
  GetParam().change(record);
  // Read as the case left it: a count it wrote stays apart from the lists.
  const auto read =
      ReadCncConfiguration({record.bytes.data(), common::kMaxCncInitPayloadSize}, kChannel);
  EXPECT_EQ(read.result, GetParam().expected);
}

// Re-packs the lists after a change of them.
std::function<void(Record&)> Lists(std::function<void(Record&)> change) {
  // Needed because the refusal test reads without packing, so changed lists would otherwise never
  // reach the block.
  return [change](Record& r) {
    change(r);
    r.Pack();
  };
}
// Overwrites one 32-bit word at a byte offset of the fixed part and leaves the packed lists alone,
// so a count can disagree with the lists.
std::function<void(Record&)> Word(std::size_t offset, std::int32_t value) {
  return [offset, value](Record& r) { std::memcpy(r.bytes.data() + offset, &value, sizeof value); };
}

// Each row is one step away from the default record. The shown limits include: counts of nine
// coordinates or axes, or a negative count; seven handling axes; node ids 0 and 128; slave ids 0
// and 200; gantry flag 2. Seven nodes are refused because they reach record 2*7+1 = 15. The
// two_sync_nodes row gives the second axis id 1, so two nodes match SYNC node 1. SYNC node 9
// matches no node.
INSTANTIATE_TEST_SUITE_P(
    Rows, CncConfigurationRefusalTest,
    ::testing::Values(
        RefusalCase{"nine_coordinates", Word(ir::kCoorNo.kOffset, 9)},
        RefusalCase{"negative_coordinates", Word(ir::kCoorNo.kOffset, -1)},
        RefusalCase{"nine_axes", Word(ir::kAxisNo.kOffset, 9)},
        RefusalCase{"negative_axes", Word(ir::kAxisNo.kOffset, -1)},
        RefusalCase{"seven_nodes_reach_record_15",
                    Lists([](Record& r) { r.axes = {{1}, {2}, {3}, {4}, {5}, {6}, {7}}; })},
        RefusalCase{"seven_handling_axes", Word(ir::kHandlingAxisNo.kOffset, 7)},
        RefusalCase{"interpolated_above_nodes", Word(ir::kInterAxisNo.kOffset, 4)},
        RefusalCase{"node_id_0", Lists([](Record& r) { r.axes[1].id = 0; })},
        RefusalCase{"node_id_128", Lists([](Record& r) { r.axes[1].id = 128; })},
        RefusalCase{"slave_id_0", Lists([](Record& r) { r.axes[2].slave = 0; })},
        RefusalCase{"slave_id_200", Lists([](Record& r) { r.axes[2].slave = 200; })},
        RefusalCase{"gantry_flag_2", Lists([](Record& r) { r.axes[2].gantry = 2; })},
        RefusalCase{"handling_id_0", Lists([](Record& r) { r.handlingAxes[0].id = 0; })},
        RefusalCase{"active_handwheel_id_128",
                    [](Record& r) {
                      // Each call makes a new view over the same bytes, so both writes land in the
                      // record.
                      r.Fixed().Set(ir::kHandwheelActive, 1u);
                      r.Fixed().Set(ir::kHandwheelCanNodeNo, 128);
                    }},
        RefusalCase{"slave_id_of_another_node", Lists([](Record& r) { r.axes[2].slave = 2; })},
        RefusalCase{"two_sync_nodes", Lists([](Record& r) { r.axes[1].id = 1; })},
        RefusalCase{"interpolated_without_sync_node", Word(ir::kSynNodeNo.kOffset, 9)},
        RefusalCase{"four_path_coordinates",
                    Lists([](Record& r) { r.coordinates = {{}, {}, {}, {}}; })},
        RefusalCase{"reset_delay_above_5000_ms",
                    [](Record& r) { r.Fixed().Set(ir::kResetNodeDelayTime, 5'001'000.0); }},
        RefusalCase{"no_segment_queue", Word(ir::kMaxNoBufferedPathVec.kOffset, 0)},
        RefusalCase{"position_option_2", Word(ir::kPathSmooth.kOffset, 2)},
        RefusalCase{"position_option_negative", Word(ir::kPathSmooth.kOffset, -1)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A zero cycle time is reported as a stopped cycle, before any value is derived from it.
TEST(CncConfigurationTest, CycleTimeZeroIsAStoppedCycleNotADivision) {
  Record record;
  ChannelFacts stopped = kChannel;
  stopped.cycleMicroseconds = 0;
  EXPECT_EQ(Read(record, stopped).result, kCycleNotRunning);
}

TEST(CncConfigurationTest, ListsBeyondThePayloadAreRefused) {
  Record record;
  const auto packed = record.Pack();
  // Fixed part, plus 3 coordinates of 32 bytes, plus 3 axes of 12 bytes, plus 1 handling axis of 8
  // bytes: exactly where the default lists end.
  const std::size_t listsEnd = common::kCncInitRecordSize + 3 * 32 + 3 * 12 + 8;
  EXPECT_EQ(ReadCncConfiguration(packed.first(listsEnd), kChannel).result, kKernelSuccess);
  // One byte short of the lists' end is refused, not read short.
  EXPECT_EQ(ReadCncConfiguration(packed.first(listsEnd - 1), kChannel).result,
            kKernelInitParameterInvalid);
  EXPECT_EQ(ReadCncConfiguration(packed.first(100), kChannel).result, kKernelInitParameterInvalid);
}

}  // namespace
}  // namespace vantor::kernel
