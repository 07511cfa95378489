// The controller's and an axis's status against hand-built complete status
// images. The images are written at the record's literal offsets, so that
// the evaluation's own offset helpers are checked too.
#include "interface/diagnosis/status_evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace vantor::interface {
namespace {

// Holds a whole status record as 2484 zero-initialised bytes. Tests change single words of it
// before handing a view of it to the builders.
class Image {
 public:
  // Every condition absent: all OK words 1, ordinary axes in position mode
  // that have reached their targets.
  static Image Healthy() {
    // The image starts as all zeros, so every word not set below reads as a raised condition. For
    // example, axis 1's target-reached word lands at 360 + 16 + 4 = 380.
    Image image;
    for (std::size_t offset : {0u, 20u, 128u}) image.Put(offset, 1);  // interface, PDOs, handwheel
    // Six words at 148 to 168. The controller cases treat them as the SYNC, time-stamp and
    // CAN-object words.
    for (std::size_t offset = 148; offset < 172; offset += 4) image.Put(offset, 1);
    // Thirty-two words from 232 to 356: the latched (232 + 8c) and current (296 + 8c) negative and
    // positive software-limit words of eight coordinates.
    for (std::size_t offset = 232; offset < 360; offset += 4) image.Put(offset, 1);
    // Eight axis slots. Counts above eight are cut to them, as the 1000-axis check shows.
    for (std::size_t axis = 0; axis < 8; ++axis) {
      image.Put(360 + 16 * axis + 4, 1);  // target reached
      image.Put(488 + 8 * axis + 4, 1);   // position mode
      // Sets words 0 to 13 of each axis's latched block (at 552) and current block (at 1064), each
      // 64 bytes long. Word 14 stays zero; tests write a 16-bit value there with PutShort.
      for (std::size_t word = 0; word < 14; ++word) {
        image.Put(552 + 64 * axis + 4 * word, 1);
        image.Put(1064 + 64 * axis + 4 * word, 1);
      }
      // Only the first two words of each 12-byte slave slot are set. The slave counts at 1576 + 12
      // * axis + 4 stay 0, so no slave exists until a case sets one.
      for (std::size_t word = 0; word < 2; ++word) {
        image.Put(1672 + 12 * axis + 4 * word, 1);
        image.Put(1768 + 12 * axis + 4 * word, 1);
      }
    }
    return image;
  }

