// The machine-function exports against the scripted kernel: every payload
// as the kernel takes it, every answer as the caller gets it, and what the
// exports refuse before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/tests/homing_holder.h"
#include "interface/tests/motion_log_fixture.h"

namespace linkora_test {
namespace {

// kNoMove is the 32-bit value a caller passes. The tests expect it to travel as kNoMoveWire in
// 64-bit fields, not sign-extended, and expect a kNoMoveWire answer to come back as 2147483647
// rather than as kNoMove.
constexpr std::int32_t kNoMove = 0x3FFFFFFF;
constexpr std::int64_t kNoMoveWire = 0x3FFFFFFFFFFFFFFF;
// These are byte offsets of two words in the communication mapping block. SetCoordinateCount
// writes the same count to both, which changes how many limit slots the exports treat as counted.
constexpr std::size_t kConfiguredCoordinateCountAt = 0x04;
constexpr std::size_t kCoordinateCountAt = 0x08;

// Extends the motion-log fixture with the two inputs the software-limit tests vary: the status
// file and the coordinate count in the communication mapping.
class MachineExportsTest : public MotionLogTest {
 protected:
  // The complete status that code 24 answers: every software-limit OK word
  // 1, except the warnings named (coordinate, positive side).
  void ScriptLimitWarnings(std::vector<std::pair<std::size_t, bool>> warnings) {
    // Each of the eight coordinates has two 32-bit words starting here, the negative side at +0
    // and the positive side at +4. For example, coordinate 2's positive word sits at 0x128 + 16 +
    // 4 = 0x13C.
    constexpr std::size_t kSoftwareLimitsAt = 0x128;
    // The other bytes of the 2484 stay zero, because this helper sets only the limit words.
    std::vector<std::uint8_t> status(2484, 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
      std::memcpy(status.data() + at, &value, sizeof value);
    };
    // Every side starts as OK (1), so a side reports a warning only when it is listed below.
    for (std::size_t i = 0; i < 8; ++i) {
      put(kSoftwareLimitsAt + 8 * i, 1);
      put(kSoftwareLimitsAt + 8 * i + 4, 1);
    }
    // A warning clears the side's word to 0. A coordinate beyond the counted ones may be listed,
    // as the "beyond the counted coordinates" case does, and the export must then ignore it.
    for (const auto& [coordinate, positive] : warnings) {
      put(kSoftwareLimitsAt + 8 * coordinate + (positive ? 4 : 0), 0);
    }
    // Rewrites the whole file on each call, so warnings from an earlier case never carry over.
    std::ofstream(Path("status"), std::ios::binary)
        .write(reinterpret_cast<const char*>(status.data()),
               static_cast<std::streamsize>(status.size()));
  }
  void SetCoordinateCount(std::uint32_t count) {
    // Writes straight into the communication mapping block that the exports read, so the count
    // takes effect for the next call.
    ChannelMapping block(common::ChannelObject::CommunicationMapping);
    block.SetWord(kConfiguredCoordinateCountAt, count);
    block.SetWord(kCoordinateCountAt, count);
  }
};

// Limits of coordinates 0 to 2 as the fixture's three coordinates send
// them; the slots behind them are never sent.
LinkoraSwlsRecord Limits() {
  // Value-initialised, so any field not set below is zero.
  LinkoraSwlsRecord record{};
  // The mask goes out as the first payload word, followed by four zero bytes.
  record.EnableMask = 0x5;
  // The warning masks and LimitReached are not part of the SetSWLS payload, which carries only the
  // enable mask and the limits.
  record.NegWarningMask = 0xFF;
  record.PosWarningMask = 0xFF;
  // Slot 1 holds kNoMove and goes out as kNoMoveWire. Slot 2 holds the 32-bit minimum, written
  // this way because 2147483648 does not fit an int; it is expected sign-extended as -2147483648.
  // The 7s lie in uncounted slots and go out as zeros.
  const std::int32_t negative[9] = {-10, kNoMove, -2147483647 - 1, 7, 7, 7, 7, 7, 7};
  // The positive side puts kNoMove in slot 2 instead of slot 1, so the two sides can be told apart
  // on the wire.
  const std::int32_t positive[9] = {10, 20, kNoMove, 8, 8, 8, 8, 8, 8};
  std::copy(std::begin(negative), std::end(negative), record.NegLimit);
  std::copy(std::begin(positive), std::end(positive), record.PosLimit);
  record.LimitReached = 1;
  return record;
}

// Unused bytes filled, that must not reach the kernel.
LinkoraVelPropOutputRecord VelocityOutput() {
  LinkoraVelPropOutputRecord record;
  // 0xEE fills the padding between fields. The expected payload shows zero bytes after NodeId and
  // after DataLength, so a raw copy of the struct would not match.
  std::memset(&record, 0xEE, sizeof record);
  record.Mode = 2;
  record.DelayMicroseconds = 9000;
  record.Direction = 1;
  record.Guarding = 0;
  record.NodeId = 0x21;
  record.CobId = 0x3A5;
  record.DataLength = 2;
  record.Compare = 0;
  // Mask bytes 0x10..0x17 arrive as the words 0x13121110 and 0x17161514, and the Expected bytes
  // 0x20..0x27 likewise.
  for (std::uint8_t k = 0; k < 8; ++k) {
    record.Mask[k] = static_cast<std::uint8_t>(0x10 + k);
    record.Expected[k] = static_cast<std::uint8_t>(0x20 + k);
  }
  // Together the fields make the 52 bytes that the activation call passes as its size.
  record.AnswerTimeout = 40;
  record.Period = 3;
  return record;
}

// One export call, paired with the request code and payload the kernel log must show for it.
struct PayloadCase {
  const char* name;
  std::function<LinkoraStatus()> call;
  // The request code logged by the scripted kernel; code 83 also picks out the timer-period case
  // in later tests.
  std::uint32_t code;
  Wire payload;
  // The timer periods answer the kernel's own success.
  LinkoraStatus success = LINKORA_SUCCESS;
};

// The arguments are function statics so the capture-less lambdas can reach them and they outlive
// the returned vector. Each test that walks the list overwrites the output records.
std::vector<PayloadCase> PayloadCases() {
  // One output word shared by every getter that answers a single word.
  static std::uint32_t word = 0;
  static std::array<std::uint32_t, 8> errors = {};
  static std::array<std::int32_t, 4> ramp = {};
  // Sent as four 64-bit values, with kNoMove becoming kNoMoveWire.
  static const std::array<std::int32_t, 4> rampSent = {1, -2, kNoMove, 4};
  // Sent after the coordinate word and four zero bytes, sign-extended to 64 bits.
  static const std::int32_t radius = -5;
  static LinkoraGearRatio ratio{};
  static const LinkoraGearRatio ratioSent = {3, 7};
  static LinkoraSynAxisGearRatio synRatio{};
  static const LinkoraSynAxisGearRatio synRatioSent = {1, 2, 3, 4};
  static LinkoraAxisRamp axisRamp{};
  static const LinkoraAxisRampOverride overrideSent = {{5, 10, 20, 30, 40, 50, 60, 70, 100}};
  static LinkoraSwlsRecord limits{};
  static const LinkoraSwlsRecord limitsSent = Limits();
  static const LinkoraVelPropOutputRecord output = VelocityOutput();
  // The negative values go out as their two's-complement words: -3 as 0xFFFFFFFD and -5 as
  // 0xFFFFFFFB.
  static const LinkoraVelPropOutputWorkPar work = {1, -3, 4, -5, 900};
  static LinkoraVelPropOutputActPar actual{};
  // Sent as TwoWords(2, 0xFFFFFFD3), the second word being -45.
  static const LinkoraPlaneRotation rotationSent = {2, -45};
  static LinkoraPlaneRotation rotation{};

  Wire limitsWire;
  // The enable mask and four padding bytes, then eight 64-bit negative limits. The last five (40
  // bytes) are zero because only three coordinates are counted.
  limitsWire.U32(0x5).Zeros(4).I64(-10).I64(kNoMoveWire).I64(-2147483648LL).Zeros(40);
  limitsWire.I64(10).I64(20).I64(kNoMoveWire).Zeros(40);
  Wire outputWire;
  // Byte for byte the VelocityOutput record with its padding zeroed.
  outputWire.U32(2).U32(9000).U32(1).U32(0).U8(0x21).Zeros(1).U16(0x3A5).U8(2).Zeros(3).U32(0);
  outputWire.U32(0x13121110).U32(0x17161514).U32(0x23222120).U32(0x27262524).U32(40).U32(3);
  // The axis word comes first, then one word per percentage.
  Wire overrideWire = OneWord(2);
  for (const std::uint32_t percent : overrideSent.Percent) overrideWire.U32(percent);

  // A nonzero switch such as 7 or 9 goes out as 1. Getters that name an axis send only that axis
  // word, and the other getters send an empty payload.
  return {
      {"HWLSBridge on", [] { return mctl_HWLSBridge(7); }, 30, OneWord(1)},
      {"HWLSBridge off", [] { return mctl_HWLSBridge(0); }, 30, OneWord(0)},
      {"GetPathCoor", [] { return mctl_GetPathCoor(&word); }, 40, Wire()},
      {"SetPathCoor", [] { return mctl_SetPathCoor(0x85); }, 41, OneWord(0x85)},
      {"GetAxisGearRatio", [] { return mctl_GetAxisGearRatio(2, &ratio, 8); }, 53, OneWord(2)},
      {"SetAxisGearRatio", [] { return mctl_SetAxisGearRatio(2, &ratioSent, 8); }, 54,
       Wire().U32(2).U32(3).U32(7)},
      {"GetRamp", [] { return mctl_GetRamp(ramp.data(), 16); }, 55, Wire()},
      {"SetRamp", [] { return mctl_SetRamp(rampSent.data(), 16); }, 56,
       Wire().I64(1).I64(-2).I64(kNoMoveWire).I64(4)},
      {"SetCylinderPar", [] { return mctl_SetCylinderPar(1, &radius, 4); }, 58,
       Wire().U32(1).Zeros(4).I64(-5)},
      {"GetSWLSStatus", [] { return mctl_GetSWLSStatus(&limits, 88); }, 59, Wire()},
      {"SetSWLS", [] { return mctl_SetSWLS(&limitsSent, 88); }, 60, limitsWire},
      {"EnableSWLS", [] { return mctl_EnableSWLS(0x3, 0x1); }, 61, TwoWords(3, 1)},
      {"ClearSWLS", [] { return mctl_ClearSWLS(); }, 62, Wire()},
      {"SetTestMode on", [] { return mctl_SetTestMode(9); }, 63, OneWord(1)},
      {"SetTestMode off", [] { return mctl_SetTestMode(0); }, 63, OneWord(0)},
      {"ChangeLookAheadBuffer 1 0", [] { return mctl_ChangeLookAheadBuffer(1, 0); }, 70,
       TwoWords(0, 1)},
      {"ChangeLookAheadBuffer 0 5", [] { return mctl_ChangeLookAheadBuffer(0, 5); }, 70,
       TwoWords(1, 0)},
      {"GetLookAheadBufferStatus 0", [] { return mctl_GetLookAheadBufferStatus(0, &word); }, 71,
       OneWord(1)},
      {"GetLookAheadBufferStatus 3", [] { return mctl_GetLookAheadBufferStatus(3, &word); }, 71,
       OneWord(0)},
      {"ExchangeInterAxis", [] { return mctl_ExchangeInterAxis(0, 1); }, 72, TwoWords(0, 1)},
      {"GetSynAxisGearRatio", [] { return mctl_GetSynAxisGearRatio(1, &synRatio, 16); }, 73,
       OneWord(1)},
      {"SetSynAxisGearRatio", [] { return mctl_SetSynAxisGearRatio(1, &synRatioSent, 16); }, 74,
       Wire().U32(1).U32(1).U32(2).U32(3).U32(4)},
      {"SetCncTimeLimitation", [] { return mctl_SetCncTimeLimitation(10, 20); }, 83,
       TwoWords(10, 20), 0x09130000},
      {"ResetReferenceFlag", [] { return mctl_ResetReferenceFlag(0x6); }, 84, OneWord(6)},
      {"CncGetAxisLastOperationError", [] { return fnCncGetAxisLastOperationError(errors.data()); },
       17, Wire()},
      {"GetAxisRamp", [] { return mctl_GetAxisRamp(3, &axisRamp, 52); }, 85, OneWord(3)},
      {"SetAxisRampOverride", [] { return mctl_SetAxisRampOverride(2, &overrideSent, 36); }, 86,
       overrideWire},
      {"ActivateVelPropOutputMode", [] { return mctl_ActivateVelPropOutputMode(&output, 52); }, 101,
       outputWire},
      {"DeactivateVelPropOutputMode", [] { return mctl_DeactivateVelPropOutputMode(); }, 102,
       Wire()},
      {"SetVelPropOutputWorkPar", [] { return mctl_SetVelPropOutputWorkPar(&work, 20); }, 103,
       Wire().U32(1).U32(0xFFFFFFFD).U32(4).U32(0xFFFFFFFB).U32(900)},
      {"GetVelPropOutputActPar", [] { return mctl_GetVelPropOutputActPar(&actual, 40); }, 104,
       Wire()},
      {"SetPlaneRotPar", [] { return mctl_SetPlaneRotPar(&rotationSent, 8); }, 105,
       TwoWords(2, 0xFFFFFFD3)},
      {"GetPlaneRotPar", [] { return mctl_GetPlaneRotPar(&rotation, 8); }, 106, Wire()},
      {"SetPathVelFac", [] { return mctl_SetPathVelFac(80); }, 107, OneWord(80)},
      {"GetPathVelFac", [] { return mctl_GetPathVelFac(&word); }, 108, Wire()},
  };
}

// Each case must produce exactly one request with its code and payload, and return its own success
// value.
TEST_F(MachineExportsTest, PayloadsAreWrittenAsTheKernelTakesThem) {
  EnterCncMode(3, 4, 2);
  for (const auto& c : PayloadCases()) {
    // Clears the log so that only this case's request is counted.
    ForgetLogged();
    ASSERT_EQ(c.call(), c.success) << c.name;
    const auto logged = Logged();
    ASSERT_EQ(logged.size(), 1u) << c.name;
    EXPECT_EQ(logged[0].code, c.code) << c.name;
    EXPECT_EQ(logged[0].payload, c.payload.Logged()) << c.name;
  }
}

TEST_F(MachineExportsTest, LimitsOfEveryCountedCoordinateAndNoOthersAreSent) {
  EnterCncMode(3, 4, 2);
  const LinkoraSwlsRecord limits = Limits();
  // Count 1 sends only slot 0 (-10 and 10), then seven zeros per side. Count 8 sends slots 0 to 7,
  // so the 7s and 8s appear, while slot 8 never does.
  for (const std::uint32_t count : {1u, 8u}) {
    SetCoordinateCount(count);
    ForgetLogged();
    ASSERT_EQ(mctl_SetSWLS(&limits, sizeof limits), LINKORA_SUCCESS);
    Wire expected;
    expected.U32(0x5).Zeros(4);
    for (std::uint32_t i = 0; i < 8; ++i) {
      // kNoMove sits in slot 1 on the negative side and slot 2 on the positive side, so those
      // slots expect kNoMoveWire.
      expected.I64(i < count ? (i == 1 ? kNoMoveWire : limits.NegLimit[i]) : 0);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
      expected.I64(i < count ? (i == 2 ? kNoMoveWire : limits.PosLimit[i]) : 0);
    }
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].payload, expected.Logged()) << count;
  }
}

