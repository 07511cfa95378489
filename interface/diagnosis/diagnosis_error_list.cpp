/*
 * Gathers the drive state of the external handling axes into the fixed C layout
 * LinkoraDiagnosisErrorList. CollectDiagnosisErrors clears the list, then for each axis copies its
 * node id and name, reads the drive through the caller's ObjectUpload with ReadDrive, and fills
 * the entry with FillAnsweredAxis or FillFailedAxis. The upload function is the only path to the
 * bus, so the whole module can be driven by any transport. The static assertions pin the layout
 * that callers of the C interface depend on.
 */
#include "interface/diagnosis/diagnosis_error_list.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/complete_status_record.h"
#include "common/drive_statusword.h"
#include "common/status_texts.h"

namespace vantor::interface {
namespace {

namespace cs = common::complete_status;
using Flag = cs::DriveStateWord;

// Each offset follows from six entries per array: Modes at 144 = 6 × 24 Raw bytes, Drives at 288 =
// 144 + 6 × 24, Nodes at 720 = 288 + 6 × 72, OperationError at 768 = 720 + 6 × 8, and DriveVersion
// at 792 = 768 + 6 × 4, with 948 − 792 = 156 = 6 × 26 bytes of version text.
static_assert(sizeof(LinkoraDiagnosisRawValues) == 24);
static_assert(sizeof(LinkoraDiagnosisModeWords) == 24);
static_assert(sizeof(LinkoraDiagnosisDriveState) == 72);
static_assert(offsetof(LinkoraDiagnosisDriveState, Conditions) == 8);
// The error number sits at the same place as in the kernel's drive-state section, offset by the 8
// bytes that precede Conditions.
static_assert(offsetof(LinkoraDiagnosisDriveState, DriveErrorNumber) == 8 + cs::kDriveErrorNumber);
static_assert(sizeof(LinkoraDiagnosisDriveState::Conditions) == 4 * cs::kDriveStateWordCount);
static_assert(offsetof(LinkoraDiagnosisRawValues, HandOperation) == 3);
static_assert(offsetof(LinkoraDiagnosisRawValues, PositionDemand) == 4);
static_assert(offsetof(LinkoraDiagnosisRawValues, ErrorField) == 20);
static_assert(offsetof(LinkoraDiagnosisErrorList, Raw) == 0);
static_assert(offsetof(LinkoraDiagnosisErrorList, Modes) == 144);
static_assert(offsetof(LinkoraDiagnosisErrorList, Drives) == 288);
static_assert(offsetof(LinkoraDiagnosisErrorList, Nodes) == 720);
static_assert(offsetof(LinkoraDiagnosisErrorList, OperationError) == 768);
static_assert(offsetof(LinkoraDiagnosisErrorList, DriveVersion) == 792);
static_assert(sizeof(LinkoraDiagnosisErrorList) == 948);

// Every per-axis array of the list has this many entries; FillAnsweredAxis and FillFailedAxis
// ignore any higher index.
constexpr std::size_t kHandlingAxes = 6;
// Axes whose node id lies outside this range are not read at all.
constexpr std::uint32_t kLowestNodeId = 1;
constexpr std::uint32_t kHighestNodeId = 127;
// Code 100 gives each axis's answer time; one that is unset or past any
// sensible bound is held to these.
constexpr std::uint32_t kDefaultTimeoutMicroseconds = 100000;
constexpr std::uint32_t kLongestTimeoutMicroseconds = 1000000;

// The objects read, in this order.
constexpr std::uint16_t kStatusword = 0x6041;
constexpr std::uint16_t kPositionDemand = 0x6062;
constexpr std::uint16_t kSoftwarePositionLimit = 0x607D;
constexpr std::uint16_t kDigitalInputs = 0x60FD;
constexpr std::uint16_t kModesOfOperationDisplay = 0x6061;
// The drive's hand-operation byte (sub 1): 1 from power-on on firmware
// that has hand operation, written 0 and 1 as the handwheel is linked.
constexpr std::uint16_t kHandOperation = 0x205D;
constexpr std::uint8_t kHandOperationSubindex = 1;
constexpr std::uint16_t kErrorField = 0x1003;

// Modes of operation.
constexpr std::int8_t kProfilePosition = 1;
constexpr std::int8_t kVelocity = 2;
constexpr std::int8_t kProfileVelocity = 3;

constexpr std::uint32_t Word(bool value) { return value ? 1u : 0u; }

// Examples: 0 gives 100000, 5000000 gives 1000000, and 50000 stays 50000.
std::uint32_t BoundedTimeout(std::uint32_t timeoutMicroseconds) {
  if (timeoutMicroseconds == 0) return kDefaultTimeoutMicroseconds;
  return std::min(timeoutMicroseconds, kLongestTimeoutMicroseconds);
}

// Conditions is indexed by the flag's enumerator value; `ok` true stores 1, which is the kernel's
// OK-word convention.
void SetCondition(LinkoraDiagnosisDriveState& drive, Flag flag, bool ok) {
  drive.Conditions[static_cast<std::size_t>(flag)] = Word(ok);
}

}  // namespace

// The order of the reads follows kObjects; the statusword comes first, so a silent drive fails on
// the first request.
common::StatusCode ReadDrive(std::uint8_t node, std::uint32_t timeoutMicroseconds,
                             const ObjectUpload& upload, DriveReadings& readings) {
  // Cleared first, so a failed read leaves zeros and not values from an earlier drive.
  readings = DriveReadings{};
  struct Object {
    std::uint16_t index;
    std::uint8_t subindex;
  };
  // The limit object is read at its place in the order, both of its
  // entries: each software-limit warning needs its own limit.
  constexpr std::array<Object, 8> kObjects = {{{kStatusword, 0},
                                               {kPositionDemand, 0},
                                               {kSoftwarePositionLimit, 1},
                                               {kSoftwarePositionLimit, 2},
                                               {kDigitalInputs, 0},
                                               {kModesOfOperationDisplay, 0},
                                               {kHandOperation, kHandOperationSubindex},
                                               {kErrorField, 1}}};
  // values[i] receives the answer to kObjects[i]; the assignments below depend on that index
  // order.
  std::array<std::uint32_t, kObjects.size()> values{};
  for (std::size_t i = 0; i < kObjects.size(); ++i) {
    // The first failing upload returns its status at once, and the objects after it are never
    // requested.
    const auto result =
        upload(node, kObjects[i].index, kObjects[i].subindex, timeoutMicroseconds, values[i]);
    if (result != common::kLibrarySuccess) return result;
  }
  // Each answer arrives as a 32-bit word; the casts keep the low bits and reinterpret them as
  // signed where needed, so 0xFFFFFFFF as a position demand becomes −1.
  readings.statusword = static_cast<std::uint16_t>(values[0]);
  readings.positionDemand = static_cast<std::int32_t>(values[1]);
  readings.minPositionLimit = static_cast<std::int32_t>(values[2]);
  readings.maxPositionLimit = static_cast<std::int32_t>(values[3]);
  readings.digitalInputs = values[4];
  // Only the low byte carries the mode; 0xFF reads as −1, which falls under OtherOperationMode.
  readings.modesOfOperation = static_cast<std::int8_t>(values[5] & 0xFF);
  readings.handOperation = static_cast<std::uint8_t>(values[6] & 0xFF);
  readings.errorField = values[7];
  return common::kLibrarySuccess;
}

// Unlike the drive conditions, the mode and motion words hold conditions as 0/1 values, not OK
// words.
void FillAnsweredAxis(LinkoraDiagnosisErrorList& list, std::size_t axis,
                      const DriveReadings& readings) {
  if (axis >= kHandlingAxes) return;
  LinkoraDiagnosisRawValues& raw = list.Raw[axis];
  raw.Statusword = readings.statusword;
  raw.ModesOfOperation = readings.modesOfOperation;
  raw.HandOperation = readings.handOperation;
  raw.PositionDemand = readings.positionDemand;
  raw.MinPositionLimit = readings.minPositionLimit;
  raw.MaxPositionLimit = readings.maxPositionLimit;
  raw.DigitalInputs = readings.digitalInputs;
  raw.ErrorField = readings.errorField;

  const common::StatuswordChecks checks =
      common::CheckStatusword(readings.statusword, readings.digitalInputs);
  const std::int8_t mode = readings.modesOfOperation;
  LinkoraDiagnosisModeWords& modes = list.Modes[axis];
  // Mode 1 sets position mode, 2 or 3 set velocity mode, and any other value, including 0 and
  // negative ones, sets OtherOperationMode only.
  modes.PositionMode = Word(mode == kProfilePosition);
  modes.VelocityMode = Word(mode == kVelocity || mode == kProfileVelocity);
  modes.OtherOperationMode = Word(modes.PositionMode == 0 && modes.VelocityMode == 0);
  modes.MoveActive = Word(!checks.targetReached);
  modes.HL_TargetReached = Word(checks.targetReached);
  // The drive answered, so it counts as connected.
  modes.HwConnect = 1;

  // OK words: 1 while the condition is absent, as the kernel keeps them;
  // the answer arrived, and a drive in fault has lost its start and its
  // position as it has in the kernel.
  LinkoraDiagnosisDriveState& drive = list.Drives[axis];
  // These are OK words: with a demand of 1000 and a minimum limit of 1000 the comparison fails,
  // the word is 0, and the negative software-limit warning stands.
  drive.NegSweWarning = Word(readings.positionDemand > readings.minPositionLimit);
  drive.PosSweWarning = Word(readings.positionDemand < readings.maxPositionLimit);
  // A drive in fault clears both the NMT and the homing OK words.
  SetCondition(drive, Flag::NmtError, !checks.fault);
  // Transmit and receive count as fine because the answer itself arrived.
  SetCondition(drive, Flag::TransmitError, true);
  SetCondition(drive, Flag::ReceiveError, true);
  SetCondition(drive, Flag::FaultActive, checks.noFaultReaction);
  SetCondition(drive, Flag::NoOperationEnable, checks.operationEnabled);
  SetCondition(drive, Flag::SwitchOnDisabled, checks.notSwitchOnDisabled);
  SetCondition(drive, Flag::NoAmplifyEnable, checks.amplifierEnabled);
  SetCondition(drive, Flag::CurrentLimitError, checks.noWarning);
  SetCondition(drive, Flag::MainVoltageError, checks.mainVoltage);
  SetCondition(drive, Flag::PosHweError, checks.positiveLimitFree);
  SetCondition(drive, Flag::NegHweError, checks.negativeLimitFree);
  SetCondition(drive, Flag::HomingError, !checks.fault);
  SetCondition(drive, Flag::FollowError, checks.noFollowingError);
  // Parameter validity is not read from the drive, so it is always reported OK.
  SetCondition(drive, Flag::ParInvalid, true);

  // Only the low 16 bits of the error field's first entry are used as the emergency code; 0 maps
  // to no drive error.
  const auto emergency = static_cast<std::uint16_t>(readings.errorField & 0xFFFF);
  drive.DriveErrorNumber = static_cast<std::int16_t>(
      emergency == 0 ? common::kDriveErrorNone : common::DriveErrorIndexFromEmergency(emergency));
  list.Nodes[axis].StatusValid = 1;
  list.OperationError[axis] = common::kLibrarySuccess;
}

// Writes the same shape of entry as FillAnsweredAxis, so the reader of the list can rely on
// StatusValid and OperationError to tell the two apart.
void FillFailedAxis(LinkoraDiagnosisErrorList& list, std::size_t axis, common::StatusCode result) {
  if (axis >= kHandlingAxes) return;
  list.Raw[axis] = LinkoraDiagnosisRawValues{};
  LinkoraDiagnosisModeWords& modes = list.Modes[axis];
  modes.PositionMode = modes.VelocityMode = modes.OtherOperationMode = 1;
  modes.MoveActive = modes.HL_TargetReached = modes.HwConnect = 1;
  LinkoraDiagnosisDriveState& drive = list.Drives[axis];
  drive.NegSweWarning = drive.PosSweWarning = 1;
  // All condition words of the failed drive are 1.
  std::fill(std::begin(drive.Conditions), std::end(drive.Conditions), 1u);
  drive.DriveErrorNumber = common::kDriveErrorNone;
  list.Nodes[axis].StatusValid = 0;
  // The failing upload's status is kept for the axis, so its cause can be shown.
  list.OperationError[axis] = result;
}

// Every entry past `count`, and every entry of an axis that is skipped, keeps the zeros of the
// reset below.
void CollectDiagnosisErrors(const LinkoraExtHandlingAxisList& axes, const ObjectUpload& upload,
                            LinkoraDiagnosisErrorList& list) {
  list = LinkoraDiagnosisErrorList{};
  // Example: a list with Count 9 yields entries for axes 0 to 5 only.
  const std::size_t count = std::min<std::size_t>(axes.Count, kHandlingAxes);
  for (std::size_t h = 0; h < count; ++h) {
    const LinkoraExtHandlingAxis& axis = axes.Axes[h];
    // The node id is copied before the range check, so even an axis that is skipped shows its id.
    list.Nodes[h].NodeId = axis.NodeId;
    // The name is 28 bytes; the version text keeps 25 of them and its end.
    const std::size_t nameLength =
        std::find(axis.AmplifyName, axis.AmplifyName + sizeof axis.AmplifyName, '\0') -
        axis.AmplifyName;
    // The list was zeroed, and at most size − 1 bytes are copied, so the version text always keeps
    // a terminating zero.
    std::memcpy(list.DriveVersion[h], axis.AmplifyName,
                std::min(nameLength, sizeof list.DriveVersion[h] - 1));
    // A skipped axis keeps StatusValid 0 and an OperationError of 0.
    if (axis.NodeId < kLowestNodeId || axis.NodeId > kHighestNodeId) continue;
    DriveReadings readings;
    const auto read = ReadDrive(static_cast<std::uint8_t>(axis.NodeId),
                                BoundedTimeout(axis.MessageTimeout), upload, readings);
    if (read == common::kLibrarySuccess) {
      FillAnsweredAxis(list, h, readings);
    } else {
      FillFailedAxis(list, h, read);
    }
  }
}

}  // namespace vantor::interface
