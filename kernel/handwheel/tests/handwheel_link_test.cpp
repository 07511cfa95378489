/*
 * Tests the handwheel parameter check, the handwheel record round trip, and switching hand
 * operation on and off over a fake CANopen bus. The parameter tests change one field of the valid
 * set from ThreeValidAxes per case. They compare the verdict of CheckHandwheelParameters and the
 * limits it writes back. The HandOperation fixture puts two SDO servers, drives 5 and 7, on the
 * bus and logs every download drive 5 takes. A test can make drive 7 refuse one chosen download to
 * force a failing step.
 */
#include "kernel/handwheel/handwheel_link.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"
#include "kernel/handwheel/handwheel_drives.h"

namespace vantor::canopen {
namespace {

using testing::kOk;

// Three axes that pass every rule: a distinct selector bit each (1, 2, 4), limits 500 and 900
// below the 1000/2000 the tests give each node, nonzero words, and no travel limit on either side.
HandwheelParameters ThreeValidAxes() {
  HandwheelParameters p;
  for (std::size_t i = 0; i < 3; ++i) {
    p.axes[i] = {static_cast<std::uint16_t>(1u << i),
                 500,
                 900,
                 {10, 1, 1, 1},
                 0,
                 kNoTravelLimit,
                 kNoTravelLimit};
  }
  return p;
}

TEST(CheckHandwheelParameters, EveryRuleOfTheFirstNodesAxisBlocks) {
  // Three nodes, so axes 0 to 2 are checked; their limits lie above the valid set's, so no case
  // here is clamped.
  const std::vector<HandwheelNodeLimits> three(3, HandwheelNodeLimits{1000.9, 2000.0});
  struct Case {
    const char* name;
    void (*change)(HandwheelParameters&);
    bool valid;
  };
  // In mode 0 a selector holds at most one of the low six bits, and no bit may be used twice,
  // while zero selectors may repeat. In mode 1 a selector is a pattern within six bits and may
  // repeat. Travel limits must be strictly ordered, and a limit set on one side only fails.
  const Case cases[] = {
      {"valid", [](HandwheelParameters&) {}, true},
      {"zero_velocity", [](HandwheelParameters& p) { p.axes[1].velocityLimit = 0; }, false},
      {"zero_acceleration", [](HandwheelParameters& p) { p.axes[2].accelerationLimit = 0; }, false},
      {"zero_word_d", [](HandwheelParameters& p) { p.axes[0].words[0] = 0; }, false},
      {"zero_word_g", [](HandwheelParameters& p) { p.axes[0].words[3] = 0; }, false},
      {"selector_beyond_six_bits", [](HandwheelParameters& p) { p.axes[0].selector = 0x40; },
       false},
      {"mode_0_two_bits", [](HandwheelParameters& p) { p.axes[0].selector = 0x03; }, false},
      {"mode_0_same_bit_twice", [](HandwheelParameters& p) { p.axes[2].selector = 0x01; }, false},
      {"mode_0_two_axes_without_selector",
       [](HandwheelParameters& p) { p.axes[0].selector = p.axes[1].selector = 0; }, true},
      {"mode_1_a_pattern",
       [](HandwheelParameters& p) {
         p.selectionMode = 1;
         p.axes[0].selector = 0x03;
       },
       true},
      {"mode_1_the_same_pattern_twice",
       [](HandwheelParameters& p) {
         p.selectionMode = 1;
         p.axes[0].selector = p.axes[1].selector = 0x05;
       },
       true},
      {"mode_1_beyond_six_bits",
       [](HandwheelParameters& p) {
         p.selectionMode = 1;
         p.axes[0].selector = 0x41;
       },
       false},
      {"travel_in_order",
       [](HandwheelParameters& p) {
         p.axes[0].lowerTravelLimit = -5, p.axes[0].upperTravelLimit = 5;
       },
       true},
      {"travel_equal",
       [](HandwheelParameters& p) { p.axes[0].lowerTravelLimit = p.axes[0].upperTravelLimit = 5; },
       false},
      {"travel_reversed",
       [](HandwheelParameters& p) {
         p.axes[1].lowerTravelLimit = 5, p.axes[1].upperTravelLimit = -5;
       },
       false},
      {"only_the_lower_says_none", [](HandwheelParameters& p) { p.axes[1].upperTravelLimit = 0; },
       false},
      {"a_fourth_axis_without_node_is_not_looked_at",
       [](HandwheelParameters& p) { p.axes[3] = {}; }, true},
  };
  // A fresh valid set per case, so no change leaks into the next one.
  for (const Case& c : cases) {
    HandwheelParameters p = ThreeValidAxes();
    c.change(p);
    EXPECT_EQ(CheckHandwheelParameters(p, three), c.valid) << c.name;
  }
}

TEST(CheckHandwheelParameters, LimitsNotGivenOrAboveTheDrivesAreTheDrivesOwn) {
  // Only two nodes: axes 0 and 1 are clamped to them, while axis 2 has no node and keeps its 500.
  const std::vector<HandwheelNodeLimits> two(2, HandwheelNodeLimits{1000.9, 2000.0});
  HandwheelParameters p = ThreeValidAxes();
  // 0x7FFFFFFF lies above the node, so the node's own limits take its place; 1000.9 goes in as
  // 1000, cut rather than rounded.
  p.axes[0].velocityLimit = 0x7FFFFFFF;
  p.axes[0].accelerationLimit = 0x7FFFFFFF;
  // 1001 lies above the node's 1000.9 and becomes 1000; 1999 lies below its 2000 and stays.
  p.axes[1].velocityLimit = 1001;
  p.axes[1].accelerationLimit = 1999;
  ASSERT_TRUE(CheckHandwheelParameters(p, two));
  EXPECT_EQ(p.axes[0].velocityLimit, 1000u) << "truncated";
  EXPECT_EQ(p.axes[0].accelerationLimit, 2000u);
  EXPECT_EQ(p.axes[1].velocityLimit, 1000u);
  EXPECT_EQ(p.axes[1].accelerationLimit, 1999u);
  EXPECT_EQ(p.axes[2].velocityLimit, 500u) << "the third axis has no node";
}

TEST(HandwheelRecord, SixteenBitFieldsComeBackZeroExtended) {
  HandwheelRecord record{};
  namespace hr = handwheel_record;
  record.Set(hr::kSelectionMode, 7u);
  record.Set(hr::kLinkWordB, 0x12345u);
  record.Store<std::uint32_t>(hr::kAxesOffset + 5 * hr::kAxisSize + hr::kWordD, 0x10003u);
  record.Store<std::uint32_t>(hr::kAxesOffset + 5 * hr::kAxisSize + hr::kUpperTravelLimit,
                              static_cast<std::uint32_t>(-7));
  // Decoded and encoded again, selection mode 7 comes back as 1. The 16-bit fields keep their low
  // half (0x12345 gives 0x2345, and 0x10003 on axis 5's word D gives 3), while the signed travel
  // limit -7 keeps all 32 bits.
  const HandwheelRecord back = EncodeHandwheelRecord(DecodeHandwheelRecord(record));
  EXPECT_EQ(back.Get(hr::kSelectionMode), 1u);
  EXPECT_EQ(back.Get(hr::kLinkWordB), 0x2345u);
  EXPECT_EQ(back.Load<std::uint32_t>(hr::kAxesOffset + 5 * hr::kAxisSize + hr::kWordD), 3u);
  EXPECT_EQ(back.Load<std::uint32_t>(hr::kAxesOffset + 5 * hr::kAxisSize + hr::kUpperTravelLimit),
            static_cast<std::uint32_t>(-7));
}

// Drives 5 and 7; every download of drive 5 logged.
class HandOperation : public ::testing::Test {
 protected:
  using Write = std::tuple<std::uint16_t, std::uint8_t, std::uint32_t>;
  // The drives' own software limits, before hand operation narrows them.
  static constexpr std::int32_t kOwnLower = -1000;
  static constexpr std::int32_t kOwnUpper = 1000;
  // Where the drives' demand stands when hand operation is switched on:
  // not where homing left their targets.
  static constexpr std::int32_t kStandsAt = 250;
  const std::vector<Write> ownLimits = {{0x607D, 1, static_cast<std::uint32_t>(kOwnLower)},
                                        {0x607D, 2, kOwnUpper}};
  // Taking a drive out of hand operation; the undo tails below contain it only once the step into
  // profile mode went through.
  const std::vector<Write> driveModeOff = {
      {0x205D, 18, 0}, {0x6040, 0, 0x0F}, {0x6060, 0, 7}, {0x60C0, 0, 0xFFFF}};