// One getter call, its scripted answer, and the bytes the caller's record must hold after success.
struct AnswerCase {
  const char* name;
  std::uint32_t code;
  // The size of the buffer handed to the export. It is prefilled with 0x5A so that unwritten bytes
  // show.
  std::size_t recordSize;
  std::function<LinkoraStatus(void*)> call;
  Wire answer;
  Wire expected;  // the caller's record afterwards
};

std::vector<AnswerCase> AnswerCases() {
  // The answer starts with the axis word 3, which the record does not receive; the caller gets
  // only the 13 words after it, 52 bytes.
  Wire axisRampAnswer = OneWord(3);
  Wire axisRamp;
  for (std::uint32_t i = 0; i < 13; ++i) {
    axisRampAnswer.U32(100 + i);
    axisRamp.U32(100 + i);
  }
  Wire actualAnswer;
  // Ten words passed through unchanged, including the 0xFFFFFFFF in slot 6.
  for (std::uint32_t i = 0; i < 10; ++i) actualAnswer.U32(i == 6 ? 0xFFFFFFFF : 50 + i);
  const auto u32 = [](void* p) { return static_cast<std::uint32_t*>(p); };
  // The cases show which answer words the exports drop or reshape. The leading axis word of the
  // ratios is dropped. The look-ahead status turns a second answer word of 0 into 1 and 7 into 0.
  return {
      {"GetPathCoor", 40, 4, [=](void* p) { return mctl_GetPathCoor(u32(p)); }, OneWord(0x5),
       OneWord(0x5)},
      // AxisNo (4) codes; the slots behind them stay as they were.
      {"CncGetAxisLastOperationError", 17, 32,
       [=](void* p) { return fnCncGetAxisLastOperationError(u32(p)); },
       Wire().U32(0x09130000).U32(0xC913000D).U32(0).U32(0xC9130012).U32(0xC913000F),
       Wire()
           .U32(0x09130000)
           .U32(0xC913000D)
           .U32(0)
           .U32(0xC9130012)
           .U32(0x5A5A5A5A)
           .U32(0x5A5A5A5A)
           .U32(0x5A5A5A5A)
           .U32(0x5A5A5A5A)},
      {"GetAxisGearRatio", 53, 8,
       [](void* p) { return mctl_GetAxisGearRatio(1, static_cast<LinkoraGearRatio*>(p), 8); },
       Wire().U32(1).U32(3).U32(7), TwoWords(3, 7)},
      // 64-bit values saturate at +-2147483647.
      {"GetRamp", 55, 16, [](void* p) { return mctl_GetRamp(static_cast<std::int32_t*>(p), 16); },
       Wire().I64(1).I64(-3000000000LL).I64(3000000000LL).I64(-4),
       Wire().U32(1).U32(0x80000001).U32(0x7FFFFFFF).U32(0xFFFFFFFC)},
      {"GetLookAheadBufferStatus at 0", 71, 4,
       [=](void* p) { return mctl_GetLookAheadBufferStatus(0, u32(p)); }, TwoWords(0, 0),
       OneWord(1)},
      {"GetLookAheadBufferStatus raised", 71, 4,
       [=](void* p) { return mctl_GetLookAheadBufferStatus(0, u32(p)); }, TwoWords(0, 7),
       OneWord(0)},
      {"GetSynAxisGearRatio", 73, 16,
       [](void* p) {
         // The answer's leading axis word 1 is dropped, leaving four ratio words in the 16-byte
         // record.
         return mctl_GetSynAxisGearRatio(1, static_cast<LinkoraSynAxisGearRatio*>(p), 16);
       },
       Wire().U32(1).U32(1).U32(2).U32(3).U32(4), Wire().U32(1).U32(2).U32(3).U32(4)},
      {"GetAxisRamp", 85, 52,
       [](void* p) { return mctl_GetAxisRamp(3, static_cast<LinkoraAxisRamp*>(p), 52); },
       axisRampAnswer, axisRamp},
      {"GetVelPropOutputActPar", 104, 40,
       [](void* p) {
         return mctl_GetVelPropOutputActPar(static_cast<LinkoraVelPropOutputActPar*>(p), 40);
       },
       actualAnswer, actualAnswer},
      {"GetPlaneRotPar", 106, 8,
       [](void* p) { return mctl_GetPlaneRotPar(static_cast<LinkoraPlaneRotation*>(p), 8); },
       TwoWords(3, 0xFFFFFFD3), TwoWords(3, 0xFFFFFFD3)},
      {"GetPathVelFac", 108, 4, [=](void* p) { return mctl_GetPathVelFac(u32(p)); }, OneWord(80),
       OneWord(80)},
  };
}

