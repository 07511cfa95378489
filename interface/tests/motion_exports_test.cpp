// The motion exports against the scripted kernel: every payload as the
// kernel takes it, every answer as the caller gets it, and what the
// exports refuse before anything is sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interface/tests/motion_log_fixture.h"

namespace linkora_test {
namespace {

// Marker a caller puts in a 32-bit coordinate slot. The payloads expect it widened to kNoMoveWire
// rather than to 0x000000003FFFFFFF, so the export maps the marker itself instead of just widening
// its value.
constexpr std::uint32_t kNoMove = 0x3FFFFFFF;
constexpr std::int64_t kNoMoveWire = 0x3FFFFFFFFFFFFFFF;
// Byte offsets of words in the communication mapping: the configured coordinate count at 4, the
// current coordinate count at 8 and the axis count at 12. The counts test writes them through
// ChannelMapping::SetWord.
constexpr std::size_t kCoordinateCountAt = 0x08;
constexpr std::size_t kConfiguredCoordinateCountAt = 0x04;
constexpr std::size_t kAxisCountAt = 0x0C;

// Empty subclass, so these tests use MotionLogTest's helpers (EnterCncMode, ScriptResults,
// ScriptAnswer, Logged, ForgetLogged) under a suite name of their own.
class MotionExportsTest : public MotionLogTest {};

// Nine slots of which the fixture's three coordinates are used: a plain
// value, a negative one that must be sign-extended and the no-move marker.
constexpr std::array<std::int32_t, 9> kTarget = {10, -1, kNoMove, 99, 99, 99, 99, 99, 99};

// Appends the three used slots of kTarget as 64-bit values: 10, then -1 sign-extended to all ones,
// then the marker as kNoMoveWire. The six trailing 99s must never reach a payload. Returns the
// same wire so the builders below can chain it and return it.
Wire& TargetWire(Wire& wire) { return wire.I64(10).I64(-1).I64(kNoMoveWire); }

// Plane and direction, two 32-bit values, then nine target slots: 4 + 4 + 8 + 36 = 52 bytes, the
// size the circle exports are handed below.
LinkoraCircleRecord Circle(std::int32_t plane, std::int32_t direction) {
  return {plane, direction, {500, -7}, {10, -1, kNoMove, 99, 99, 99, 99, 99, 99}};
}

// Same layout as Circle with one more value, so the record takes 56 bytes and its payload carries
// one more I64.
LinkoraHelixRecord Helix(std::int32_t plane, std::int32_t direction) {
  return {plane, direction, {500, -7, 3}, {10, -1, kNoMove, 99, 99, 99, 99, 99, 99}};
}

// Circle payload: flag, axis pair, direction, two values, end coordinates.
Wire CircleWire(std::uint32_t absolute, std::int64_t first, std::int64_t second,
                std::int64_t direction) {
  // The second 32-bit word is zero in every circle payload here. The axis pair and direction are
  // widened to 64 bits ahead of the two values and the target.
  Wire wire;
  wire.U32(absolute).U32(0).I64(first).I64(second).I64(direction).I64(500).I64(-7);
  return TargetWire(wire);
}

Wire HelixWire(std::uint32_t absolute, std::int64_t first, std::int64_t second,
               std::int64_t direction) {
  // Identical to CircleWire except for the third value, 3, after -7.
  Wire wire;
  wire.U32(absolute).U32(0).I64(first).I64(second).I64(direction).I64(500).I64(-7).I64(3);
  return TargetWire(wire);
}

// Line moves and zero-point setters share this layout: the absolute flag, the rapid flag, then the
// target. For example, FastAbs is (1, 1) and SetWNPRel is (0, 0).
Wire LineWire(std::uint32_t absolute, std::uint32_t rapid) {
  Wire wire;
  wire.U32(absolute).U32(rapid);
  return TargetWire(wire);
}

// One export call, paired with the request code and the payload bytes the log must show for it.
// The name labels failures.
struct PayloadCase {
  const char* name;
  std::function<LinkoraStatus()> call;
  std::uint32_t code;
  Wire payload;
};

std::vector<PayloadCase> PayloadCases() {
  // The records are static so the captureless lambdas can name them and their addresses stay valid
  // after this function returns. The circle cases trace the plane mapping: plane 0 gives axes (0,
  // 1), 1 gives (0, 2), 2 gives (1, 2), 3 gives (0, 2) with the direction flipped, and 7 falls to
  // (0, 0). Direction 5 goes out as 1. A helix on plane 3 gets (0, 0) and keeps its direction.
  static const LinkoraCircleRecord circles[] = {Circle(0, 1), Circle(1, 0), Circle(2, 5),
                                                Circle(3, 1), Circle(3, 0), Circle(7, 1)};
  static const LinkoraHelixRecord helices[] = {Helix(0, 1), Helix(1, 0), Helix(2, 1), Helix(3, 1)};
  // Record order differs from wire order. Record slots 0, 1, 4, 5, 2, 3 go out in that order, so
  // this record sends 1, 2, 5, marker, 3, 4; slots 6 and 7 are replaced by zeros.
  static const LinkoraVelocityRecord velocity = {1, 2, 3, 4, 5, kNoMove, 7, 8};
  const auto size = LINKORA_POSITION_ARRAY_SIZE;
  // SetMotionState passes 0 to 3 through and sends 3 for anything else. SetPowerState inverts,
  // sending 0 for any nonzero value and 1 for zero. SetTeachMode sends 1 for any nonzero value.
  // SetOverride passes 150 without clamping. ClearWNP is code 34 with the absolute flag and three
  // zero coordinates.
  return {
      {"MoveRel", [=] { return mctl_MoveRel(kTarget.data(), size); }, 36, LineWire(0, 0)},
      {"MoveAbs", [=] { return mctl_MoveAbs(kTarget.data(), size); }, 36, LineWire(1, 0)},
      {"FastRel", [=] { return mctl_FastRel(kTarget.data(), size); }, 36, LineWire(0, 1)},
      {"FastAbs", [=] { return mctl_FastAbs(kTarget.data(), size); }, 36, LineWire(1, 1)},
      {"CircleAbs XY", [] { return mctl_CircleAbs(&circles[0], 52); }, 37, CircleWire(1, 0, 1, 1)},
      {"CircleRel XZ", [] { return mctl_CircleRel(&circles[1], 52); }, 37, CircleWire(0, 0, 2, 0)},
      {"CircleAbs YZ", [] { return mctl_CircleAbs(&circles[2], 52); }, 37, CircleWire(1, 1, 2, 1)},
      {"CircleAbs XZ turned", [] { return mctl_CircleAbs(&circles[3], 52); }, 37,
       CircleWire(1, 0, 2, 0)},
      {"CircleAbs XZ turned back", [] { return mctl_CircleAbs(&circles[4], 52); }, 37,
       CircleWire(1, 0, 2, 1)},
      {"CircleAbs no plane", [] { return mctl_CircleAbs(&circles[5], 52); }, 37,
       CircleWire(1, 0, 0, 1)},
      {"HelixAbs XY", [] { return mctl_HelixAbs(&helices[0], 56); }, 38, HelixWire(1, 0, 1, 1)},
      {"HelixRel XZ", [] { return mctl_HelixRel(&helices[1], 56); }, 38, HelixWire(0, 0, 2, 0)},
      {"HelixAbs YZ", [] { return mctl_HelixAbs(&helices[2], 56); }, 38, HelixWire(1, 1, 2, 1)},
      {"HelixAbs plane 3 names no pair", [] { return mctl_HelixAbs(&helices[3], 56); }, 38,
       HelixWire(1, 0, 0, 1)},
      {"SetWNPAbs", [=] { return mctl_SetWNPAbs(kTarget.data(), size); }, 34, LineWire(1, 0)},
      {"SetWNPRel", [=] { return mctl_SetWNPRel(kTarget.data(), size); }, 34, LineWire(0, 0)},
      {"ClearWNP", [] { return mctl_ClearWNP(); }, 34, Wire().U32(1).U32(0).I64(0).I64(0).I64(0)},
      {"SetActPosWNP", [] { return mctl_SetActPosWNP(); }, 33, Wire()},
      // Processing, teach-in, rapid; the current velocities go as zeros.
      {"SetVelocity", [] { return mctl_SetVelocity(&velocity, 32); }, 18,
       Wire().I64(1).I64(2).I64(5).I64(kNoMoveWire).I64(3).I64(4).I64(0).I64(0)},
      {"SetOverride", [] { return mctl_SetOverride(150); }, 25, OneWord(150)},
      {"SetMotionState continue", [] { return mctl_SetMotionState(0); }, 27, OneWord(0)},
      {"SetMotionState stop", [] { return mctl_SetMotionState(1); }, 27, OneWord(1)},
      {"SetMotionState break", [] { return mctl_SetMotionState(2); }, 27, OneWord(2)},
      {"SetMotionState abort", [] { return mctl_SetMotionState(3); }, 27, OneWord(3)},
      {"SetMotionState other", [] { return mctl_SetMotionState(9); }, 27, OneWord(3)},
      {"SetPowerState on", [] { return mctl_SetPowerState(1); }, 28, OneWord(0)},
      {"SetPowerState off", [] { return mctl_SetPowerState(0); }, 28, OneWord(1)},
      {"SetPowerState any on", [] { return mctl_SetPowerState(7); }, 28, OneWord(0)},
      {"SetTeachMode on", [] { return mctl_SetTeachMode(5); }, 29, OneWord(1)},
      {"SetTeachMode off", [] { return mctl_SetTeachMode(0); }, 29, OneWord(0)},
      {"HwlsMoveOut", [] { return mctl_HwlsMoveOut(0x85); }, 32, OneWord(0x85)},
  };
}

// Each case runs against a cleared log and must produce exactly one request, so an export that
// sent none or a second one fails here.
TEST_F(MotionExportsTest, PayloadsAreWrittenAsTheKernelTakesThem) {
  EnterCncMode(3, 4, 2);
  for (const auto& c : PayloadCases()) {
    ForgetLogged();
    ASSERT_EQ(c.call(), LINKORA_SUCCESS) << c.name;
    const auto logged = Logged();
    ASSERT_EQ(logged.size(), 1u) << c.name;
    EXPECT_EQ(logged[0].code, c.code) << c.name;
    // The expected bytes are zero-padded to the full logged size. Anything the export writes past
    // its layout, such as the unused target slots, shows up as a mismatch.
    std::array<std::uint8_t, kLoggedPayload> expected{};
    std::copy(c.payload.bytes().begin(), c.payload.bytes().end(), expected.begin());
    EXPECT_EQ(logged[0].payload, expected) << c.name;
  }
}

TEST_F(MotionExportsTest, KernelResultsComeBackUnchanged) {
  EnterCncMode(3, 4, 2);
  // Each scripted line answers one request of its code with that status and is then used up, which
  // is why the second MoveAbs returns success. The statuses come back bit for bit, whatever their
  // family.
  ScriptResults("36 C9130023\n38 C9130021\n27 C9100008\n");
  EXPECT_EQ(mctl_MoveAbs(kTarget.data(), LINKORA_POSITION_ARRAY_SIZE), 0xC9130023u);
  const auto helix = Helix(3, 0);
  EXPECT_EQ(mctl_HelixAbs(&helix, sizeof helix), 0xC9130021u);
  EXPECT_EQ(mctl_SetMotionState(1), 0xC9100008u);
  EXPECT_EQ(mctl_MoveAbs(kTarget.data(), LINKORA_POSITION_ARRAY_SIZE), LINKORA_SUCCESS);
}

// The kernel's 64-bit values, beyond the 32-bit range on both sides.
Wire PositionAnswer() {
  // Slots two to four trace the clamp: -3000000000 and -2147483648 both become -2147483647, and
  // 3000000000 becomes 2147483647, so the range is symmetric. Values inside it pass through.
  return Wire()
      .I64(5)
      .I64(-3000000000LL)
      .I64(3000000000LL)
      .I64(-2147483648LL)
      .I64(44)
      .I64(55)
      .I64(66)
      .I64(77)
      .I64(88);
}

TEST_F(MotionExportsTest, PositionsFillTheCountedSlotsOnly) {
  EnterCncMode(3, 4, 2);
  ScriptAnswer(PositionAnswer());
  // Fill pattern: any slot still holding it after a read was not written.
  constexpr std::int32_t kUntouched = 0x5A5A5A5A;
  const struct {
    const char* name;
    std::function<LinkoraStatus(std::int32_t*)> call;
    std::uint32_t code;
    std::size_t filled;
  } cases[] = {
      {"GetPosition", [](std::int32_t* p) { return mctl_GetPosition(p, 36); }, 20, 3},
      {"GetDestinationPos", [](std::int32_t* p) { return mctl_GetDestinationPos(p, 36); }, 21, 3},
      {"GetDesiredPos", [](std::int32_t* p) { return mctl_GetDesiredPos(p, 36); }, 22, 3},
      {"GetWNP", [](std::int32_t* p) { return mctl_GetWNP(p, 36); }, 35, 3},
      // One value per axis; the size is not looked at.
      {"GetAxisPosition", [](std::int32_t* p) { return mctl_GetAxisPosition(p, 0); }, 23, 4},
  };
  // The clamped view of PositionAnswer. Position reads keep the first three values, and the axis
  // read keeps the first four.
  const std::array<std::int32_t, 9> answered = {5,  -2147483647, 2147483647, -2147483647, 44,
                                                55, 66,          77,         88};
  for (const auto& c : cases) {
    // Clearing before each call makes the one-request check cover that call only.
    ForgetLogged();
    std::array<std::int32_t, 9> values;
    values.fill(kUntouched);
    ASSERT_EQ(c.call(values.data()), LINKORA_SUCCESS) << c.name;
    ASSERT_EQ(Logged().size(), 1u) << c.name;
    EXPECT_EQ(Logged()[0].code, c.code) << c.name;
    // Slots below filled must hold the clamped answer and the rest the fill pattern. This shows
    // the export bounds its writes by the coordinate or axis count, not by the nine-slot array.
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i], i < c.filled ? answered[i] : kUntouched) << c.name << " slot " << i;
    }
  }

  // A failed read leaves the caller's values as they were.
  ScriptResults("20 C9130005\n");
  std::array<std::int32_t, 9> values;
  values.fill(kUntouched);
  // The scripted failure status is returned as it stands, and only the first slot is checked for
  // the fill pattern.
  EXPECT_EQ(mctl_GetPosition(values.data(), 36), 0xC9130005u);
  EXPECT_EQ(values[0], kUntouched);
}

