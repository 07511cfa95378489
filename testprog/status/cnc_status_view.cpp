/*
 * Builds a CncStatusView from a complete status record by appending, in a fixed order, indicator
 * states and field texts for the control status, the chosen master axis's drive state, the message
 * state, the master, slave and PDO panels and the handwheel. Tables pair each control id with the
 * record word it shows, and every word is read through Load with a failed load read as 0. For an
 * invalid record the panels take their idle texts and every indicator added up to then is cleared,
 * so only the handwheel follows its own rule. Version texts and the master's idle texts are built
 * by separate functions for the bar's other updates.
 */
#include "testprog/status/cnc_status_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "common/diagnosis_texts.h"

namespace vantor::testprog {
namespace {

namespace cs = common::complete_status;
using common::CompleteStatusRecord;

struct StateIndicator {
  int controlId;
  cs::StateWord word;
};

// Checked in AddControlStatus when the word reads nonzero.
constexpr std::array<StateIndicator, 28> kControlStatus = {{
    {1057, cs::StateWord::CanInterfaceOK},  {1059, cs::StateWord::CanBusOK},
    {1100, cs::StateWord::AxisOK},          {1115, cs::StateWord::CoorOK},
    {1103, cs::StateWord::SynObjOK},        {1112, cs::StateWord::PerPdoOK},
    {1060, cs::StateWord::ControlInit},     {1061, cs::StateWord::ProcessVec},
    {1058, cs::StateWord::ProcessPath},     {1070, cs::StateWord::PathStart},
    {1062, cs::StateWord::MoveActive},      {1063, cs::StateWord::MoveData},
    {1064, cs::StateWord::StopFlag},        {1065, cs::StateWord::AbortFlag},
    {1098, cs::StateWord::BreakFlag},       {1099, cs::StateWord::QS_InProcess},
    {1101, cs::StateWord::QuickStopActive}, {1102, cs::StateWord::InterPreparing},
    {1066, cs::StateWord::AxisLimitError},  {1067, cs::StateWord::TeachInModus},
    {1068, cs::StateWord::HandModus},       {1069, cs::StateWord::TestModus},
    {1104, cs::StateWord::EndSwitchBridge}, {1107, cs::StateWord::EndSwitchMoveOut},
    {1123, cs::StateWord::SoiInit},         {1124, cs::StateWord::SoiActive},
    {1125, cs::StateWord::SoiInputActive},  {1132, cs::StateWord::VpoActive},
}};

// Shown only while the record is valid and says a handwheel is configured.
constexpr std::array<StateIndicator, 6> kHandwheel = {{
    {1126, cs::StateWord::HandwheelInit},
    {1127, cs::StateWord::HandwheelActive},
    {1128, cs::StateWord::HandwheelOK},
    {1129, cs::StateWord::HandwheelLatched},
    {1130, cs::StateWord::HandwheelF1},
    {1131, cs::StateWord::HandwheelF2},
}};

// The drive-state words in block order, with their past and current boxes.
struct DriveIndicator {
  cs::DriveStateWord word;
  int pastId;
  int currentId;
};
// One entry per drive-state word, so the array's size is the record's drive-state word count; each
// word is read from both the latched and the current block of the selected axis.
constexpr std::array<DriveIndicator, cs::kDriveStateWordCount> kDriveState = {{
    {cs::DriveStateWord::NmtError, 1072, 1085},
    {cs::DriveStateWord::TransmitError, 1073, 1086},
    {cs::DriveStateWord::ReceiveError, 1074, 1087},
    {cs::DriveStateWord::FaultActive, 1075, 1088},
    {cs::DriveStateWord::NoOperationEnable, 1076, 1089},
    {cs::DriveStateWord::SwitchOnDisabled, 1106, 1105},
    {cs::DriveStateWord::NoAmplifyEnable, 1077, 1090},
    {cs::DriveStateWord::CurrentLimitError, 1078, 1091},
    {cs::DriveStateWord::MainVoltageError, 1079, 1092},
    {cs::DriveStateWord::PosHweError, 1080, 1093},
    {cs::DriveStateWord::NegHweError, 1081, 1094},
    {cs::DriveStateWord::HomingError, 1082, 1095},
    {cs::DriveStateWord::FollowError, 1083, 1096},
    {cs::DriveStateWord::ParInvalid, 1114, 1097},
}};
// Checked when the block's drive error number equals kSlaveErrorNumber, one box for the latched
// block and one for the current.
constexpr int kPastSlaveErrorId = 1016;
constexpr int kCurrentSlaveErrorId = 1015;
// The positive and negative Swe warning boxes, latched and current, each checked when its warning
// word reads 0.
constexpr int kPastPosSweId = 1084;
constexpr int kPastNegSweId = 1116;
constexpr int kCurrentPosSweId = 1118;
constexpr int kCurrentNegSweId = 1119;

// A box for a word at a fixed record offset, independent of the selected axis.
struct OkWordIndicator {
  int controlId;
  std::size_t offset;
};
constexpr std::array<OkWordIndicator, 6> kMessageState = {{
    {1110, cs::kLatchedSynObjOK.kOffset},
    {1111, cs::kLatchedTimeStampObjOK.kOffset},
    {1108, cs::kCurrentSynObjOK.kOffset},
    {1109, cs::kCurrentTimeStampObjOK.kOffset},
    {1117, cs::kLatchedCanObjectOK.kOffset},
    {1113, cs::kCurrentCanObjectOK.kOffset},
}};

// Master axis fields.
constexpr int kMasterCanIdId = 1006;
constexpr int kMasterAmplifyErrorId = 1005;
constexpr int kMasterOperationErrorId = 1017;
constexpr int kMasterMoveActiveId = 1151;
constexpr int kMasterTargetReachedId = 1315;
constexpr int kMasterHwConnectId = 1023;
constexpr int kInterpolationRadio = 1010;
constexpr int kPositionRadio = 1011;
constexpr int kVelocityRadio = 1012;
// Slave axis fields.
constexpr int kSlaveCanIdId = 1014;
constexpr int kSlaveAmplifyErrorId = 1013;
constexpr int kSlaveOperationErrorId = 1018;
// PDO fields.
constexpr int kPdoCanIdId = 1020;
constexpr int kPdoObjectIdId = 1019;
constexpr int kPdoTypeId = 1022;
constexpr int kPdoOperationErrorId = 1021;
// Handwheel and versions.
constexpr int kHandwheelCanIdId = 1045;
constexpr int kLibraryVersionId = 1028;
constexpr int kKernelVersionId = 1029;
constexpr int kDriverVersionId = 1030;
constexpr int kDeviceLabelId = 1031;

// Texts shown in fields when the record is invalid or a panel has no entry to show.
constexpr const char* kIdleNumber = "00";
constexpr const char* kIdleCode = "0000-00";
constexpr const char* kIdleObjectId = "0x000";
constexpr const char* kIdleType = "Undefined";
constexpr const char* kIdleVersion = "00.00.00.00";
constexpr const char* kIdleDeviceLabel = "Wdm:";
// The drive error number that marks a slave drive's error.
constexpr std::int16_t kSlaveErrorNumber = cs::kDriveErrorSlaveAxis;

// A word the view reads; offsets come from the record's own helpers, which
// give kNoOffset out of range, and a failed load reads as 0.
std::uint32_t Word(const CompleteStatusRecord& record, std::size_t offset) {
  return record.Load<std::uint32_t>(offset).value_or(0);
}

std::int16_t Short(const CompleteStatusRecord& record, std::size_t offset) {
  return record.Load<std::int16_t>(offset).value_or(0);
}

std::string Decimal(long long value) { return std::to_string(value); }

std::string ShortForm(std::uint32_t code) { return common::ShownCodeForm(code); }

void AddControlStatus(const CompleteStatusRecord& record, CncStatusView& view) {
  for (const StateIndicator& indicator : kControlStatus) {
    view.indicators.push_back(
        {indicator.controlId, Word(record, cs::StateWordOffset(indicator.word)) != 0});
  }
}

void AddAxisStatus(const CompleteStatusRecord& record, std::size_t axis, CncStatusView& view) {
  // Starts of the axis's latched and current drive-state blocks; each word's offset within a block
  // is added to both.
  const std::size_t past = cs::AxisOffset(cs::kLatchedDriveState, axis);
  const std::size_t current = cs::AxisOffset(cs::kCurrentDriveState, axis);
  for (const DriveIndicator& indicator : kDriveState) {
    const std::size_t within = cs::DriveStateWordOffset(indicator.word);
    // Inverted: a box is checked when its word is 0, so a zeroed record would check every drive
    // box.
    view.indicators.push_back({indicator.pastId, Word(record, past + within) == 0});
    view.indicators.push_back({indicator.currentId, Word(record, current + within) == 0});
  }
  // The error number is a 16-bit value at kDriveErrorNumber inside each block and must match
  // exactly.
  view.indicators.push_back(
      {kPastSlaveErrorId, Short(record, past + cs::kDriveErrorNumber) == kSlaveErrorNumber});
  view.indicators.push_back(
      {kCurrentSlaveErrorId, Short(record, current + cs::kDriveErrorNumber) == kSlaveErrorNumber});
  view.indicators.push_back(
      {kPastPosSweId, Word(record, cs::LatchedPosSweWarningOffset(axis)) == 0});
  view.indicators.push_back(
      {kPastNegSweId, Word(record, cs::LatchedNegSweWarningOffset(axis)) == 0});
  view.indicators.push_back(
      {kCurrentPosSweId, Word(record, cs::CurrentPosSweWarningOffset(axis)) == 0});
  view.indicators.push_back(
      {kCurrentNegSweId, Word(record, cs::CurrentNegSweWarningOffset(axis)) == 0});
}

void AddMessageState(const CompleteStatusRecord& record, CncStatusView& view) {
  for (const OkWordIndicator& indicator : kMessageState) {
    // Inverted like the drive boxes: checked when the OK word reads 0.
    view.indicators.push_back({indicator.controlId, Word(record, indicator.offset) == 0});
  }
}

void AddMasterAxis(const CompleteStatusRecord& record, std::size_t axis, CncStatusView& view) {
  // Reads word `word` of the axis's motion block; nonzero checks the box.
  const auto motion = [&](std::size_t word) {
    return Word(record, cs::AxisOffset(cs::kAxisMotionWords, axis, word)) != 0;
  };
  view.indicators.push_back({kMasterMoveActiveId, motion(cs::kMoveActiveWord)});
  view.indicators.push_back({kMasterTargetReachedId, motion(cs::kTargetReachedWord)});
  view.indicators.push_back({kMasterHwConnectId, motion(cs::kHwConnectWord)});
  // The node id word is read unsigned and shown as a signed decimal, so 0xFFFFFFFF shows as -1.
  const auto nodeId = static_cast<std::int32_t>(
      Word(record, cs::AxisOffset(cs::kAxisTable, axis, cs::kNodeIdWord)));
  view.texts.push_back({kMasterCanIdId, Decimal(nodeId)});
  view.texts.push_back(
      {kMasterAmplifyErrorId, Decimal(Short(record, cs::AxisOffset(cs::kCurrentDriveState, axis,
                                                                   cs::kDriveErrorNumber)))});
  view.texts.push_back(
      {kMasterOperationErrorId, ShortForm(Word(record, cs::AxisOffset(cs::kOperationResults, axis,
                                                                      cs::kMasterResultWord)))});
  const bool singleAxis =
      Word(record, cs::AxisOffset(cs::kAxisModes, axis, cs::kSingleAxisWord)) != 0;
  const bool positionMode =
      Word(record, cs::AxisOffset(cs::kAxisModes, axis, cs::kPositionModeWord)) != 0;
  // Not single-axis selects the interpolation radio; single-axis selects position when the
  // position-mode word is nonzero and velocity otherwise, e.g. single 1 and position 0 gives 1012.
  view.masterModeRadio =
      !singleAxis ? kInterpolationRadio : (positionMode ? kPositionRadio : kVelocityRadio);
}

void AddIdleMaster(CncStatusView& view) {
  for (const int id : {kMasterMoveActiveId, kMasterTargetReachedId, kMasterHwConnectId}) {
    view.indicators.push_back({id, false});
  }
  // The three motion boxes go unchecked, each idle master text is moved into the view, and
  // masterModeRadio 0 leaves all three radios off.
  for (FieldText& idle : IdleMasterTexts()) view.texts.push_back(std::move(idle));
  view.masterModeRadio = 0;
}

void AddIdleSlave(CncStatusView& view) {
  view.slaveEntries = 0;
  view.texts.push_back({kSlaveCanIdId, kIdleNumber});
  view.texts.push_back({kSlaveAmplifyErrorId, kIdleNumber});
  view.texts.push_back({kSlaveOperationErrorId, kIdleCode});
}

void AddSlaveAxis(const CompleteStatusRecord& record, std::size_t axis, int selected,
                  CncStatusView& view) {
  // Counts above kMostSlavesPerAxis are capped, so a record count of 3 still gives one list entry;
  // a count of 0 idles the slave panel.
  const std::uint32_t count =
      Word(record, cs::AxisOffset(cs::kAxisTable, axis, cs::kSlaveCountWord));
  if (count == 0) {
    AddIdleSlave(view);
    return;
  }
  view.slaveEntries = static_cast<int>(std::min<std::uint32_t>(count, kMostSlavesPerAxis));
  // Clamped into the list; with one entry the index is always 0.
  const auto slave = static_cast<std::size_t>(std::clamp(selected, 0, view.slaveEntries - 1));
  const auto slaveNode = static_cast<std::int32_t>(
      Word(record, cs::AxisOffset(cs::kAxisTable, axis, cs::kSlaveNodeIdWord)));
  // The slave's CAN id is the axis's slave node id plus the slave index, e.g. node 12 and index 0
  // shows 12.
  view.texts.push_back({kSlaveCanIdId, Decimal(static_cast<long long>(slave) + slaveNode)});
  view.texts.push_back(
      {kSlaveAmplifyErrorId, Decimal(Short(record, cs::AxisOffset(cs::kCurrentSlaveState, axis,
                                                                  cs::kSlaveDriveErrorNumber)))});
  // The slave's result is taken at kSlaveResultWord plus 4 per slave index within the axis's
  // results.
  view.texts.push_back({kSlaveOperationErrorId,
                        ShortForm(Word(record, cs::AxisOffset(cs::kOperationResults, axis,
                                                              cs::kSlaveResultWord + 4 * slave)))});
}

void AddIdlePdo(CncStatusView& view) {
  view.pdoEntries = 0;
  view.shownPdo = 0;
  view.texts.push_back({kPdoCanIdId, kIdleNumber});
  view.texts.push_back({kPdoObjectIdId, kIdleObjectId});
  view.texts.push_back({kPdoTypeId, kIdleType});
  view.texts.push_back({kPdoOperationErrorId, kIdleCode});
}

void AddPdoPanel(const CompleteStatusRecord& record, int selected, CncStatusView& view) {
  namespace entry = cs::can_object_error;
  // Counts the leading entries with a nonzero node id; the first zero node id ends the list, so
  // node ids 5, 7, 0, 9 give two entries and the fourth is never shown.
  int used = 0;
  while (used < kMostPdoEntries) {
    const std::size_t at = cs::CanObjectErrorOffset(static_cast<std::size_t>(used));
    if (record.Load<std::uint8_t>(at + entry::kNodeId.kOffset).value_or(0) == 0) break;
    ++used;
  }
  if (used == 0) {
    AddIdlePdo(view);
    return;
  }
  view.pdoEntries = used;
  // A selection past the end, e.g. 4 with two entries, shows the last entry; shownPdo is also
  // written back to the pick list by the bar.
  view.shownPdo = std::clamp(selected, 0, used - 1);
  const std::size_t at = cs::CanObjectErrorOffset(static_cast<std::size_t>(view.shownPdo));
  const auto nodeId = record.Load<std::uint8_t>(at + entry::kNodeId.kOffset).value_or(0);
  const auto cobId = record.Load<std::uint16_t>(at + entry::kCobId.kOffset).value_or(0);
  // A nonzero direction word shows Transmit, zero shows Receive.
  const bool transmit = Word(record, at + entry::kDirection.kOffset) != 0;
  char objectId[16];
  // cobId in at least three upper-case hex digits, e.g. 10 gives 0x00A; the 16-byte buffer holds
  // any 16-bit value.
  std::snprintf(objectId, sizeof objectId, "0x%03X", static_cast<unsigned>(cobId));
  view.texts.push_back({kPdoCanIdId, Decimal(nodeId)});
  view.texts.push_back({kPdoObjectIdId, objectId});
  view.texts.push_back({kPdoTypeId, transmit ? "Transmit" : "Receive"});
  view.texts.push_back(
      {kPdoOperationErrorId, ShortForm(Word(record, at + entry::kResult.kOffset))});
}

void AddHandwheel(const CompleteStatusRecord& record, bool valid, CncStatusView& view) {
  // Depends on valid itself, so for an invalid record these boxes come out unchecked and the node
  // field idles, without the general clear.
  const bool configured = valid && record.Get(cs::kHandwheelConfigured) != 0;
  for (const StateIndicator& indicator : kHandwheel) {
    view.indicators.push_back(
        {indicator.controlId,
         configured && Word(record, cs::StateWordOffset(indicator.word)) != 0});
  }
  view.texts.push_back(
      {kHandwheelCanIdId, configured ? Decimal(record.Get(cs::kHandwheelNodeId)) : kIdleNumber});
}

void ClearIndicators(CncStatusView& view) {
  for (IndicatorState& indicator : view.indicators) indicator.checked = false;
}

}  // namespace

CncStatusView ComputeCncStatusView(const CompleteStatusRecord& record, bool valid,
                                   CncStatusSelection selection) {
  CncStatusView view;
  // A masterAxis outside 0..kMostMasterAxes-1 is clamped, e.g. -1 reads axis 0.
  const auto axis =
      static_cast<std::size_t>(std::clamp(selection.masterAxis, 0, kMostMasterAxes - 1));
  // Order matters: everything added before the validity branch is cleared below for an invalid
  // record, and the handwheel is added after that clear.
  AddControlStatus(record, view);
  AddAxisStatus(record, axis, view);
  AddMessageState(record, view);
  if (valid) {
    AddMasterAxis(record, axis, view);
    AddSlaveAxis(record, axis, selection.slave, view);
    AddPdoPanel(record, selection.pdo, view);
  } else {
    AddIdleMaster(view);
    AddIdleSlave(view);
    AddIdlePdo(view);
  }
  // Runs after the panels so it also clears the inverted drive and message boxes, which a zeroed
  // record would otherwise show checked.
  if (!valid) ClearIndicators(view);
  AddHandwheel(record, valid, view);
  return view;
}

std::vector<FieldText> ComputeVersionTexts(const CompleteStatusRecord& record, bool valid) {
  if (!valid) {
    return {{kLibraryVersionId, kIdleVersion},
            {kKernelVersionId, kIdleVersion},
            {kDeviceLabelId, kIdleDeviceLabel},
            {kDriverVersionId, kIdleVersion}};
  }
  // The device label gets a trailing colon, so a device named X shows "X:", like the idle label.
  return {{kLibraryVersionId, std::string(record.GetText(cs::kLibraryVersion))},
          {kKernelVersionId, std::string(record.GetText(cs::kKernelVersion))},
          {kDeviceLabelId, std::string(record.GetText(cs::kDeviceName)) + ":"},
          {kDriverVersionId, std::string(record.GetText(cs::kDriverVersion))}};
}

// Shared by AddIdleMaster and the bar's ResetMasterFields, so both write the same idle master
// texts.
std::vector<FieldText> IdleMasterTexts() {
  return {{kMasterCanIdId, kIdleNumber},
          {kMasterAmplifyErrorId, kIdleNumber},
          {kMasterOperationErrorId, kIdleCode}};
}

}  // namespace vantor::testprog