// A getter writes its record only after the kernel's success. A failed result comes back unchanged
// and leaves the record as it was.
TEST_F(MachineExportsTest, AnswersReachTheCallerOnlyAfterTheKernelsSuccess) {
  EnterCncMode(3, 4, 2);
  for (const auto& c : AnswerCases()) {
    ScriptAnswer(c.answer);
    std::vector<std::uint8_t> record(c.recordSize, 0x5A);
    ASSERT_EQ(c.call(record.data()), LINKORA_SUCCESS) << c.name;
    EXPECT_EQ(record, c.expected.bytes()) << c.name;

    // A "<code> <result>" line makes the next request with that code answer the given result
    // instead of success.
    ScriptResults(std::to_string(c.code) + " C9130027\n");
    // Refilled so that any write during the failed call would show.
    std::fill(record.begin(), record.end(), std::uint8_t{0x5A});
    EXPECT_EQ(c.call(record.data()), 0xC9130027u) << c.name;
    EXPECT_EQ(record, std::vector<std::uint8_t>(c.recordSize, 0x5A)) << c.name << " kept";
  }
}

// The axes' codes fill AxisNo slots, never more than the eight axes a
// channel can have, whatever the block's count says.
TEST_F(MachineExportsTest, AxisErrorsFillNoMoreThanEightSlots) {
  EnterCncMode(3, 4, 2);
  // The axis count word at 0x0C of this block bounds how many codes the export copies, capped at
  // eight.
  ChannelMapping block(common::ChannelObject::CommunicationMapping);
  constexpr std::size_t kAxisCountAt = 0x0C;
  Wire answer;
  // Twelve distinct codes, more than any count tried, so each copied slot can be told apart.
  for (std::uint32_t k = 0; k < 12; ++k) answer.U32(0xC9130000 + k);
  // Count 1 fills only slot 0. Counts 8 and 12 both fill slots 0 to 7 and leave slots 8 to 11 at
  // 0x5A5A5A5A.
  for (const std::uint32_t axes : {1u, 8u, 12u}) {
    block.SetWord(kAxisCountAt, axes);
    ScriptAnswer(answer);
    std::array<std::uint32_t, 12> errors;
    errors.fill(0x5A5A5A5A);
    ASSERT_EQ(fnCncGetAxisLastOperationError(errors.data()), LINKORA_SUCCESS) << axes;
    for (std::uint32_t k = 0; k < errors.size(); ++k) {
      EXPECT_EQ(errors[k], k < std::min(axes, 8u) ? 0xC9130000 + k : 0x5A5A5A5Au)
          << axes << " axes, slot " << k;
    }
  }
}

