/*
 * Tests a simulated servo drive's CiA 402 state machine and its CANopen object dictionary. Each
 * test builds a DriveHarness, or a bare NodeHarness with a DriveModel attached as its application.
 * It then drives it with controlwords, SDO uploads and downloads, NMT resets and simulated time,
 * and checks the reported state, SDO sizes and abort codes, emergency frames and positions.
 * RunKernelEnableSequence replays the master kernel's enable table so that it can be checked from
 * every start state and under both strictness settings. Each test, and each table row, gets a
 * fresh harness, so no drive state carries from one case to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/drives/tests/drive_harness.h"

namespace vantor::sim::drives {
namespace {

using canopen::SdoAbortCode;
using drivetest::DriveHarness;
using drivetest::Frame;
using drivetest::kMs;

// The kernel's enable sequence, written from its table: the controlwords
// it sends for the state it finds, and a fault reset with its wait.
bool RunKernelEnableSequence(DriveHarness& harness) {
  // Branches on the state value from the harness, named by the start states below: 0x07 quick
  // stop, 0x21 ready to switch on, 0x23 switched on, 0x27 operation enabled, 0x2F fault, 0x60
  // switch on disabled; any other value makes the sequence give up with false.
  switch (harness.State()) {
    case 0x07:
      // Quick stop is left by disable voltage, which reaches switch on disabled; the shared
      // shutdown, switch on, enable tail then runs.
      harness.Controlword(0x0000);
      break;
    case 0x21:
      harness.Controlword(0x0007);
      harness.Controlword(0x000F);
      return harness.State() == 0x27;
    case 0x23:
      harness.Controlword(0x000F);
      return harness.State() == 0x27;
    case 0x27:
      return true;
    // From fault, the controlword is first dropped to zero so that 0x0080 is a rising fault-reset
    // edge; the 100 ms wait lets the reset settle before the common tail.
    case 0x2F:
      harness.Controlword(0x0000);
      harness.Controlword(0x0080);
      harness.Advance(100 * kMs);
      break;
    case 0x60:
      break;
    default:
      return false;
  }
  // Common tail of shutdown (0x0006), switch on (0x0007) and enable operation (0x000F); success is
  // judged only by the state read after the last word.
  harness.Controlword(0x0006);
  harness.Controlword(0x0007);
  harness.Controlword(0x000F);
  return harness.State() == 0x27;
}

// One parameter row: the label used as the test name, the controlwords that lead there from
// power-up, and the state value expected after them.
struct StartState {
  const char* name;
  std::vector<std::uint16_t> controlwords;  // that bring the drive there
  std::uint16_t expected;
};

// Lets gtest print a row by its name instead of dumping raw bytes in failure messages.
void PrintTo(const StartState& state, std::ostream* out) { *out << state.name; }

class EnableSequenceTest : public ::testing::TestWithParam<StartState> {};

TEST_P(EnableSequenceTest, ReachesOperationEnabled) {
  DriveHarness harness;
  const StartState& start = GetParam();
  for (const std::uint16_t word : start.controlwords) harness.Controlword(word);
  // The Fault row reuses the OperationEnabled controlwords and then injects an error code, since
  // no controlword alone leads into fault.
  if (start.expected == 0x2F) harness.Drive().InjectFault(0x5530);
  ASSERT_EQ(harness.State(), start.expected);
  EXPECT_TRUE(RunKernelEnableSequence(harness));
  EXPECT_EQ(harness.Drive().State(), DriveState::kOperationEnabled);
}

// The lambda names each instance after its row, e.g.
// EnableSequenceTest/FromEveryState/QuickStopActive.
INSTANTIATE_TEST_SUITE_P(
    FromEveryState, EnableSequenceTest,
    ::testing::Values(StartState{"SwitchOnDisabled", {}, 0x60},
                      StartState{"ReadyToSwitchOn", {0x0006}, 0x21},
                      StartState{"SwitchedOn", {0x0006, 0x0007}, 0x23},
                      StartState{"OperationEnabled", {0x0006, 0x0007, 0x000F}, 0x27},
                      StartState{"QuickStopActive", {0x0006, 0x0007, 0x000F, 0x0002}, 0x07},
                      StartState{"Fault", {0x0006, 0x0007, 0x000F}, 0x2F}),
    [](const auto& info) { return std::string(info.param.name); });

// The firmware takes enable operation from ready to switch on in one
// command; a drive without that leniency needs it twice, and the kernel's
// enable sequence works either way.
TEST(DriveStateTest, EnableFromReadyToSwitchOnIsALeniencyOfItsOwn) {
  // Lenient: shutdown then enable goes straight from 0x21 to 0x27. Strict: the first 0x000F only
  // switches on (0x23), and a second one enables.
  for (const bool lenient : {true, false}) {
    DriveConfig config;
    config.behaviour.enableFromReadyToSwitchOn = lenient;
    DriveHarness harness(config);
    harness.Controlword(0x0006);
    harness.Controlword(0x000F);
    EXPECT_EQ(harness.State(), lenient ? 0x27 : 0x23) << lenient;
    harness.Controlword(0x000F);
    EXPECT_EQ(harness.State(), 0x27) << lenient;

    // A fresh harness per setting checks that the kernel sequence, which always sends 0x0007
    // before 0x000F, reaches operation enabled either way.
    DriveHarness strict(config);
    EXPECT_TRUE(RunKernelEnableSequence(strict)) << lenient;
  }
}

TEST(DriveStateTest, DisableFromOperationEnabledReadsSwitchOnDisabled) {
  DriveHarness harness;
  harness.Enable();
  // Disable voltage from operation enabled skips the intermediate states and lands directly in
  // switch on disabled.
  harness.Controlword(0x0000);
  EXPECT_EQ(harness.State(), 0x60);
}

TEST(DriveStateTest, FaultSendsEmergencyAndLeavesOnlyOnRisingFaultReset) {
  DriveHarness harness;
  harness.Enable();
  // Clearing the node's sent frames first ensures the single frame taken below is the emergency
  // caused by the fault.
  harness.Node().sent.clear();
  harness.Drive().InjectFault(0x7305);
  const auto frames = harness.Node().Take();
  ASSERT_EQ(frames.size(), 1u);
  // The emergency COB-ID is 0x080 plus the node id, and its first two data bytes carry the error
  // code little-endian (0x7305 gives 0x05, 0x73); the same code appears in 0x1003 sub 1.
  EXPECT_EQ(frames[0].identifier, 0x080 + harness.Node().Id());
  EXPECT_EQ(frames[0].data[0], 0x05);
  EXPECT_EQ(frames[0].data[1], 0x73);
  EXPECT_EQ(harness.State(), 0x2F);
  EXPECT_EQ(harness.Upload(0x1003, 1), 0x7305u);

  // Enable commands do nothing in the fault.
  harness.Controlword(0x000F);
  EXPECT_EQ(harness.State(), 0x2F);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), 0x60);
  // After the fault reset the error register 0x1001 reads zero again.
  EXPECT_EQ(harness.Upload(0x1001, 0), 0u);

  // A level held high is no new edge.
  harness.Drive().InjectFault(0x7305);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), 0x2F);
  harness.Controlword(0x0000);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), 0x60);
}

TEST(DriveStateTest, QuickStopHoldsUntilEnabledAgain) {
  DriveHarness harness;
  harness.Enable();
  // Quick stop from operation enabled gives 0x07, and enable operation alone returns to 0x27
  // without passing through shutdown.
  harness.Controlword(0x0002);
  EXPECT_EQ(harness.State(), 0x07);
  harness.Controlword(0x000F);
  EXPECT_EQ(harness.State(), 0x27);
}

TEST(DriveStateTest, RefusedEnableStaysSwitchedOn) {
  DriveHarness harness;
  // With enable refused, the shutdown and switch-on words still take effect, but enable operation
  // leaves the drive in switched on (0x23).
  harness.Drive().SetEnableRefused(true);
  harness.Controlword(0x0006);
  harness.Controlword(0x0007);
  harness.Controlword(0x000F);
  EXPECT_EQ(harness.State(), 0x23);
}

TEST(DriveStateTest, SilentDriveAnswersNothing) {
  DriveHarness harness;
  harness.Drive().SetSilent(true);
  // An expedited upload request for 0x6041 sub 0 gets no answer frame at all, not an abort.
  EXPECT_THAT(harness.Node().Sdo({0x40, 0x41, 0x60, 0, 0, 0, 0, 0}), ::testing::IsEmpty());
}

TEST(DriveStateTest, UnusableConfigurationKeepsTheDriveInFault) {
  canopen::nodetest::NodeHarness node;
  // The third argument gives the drive a configuration error, which holds it in fault from
  // start-up.
  DriveModel drive(node.Core(), DriveConfig{}, "option 'index_spacing' must be above 0");
  node.Core().SetApplication(&drive);
  node.Boot();
  node.StartNode();
  EXPECT_EQ(drive.State(), DriveState::kFault);
  // An expedited 2-byte download of 0x0080 to the controlword 0x6040 is a fault-reset edge; the
  // drive must still stay in fault.
  node.Sdo({0x2B, 0x40, 0x60, 0, 0x80, 0, 0, 0});
  EXPECT_EQ(drive.State(), DriveState::kFault);
}

// The sizes the kernel uses on every download; a wrong size is refused.
struct SizedObject {
  std::uint16_t index;
  std::uint8_t sub;
  // Byte count of the expedited download the kernel sends for this object.
  int size;
  std::uint32_t value;
};

TEST(DriveObjectTest, KernelSizesAreTakenAndOthersRefused) {
  const std::vector<SizedObject> objects = {
      {0x6040, 0, 2, 0x0006}, {0x6060, 0, 1, 7},    {0x607A, 0, 4, 100},    {0x6083, 0, 4, 1000},
      {0x6081, 0, 4, 1000},   {0x6082, 0, 4, 0},    {0x60FF, 0, 4, 0},      {0x6093, 1, 4, 1},
      {0x6093, 2, 4, 1},      {0x607C, 0, 4, 5},    {0x6098, 0, 1, 33},     {0x6099, 1, 4, 100},
      {0x6099, 2, 4, 10},     {0x609A, 0, 4, 1000}, {0x60C0, 0, 2, 0xFFFF}, {0x60C2, 1, 2, 2048},
      {0x60C2, 2, 1, 0xFA},   {0x60C4, 2, 1, 4},    {0x60FB, 6, 1, 0},      {0x60FB, 4, 1, 0},
      {0x60FE, 0, 1, 1},      {0x6510, 7, 1, 0},    {0x2043, 1, 1, 2},      {0x2043, 2, 1, 5},
      {0x2043, 4, 1, 0},      {0x2043, 9, 4, 1},    {0x2043, 15, 1, 1},     {0x2047, 0, 1, 1},
      {0x2054, 0, 1, 1},      {0x2055, 12, 1, 0},   {0x2055, 20, 1, 0},     {0x2056, 2, 4, 7},
      {0x2056, 1, 1, 0},      {0x2058, 0, 1, 0},    {0x205C, 11, 1, 0},     {0x205D, 18, 1, 0},
      {0x205D, 3, 2, 1},      {0x205D, 4, 4, 100},  {0x607D, 1, 4, 0},      {0x100C, 0, 2, 100},
      {0x100D, 0, 1, 3}};
  DriveHarness harness;
  for (const SizedObject& object : objects) {
    SCOPED_TRACE(::testing::Message() << std::hex << object.index << ":" << int{object.sub});
    EXPECT_EQ(harness.Download(object.index, object.sub, object.value, object.size),
              SdoAbortCode::kNone);
    // Picks a wrong size for each object: 4 becomes 2, 1 becomes 2, and 2 becomes 3, so every
    // object is also tried at a size the drive must refuse.
    const int wrong = object.size == 4 ? 2 : object.size + 1;
    EXPECT_NE(harness.Download(object.index, object.sub, object.value, wrong), SdoAbortCode::kNone);
  }
}

// The kernel's start-up read-out: every value arrives with the size it
// expects, and the values it checks for zero are usable.
TEST(DriveObjectTest, StartUpParametersUploadWithTheirSizes) {
  struct Read {
    std::uint16_t index;
    std::uint8_t sub;
    int size;
    bool nonZero;
  };
  // Each row gives the size the kernel expects, and whether the default value must be non-zero
  // because the kernel checks it for zero.
  const std::vector<Read> reads = {
      {0x607F, 0, 4, true},   {0x60C5, 0, 4, true},  {0x2040, 0, 4, true},   {0x6083, 0, 4, false},
      {0x60FF, 0, 4, false},  {0x6081, 0, 4, false}, {0x6082, 0, 4, false},  {0x60FB, 6, 1, false},
      {0x60FB, 5, 2, true},   {0x6093, 1, 4, true},  {0x6093, 2, 4, true},   {0x2041, 0, 1, false},
      {0x608A, 0, 1, false},  {0x607C, 0, 4, false}, {0x6098, 0, 1, true},   {0x6099, 1, 4, true},
      {0x6099, 2, 4, true},   {0x609A, 0, 4, true},  {0x6510, 13, 4, false}, {0x607E, 0, 1, false},
      {0x6041, 0, 2, true},   {0x6062, 0, 4, false}, {0x60FD, 0, 1, false},  {0x6510, 7, 1, false},
      {0x6510, 10, 1, false}, {0x6510, 18, 1, true}, {0x6510, 20, 1, false}, {0x6510, 21, 1, true},
      {0x2043, 1, 1, false},  {0x2043, 14, 1, true}, {0x2047, 0, 1, false},  {0x2047, 1, 1, false},
      {0x2055, 1, 1, false},  {0x2056, 1, 1, false}, {0x205C, 1, 1, true},   {0x205C, 12, 2, false},
      {0x205C, 5, 4, false},  {0x205D, 1, 1, true},  {0x205D, 17, 4, false}, {0x1003, 1, 4, false},
      {0x100C, 0, 2, false},  {0x100D, 0, 1, false}};
  DriveHarness harness;
  for (const Read& read : reads) {
    SCOPED_TRACE(::testing::Message() << std::hex << read.index << ":" << int{read.sub});
    const auto answer =
        harness.SdoAnswer({0x40, static_cast<std::uint8_t>(read.index),
                           static_cast<std::uint8_t>(read.index >> 8), read.sub, 0, 0, 0, 0});
    ASSERT_EQ(answer.size(), 1u);
    // Masking with 0xE3 drops the unused-byte count n in bits 2–3, so 0x43 means an expedited
    // upload response with the size indicated.
    ASSERT_EQ(answer[0].data[0] & 0xE3, 0x43);
    // The size is 4 minus n; for example a response byte of 0x4B has n = 2, which gives 2 bytes.
    EXPECT_EQ(4 - ((answer[0].data[0] >> 2) & 3), read.size);
    if (read.nonZero) {
      EXPECT_NE(DriveHarness::Word(answer[0], 4), 0u);
    }
  }
}

TEST(DriveObjectTest, ValuesTheDriveCannotRunWithAreRefused) {
  DriveHarness harness;
  // Each of these has the expected size but a value the drive refuses with a value-range abort;
  // the statusword 0x6041 is refused as read-only whatever the value.
  EXPECT_EQ(harness.Download(0x6060, 0, 5, 1), SdoAbortCode::kValueRange);
  EXPECT_EQ(harness.Download(0x6098, 0, 7, 1), SdoAbortCode::kValueRange);
  EXPECT_EQ(harness.Download(0x2043, 1, 3, 1), SdoAbortCode::kValueRange);
  EXPECT_EQ(harness.Download(0x60C2, 1, 0, 2), SdoAbortCode::kValueRange);
  EXPECT_EQ(harness.Download(0x6041, 0, 0, 2), SdoAbortCode::kReadOnly);
}

// The drive's microsecond clock is the time stamp's source: read-only, and
// a remote-only transmit PDO carrying it answers each poll with the time
// of the poll.
TEST(DriveObjectTest, ClockAnswersARemoteOnlyTransmitPdo) {
  DriveHarness harness;
  // A 4-byte download to the clock object must be refused, as it is read-only.
  EXPECT_NE(harness.Download(0x2053, 0, 1, 4), SdoAbortCode::kNone);
  harness.Write(0x1801, 1, 0x285, 4);
  // The mapping count is set to zero before the entry is written and raised to one afterwards, the
  // order CiA 301 requires for changing a PDO mapping.
  harness.Write(0x1A01, 0, 0, 1);
  // The entry maps 0x2053 sub 0 with 0x20 = 32 bits.
  harness.Write(0x1A01, 1, 0x20530020, 4);
  harness.Write(0x1A01, 0, 1, 1);
  // Transmission type 0xFD makes the PDO answer only remote requests.
  harness.Write(0x1801, 2, 0xFD, 1);
  for (const SimTime later : {3 * kMs, 10 * kMs}) {
    harness.Node().AdvanceTo(harness.Now() + later);
    // Harness time divided by 1000, truncated to 32 bits, is the microsecond count the clock must
    // report at the moment of the poll.
    const auto expected = static_cast<std::uint32_t>(harness.Now() / 1000);
    const std::vector<CanFrame> answer = harness.Node().Exchange(canopen::nodetest::Remote(0x285));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].identifier, 0x285);
    ASSERT_EQ(answer[0].length, 4);
    // The mapped 32-bit clock value is reassembled little-endian from the four data bytes.
    const std::uint32_t value = answer[0].data[0] | (answer[0].data[1] << 8) |
                                (answer[0].data[2] << 16) |
                                (static_cast<std::uint32_t>(answer[0].data[3]) << 24);
    EXPECT_EQ(value, expected);
  }
}

TEST(DriveVariantTest, CompactFirmwareLacksTheNewerObjects) {
  DriveConfig config;
  config.variant = DriveVariant::kCompact;
  DriveHarness harness(config);
  // On the compact variant each of these upload requests gets no value, while 0x60FB sub 4 and
  // 0x2043 sub 1 remain present.
  for (const auto& [index, sub] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{
           {0x60FB, 6}, {0x2055, 1}, {0x205C, 1}, {0x205D, 1}, {0x2056, 1}, {0x6510, 20}}) {
    EXPECT_FALSE(harness.Upload(index, sub).has_value()) << std::hex << index;
  }
  EXPECT_TRUE(harness.Upload(0x60FB, 4).has_value());
  EXPECT_TRUE(harness.Upload(0x2043, 1).has_value());
}

TEST(DriveVariantTest, DualPowerStageTextNeedsASegmentedUpload) {
  DriveConfig config;
  config.variant = DriveVariant::kDual;
  canopen::nodetest::NodeHarness node;
  DriveModel drive(node.Core(), config);
  node.Core().SetApplication(&drive);
  // Registers 0x100A as a constant visible string holding the variant's module text, so the SDO
  // server answers from it.
  node.Objects().Add({0x100A, 0, canopen::DataType::kVisibleString, canopen::Access::kConst, false,
                      0, ModuleText(config.variant), ModuleText(config.variant).size()});
  node.Boot();
  const auto answer = node.Sdo({0x40, 0x0A, 0x10, 0, 0, 0, 0, 0});
  ASSERT_EQ(answer.size(), 1u);
  // 0x41 is the initiate response of a segmented upload; bytes 4–7 hold the total length, which
  // must exceed 49 bytes.
  EXPECT_EQ(answer[0].data[0], 0x41);  // segmented, size indicated
  EXPECT_GT(DriveHarness::Word(answer[0], 4), 49u);
  // The dual variant reads 1 in 0x6510 sub 10.
  EXPECT_EQ(node.Objects().Unsigned(0x6510, 10), 1u);
}

// How the drive came by the zero it has before the reset node.
enum class Reference {
  kShifted,       // its home shifted
  kHomed,         // a homing attained
  kSearchHalted,  // shifted, then a homing search halted before it attained
};

struct ZeroOverResetCase {
  const char* what;
  // A drive with its own homed state keeps its zero over a reset by itself; without it, only a
  // mark written to 0x2047 sub 0 keeps the zero, and only for one reset.
  bool reportsHomedState;  // the drive has 0x2047 sub 1
  Reference reference;
  std::optional<std::uint8_t> mark;  // 0x2047 sub 0 written before the reset
  bool zeroKept;
};

// Gives the drive a zero off the machine's own, either by a homing run or by a home shift, which
// may be followed by a halted homing search.
void TakeReference(DriveHarness& harness, Reference reference) {
  constexpr std::uint16_t kTargetReached = 0x0400;
  constexpr std::uint16_t kAttained = 0x1000;
  if (reference == Reference::kHomed) {
    harness.Enable();
    // Homing method 19 in mode 6, with controlword bit 4 set (0x001F) to start the run; the test
    // waits up to 20 s, polling every 10 ms, until the statusword shows both target reached (bit
    // 10) and homing attained (bit 12).
    harness.Write(0x6098, 0, 19, 1);
    harness.Mode(6);
    harness.Controlword(0x001F);
    ASSERT_TRUE(harness.WaitForStatusBits(kAttained | kTargetReached, 20000 * kMs, 10 * kMs));
    return;
  }
  // Writes a shift of 400 and raises its trigger in 0x2056 sub 1, which moves the zero.
  harness.Write(0x2056, 2, 400, 4);
  harness.Write(0x2056, 1, 1, 1);
  if (reference == Reference::kSearchHalted) {
    ASSERT_TRUE(harness.HaltHomingSearch());
    // The halted search must leave the attained bit clear, so the drive must count as not homed.
    ASSERT_EQ(harness.Statusword() & kAttained, 0);
  }
}

// A drive that has 0x2047 sub 1 knows whether it is homed and keeps its
// zero over a reset node by itself; the master writes it no mark. A drive
// without sub 1 keeps its zero only when the master marked it in sub 0.
TEST(DriveResetTest, ZeroOverResetNodeFollowsTheHomedStateOrTheMark) {
  const std::vector<ZeroOverResetCase> cases = {
      {"own state, shifted", true, Reference::kShifted, std::nullopt, true},
      {"own state, shifted, mark 0", true, Reference::kShifted, 0, true},
      {"own state, homed", true, Reference::kHomed, std::nullopt, true},
      {"own state, search halted", true, Reference::kSearchHalted, std::nullopt, false},
      {"own state, search halted, mark 1", true, Reference::kSearchHalted, 1, false},
      {"no own state, shifted", false, Reference::kShifted, std::nullopt, false},
      {"no own state, shifted, mark 0", false, Reference::kShifted, 0, false},
      {"no own state, shifted, mark 1", false, Reference::kShifted, 1, true},
      {"no own state, homed", false, Reference::kHomed, std::nullopt, false},
      {"no own state, homed, mark 1", false, Reference::kHomed, 1, true},
      {"no own state, search halted, mark 1", false, Reference::kSearchHalted, 1, true},
  };
  DriveConfig config;
  config.negativeLimit = -50000;
  config.positiveLimit = 50000;
  config.homeSwitch = 10000;
  config.startPosition = 1000;
  for (const ZeroOverResetCase& row : cases) {
    SCOPED_TRACE(row.what);
    config.reportsHomedState = row.reportsHomedState;
    DriveHarness harness(config);
    ASSERT_NO_FATAL_FAILURE(TakeReference(harness, row.reference));
    // Shifted and homed both count as homed in 0x2047 sub 1; only a halted search does not.
    const bool homed = row.reference != Reference::kSearchHalted;
    const std::int32_t before = harness.Position();
    const std::int32_t machine = ToIncrements(harness.Drive().MachinePosition());
    // Requires the zero to differ from the machine position, so that the checks after the reset
    // can tell a kept zero from a lost one.
    ASSERT_NE(before, machine) << "the zero must be off the machine's own";
    const std::optional<std::uint32_t> ownState = harness.Upload(0x2047, 1);
    EXPECT_EQ(ownState,
              row.reportsHomedState ? std::optional<std::uint32_t>(homed ? 1 : 0) : std::nullopt);
    // Only some rows write a mark; a missing mark means 0x2047 sub 0 is left untouched.
    if (row.mark) harness.Write(0x2047, 0, *row.mark, 1);

    // NMT command 0x81 resets the node, and Boot brings it back up; afterwards the drive must read
    // switch on disabled.
    harness.Node().Nmt(0x81, harness.Node().Id());
    harness.Node().Boot();
    EXPECT_EQ(harness.Position(), row.zeroKept ? before : machine);
    EXPECT_EQ(harness.State(), 0x60);
    if (row.reportsHomedState) {
      EXPECT_EQ(harness.Upload(0x2047, 1), row.zeroKept ? 1u : 0u) << "the state after the reset";
    }
    // The mark counts for one reset only.
    harness.Node().Nmt(0x81, harness.Node().Id());
    harness.Node().Boot();
    // A second reset without a new mark keeps the zero only on drives that track their own homed
    // state.
    EXPECT_EQ(harness.Position(), row.zeroKept && row.reportsHomedState ? before : machine);
  }
}

TEST(DriveResetTest, StoredPositionFactorSurvivesResetNode) {
  DriveConfig config;
  config.positionFactorNumerator = 3;
  config.positionFactorDivisor = 10;
  DriveHarness harness(config);
  // Writing 7 to the numerator is not kept; after a reset node the configured factor 3/10 is
  // restored.
  harness.Write(0x6093, 1, 7, 4);
  harness.Node().Nmt(0x81, harness.Node().Id());
  harness.Node().Boot();
  EXPECT_EQ(harness.Upload(0x6093, 1), 3u);
  EXPECT_EQ(harness.Upload(0x6093, 2), 10u);
}

TEST(DriveHomeShiftTest, ShiftAppliesOnlyOnARisingTrigger) {
  DriveHarness harness;
  harness.Write(0x2056, 2, 250, 4);
  harness.Write(0x2056, 1, 1, 1);
  // Each rising edge of the trigger subtracts the shift of 250 from the position, giving -250
  // after the first edge and -500 after the second; writing 1 while the trigger is already 1
  // changes nothing.
  EXPECT_EQ(harness.Position(), -250);
  harness.Write(0x2056, 1, 1, 1);
  EXPECT_EQ(harness.Position(), -250);
  harness.Write(0x2056, 1, 0, 1);
  harness.Write(0x2056, 1, 1, 1);
  EXPECT_EQ(harness.Position(), -500);
}

}  // namespace
}  // namespace vantor::sim::drives
