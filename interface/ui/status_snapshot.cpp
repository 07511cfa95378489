/*
 * Reads a diagnosis snapshot, copied into a fixed-size byte array, field by field into the view
 * structs the status displays show. It covers the complete status and, after it, the handling
 * axes' error list. Every read goes through Word, Short, Byte or Text, and a read that does not
 * fit the snapshot yields zero or an empty text instead of touching memory outside it. The counts
 * stop at the first empty entry and at the table sizes, and the per-axis readers check their index
 * first, so bytes from any log file give bounded views. The offsets of the error list are derived
 * from the library's structs and pinned by static_asserts, so a change to either layout fails to
 * compile.
 */
#include "interface/ui/status_snapshot.h"

#include <algorithm>
#include <cstddef>

#include "common/complete_status_record.h"
#include "common/wire_record.h"
#include "interface/include/linkora.h"

namespace vantor::interface::ui {
namespace {

namespace cs = common::complete_status;
using common::complete_status::DriveStateWord;
using common::status_log::kSnapshotSize;

// The error list follows the complete status in the snapshot.
constexpr std::size_t kListBase = common::kCompleteStatusRecordSize;
// The error list must end exactly where the snapshot ends, or the derived offsets below would read
// past it or leave bytes unread.
static_assert(kListBase + sizeof(LinkoraDiagnosisErrorList) == kSnapshotSize);

constexpr std::size_t ListOffset(std::size_t within) { return kListBase + within; }
// Each list table's offset is its offset inside the list struct shifted by the complete status's
// size.
constexpr std::size_t kListModes = ListOffset(offsetof(LinkoraDiagnosisErrorList, Modes));
constexpr std::size_t kListDrives = ListOffset(offsetof(LinkoraDiagnosisErrorList, Drives));
constexpr std::size_t kListNodes = ListOffset(offsetof(LinkoraDiagnosisErrorList, Nodes));
constexpr std::size_t kListOperationErrors =
    ListOffset(offsetof(LinkoraDiagnosisErrorList, OperationError));
constexpr std::size_t kListVersions = ListOffset(offsetof(LinkoraDiagnosisErrorList, DriveVersion));
constexpr std::size_t kVersionLength = sizeof(LinkoraDiagnosisErrorList::DriveVersion[0]);
// Pins the list layout the readers rely on; a change in the library's structs stops the build here
// instead of silently shifting every handling axis field.
static_assert(kListModes == kListBase + 144 && kListDrives == kListBase + 288 &&
              kListNodes == kListBase + 720 && kListOperationErrors == kListBase + 768 &&
              kListVersions == kListBase + 792 && kVersionLength == 26);
// The list's drive state holds the same condition block as the complete status, starting at byte
// 8. The error number therefore sits at the same place within the block, so DriveBoxes and
// kDriveErrorNumber serve both layouts.
static_assert(offsetof(LinkoraDiagnosisDriveState, Conditions) == 8);
constexpr std::size_t kListDriveBlock = offsetof(LinkoraDiagnosisDriveState, Conditions);
static_assert(kListDriveBlock + cs::kDriveErrorNumber ==
              offsetof(LinkoraDiagnosisDriveState, DriveErrorNumber));
// CNC module names and handling axis versions share one field width, so both are read as texts of
// 26 bytes.
static_assert(cs::kModuleNames.stride == kVersionLength);

// The controller status boxes' words, in box order.
constexpr std::array<std::uint8_t, kControllerBoxCount> kControllerWords = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
    14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 36};
// Words 30 to 35 hold the six handwheel flags, which is why the controller words above skip from
// 29 to 36.
constexpr std::size_t kFirstHandwheelWord = 30;

// The conditions of an axis group, in box order.
constexpr std::array<DriveStateWord, cs::kDriveStateWordCount> kConditionBoxes = {
    DriveStateWord::NmtError,          DriveStateWord::TransmitError,
    DriveStateWord::ReceiveError,      DriveStateWord::FaultActive,
    DriveStateWord::NoOperationEnable, DriveStateWord::NoAmplifyEnable,
    DriveStateWord::CurrentLimitError, DriveStateWord::MainVoltageError,
    DriveStateWord::PosHweError,       DriveStateWord::NegHweError,
    DriveStateWord::HomingError,       DriveStateWord::FollowError,
    DriveStateWord::SwitchOnDisabled,  DriveStateWord::ParInvalid};
// Ties the box index used by the displays to this array, so reordering the conditions breaks the
// build.
static_assert(kConditionBoxes[kParInvalidBox] == DriveStateWord::ParInvalid);
// The two software end switch warnings follow the fourteen conditions; box 16 (kSlaveErrorBox) is
// filled from the drive error number instead.
constexpr std::size_t kPosSweBox = 14;
constexpr std::size_t kNegSweBox = 15;

}  // namespace