// The kernel's limits of the counted coordinates, and the warnings of the
// present status only, whatever the caller's record held.
TEST_F(MachineExportsTest, SoftwareLimitStatusJoinsTheLimitsAndThePresentWarnings) {
  EnterCncMode(3, 4, 2);
  Wire answer;
  // Limits outside 32 bits (-3000000000 and 3000000000) test saturation, and kNoMoveWire on
  // coordinate 2's positive side tests the read-back of kNoMove.
  answer.U32(0x6).Zeros(4).I64(-10).I64(-3000000000LL).I64(-30).Zeros(40);
  answer.I64(10).I64(3000000000LL).I64(kNoMoveWire).Zeros(40);
  ScriptAnswer(answer);
  // The value each int32 slot holds after the memset with 0xA5.
  constexpr std::int32_t kUntouched = static_cast<std::int32_t>(0xA5A5A5A5);
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, bool>> warnings;
    std::uint32_t negative;
    std::uint32_t positive;
    std::uint32_t reached;
  } cases[] = {
      {"none", {}, 0, 0, 0},
      {"negative of 1, positive of 2", {{1, false}, {2, true}}, 0x2, 0x4, 1},
      {"both of 0", {{0, false}, {0, true}}, 0x1, 0x1, 1},
      {"beyond the counted coordinates", {{3, false}, {7, true}}, 0, 0, 0},
  };
  // Coordinate 1 negative sets bit 1 (0x2) and coordinate 2 positive sets bit 2 (0x4).
  // LimitReached is 1 only when a counted side warns. Coordinates 3 and 7 lie beyond the three
  // counted and give 0.
  for (const auto& c : cases) {
    ScriptLimitWarnings(c.warnings);
    LinkoraSwlsRecord record;
    // Filled so that a mask merged with the old record, or a write beyond coordinate 2, would
    // show.
    std::memset(&record, 0xA5, sizeof record);
    ASSERT_EQ(mctl_GetSWLSStatus(&record, sizeof record), LINKORA_SUCCESS) << c.name;
    EXPECT_EQ(record.EnableMask, 0x6u);
    EXPECT_EQ(record.NegWarningMask, c.negative) << c.name;
    EXPECT_EQ(record.PosWarningMask, c.positive) << c.name;
    EXPECT_EQ(record.LimitReached, c.reached) << c.name;
    // -3000000000 comes back as -2147483647, and both 3000000000 and kNoMoveWire come back as
    // 2147483647. Slots 3 to 8 keep their fill.
    const std::int32_t negative[9] = {-10,        -2147483647, -30,        kUntouched, kUntouched,
                                      kUntouched, kUntouched,  kUntouched, kUntouched};
    const std::int32_t positive[9] = {10,         2147483647, 2147483647, kUntouched, kUntouched,
                                      kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(std::memcmp(record.NegLimit, negative, sizeof negative), 0) << c.name;
    EXPECT_EQ(std::memcmp(record.PosLimit, positive, sizeof positive), 0) << c.name;
  }
}