  // Writes in host byte order. Offset + 4 must stay within the 2484 bytes.
  void Put(std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  // Writes only two bytes, for the 16-bit value held at word 14 of an axis block.
  void PutShort(std::size_t offset, std::int16_t value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  CompleteStatusView View() const { return CompleteStatusView(bytes_.data()); }

 private:
  std::array<std::uint8_t, 2484> bytes_{};
};

// Literal offsets of the record.
constexpr std::size_t kProcessVec = 28, kProcessPath = 32, kPathStart = 36, kMoveActive = 40,
                      kStopFlag = 48, kBreakFlag = 56, kTeachIn = 88, kHandModus = 92,
                      kTestModus = 96, kSoiInit = 108, kSoiActive = 112, kSoiInput = 116,
                      kHwInit = 120, kHwActive = 124, kHwOk = 128, kHwLatched = 132, kHwF1 = 136,
                      kHwF2 = 140, kVpo = 144;
// A word of an axis's latched block. For example, Latched(1, kHoming) = 552 + 64 + 44 = 660.
constexpr std::size_t Latched(std::size_t axis, std::size_t word) {
  return 552 + 64 * axis + 4 * word;
}
// The same layout 512 bytes later. For example, Current(0, kHoming) = 1064 + 44 = 1108.
constexpr std::size_t Current(std::size_t axis, std::size_t word) {
  return 1064 + 64 * axis + 4 * word;
}
// Word indices inside an axis block. Healthy sets each of them to 1, and a case clears one to
// raise its condition.
constexpr std::size_t kNmt = 0, kTransmit = 1, kReceive = 2, kFault = 3, kNoOperation = 4,
                      kSwitchOnDisabled = 5, kNoAmplify = 6, kCurrentLimit = 7, kMainVoltage = 8,
                      kPosHwe = 9, kNegHwe = 10, kHoming = 11, kFollow = 12, kParInvalid = 13;
// The count is the second word of a 12-byte slot. For example, SlaveCount(1) = 1576 + 12 + 4 =
// 1592.
constexpr std::size_t SlaveCount(std::size_t axis) { return 1576 + 12 * axis + 4; }
// CurrentSlave(1) = 1684; it and the word at 1688 are the two words Healthy sets for axis 1's
// slave.
constexpr std::size_t CurrentSlave(std::size_t axis) { return 1672 + 12 * axis; }
constexpr std::size_t LatchedSlave(std::size_t axis) { return 1768 + 12 * axis; }
// Each coordinate has a pair of current software-limit words: the negative one at 296 + 8c and the
// positive one 4 bytes after it.
constexpr std::size_t CurrentNegSwe(std::size_t c) { return 296 + 8 * c; }
constexpr std::size_t CurrentPosSwe(std::size_t c) { return 300 + 8 * c; }
// A latched negative word lies 64 bytes before the current one of the same coordinate.
constexpr std::size_t LatchedNegSwe(std::size_t c) { return 232 + 8 * c; }

using Mutation = std::function<void(Image&)>;
// Builds a mutation that writes 0 to one word; Set writes 1 instead.
Mutation Clear(std::size_t offset) {
  return [=](Image& image) { image.Put(offset, 0); };
}
Mutation Set(std::size_t offset) {
  return [=](Image& image) { image.Put(offset, 1); };
}
// Applies a and then b, so one case can set a slave count and clear that slave's slot.
Mutation Both(Mutation a, Mutation b) {
  return [=](Image& image) {
    a(image);
    b(image);
  };
}

// A record's 32-bit words, for comparing whole records.
template <typename Record>
std::vector<std::uint32_t> Words(const Record& record) {
  // Reads the record as whole 32-bit words, so the record's size is taken to be a multiple of
  // four.
  std::vector<std::uint32_t> words(sizeof record / 4);
  std::memcpy(words.data(), &record, sizeof record);
  return words;
}

// A field word the case expects to hold a given value after its mutation.
struct Change {
  std::size_t word;  // word index in the application's record
  std::uint32_t value;
};

// One source of a condition: the mutation applied to a healthy image, and every word that mutation
// must change.
struct Case {
  const char* name;
  Mutation mutate;
  std::vector<Change> fields;  // besides the flag words
  // The bits are toggled with XOR, so a bit already set in the baseline is expected to clear.
  std::uint32_t flagBits;      // toggled in flag word 1
  std::uint32_t flag2Bits;     // toggled in flag word 2
};

constexpr std::uint32_t Bit(int n) { return std::uint32_t{1} << n; }

// Expects `actual` to differ from `baseline` exactly by the case's changes.
void ExpectChanges(const Case& c, std::vector<std::uint32_t> expected,
                   const std::vector<std::uint32_t>& actual, std::size_t flags2Word) {
  // `expected` is a copy of the baseline, so the changes apply only to this case.
  for (const auto& change : c.fields) expected[change.word] = change.value;
  // XOR rather than OR. In the axis test, "target not reached" clears bit 4, which a healthy axis
  // has set.
  expected[0] ^= c.flagBits;
  expected[flags2Word] ^= c.flag2Bits;
  // Every word is compared, so a source that changes any word beyond its case's list fails and
  // reports that word's index and byte offset.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << c.name << ": word " << i << " (byte " << 4 * i << ")";
  }
}

// Controller record word indices.
// clang-format off
enum : std::size_t {
  kNegHwMask = 1, kPosHwMask = 2, kNegSwMask = 3, kPosSwMask = 4, kFlags2 = 5, kInMotion = 6,
  kInStop = 7, kInTeach = 8, kInTest = 9, kCurrentOff = 10, kInPath = 11, kIsMoving = 12,
  kNeedRef = 13, kBreakError = 14, kHwls = 15, kSwls = 16, kHwlsDuring = 17, kAfterRun = 18,
  kPowerFail = 19, kHardwareFail = 24, kCommFail = 25, kCtrlSpec = 27, kPathStartField = 28
};
// clang-format on

LinkoraMotionControlStatus Controller(const Image& image, StatusCounts counts) {
  LinkoraMotionControlStatus status{};
  // Builds into a zeroed record, so each word holds only what the builder derives.
  BuildControllerStatus(image.View(), counts, status);
  return status;
}

TEST(StatusEvaluationTest, HealthyControllerShowsOnlyItsInitialisation) {
  // The counts {2, 1} mean two axes and one coordinate, as the next test's comment states.
  const auto status = Controller(Image::Healthy(), {2, 1});
  auto expected = Words(LinkoraMotionControlStatus{});
  // Bit 2 of Flags2 is the only flag bit a healthy controller raises.
  expected[kFlags2] = Bit(2);
  expected[22] = 1;  // IsInitialized
  EXPECT_EQ(Words(status), expected);
}

// Two axes and one coordinate: axis 2 and coordinate 1 lie past the counts.
TEST(StatusEvaluationTest, EachSourceSetsItsControllerFieldAndBit) {
  // clang-format off
  const Case cases[] = {
      {"ProcessVec", Set(kProcessVec), {{kInMotion, 1}}, Bit(0), 0},
      {"StopFlag", Set(kStopFlag), {{kInStop, 1}}, Bit(1), 0},
      {"TeachInModus", Set(kTeachIn), {{kInTeach, 1}}, Bit(2), 0},
      {"TestModus", Set(kTestModus), {{kInTest, 1}}, Bit(3), 0},
      {"ProcessPath", Set(kProcessPath), {{kInPath, 1}}, Bit(5), 0},
      {"MoveActive", Set(kMoveActive), {{kIsMoving, 1}}, Bit(6), 0},
      {"PathStart", Set(kPathStart), {{kPathStartField, 1}}, Bit(7), 0},
      {"SoiInit", Set(kSoiInit), {}, Bit(8), 0},
      {"SoiActive", Set(kSoiActive), {}, Bit(9), 0},
      {"SoiInputActive", Set(kSoiInput), {}, Bit(10), 0},
      {"handwheel Init", Set(kHwInit), {}, Bit(11), 0},
      {"handwheel Active", Set(kHwActive), {}, Bit(12), 0},
      {"handwheel not OK", Clear(kHwOk), {}, Bit(13), 0},
      {"handwheel Latched", Set(kHwLatched), {}, Bit(14), 0},
      {"VpoActive", Set(kVpo), {}, Bit(15), 0},
      {"handwheel F1", Set(kHwF1), {}, Bit(29), 0},
      {"handwheel F2", Set(kHwF2), {}, Bit(31), 0},
      {"BreakFlag", Set(kBreakFlag), {{kBreakError, 1}}, Bit(17), 0},
      {"latched homing of axis 1", Clear(Latched(1, kHoming)), {{kNeedRef, 1}}, Bit(16), 0},
      {"current homing of axis 0", Clear(Current(0, kHoming)), {{kNeedRef, 1}}, Bit(16), 0},
      {"homing of axis 2 past the count", Clear(Current(2, kHoming)), {}, 0, 0},
      {"negative switch of axis 1", Clear(Current(1, kNegHwe)),
       {{kNegHwMask, Bit(1)}, {kHwls, 1}}, Bit(18), 0},
      {"positive switch of axis 0", Clear(Current(0, kPosHwe)),
       {{kPosHwMask, Bit(0)}, {kHwls, 1}}, Bit(18), 0},
      {"latched switch of axis 1", Clear(Latched(1, kNegHwe)), {{kHwlsDuring, 1}}, Bit(20), 0},
      {"switch of a slave axis",
       Both(Set(SlaveCount(1)), Clear(CurrentSlave(1) + 4)),
       {{kNegHwMask, Bit(1)}, {kPosHwMask, Bit(1)}, {kHwls, 1}}, Bit(18), 0},
      {"latched switch of a slave axis", Both(Set(SlaveCount(0)), Clear(LatchedSlave(0))),
       {{kHwlsDuring, 1}}, Bit(20), 0},
      {"switch of a slave slot without a slave", Clear(CurrentSlave(1)), {}, 0, 0},
      {"slave count far past the slots",
       [](Image& image) { image.Put(SlaveCount(1), 0xFFFFFFFFu); }, {}, 0, 0},
      {"negative software limit", Clear(CurrentNegSwe(0)), {{kNegSwMask, Bit(0)}, {kSwls, 1}},
       Bit(19), 0},
      {"positive software limit", Clear(CurrentPosSwe(0)), {{kPosSwMask, Bit(0)}, {kSwls, 1}},
       Bit(19), 0},
      {"software limit of coordinate 1 past the count", Clear(CurrentNegSwe(1)), {}, 0, 0},
      {"latched software limit", Clear(LatchedNegSwe(0)), {}, 0, 0},
      {"latched following error", Clear(Latched(0, kFollow)), {{kAfterRun, 1}}, Bit(21), 0},
      {"current main voltage", Clear(Current(1, kMainVoltage)), {{kPowerFail, 1}}, Bit(25),
       Bit(6)},
      {"latched main voltage", Clear(Latched(1, kMainVoltage)), {{kPowerFail, 1}}, Bit(25), 0},
      {"CAN interface", Clear(0), {{kHardwareFail, 1}}, Bit(27), 0},
      {"latched NMT", Clear(Latched(0, kNmt)), {{kCommFail, 1}}, Bit(28), 0},
      {"current transmit", Clear(Current(1, kTransmit)), {{kCommFail, 1}}, Bit(28), 0},
      {"latched receive", Clear(Latched(1, kReceive)), {{kCommFail, 1}}, Bit(28), 0},
      {"latched SYNC", Clear(148), {{kCommFail, 1}}, Bit(28), 0},
      {"latched time stamp", Clear(152), {{kCommFail, 1}}, Bit(28), 0},
      {"current SYNC", Clear(156), {{kCommFail, 1}}, Bit(28), 0},
      {"current time stamp", Clear(160), {{kCommFail, 1}}, Bit(28), 0},
      {"latched CAN objects", Clear(164), {}, 0, 0},
      {"current CAN objects", Clear(168), {}, 0, 0},
      {"slave error latched", [](Image& image) { image.PutShort(Latched(1, 14), 28); }, {},
       Bit(30), 0},
      {"slave error current", [](Image& image) { image.PutShort(Current(0, 14), 28); }, {},
       Bit(30), 0},
      {"other drive error", [](Image& image) { image.PutShort(Current(0, 14), 27); }, {}, 0, 0},
      {"fault", Clear(Current(0, kFault)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"no operation enable", Clear(Latched(1, kNoOperation)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"switch-on disabled", Clear(Current(1, kSwitchOnDisabled)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"no operation enable in hand operation",
       Both(Set(kHandModus), Clear(Latched(1, kNoOperation))), {{kCurrentOff, 1}}, Bit(4), 0},
      {"switch-on disabled in hand operation",
       Both(Set(kHandModus), Clear(Current(0, kSwitchOnDisabled))), {{kCurrentOff, 1}}, Bit(4),
       0},
      {"no amplifier enable", Clear(Latched(0, kNoAmplify)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"current limit", Clear(Current(1, kCurrentLimit)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"parameters invalid", Clear(Latched(1, kParInvalid)), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"periphery PDOs", Clear(20), {{kCtrlSpec, 1}}, 0, Bit(5)},
      {"drive fault past the count", Clear(Current(2, kFault)), {}, 0, 0},
  };
  // clang-format on
  const auto baseline = Words(Controller(Image::Healthy(), {2, 1}));
  // Each case starts from a fresh healthy image, so one mutation never carries into the next.
  for (const auto& c : cases) {
    Image image = Image::Healthy();
    c.mutate(image);
    // Comparing against the healthy baseline rather than zeros checks that only the case's own
    // words move.
    ExpectChanges(c, baseline, Words(Controller(image, {2, 1})), kFlags2);
  }
}

// With every word 0, each axis condition fires. This separates the fields derived from the counted
// axes from those derived from the controller's own words.
TEST(StatusEvaluationTest, RecordOfZerosShowsEveryAxisConditionOfTheConfiguredAxes) {
  const Image zeros;
  // {2, 0}: two axes and no coordinate.
  const auto two = Controller(zeros, {2, 0});
  // One bit per counted axis, bits 0 and 1: 0b11 = 3.
  EXPECT_EQ(two.NegHWLSMask, 3u);
  EXPECT_EQ(two.PosHWLSMask, 3u);
  for (const auto field : {two.NeedReferenceRun, two.HWLSActive, two.HWLSDuringMotion,
                           two.AfterRunError, two.PowerFail, two.CommunicationFail,
                           two.CtrlSpecError, two.HardwareFail, two.IsInitialized}) {
    EXPECT_EQ(field, 1u);
  }
  // SCFail needs the 16-bit slot to hold 28, and 0 is not that value.
  EXPECT_EQ(two.SCFail, 0u);
  // No coordinate is counted, so no software-limit word is read.
  EXPECT_EQ(two.SWLSActive, 0u);

  // Without axes the axis predicates find nothing; the controller's own
  // words still count.
  const auto none = Controller(zeros, {0, 0});
  // With zero axes, the masks and every axis-derived field stay 0.
  EXPECT_EQ(none.NegHWLSMask | none.PosHWLSMask | none.NeedReferenceRun | none.HWLSActive |
                none.AfterRunError | none.PowerFail | none.SCFail,
            0u);
  EXPECT_EQ(none.CommunicationFail, 1u) << "the message words are 0";
  EXPECT_EQ(none.CtrlSpecError, 1u) << "PerPdoOK is 0";
  EXPECT_EQ(none.IsInitialized, 1u);

  // Counts past the record's room are cut to it.
  const auto many = Controller(zeros, {1000, 1000});
  // 1000 axes and 1000 coordinates are cut to eight each, which gives masks of 0xFF.
  EXPECT_EQ(many.NegHWLSMask, 0xFFu);
  EXPECT_EQ(many.NegSWLSMask, 0xFFu);
}

TEST(StatusEvaluationTest, BuildersLeaveWhatTheyDoNotDerive) {
  LinkoraMotionControlStatus status{};
  // The builder does not derive bits 22, 23, 24 and 26; they come out cleared, so Flags is
  // rewritten whole.
  status.Flags = Bit(22) | Bit(23) | Bit(24) | Bit(26);
  status.Flags2 = Bit(0) | Bit(4) | Bit(7);
  status.IsBusy = 7;
  status.Disabled = 8;
  status.DrillCycleActive = 9;
  BuildControllerStatus(Image::Healthy().View(), {2, 1}, status);
  EXPECT_EQ(status.Flags, 0u) << "the unused bits are cleared";
  // Flags2 is merged instead: bits 0, 4 and 7 survive, and the derived bit 2 is added.
  EXPECT_EQ(status.Flags2, Bit(0) | Bit(2) | Bit(4) | Bit(7));
  // The builder keeps IsBusy, Disabled and DrillCycleActive as they came.
  EXPECT_EQ(status.IsBusy, 7u);
  EXPECT_EQ(status.Disabled, 8u);
  EXPECT_EQ(status.DrillCycleActive, 9u);

  LinkoraAxisStatus axis{};
  axis.IsBusy = 5;
  axis.HardwareFail = 6;
  axis.Flags2 = Bit(0);
  BuildAxisStatus(Image::Healthy().View(), 1, axis);
  EXPECT_EQ(axis.IsBusy, 5u);
  EXPECT_EQ(axis.HardwareFail, 6u);
  // The axis's Flags2 keeps bit 0 and gains bits 2 and 3, merged as for the controller.
  EXPECT_EQ(axis.Flags2, Bit(0) | Bit(2) | Bit(3));
}

// Each row gives Flags2 before the call and the drilling flag, then the expected Flags2, IsBusy
// and DrillCycleActive.
TEST(StatusEvaluationTest, DrillingCycleMakesTheControllerBusy) {
  const struct {
    std::uint32_t flags2Before;
    bool drilling;
    std::uint32_t flags2, busy, drillCycle;
  } cases[] = {
      {Bit(2), false, Bit(2), 0, 0},
      {Bit(2), true, Bit(0) | Bit(2) | Bit(4), 1, 1},
      {Bit(0) | Bit(4), false, 0, 1, 0},  // busy as the record came, no longer drilling
  };
  for (const auto& c : cases) {
    LinkoraMotionControlStatus status{};
    status.Flags2 = c.flags2Before;
    // Drilling adds Flags2 bits 0 and 4 and sets IsBusy and DrillCycleActive to 1. Not drilling
    // clears bits 0 and 4, yet IsBusy still follows them as they came in: the third row goes in
    // with bits 0 and 4, comes out with Flags2 at 0 and IsBusy at 1.
    MarkDrillCycle(c.drilling, status);
    EXPECT_EQ(status.Flags2, c.flags2) << c.flags2Before << c.drilling;
    EXPECT_EQ(status.IsBusy, c.busy) << c.flags2Before << c.drilling;
    EXPECT_EQ(status.DrillCycleActive, c.drillCycle) << c.flags2Before << c.drilling;
  }
}

// Axis record word indices.
// clang-format off
enum : std::size_t {
  kAxisFlags2 = 1, kAxisInMotion = 2, kAxisInStop = 3, kAxisCurrentOff = 4, kAxisIsMoving = 5,
  kAxisNeedRef = 6, kAxisHwlsNeg = 7, kAxisHwlsPos = 8, kAxisHwlsDuring = 9, kAxisSwlsNeg = 10,
  kAxisSwlsPos = 11, kAxisAfterRun = 12, kAxisCommFail = 13, kAxisPowerFail = 15,
  kAxisCurrentLimiter = 17, kAxisSpecError = 22
};
// clang-format on

LinkoraAxisStatus Axis(const Image& image, std::uint32_t axis) {
  LinkoraAxisStatus status{};
  BuildAxisStatus(image.View(), axis, status);
  return status;
}

// For axis 1 of a healthy image, Flags bit 4 is set because the target is reached, Flags2 carries
// bits 2 and 3, and words 20 and 21 are 1.
TEST(StatusEvaluationTest, HealthyAxisIsReadyAtItsTarget) {
  const auto status = Axis(Image::Healthy(), 1);
  auto expected = Words(LinkoraAxisStatus{});
  expected[0] = Bit(4);
  expected[kAxisFlags2] = Bit(2) | Bit(3);
  expected[20] = 1;  // IsInitialized
  expected[21] = 1;  // Ready
  EXPECT_EQ(Words(status), expected);
}

// Axis 1 with its coordinate 1; axis 0's and coordinate 0's words do not
// concern it.
TEST(StatusEvaluationTest, EachSourceSetsItsAxisFieldAndBit) {
  // Axis 1's 8-byte mode slot: the first word marks a single axis, the second position mode (488 +
  // 8 + 4 = 500).
  constexpr std::size_t kSingle = 488 + 8, kPositionMode = 488 + 8 + 4;
  // Axis 1's 16-byte motion slot: the moving word is at 376 and the target word at 380. Axis 0's
  // moving word at 360 must leave axis 1 unchanged.
  constexpr std::size_t kMoving = 360 + 16, kTarget = 360 + 16 + 4;
  // clang-format off
  const Case cases[] = {
      {"ProcessVec", Set(kProcessVec), {{kAxisInMotion, 1}}, Bit(0), 0},
      {"StopFlag", Set(kStopFlag), {{kAxisInStop, 1}}, Bit(1), 0},
      {"HandModus", Set(kHandModus), {{kAxisCurrentOff, 1}}, Bit(2), 0},
      {"own moving word", Set(kMoving), {{kAxisIsMoving, 1}}, Bit(3), 0},
      {"moving word of axis 0", Set(360), {}, 0, 0},
      {"target not reached", Clear(kTarget), {}, Bit(4), 0},
      {"single axis at its target", Set(kSingle), {}, 0, Bit(28)},
      {"single axis on its way", Both(Set(kSingle), Clear(kTarget)), {{kAxisInMotion, 1}},
       Bit(0) | Bit(4), Bit(28)},
      {"single axis ignores the path's motion", Both(Set(kSingle), Set(kProcessVec)), {}, 0,
       Bit(28)},
      {"single axis ignores the path's stop", Both(Set(kSingle), Set(kStopFlag)), {}, 0,
       Bit(28)},
      {"velocity mode", Clear(kPositionMode), {}, 0, Bit(29)},
      {"latched homing", Clear(Latched(1, kHoming)), {{kAxisNeedRef, 1}}, Bit(16), 0},
      {"current homing", Clear(Current(1, kHoming)), {{kAxisNeedRef, 1}}, Bit(16), 0},
      {"homing of axis 0", Clear(Current(0, kHoming)), {}, 0, 0},
      {"negative switch", Clear(Current(1, kNegHwe)), {{kAxisHwlsNeg, 1}}, Bit(8), 0},
      {"positive switch", Clear(Current(1, kPosHwe)), {{kAxisHwlsPos, 1}}, Bit(9), 0},
      {"switch of the slave axis", Both(Set(SlaveCount(1)), Clear(CurrentSlave(1))),
       {{kAxisHwlsNeg, 1}, {kAxisHwlsPos, 1}}, Bit(8) | Bit(9), 0},
      {"latched switch", Clear(Latched(1, kPosHwe)), {{kAxisHwlsDuring, 1}}, Bit(10), 0},
      {"latched switch of the slave axis", Both(Set(SlaveCount(1)), Clear(LatchedSlave(1) + 4)),
       {{kAxisHwlsDuring, 1}}, Bit(10), 0},
      {"negative software limit", Clear(CurrentNegSwe(1)), {{kAxisSwlsNeg, 1}}, Bit(12), 0},
      {"positive software limit", Clear(CurrentPosSwe(1)), {{kAxisSwlsPos, 1}}, Bit(13), 0},
      {"software limit of coordinate 0", Clear(CurrentNegSwe(0)), {}, 0, 0},
      {"following error", Clear(Latched(1, kFollow)), {{kAxisAfterRun, 1}}, Bit(17), 0},
      {"NMT", Clear(Current(1, kNmt)), {{kAxisCommFail, 1}}, Bit(18), 0},
      {"receive", Clear(Latched(1, kReceive)), {{kAxisCommFail, 1}}, Bit(18), 0},
      {"current SYNC", Clear(156), {{kAxisCommFail, 1}}, Bit(18), 0},
      {"NMT of axis 0", Clear(Current(0, kNmt)), {}, 0, 0},
      {"main voltage", Clear(Current(1, kMainVoltage)), {{kAxisPowerFail, 1}}, Bit(20), 0},
      {"current limit", Clear(Latched(1, kCurrentLimit)),
       {{kAxisCurrentLimiter, 1}, {kAxisSpecError, 1}}, Bit(22), Bit(5)},
      {"fault", Clear(Current(1, kFault)), {{kAxisSpecError, 1}}, 0, Bit(5)},
      {"no amplifier enable", Clear(Current(1, kNoAmplify)), {{kAxisSpecError, 1}}, 0, Bit(5)},
      {"no operation enable", Clear(Current(1, kNoOperation)), {{kAxisSpecError, 1}}, 0, Bit(5)},
      {"no operation enable in hand operation",
       Both(Set(kHandModus), Clear(Current(1, kNoOperation))), {{kAxisCurrentOff, 1}}, Bit(2),
       0},
      {"parameters invalid", Clear(Current(1, kParInvalid)), {{kAxisSpecError, 1}}, 0, Bit(5)},
      {"fault of axis 0", Clear(Current(0, kFault)), {}, 0, 0},
      {"slave error", [](Image& image) { image.PutShort(Latched(1, 14), 28); }, {}, 0, Bit(30)},
  };
  // clang-format on
  const auto baseline = Words(Axis(Image::Healthy(), 1));
  // The same loop as for the controller, building axis 1 and passing kAxisFlags2 as the index of
  // the second flag word.
  for (const auto& c : cases) {
    Image image = Image::Healthy();
    c.mutate(image);
    ExpectChanges(c, baseline, Words(Axis(image, 1)), kAxisFlags2);
  }
}

}  // namespace
}  // namespace vantor::interface