// The span's fixed extent equals the array's size, so the copy always fills bytes_ completely.
StatusSnapshot::StatusSnapshot(std::span<const std::uint8_t, kSnapshotSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// A load that does not fit the snapshot yields 0, so a bad offset reads as a zero word and never
// faults.
std::uint32_t StatusSnapshot::Word(std::size_t offset) const {
  return common::ConstByteView<kSnapshotSize>(bytes_.data())
      .Load<std::uint32_t>(offset)
      .value_or(0);
}

std::int16_t StatusSnapshot::Short(std::size_t offset) const {
  return common::ConstByteView<kSnapshotSize>(bytes_.data()).Load<std::int16_t>(offset).value_or(0);
}

std::uint8_t StatusSnapshot::Byte(std::size_t offset) const {
  return common::ConstByteView<kSnapshotSize>(bytes_.data()).Load<std::uint8_t>(offset).value_or(0);
}

// A field with no zero byte gives all `length` bytes; a field starting with a zero byte gives an
// empty text. For example, a 26-byte field holding "AB" then zeros gives "AB".
std::string StatusSnapshot::Text(std::size_t offset, std::size_t length) const {
  if (!common::RangeFits(offset, length, kSnapshotSize)) return {};
  const auto* begin = reinterpret_cast<const char*>(bytes_.data() + offset);
  return std::string(begin, std::find(begin, begin + length, '\0'));
}

// Counts only the leading axes with a nonzero node id: with ids 3, 4, 0, 6 the count is 2, and
// axis 3 is never shown.
std::size_t StatusSnapshot::AxisCount() const {
  std::size_t count = 0;
  while (count < kMostAxes && Word(cs::AxisOffset(cs::kAxisTable, count, cs::kNodeIdWord)) != 0) {
    ++count;
  }
  return count;
}

// Same leading-run rule over the list's node entries, bounded by six.
std::size_t StatusSnapshot::HandlingAxisCount() const {
  std::size_t count = 0;
  while (count < kMostHandlingAxes &&
         Word(kListNodes + count * sizeof(LinkoraDiagnosisNode)) != 0) {
    ++count;
  }
  return count;
}

// An entry counts while its node id byte is nonzero, stopping at the first zero or after five.
std::size_t StatusSnapshot::PdoEntryCount() const {
  std::size_t count = 0;
  while (count < kMostPdoEntries &&
         Byte(cs::CanObjectErrorOffset(count) + cs::can_object_error::kNodeId.kOffset) != 0) {
    ++count;
  }
  return count;
}

ControllerView StatusSnapshot::Controller() const {
  ControllerView view;
  for (std::size_t box = 0; box < kControllerBoxCount; ++box) {
    // Controller word n sits at byte 4 * n; box 17, for example, reads word 20 at byte 80. A box
    // is ticked for any nonzero word.
    view.status[box] = Word(4 * std::size_t{kControllerWords[box]}) != 0;
  }
  // OK words: a box of an error is ticked while its word says the error.
  view.pastSynObjError = Word(cs::kLatchedSynObjOK.kOffset) == 0;
  view.pastTimeStampObjError = Word(cs::kLatchedTimeStampObjOK.kOffset) == 0;
  view.currentSynObjError = Word(cs::kCurrentSynObjOK.kOffset) == 0;
  view.currentTimeStampObjError = Word(cs::kCurrentTimeStampObjOK.kOffset) == 0;
  view.pdoPastError = Word(cs::kLatchedCanObjectOK.kOffset) == 0;
  view.pdoCurrentError = Word(cs::kCurrentCanObjectOK.kOffset) == 0;
  return view;
}

AxisBoxes StatusSnapshot::DriveBoxes(std::size_t block, std::size_t negWarning,
                                     std::size_t posWarning) const {
  AxisBoxes boxes{};
  for (std::size_t box = 0; box < kConditionBoxes.size(); ++box) {
    // A condition box is ticked when its word is zero, the same inversion as the OK words.
    boxes[box] = Word(block + cs::DriveStateWordOffset(kConditionBoxes[box])) == 0;
  }
  boxes[kPosSweBox] = Word(posWarning) == 0;
  boxes[kNegSweBox] = Word(negWarning) == 0;
  // SlaveError is not a word of its own: it is ticked when the drive's error number equals the
  // slave axis code.
  boxes[kSlaveErrorBox] = Short(block + cs::kDriveErrorNumber) == cs::kDriveErrorSlaveAxis;
  return boxes;
}

AxisView StatusSnapshot::CncAxis(std::size_t axis) const {
  AxisView view;
  // An index of 8 or more returns the default view: no node id, no boxes ticked, mode kNone.
  if (axis >= kMostAxes) return view;
  // The current block is kept because the amplifier number is read from it as well.
  const std::size_t current = cs::AxisOffset(cs::kCurrentDriveState, axis);
  view.past =
      DriveBoxes(cs::AxisOffset(cs::kLatchedDriveState, axis), cs::LatchedNegSweWarningOffset(axis),
                 cs::LatchedPosSweWarningOffset(axis));
  view.current = DriveBoxes(current, cs::CurrentNegSweWarningOffset(axis),
                            cs::CurrentPosSweWarningOffset(axis));
  view.nodeId = Word(cs::AxisOffset(cs::kAxisTable, axis, cs::kNodeIdWord));
  view.amplifierNumber = Short(current + cs::kDriveErrorNumber);
  view.operationError = Word(cs::AxisOffset(cs::kOperationResults, axis, cs::kMasterResultWord));
  view.moveActive = Word(cs::AxisOffset(cs::kAxisMotionWords, axis, cs::kMoveActiveWord)) != 0;
  view.targetReached =
      Word(cs::AxisOffset(cs::kAxisMotionWords, axis, cs::kTargetReachedWord)) != 0;
  view.hwConnect = Word(cs::AxisOffset(cs::kAxisMotionWords, axis, cs::kHwConnectWord)) != 0;
  // A zero single-axis word means interpolation; otherwise the position mode word picks position,
  // and velocity when it is zero.
  if (Word(cs::AxisOffset(cs::kAxisModes, axis, cs::kSingleAxisWord)) == 0) {
    view.mode = AxisMode::kInterpolation;
  } else {
    view.mode = Word(cs::AxisOffset(cs::kAxisModes, axis, cs::kPositionModeWord)) != 0
                    ? AxisMode::kPosition
                    : AxisMode::kVelocity;
  }
  view.version = Text(cs::AxisOffset(cs::kModuleNames, axis), cs::kModuleNames.stride);
  // The kernel gives an axis one slave at most; a larger count from a file
  // is held so that every slave is an axis of the table.
  const std::uint32_t slaves = Word(cs::AxisOffset(cs::kAxisTable, axis, cs::kSlaveCountWord));
  // Bounds the count so that axis + slave stays below 8: axis 6 with a count of 5 keeps 2 slaves,
  // which read table entries 6 and 7.
  view.slaveCount = std::min<std::size_t>(slaves, kMostAxes - axis);
  return view;
}

AxisView StatusSnapshot::HandlingAxis(std::size_t axis) const {
  AxisView view;
  // Set before the bounds check, so even an empty view past the end is marked as a handling axis.
  view.handling = true;
  if (axis >= kMostHandlingAxes) return view;
  const std::size_t node = kListNodes + axis * sizeof(LinkoraDiagnosisNode);
  view.nodeId = Word(node + offsetof(LinkoraDiagnosisNode, NodeId));
  view.version = Text(kListVersions + axis * kVersionLength, kVersionLength);
  view.statusValid = Word(node + offsetof(LinkoraDiagnosisNode, StatusValid)) != 0;
  // An invalid status leaves the boxes unticked, the numbers zero and the mode kNone, so only node
  // id and version reach the display.
  if (!view.statusValid) return view;
  const std::size_t drive = kListDrives + axis * sizeof(LinkoraDiagnosisDriveState);
  view.current = DriveBoxes(drive + kListDriveBlock,
                            drive + offsetof(LinkoraDiagnosisDriveState, NegSweWarning),
                            drive + offsetof(LinkoraDiagnosisDriveState, PosSweWarning));
  view.amplifierNumber = Short(drive + kListDriveBlock + cs::kDriveErrorNumber);
  // The list holds one 4-byte operation error word per handling axis, indexed directly.
  view.operationError = Word(kListOperationErrors + 4 * axis);
  const std::size_t modes = kListModes + axis * sizeof(LinkoraDiagnosisModeWords);
  view.moveActive = Word(modes + offsetof(LinkoraDiagnosisModeWords, MoveActive)) != 0;
  view.targetReached = Word(modes + offsetof(LinkoraDiagnosisModeWords, HL_TargetReached)) != 0;
  view.hwConnect = Word(modes + offsetof(LinkoraDiagnosisModeWords, HwConnect)) != 0;
  // The first nonzero mode word wins in the order position, velocity, other; with none set the
  // mode stays kNone.
  if (Word(modes + offsetof(LinkoraDiagnosisModeWords, PositionMode)) != 0) {
    view.mode = AxisMode::kPosition;
  } else if (Word(modes + offsetof(LinkoraDiagnosisModeWords, VelocityMode)) != 0) {
    view.mode = AxisMode::kVelocity;
  } else if (Word(modes + offsetof(LinkoraDiagnosisModeWords, OtherOperationMode)) != 0) {
    view.mode = AxisMode::kOther;
  }
  return view;
}

SlaveView StatusSnapshot::Slave(std::size_t axis, std::size_t slave) const {
  SlaveView view;
  // Reading the whole CNC axis supplies the bounded slave count, so a slave index beyond it gives
  // an empty view.
  if (axis >= kMostAxes || slave >= CncAxis(axis).slaveCount) return view;
  // A slave's drive state and module name are looked up in the slave tables at index axis + slave,
  // which the bounded count keeps below 8.
  const std::size_t slaveAxis = axis + slave;
  // Slave node ids are consecutive from the axis's slave node id: base 5 and slave 1 give 6.
  view.nodeId = Word(cs::AxisOffset(cs::kAxisTable, axis, cs::kSlaveNodeIdWord)) +
                static_cast<std::uint32_t>(slave);
  view.amplifierNumber =
      Short(cs::AxisOffset(cs::kCurrentSlaveState, slaveAxis, cs::kSlaveDriveErrorNumber));
  // A master's slave result words follow one another, 4 bytes per slave.
  view.operationError =
      Word(cs::AxisOffset(cs::kOperationResults, axis, cs::kSlaveResultWord) + 4 * slave);
  view.version =
      Text(cs::AxisOffset(cs::kSlaveModuleNames, slaveAxis), cs::kSlaveModuleNames.stride);
  return view;
}

PdoEntryView StatusSnapshot::PdoEntry(std::size_t entry) const {
  PdoEntryView view;
  if (entry >= kMostPdoEntries) return view;
  namespace pdo = cs::can_object_error;
  const std::size_t at = cs::CanObjectErrorOffset(entry);
  view.transmit = Word(at + pdo::kDirection.kOffset) != 0;
  view.nodeId = Byte(at + pdo::kNodeId.kOffset);
  // The object id is stored in 16 bits and widened to the view's 32-bit field.
  view.objectId = common::ConstByteView<kSnapshotSize>(bytes_.data())
                      .Load<std::uint16_t>(at + pdo::kCobId.kOffset)
                      .value_or(0);
  view.operationError = Word(at + pdo::kResult.kOffset);
  return view;
}

HandwheelView StatusSnapshot::Handwheel() const {
  HandwheelView view;
  view.present = Word(cs::kHandwheelConfigured.kOffset) != 0;
  view.nodeId = Byte(cs::kHandwheelNodeId.kOffset);
  view.model = Text(cs::kHandwheelModel.kOffset, cs::kHandwheelModel.kCapacity);
  for (std::size_t flag = 0; flag < kHandwheelFlagCount; ++flag) {
    // Flag n reads word 30 + n, so the six flags occupy bytes 120 to 143.
    view.flags[flag] = Word(4 * (kFirstHandwheelWord + flag)) != 0;
  }
  return view;
}

VersionView StatusSnapshot::Versions() const {
  // Brace order matches VersionView's members: device name, driver, kernel, library.
  return {Text(cs::kDeviceName.kOffset, cs::kDeviceName.kCapacity),
          Text(cs::kDriverVersion.kOffset, cs::kDriverVersion.kCapacity),
          Text(cs::kKernelVersion.kOffset, cs::kKernelVersion.kCapacity),
          Text(cs::kLibraryVersion.kOffset, cs::kLibraryVersion.kCapacity)};
}

}  // namespace vantor::interface::ui