// The status export reads the limits (59) and then the status (24), and must leave the record
// untouched if either read fails.
TEST_F(MachineExportsTest, SoftwareLimitStatusKeepsTheRecordWhenEitherReadFails) {
  EnterCncMode(3, 4, 2);
  ScriptAnswer(Wire().U32(0x7));
  ScriptLimitWarnings({{0, false}});
  LinkoraSwlsRecord record;
  std::memset(&record, 0xA5, sizeof record);
  LinkoraSwlsRecord untouched = record;

  // Counts the status requests so far, to show that a failed limits read stops before the status
  // read.
  const int statusRequests = Requests(24);
  ScriptResults("59 C913000A\n");
  EXPECT_EQ(mctl_GetSWLSStatus(&record, sizeof record), 0xC913000Au);
  EXPECT_EQ(Requests(24), statusRequests) << "no status asked for after the failure";
  EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

  // Now the status read fails through its own result file while the limits read succeeds. The
  // record must still be unchanged, so nothing is written until both reads succeed.
  std::ofstream(Path("status-result")) << "C9130005\n";
  EXPECT_EQ(mctl_GetSWLSStatus(&record, sizeof record), 0xC9130005u);
  EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
}

TEST_F(MachineExportsTest, KernelResultsComeBackUnchanged) {
  EnterCncMode(3, 4, 2);
  // One scripted failure per line, in call order. The two 83 lines serve the two time-limitation
  // calls.
  ScriptResults("54 C913002B\n86 C913002C\n83 C9130039\n83 C9130039\n");
  const LinkoraGearRatio zero = {0, 1};
  // The returned code is the scripted one, so the export passes the kernel's result on without
  // substituting its own.
  EXPECT_EQ(mctl_SetAxisGearRatio(0, &zero, sizeof zero), 0xC913002Bu);
  const LinkoraAxisRampOverride tooLow = {{4, 50, 50, 50, 50, 50, 50, 50, 50}};
  EXPECT_EQ(mctl_SetAxisRampOverride(0, &tooLow, sizeof tooLow), 0xC913002Cu);
  EXPECT_EQ(mctl_SetCncTimeLimitation(0, 10), 0xC9130039u);
  EXPECT_EQ(mctl_SetCncTimeLimitation(10, 51), 0xC9130039u);
  // The timer periods answer the kernel's own success; every other export
  // the library's.
  EXPECT_EQ(mctl_SetCncTimeLimitation(1, 50), 0x09130000u);
  // Its scripted failure was used by the first call, so this call gets the library's success.
  EXPECT_EQ(mctl_SetAxisGearRatio(0, &zero, sizeof zero), LINKORA_SUCCESS);
}