  static HandwheelTravel Narrow() {
    HandwheelTravel travel;
    travel.lower = {-300, -300};
    travel.upper = {300, 300};
    return travel;
  }
  static std::vector<Write> Joined(std::initializer_list<std::vector<Write>> parts) {
    std::vector<Write> all;
    for (const std::vector<Write>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // Members are built in declaration order: host needs nodes.table and bus, and context needs
  // host.
  HandOperation()
      : nodes({5, 7}), drive5(5), drive7(7), host(nodes.table, bus), context{host, nodes.table} {
    for (testing::SdoServer* drive : {&drive5, &drive7}) {
      // Downloads to undefined objects succeed, so only refuseDownload makes a step fail.
      drive->acceptUnknownDownloads = true;
      drive->Define(0x607D, 1, 4, static_cast<std::uint32_t>(kOwnLower));
      drive->Define(0x607D, 2, 4, kOwnUpper);
      drive->Define(0x6062, 0, 4, kStandsAt);
      bus.Attach(*drive);
    }
    drive5.onDownload = [this](std::uint16_t index, std::uint8_t sub, std::uint32_t value) {
      writes.emplace_back(index, sub, value);
    };
  }

  testing::TestNodes nodes;
  testing::SdoServer drive5;
  testing::SdoServer drive7;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
  std::vector<Write> writes;
};

TEST_F(HandOperation, AFailedStepIsUndoneInReverseOrder) {
  struct Case {
    const char* name;
    Write failing;             // refused on drive 7
    std::vector<Write> after;  // drive 5's writes after the failing step
  };
  const std::vector<Write> limitWordOff = {{0x2058, 0, 0}};
  // Each tail undoes the switch-on order backwards. When the travel limits fail, the own limits go
  // back before the limit word is cleared. Later, clearing the limit word comes first, then
  // driveModeOff once profile mode was reached, with the own limits last.
  const Case cases[] = {
      {"travel_limits", {0x607D, 2, 300}, Joined({ownLimits, limitWordOff})},
      {"profile_mode", {0x6060, 0, 1}, Joined({limitWordOff, ownLimits})},
      {"target_where_it_stands", {0x607A, 0, kStandsAt}, Joined({limitWordOff, driveModeOff, ownLimits})},
      {"handwheel_switch", {0x205D, 18, 1}, Joined({limitWordOff, driveModeOff, ownLimits})},
      {"set_point_released",
       {0x6040, 0, 0x1F},
       Joined({limitWordOff, {{0x205D, 18, 0}}, driveModeOff, ownLimits})},
  };
  HandwheelParameters p = ThreeValidAxes();
  // Shows up as the {0x2058, 0, 3} write once the limits are narrowed.
  p.axes[0].wordH = 3;
  const HandwheelTravel travel = Narrow();
  HandwheelTravel before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes.clear();
    drive7.refuseDownload = [&](std::uint16_t index, std::uint8_t sub, std::uint32_t value) {
      return Write{index, sub, value} == c.failing;
    };
    EXPECT_EQ(SwitchHandwheelOn(context, p, travel, HandwheelGateway{}, before),
              common::kKernelOperationFailed);
    // Drive 5 is sent every step, so the refused write is in its log too; what follows it is the
    // undo.
    const auto failed = std::find(writes.begin(), writes.end(), c.failing);
    ASSERT_NE(failed, writes.end()) << "drive 5 took the failing step too";
    EXPECT_EQ(std::vector<Write>(failed + 1, writes.end()), c.after);
  }
  drive7.refuseDownload = nullptr;
  writes.clear();
  // Each drive's target is where that drive stands.
  drive7.Define(0x6062, 0, 4, static_cast<std::uint32_t>(-40));
  EXPECT_EQ(SwitchHandwheelOn(context, p, travel, HandwheelGateway{}, before), kOk);
  // Full switch-on on drive 5: limit word cleared, limits narrowed to ±300, limit word set to 3,
  // controlword 0x0F, mode 1, target where it stands, handwheel switch, then 0x1F to release the
  // set point.
  const std::vector<Write> on = {
      {0x2058, 0, 0},         {0x607D, 1, static_cast<std::uint32_t>(-300)},
      {0x607D, 2, 300},       {0x2058, 0, 3},
      {0x6040, 0, 0x0F},      {0x6060, 0, 1},
      {0x607A, 0, kStandsAt}, {0x205D, 18, 1},
      {0x6040, 0, 0x1F}};
  EXPECT_EQ(writes, on);
  EXPECT_EQ(drive7.Value(0x607A, 0), static_cast<std::uint32_t>(-40));
}

// The drives hold every move at 0x607D, in any mode: the hand travel limits
// must not stay on them once hand operation is off.
TEST_F(HandOperation, SwitchedOffTheDrivesGetBackTheLimitsTheyHadBefore) {
  // SwitchHandwheelOn fills `before` with each drive's limits as read before narrowing; switching
  // off writes them back.
  HandwheelTravel before;
  ASSERT_EQ(SwitchHandwheelOn(context, ThreeValidAxes(), Narrow(), HandwheelGateway{}, before), kOk);
  EXPECT_EQ(before.lower[0], kOwnLower);
  EXPECT_EQ(before.upper[1], kOwnUpper);
  EXPECT_EQ(drive7.Value(0x607D, 1), static_cast<std::uint32_t>(-300));
  writes.clear();
  EXPECT_EQ(SwitchHandwheelOff(context, HandwheelGateway{}, before), kOk);
  EXPECT_EQ(writes, Joined({driveModeOff, ownLimits}));
  for (const testing::SdoServer* drive : {&drive5, &drive7}) {
    EXPECT_EQ(drive->Value(0x607D, 1), static_cast<std::uint32_t>(kOwnLower));
    EXPECT_EQ(drive->Value(0x607D, 2), static_cast<std::uint32_t>(kOwnUpper));
  }
}

}  // namespace
}  // namespace vantor::canopen