TEST_F(MotionExportsTest, VelocitiesOverrideAndConfigurationAnswers) {
  EnterCncMode(3, 4, 2);
  // On the wire: processing, teach-in, rapid, then the current velocities.
  ScriptAnswer(Wire().I64(1).I64(2).I64(3).I64(4).I64(5).I64(6).I64(7000000000LL).I64(8));
  LinkoraVelocityRecord velocity{};
  // The answer 1..8 lands as {1, 2, 5, 6, 3, 4, clamp, 8}, with the rapid pair ahead of the
  // teach-in pair in the record. 7000000000 is clamped to 2147483647.
  ASSERT_EQ(mctl_GetVelocity(&velocity, sizeof velocity), LINKORA_SUCCESS);
  const LinkoraVelocityRecord expected = {1, 2, 5, 6, 3, 4, 2147483647, 8};
  EXPECT_EQ(std::memcmp(&velocity, &expected, sizeof velocity), 0);
  // A failed GetVelocity returns its status and leaves the record exactly as the previous
  // successful call filled it.
  ScriptResults("19 C9130031\n");
  EXPECT_EQ(mctl_GetVelocity(&velocity, sizeof velocity), 0xC9130031u);
  EXPECT_EQ(std::memcmp(&velocity, &expected, sizeof velocity), 0) << "kept on a failure";

  // GetOverride takes a single 32-bit word from the answer.
  ScriptAnswer(Wire().U32(50));
  std::uint32_t percent = 0;
  ASSERT_EQ(mctl_GetOverride(&percent), LINKORA_SUCCESS);
  EXPECT_EQ(percent, 50u);

  // Flag words (bits 0, 1, 2, 17, 7, 12, 18, 28), the entry count and
  // 32-byte node blocks: present, missing.
  Wire configuration;
  // Ten words. The first eight are flags, each nonzero one setting its bit in the listed order: 1
  // sets bit 0, 7 sets bit 2, then bits 17, 12 and 28. Then come the count 2 and a further zero
  // word before the blocks.
  configuration.U32(1).U32(0).U32(7).U32(1).U32(0).U32(1).U32(0).U32(1).U32(2).U32(0);
  // Each block is four words and two 64-bit values. This one, (1, 0, 9, 0, 11, -12), becomes entry
  // {1, 1, 9, 11, -12}: the second word is inverted into slot 0, the first lands in slot 1 and the
  // third in slot 2, and the fourth is dropped.
  configuration.U32(1).U32(0).U32(9).U32(0).I64(11).I64(-12);
  // Here the second word is 1, so slot 0 becomes 0, and 3000000000 is clamped to 2147483647.
  configuration.U32(1).U32(1).U32(0).U32(0).I64(3000000000LL).I64(0);
  ScriptAnswer(configuration);
  LinkoraConfigurationRecord record;
  // The 0xA5 fill shows which bytes the read writes: the flags, the count, the two entries, and
  // zeros in the other seven entries.
  std::memset(&record, 0xA5, sizeof record);
  // 188 bytes is the 4-byte flags, the 4-byte count and nine entries of five 32-bit words (180).
  ASSERT_EQ(mctl_GetConfiguration(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(record.Flags, (1u << 0) | (1u << 2) | (1u << 17) | (1u << 12) | (1u << 28));
  EXPECT_EQ(record.EntryCount, 2u);
  const std::int32_t entries[2][5] = {{1, 1, 9, 11, -12}, {0, 1, 0, 2147483647, 0}};
  EXPECT_EQ(std::memcmp(record.Entry, entries, sizeof entries), 0);
  // Entries past the count are zeroed, not left at the 0xA5 fill.
  for (int i = 2; i < 9; ++i) {
    for (int w = 0; w < 5; ++w) EXPECT_EQ(record.Entry[i][w], 0) << i << "/" << w;
  }

  // A count beyond the nine entries fills the nine.
  Wire crowded;
  // The count word 200 is clamped to 9. Ten blocks are supplied, and entry 8 takes the ninth
  // block's third word, 8.
  crowded.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(200).U32(0);
  for (int i = 0; i < 10; ++i) crowded.U32(1).U32(1).U32(i).U32(0).I64(i).I64(i);
  ScriptAnswer(crowded);
  ASSERT_EQ(mctl_GetConfiguration(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(record.EntryCount, 9u);
  EXPECT_EQ(record.Entry[8][2], 8);

  // Unlike GetVelocity, a failed GetConfiguration clears the whole record to zeros rather than
  // keeping the earlier contents.
  ScriptResults("46 C913000A\n");
  std::memset(&record, 0xA5, sizeof record);
  EXPECT_EQ(mctl_GetConfiguration(&record, sizeof record), 0xC913000Au);
  const LinkoraConfigurationRecord zeros{};
  EXPECT_EQ(std::memcmp(&record, &zeros, sizeof record), 0) << "zeroed on a failure";
}

// Coordinates used are the current count capped by the configured count and by eight. Axes used
// are the axis count capped by eight. In the last case, min(200, 200, 8) gives 8 coordinates and
// min(1000, 8) gives 8 axes.
TEST_F(MotionExportsTest, CountsFromTheBlockStayWithinTheConfiguredCoordinates) {
  EnterCncMode(3, 4, 2);
  // The exports read their counts from this mapping, so changing a word here changes what the next
  // call sends or fills.
  ChannelMapping block(common::ChannelObject::CommunicationMapping);
  const struct {
    std::uint32_t configured;
    std::uint32_t current;
    std::uint32_t axes;
    std::size_t coordinatesUsed;
    std::size_t axesUsed;
  } cases[] = {
      {3, 3, 4, 3, 4},
      {3, 2, 4, 2, 4},         // an interpolated axis became a handling axis
      {3, 200, 4, 3, 4},       // never beyond the configured coordinates
      {200, 200, 1000, 8, 8},  // nor beyond the controller's eight
  };
  // Rewrites all three counts before each call, so no case inherits counts from the one before.
  const auto setCounts = [&](const auto& c) {
    block.SetWord(kConfiguredCoordinateCountAt, c.configured);
    block.SetWord(kCoordinateCountAt, c.current);
    block.SetWord(kAxisCountAt, c.axes);
  };
  // Sent: only the counted coordinates.
  for (const auto& c : cases) {
    setCounts(c);
    ForgetLogged();
    std::array<std::int32_t, 9> target;
    target.fill(1);
    ASSERT_EQ(mctl_MoveRel(target.data(), 36), LINKORA_SUCCESS);
    const auto logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    Wire expected;
    expected.U32(0).U32(0);
    // Two zero flag words, since MoveRel is relative and not rapid, then one 64-bit 1 per used
    // coordinate. The second case sends two.
    for (std::size_t i = 0; i < c.coordinatesUsed; ++i) expected.I64(1);
    std::array<std::uint8_t, kLoggedPayload> payload{};
    std::copy(expected.bytes().begin(), expected.bytes().end(), payload.begin());
    EXPECT_EQ(logged[0].payload, payload) << c.current;
  }
  // Filled: only the counted slots.
  ScriptAnswer(Wire().I64(1).I64(2).I64(3).I64(4).I64(5).I64(6).I64(7).I64(8).I64(9));
  // The one scripted answer serves every read in this loop. Answer slot i holds i + 1, so the last
  // filled slot equals the count used.
  for (const auto& c : cases) {
    setCounts(c);
    std::array<std::int32_t, 9> values{};
    ASSERT_EQ(mctl_GetPosition(values.data(), 36), LINKORA_SUCCESS);
    // With n coordinates used, slot n - 1 must hold n and slot n must stay zero. In the first
    // case, slot 2 holds 3 and slot 3 is 0.
    EXPECT_EQ(values[c.coordinatesUsed - 1], static_cast<std::int32_t>(c.coordinatesUsed));
    EXPECT_EQ(values[c.coordinatesUsed], 0) << c.current;
    values.fill(0);
    // GetAxisPosition fills by the axis count, not the coordinate count, so the second case still
    // fills four slots.
    ASSERT_EQ(mctl_GetAxisPosition(values.data(), 36), LINKORA_SUCCESS);
    EXPECT_EQ(values[c.axesUsed - 1], static_cast<std::int32_t>(c.axesUsed));
    EXPECT_EQ(values[c.axesUsed], 0) << c.axes;
  }
}

// Every export that talks to the kernel, with a well-formed record.
std::vector<std::pair<const char*, std::function<LinkoraStatus()>>> EveryExport() {
  // Static storage lets the captureless lambdas name these objects and keeps them alive after the
  // function returns. The positions pointer is copied into the lambdas that use it.
  static std::array<std::int32_t, 9> positions{};
  static LinkoraCircleRecord circle{};
  static LinkoraHelixRecord helix{};
  static LinkoraVelocityRecord velocity{};
  static LinkoraConfigurationRecord configuration{};
  static std::uint32_t percent = 0;
  std::int32_t* p = positions.data();
  // Each size is the exact one the export accepts: 188 for configuration, 32 for velocity, 36 for
  // positions, 52 for circle and 56 for helix.
  return {
      {"GetConfiguration", [] { return mctl_GetConfiguration(&configuration, 188); }},
      {"SetVelocity", [] { return mctl_SetVelocity(&velocity, 32); }},
      {"GetVelocity", [] { return mctl_GetVelocity(&velocity, 32); }},
      {"SetOverride", [] { return mctl_SetOverride(100); }},
      {"GetOverride", [] { return mctl_GetOverride(&percent); }},
      {"GetPosition", [p] { return mctl_GetPosition(p, 36); }},
      {"GetDestinationPos", [p] { return mctl_GetDestinationPos(p, 36); }},
      {"GetDesiredPos", [p] { return mctl_GetDesiredPos(p, 36); }},
      {"GetAxisPosition", [p] { return mctl_GetAxisPosition(p, 36); }},
      {"MoveRel", [p] { return mctl_MoveRel(p, 36); }},
      {"MoveAbs", [p] { return mctl_MoveAbs(p, 36); }},
      {"FastRel", [p] { return mctl_FastRel(p, 36); }},
      {"FastAbs", [p] { return mctl_FastAbs(p, 36); }},
      {"CircleRel", [] { return mctl_CircleRel(&circle, 52); }},
      {"CircleAbs", [] { return mctl_CircleAbs(&circle, 52); }},
      {"HelixRel", [] { return mctl_HelixRel(&helix, 56); }},
      {"HelixAbs", [] { return mctl_HelixAbs(&helix, 56); }},
      {"SetActPosWNP", [] { return mctl_SetActPosWNP(); }},
      {"SetWNPAbs", [p] { return mctl_SetWNPAbs(p, 36); }},
      {"SetWNPRel", [p] { return mctl_SetWNPRel(p, 36); }},
      {"GetWNP", [p] { return mctl_GetWNP(p, 36); }},
      {"ClearWNP", [] { return mctl_ClearWNP(); }},
      {"SetMotionState", [] { return mctl_SetMotionState(1); }},
      {"SetPowerState", [] { return mctl_SetPowerState(1); }},
      {"SetTeachMode", [] { return mctl_SetTeachMode(0); }},
      {"SetHwlsMoveOutMode", [] { return mctl_SetHwlsMoveOutMode(0); }},
      {"HwlsMoveOut", [] { return mctl_HwlsMoveOut(1); }},
      {"LeaveHWLS", [] { return mctl_LeaveHWLS(1, 0); }},
  };
}

TEST_F(MotionExportsTest, WithoutCncModeNothingIsSent) {
  // No EnterCncMode call precedes these, so each export, mode setters and motion calls alike, must
  // return 0xC914000B, and the empty log shows no request was built.
  for (const auto& [name, call] : EveryExport()) EXPECT_EQ(call(), 0xC914000Bu) << name;
  EXPECT_TRUE(Logged().empty());
}

// Sizes must match exactly, whether larger or smaller: 33 and 40 are refused just as 24 and 9 are.
// A wrong size returns 0xC914000E and a null record returns 0xC9140006. The empty log shows both
// checks come before any request.
TEST_F(MotionExportsTest, WrongSizesAndMissingRecordsAreRefusedFirst) {
  EnterCncMode(3, 4, 2);
  std::array<std::int32_t, 9> p{};
  LinkoraCircleRecord circle{};
  LinkoraHelixRecord helix{};
  LinkoraVelocityRecord velocity{};
  LinkoraConfigurationRecord configuration{};
  const struct {
    const char* name;
    std::function<LinkoraStatus()> call;
    LinkoraStatus result;
  } cases[] = {
      {"GetConfiguration size", [&] { return mctl_GetConfiguration(&configuration, 184); },
       0xC914000E},
      {"GetConfiguration null", [] { return mctl_GetConfiguration(nullptr, 188); }, 0xC9140006},
      {"SetVelocity size", [&] { return mctl_SetVelocity(&velocity, 24); }, 0xC914000E},
      {"SetVelocity null", [] { return mctl_SetVelocity(nullptr, 32); }, 0xC9140006},
      {"GetVelocity size", [&] { return mctl_GetVelocity(&velocity, 33); }, 0xC914000E},
      {"GetVelocity null", [] { return mctl_GetVelocity(nullptr, 32); }, 0xC9140006},
      {"GetOverride null", [] { return mctl_GetOverride(nullptr); }, 0xC9140006},
      {"GetPosition size", [&] { return mctl_GetPosition(p.data(), 32); }, 0xC914000E},
      {"GetPosition null", [] { return mctl_GetPosition(nullptr, 36); }, 0xC9140006},
      {"GetDestinationPos size", [&] { return mctl_GetDestinationPos(p.data(), 0); }, 0xC914000E},
      {"GetDesiredPos null", [] { return mctl_GetDesiredPos(nullptr, 36); }, 0xC9140006},
      {"GetAxisPosition null", [] { return mctl_GetAxisPosition(nullptr, 36); }, 0xC9140006},
      {"MoveRel size", [&] { return mctl_MoveRel(p.data(), 40); }, 0xC914000E},
      {"MoveAbs null", [] { return mctl_MoveAbs(nullptr, 36); }, 0xC9140006},
      {"FastRel size", [&] { return mctl_FastRel(p.data(), 35); }, 0xC914000E},
      {"FastAbs null", [] { return mctl_FastAbs(nullptr, 36); }, 0xC9140006},
      {"CircleRel size", [&] { return mctl_CircleRel(&circle, 56); }, 0xC914000E},
      {"CircleAbs null", [] { return mctl_CircleAbs(nullptr, 52); }, 0xC9140006},
      {"HelixRel size", [&] { return mctl_HelixRel(&helix, 52); }, 0xC914000E},
      {"HelixAbs null", [] { return mctl_HelixAbs(nullptr, 56); }, 0xC9140006},
      {"SetWNPAbs size", [&] { return mctl_SetWNPAbs(p.data(), 9); }, 0xC914000E},
      {"SetWNPRel null", [] { return mctl_SetWNPRel(nullptr, 36); }, 0xC9140006},
      {"GetWNP size", [&] { return mctl_GetWNP(p.data(), 37); }, 0xC914000E},
      {"GetWNP null", [] { return mctl_GetWNP(nullptr, 36); }, 0xC9140006},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  EXPECT_TRUE(Logged().empty());
}

TEST_F(MotionExportsTest, WithTheDllPathBufferOnPathMovesAreStoredAndOthersRefused) {
  EnterCncMode(3, 4, 2);
  ChannelMapping buffer(common::ChannelObject::PathBufferMapping);
  // Layout of the path-buffer mapping: an enable word at byte 4, the stored-record count at 12,
  // and 272-byte records from byte 16. Each record is a code word, four bytes not compared here,
  // and the payload in the remaining 264.
  constexpr std::size_t kEnabledAt = 4, kCountAt = 12, kRecordsAt = 16, kRecordSize = 272;
  buffer.SetWord(kEnabledAt, 1);
  buffer.SetWord(kCountAt, 0);

  // Refused even with room, and nothing sent.
  const char* refused[] = {
      "FastRel",       "FastAbs",      "SetActPosWNP",       "SetWNPAbs",   "SetWNPRel", "ClearWNP",
      "SetPowerState", "SetTeachMode", "SetHwlsMoveOutMode", "HwlsMoveOut", "LeaveHWLS"};
  const char* sent[] = {"SetVelocity", "GetVelocity", "SetOverride",    "GetOverride",
                        "GetPosition", "GetWNP",      "SetMotionState", "GetConfiguration"};
  const auto exports = EveryExport();
  const auto find = [&](std::string_view name) {
    return std::find_if(exports.begin(), exports.end(),
                        [&](const auto& e) { return name == e.first; })
        ->second;
  };
  // With buffering on, rapid moves, zero-point changes, power, teach-in and limit-switch calls get
  // 0xC914000D, touching neither the count nor the kernel.
  for (const char* name : refused) EXPECT_EQ(find(name)(), 0xC914000Du) << name;
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(buffer.Word(kCountAt), 0u);
  // Reads, velocity, override, configuration and motion-state calls still go straight to the
  // kernel, one request each.
  for (const char* name : sent) EXPECT_EQ(find(name)(), LINKORA_SUCCESS) << name;
  EXPECT_EQ(Logged().size(), std::size(sent));
  ForgetLogged();

  // Stored as they would have been sent, until the buffer is full.
  const auto circle = Circle(3, 1);
  const auto helix = Helix(0, 1);
  EXPECT_EQ(mctl_MoveAbs(kTarget.data(), 36), LINKORA_SUCCESS);
  // The linear and circular moves are stored. After two records the buffer takes no more here, so
  // the helix and the second linear move get the same status as the refused exports, and the count
  // stops at 2. Circle(3, 1) is stored with axes (0, 2) and direction 0, the plane-3 flip seen in
  // the sent payloads.
  EXPECT_EQ(mctl_CircleRel(&circle, sizeof circle), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_HelixAbs(&helix, sizeof helix), 0xC914000Du);
  EXPECT_EQ(mctl_MoveRel(kTarget.data(), 36), 0xC914000Du);
  EXPECT_EQ(buffer.Word(kCountAt), 2u);
  EXPECT_TRUE(Logged().empty()) << "nothing reaches the kernel";

  const struct {
    std::uint32_t code;
    Wire payload;
  } stored[] = {{36, LineWire(1, 0)}, {37, CircleWire(0, 0, 2, 0)}};
  for (std::size_t i = 0; i < std::size(stored); ++i) {
    // Record i starts at 16 + 272 * i, so the circle record sits at byte 288. Its payload is
    // compared from byte 296 to the record's end and is zero-padded like the logged payloads.
    const std::size_t at = kRecordsAt + kRecordSize * i;
    EXPECT_EQ(buffer.Word(at), stored[i].code) << i;
    std::vector<std::uint8_t> expected(kRecordSize - 8, 0);
    std::copy(stored[i].payload.bytes().begin(), stored[i].payload.bytes().end(), expected.begin());
    EXPECT_EQ(buffer.Bytes(at + 8, kRecordSize - 8), expected) << i;
  }

  // A capacity written beyond the mapping never lets a record past it.
  buffer.SetWord(8, 1000000);
  // With 15 records counted, the next would start at byte 16 + 272 * 15 = 4096. The export refuses
  // it and the count stays at 15, so the large capacity word at byte 8 does not decide where
  // records may go.
  buffer.SetWord(kCountAt, 15);
  EXPECT_EQ(mctl_MoveAbs(kTarget.data(), 36), 0xC914000Du);
  EXPECT_EQ(buffer.Word(kCountAt), 15u);
  // Turns buffering off and empties the buffer again before the test ends.
  buffer.SetWord(kEnabledAt, 0);
  buffer.SetWord(kCountAt, 0);
}

TEST_F(MotionExportsTest, LeavingTheLimitSwitchesSwitchesTheModeOffWhateverHappened) {
  EnterCncMode(3, 4, 2);
  // Each case scripts failures and lists, in order, the requests that must follow as (code, first
  // payload word). A failure when switching the mode on stops at once. A failed move-out still
  // sends the switch-off and is returned. When both the move-out and the switch-off fail, the
  // switch-off's status is returned. The 09130000 answer to the first code-31 request lets the
  // sequence go on.
  const struct {
    const char* script;
    LinkoraStatus result;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;  // code, word
  } cases[] = {
      {"", LINKORA_SUCCESS, {{31, 1}, {32, 0x81}, {31, 0}}},
      {"31 C913001C\n", 0xC913001C, {{31, 1}}},
      {"32 C913000D\n", 0xC913000D, {{31, 1}, {32, 0x81}, {31, 0}}},
      {"32 C913000D\n31 09130000\n31 C9130024\n", 0xC9130024, {{31, 1}, {32, 0x81}, {31, 0}}},
  };
  for (const auto& c : cases) {
    ForgetLogged();
    ScriptResults(c.script);
    // The first argument goes out as the code-32 word 0x81. The mode is switched on with 1 before
    // it and off with 0 after it.
    EXPECT_EQ(mctl_LeaveHWLS(0x81, 0xFFFF), c.result) << c.script;
    const auto logged = Logged();
    ASSERT_EQ(logged.size(), c.sent.size()) << c.script;
    for (std::size_t i = 0; i < logged.size(); ++i) {
      std::uint32_t word = 0;
      // Takes the leading 32-bit word of each logged payload to compare with the case's list.
      std::memcpy(&word, logged[i].payload.data(), 4);
      EXPECT_EQ(std::make_pair(logged[i].code, word), c.sent[i]) << c.script << " #" << i;
    }
  }
  ForgetLogged();
  ScriptResults("");
  // Any nonzero mode goes out as a single code-31 request whose first byte is 1, the same request
  // LeaveHWLS uses to switch the mode on.
  EXPECT_EQ(mctl_SetHwlsMoveOutMode(4), LINKORA_SUCCESS);
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0].code, 31u);
  EXPECT_EQ(Logged()[0].payload[0], 1u);
}

}  // namespace
}  // namespace linkora_test