// Without EnterCncMode, every export except code 83 answers 0xC914000B without sending.
TEST_F(MachineExportsTest, WithoutCncModeOnlyTheTimerPeriodsAreSent) {
  for (const auto& c : PayloadCases()) {
    EXPECT_EQ(c.call(), c.code == 83 ? c.success : 0xC914000Bu) << c.name;
  }
  const auto logged = Logged();
  // A single entry shows that the refused calls sent nothing.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].code, 83u);
}

TEST_F(MachineExportsTest, WhileAHomingRunHoldsTheChannelNothingIsSent) {
  EnterCncMode(3, 4, 2);
  // Holds the channel for the whole test. Unlike a missing CNC mode, this also refuses the
  // timer-period call.
  const HomingHolder holder;
  for (const auto& c : PayloadCases()) EXPECT_EQ(c.call(), 0xC9130016u) << c.name;
  EXPECT_TRUE(Logged().empty());
}

TEST_F(MachineExportsTest, WrongSizesAndMissingRecordsAreRefusedFirst) {
  EnterCncMode(3, 4, 2);
  // Each record has the right type, so in each case only the size or the pointer is wrong.
  std::array<std::int32_t, 4> ramp{};
  LinkoraGearRatio ratio{};
  LinkoraSynAxisGearRatio synRatio{};
  LinkoraAxisRamp axisRamp{};
  LinkoraAxisRampOverride rampOverride{};
  LinkoraSwlsRecord limits{};
  LinkoraVelPropOutputRecord output{};
  LinkoraVelPropOutputWorkPar work{};
  LinkoraVelPropOutputActPar actual{};
  LinkoraPlaneRotation rotation{};
  // The radius for SetCylinderPar, whose accepted size is 4.
  const std::int32_t radius = 0;
  // kSize is for a size other than the record's, and kNull for a null record.
  constexpr LinkoraStatus kSize = 0xC914000E, kNull = 0xC9140006;
  const struct {
    const char* name;
    std::function<LinkoraStatus()> call;
    LinkoraStatus result;
  } cases[] = {
      {"GetPathCoor null", [] { return mctl_GetPathCoor(nullptr); }, kNull},
      {"CncGetAxisLastOperationError null", [] { return fnCncGetAxisLastOperationError(nullptr); },
       kNull},
      {"GetAxisGearRatio size", [&] { return mctl_GetAxisGearRatio(0, &ratio, 16); }, kSize},
      {"GetAxisGearRatio null", [] { return mctl_GetAxisGearRatio(0, nullptr, 8); }, kNull},
      {"SetAxisGearRatio size", [&] { return mctl_SetAxisGearRatio(0, &ratio, 4); }, kSize},
      {"SetAxisGearRatio null", [] { return mctl_SetAxisGearRatio(0, nullptr, 8); }, kNull},
      {"GetRamp size", [&] { return mctl_GetRamp(ramp.data(), 32); }, kSize},
      {"GetRamp null", [] { return mctl_GetRamp(nullptr, 16); }, kNull},
      {"SetRamp size", [&] { return mctl_SetRamp(ramp.data(), 8); }, kSize},
      {"SetRamp null", [] { return mctl_SetRamp(nullptr, 16); }, kNull},
      {"SetCylinderPar size", [&] { return mctl_SetCylinderPar(0, &radius, 8); }, kSize},
      {"SetCylinderPar null", [] { return mctl_SetCylinderPar(0, nullptr, 4); }, kNull},
      {"GetSWLSStatus size", [&] { return mctl_GetSWLSStatus(&limits, 84); }, kSize},
      {"GetSWLSStatus null", [] { return mctl_GetSWLSStatus(nullptr, 88); }, kNull},
      {"SetSWLS size", [&] { return mctl_SetSWLS(&limits, 136); }, kSize},
      {"SetSWLS null", [] { return mctl_SetSWLS(nullptr, 88); }, kNull},
      {"GetLookAheadBufferStatus null", [] { return mctl_GetLookAheadBufferStatus(0, nullptr); },
       kNull},
      {"GetSynAxisGearRatio size", [&] { return mctl_GetSynAxisGearRatio(0, &synRatio, 8); },
       kSize},
      {"GetSynAxisGearRatio null", [] { return mctl_GetSynAxisGearRatio(0, nullptr, 16); }, kNull},
      {"SetSynAxisGearRatio size", [&] { return mctl_SetSynAxisGearRatio(0, &synRatio, 20); },
       kSize},
      {"SetSynAxisGearRatio null", [] { return mctl_SetSynAxisGearRatio(0, nullptr, 16); }, kNull},
      {"GetAxisRamp size", [&] { return mctl_GetAxisRamp(0, &axisRamp, 48); }, kSize},
      {"GetAxisRamp null", [] { return mctl_GetAxisRamp(0, nullptr, 52); }, kNull},
      {"SetAxisRampOverride size", [&] { return mctl_SetAxisRampOverride(0, &rampOverride, 40); },
       kSize},
      {"SetAxisRampOverride null", [] { return mctl_SetAxisRampOverride(0, nullptr, 36); }, kNull},
      {"ActivateVelPropOutputMode size",
       [&] { return mctl_ActivateVelPropOutputMode(&output, 56); }, kSize},
      {"ActivateVelPropOutputMode null", [] { return mctl_ActivateVelPropOutputMode(nullptr, 52); },
       kNull},
      {"SetVelPropOutputWorkPar size", [&] { return mctl_SetVelPropOutputWorkPar(&work, 16); },
       kSize},
      {"SetVelPropOutputWorkPar null", [] { return mctl_SetVelPropOutputWorkPar(nullptr, 20); },
       kNull},
      {"GetVelPropOutputActPar size", [&] { return mctl_GetVelPropOutputActPar(&actual, 44); },
       kSize},
      {"GetVelPropOutputActPar null", [] { return mctl_GetVelPropOutputActPar(nullptr, 40); },
       kNull},
      {"SetPlaneRotPar size", [&] { return mctl_SetPlaneRotPar(&rotation, 4); }, kSize},
      {"SetPlaneRotPar null", [] { return mctl_SetPlaneRotPar(nullptr, 8); }, kNull},
      {"GetPlaneRotPar size", [&] { return mctl_GetPlaneRotPar(&rotation, 0); }, kSize},
      {"GetPlaneRotPar null", [] { return mctl_GetPlaneRotPar(nullptr, 8); }, kNull},
      {"GetPathVelFac null", [] { return mctl_GetPathVelFac(nullptr); }, kNull},
  };
  // The empty log shows that each refusal came before any request.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  EXPECT_TRUE(Logged().empty());
}

TEST_F(MachineExportsTest, WithTheDllPathBufferOnThePathSettingsAreRefused) {
  EnterCncMode(3, 4, 2);
  ChannelMapping buffer(common::ChannelObject::PathBufferMapping);
  constexpr std::size_t kEnabledAt = 4;
  // Turns on the enable word at offset 4 of the path-buffer mapping block. Only the eight path
  // settings listed below are refused.
  buffer.SetWord(kEnabledAt, 1);
  const std::string_view refused[] = {"HWLSBridge on",
                                      "HWLSBridge off",
                                      "GetPathCoor",
                                      "SetPathCoor",
                                      "ChangeLookAheadBuffer 1 0",
                                      "ChangeLookAheadBuffer 0 5",
                                      "ExchangeInterAxis",
                                      "ResetReferenceFlag"};
  std::size_t sent = 0;
  const auto cases = PayloadCases();
  for (const auto& c : cases) {
    const std::string_view name = c.name;
    // Matched by case name, so these names must stay equal to those in PayloadCases.
    const bool refuses =
        std::find(std::begin(refused), std::end(refused), name) != std::end(refused);
    ForgetLogged();
    // Refused calls answer 0xC914000D and log nothing. The others keep their normal success and
    // log one request.
    EXPECT_EQ(c.call(), refuses ? 0xC914000Du : c.success) << name;
    EXPECT_EQ(Logged().size(), refuses ? 0u : 1u) << name;
    if (!refuses) ++sent;
  }
  // Fails if a name in refused matches no case, because that case would then be counted as sent.
  EXPECT_EQ(sent, cases.size() - std::size(refused));
  buffer.SetWord(kEnabledAt, 0);
}

}  // namespace
}  // namespace linkora_test
