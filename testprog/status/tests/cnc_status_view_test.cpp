// The CNC status bar's rules on hand-built complete status records.
#include "testprog/status/cnc_status_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantor::testprog {
namespace {

namespace cs = common::complete_status;
using common::CompleteStatusRecord;

// Gives the indicator's checked flag, or empty when the id is absent; an id that comes twice fails
// the test. An empty result equals neither true nor false, so the cases also catch a missing
// indicator.
std::optional<bool> Checked(const CncStatusView& view, int id) {
  std::optional<bool> found;
  for (const IndicatorState& indicator : view.indicators) {
    if (indicator.controlId != id) continue;
    EXPECT_FALSE(found.has_value()) << "indicator " << id << " comes twice";
    found = indicator.checked;
  }
  return found;
}

std::string Text(const std::vector<FieldText>& texts, int id) {
  std::optional<std::string> found;
  for (const FieldText& text : texts) {
    if (text.controlId != id) continue;
    EXPECT_FALSE(found.has_value()) << "field " << id << " comes twice";
    found = text.text;
  }
  EXPECT_TRUE(found.has_value()) << "field " << id << " missing";
  return found.value_or("<none>");
}

// An ASSERT failure here returns only from this helper, but gtest still marks the test failed.
void SetAxisWord(CompleteStatusRecord& record, cs::AxisSection section, std::size_t axis,
                 std::size_t within, std::uint32_t value) {
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::AxisOffset(section, axis, within), value));
}

// Plain state words are checked when nonzero, while each drive word is checked when it is zero.
TEST(CncStatusView, ControlStatusChecksNonZeroWordsAndTheDriveWordsWhenZero) {
  CompleteStatusRecord record;
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::StateWordOffset(cs::StateWord::ControlInit), 1));
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::StateWordOffset(cs::StateWord::VpoActive), 7));
  // Axis 2's current block: all OK but FaultActive; past block all zero.
  for (std::size_t word = 0; word < cs::kDriveStateWordCount; ++word) {
    // The offset within the block is in bytes, so word n lies at 4n; every current drive word of
    // axis 2 becomes 1 before FaultActive is cleared.
    SetAxisWord(record, cs::kCurrentDriveState, 2, 4 * word, 1);
  }
  SetAxisWord(record, cs::kCurrentDriveState, 2,
              cs::DriveStateWordOffset(cs::DriveStateWord::FaultActive), 0);
  // The drive error number is a 16-bit field, stored as 28.
  ASSERT_TRUE(record.Store<std::int16_t>(
      cs::AxisOffset(cs::kCurrentDriveState, 2, cs::kDriveErrorNumber), 28));
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::CurrentNegSweWarningOffset(2), 1));
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::kCurrentSynObjOK.kOffset, 1));

  // masterAxis 2 picks the axis whose current and past blocks the indicators show.
  const CncStatusView view = ComputeCncStatusView(record, true, {.masterAxis = 2});
  struct Case {
    int id;
    bool checked;
  };
  // Per the cases, FaultActive at 0 and the whole zeroed past block are checked, the error number
  // 28 is checked, and NegSweWarning at 1 is not.
  const Case cases[] = {
      {1060, true},   // ControlInit
      {1132, true},   // VpoActive
      {1057, false},  // CanInterfaceOK word 0: not checked (not inverted)
      {1088, true},   // current FaultActive present
      {1085, false},  // current NmtError OK
      {1105, false},  // current SwitchOnDisabled OK
      {1075, true},   // past FaultActive: zero word
      {1015, true},   // current slave error 28
      {1016, false},  // past slave state 0
      {1119, false},  // current NegSweWarning OK
      {1118, true},   // current PosSweWarning zero
      {1108, false},  // current SynObj OK
      {1110, true},   // past SynObj zero
  };
  for (const Case& c : cases) EXPECT_EQ(Checked(view, c.id), c.checked) << c.id;
  // The sum, 77, pins the indicator count, so any indicator added to or dropped from the view must
  // change this line.
  EXPECT_EQ(view.indicators.size(), 28u + 2 * 14 + 2 + 4 + 6 + 3 + 6);
}

TEST(CncStatusView, AnInvalidRecordClearsEveryIndicatorAndShowsTheIdleTexts) {
  CompleteStatusRecord record;  // zeroed, as after a failed read
  // A record marked invalid with the default selection.
  const CncStatusView view = ComputeCncStatusView(record, false, {});
  for (const IndicatorState& indicator : view.indicators) {
    EXPECT_FALSE(indicator.checked) << indicator.controlId;
  }
  // The idle texts keep their width, "00" or "0000-00", rather than going blank.
  EXPECT_EQ(Text(view.texts, 1006), "00");
  EXPECT_EQ(Text(view.texts, 1005), "00");
  EXPECT_EQ(Text(view.texts, 1017), "0000-00");
  EXPECT_EQ(Text(view.texts, 1014), "00");
  EXPECT_EQ(Text(view.texts, 1018), "0000-00");
  EXPECT_EQ(Text(view.texts, 1019), "0x000");
  EXPECT_EQ(Text(view.texts, 1022), "Undefined");
  EXPECT_EQ(Text(view.texts, 1045), "00");
  // 0 is none of the radios 1010 to 1012, so no mode is shown.
  EXPECT_EQ(view.masterModeRadio, 0);
  EXPECT_EQ(view.slaveEntries, 0);
  EXPECT_EQ(view.pdoEntries, 0);

  // With an invalid record the version fields show zeros, and the device name field shows "Wdm:"
  // instead of a name.
  const auto versions = ComputeVersionTexts(record, false);
  EXPECT_EQ(Text(versions, 1028), "00.00.00.00");
  EXPECT_EQ(Text(versions, 1029), "00.00.00.00");
  EXPECT_EQ(Text(versions, 1030), "00.00.00.00");
  EXPECT_EQ(Text(versions, 1031), "Wdm:");
}

TEST(CncStatusView, MasterAxisFieldsUseTheShortFormAndTheModeRadios) {
  struct Case {
    std::uint32_t singleAxis;
    std::uint32_t positionMode;
    int radio;
  };
  // The single-axis and position-mode words choose the radio: (0,1) gives 1010, (1,1) gives 1011,
  // (1,0) gives 1012.
  const Case cases[] = {{0, 1, 1010}, {1, 1, 1011}, {1, 0, 1012}};
  for (const Case& c : cases) {
    CompleteStatusRecord record;
    SetAxisWord(record, cs::kAxisTable, 1, cs::kNodeIdWord, 5);
    ASSERT_TRUE(record.Store<std::int16_t>(
        cs::AxisOffset(cs::kCurrentDriveState, 1, cs::kDriveErrorNumber), -2));
    SetAxisWord(record, cs::kOperationResults, 1, cs::kMasterResultWord, 0xC9130007);
    SetAxisWord(record, cs::kAxisMotionWords, 1, cs::kTargetReachedWord, 1);
    SetAxisWord(record, cs::kAxisModes, 1, cs::kSingleAxisWord, c.singleAxis);
    SetAxisWord(record, cs::kAxisModes, 1, cs::kPositionModeWord, c.positionMode);
    const CncStatusView view = ComputeCncStatusView(record, true, {.masterAxis = 1});
    // A valid record shows node 5 as "5", not the idle form "00".
    EXPECT_EQ(Text(view.texts, 1006), "5");
    EXPECT_EQ(Text(view.texts, 1005), "-2");
    EXPECT_EQ(Text(view.texts, 1017), "2323-07");
    // The target-reached word set to 1 checks 1315 and leaves 1151 clear.
    EXPECT_EQ(Checked(view, 1315), true);
    EXPECT_EQ(Checked(view, 1151), false);
    EXPECT_EQ(view.masterModeRadio, c.radio);
  }
}

TEST(CncStatusView, SlavePanelShowsOneSlaveAtMostAndIdlesWithout) {
  struct Case {
    std::uint32_t slaveCount;
    int selected;
    int entries;
    std::string canId;
    std::string amplify;
    std::string operation;
  };
  // Count 0 leaves the panel idle. Any nonzero count, even 1000 or 0xFFFFFFFF, gives exactly one
  // entry, and selections 5 and -3 still show that slave.
  const Case cases[] = {
      {0, 0, 0, "00", "00", "0000-00"},
      {1, 0, 1, "3", "28", "2320-04"},
      // Garbage counts and selections stay inside the record's one slave.
      {1000, 5, 1, "3", "28", "2320-04"},
      {0xFFFFFFFF, -3, 1, "3", "28", "2320-04"},
  };
  for (const Case& c : cases) {
    CompleteStatusRecord record;
    SetAxisWord(record, cs::kAxisTable, 7, cs::kSlaveCountWord, c.slaveCount);
    SetAxisWord(record, cs::kAxisTable, 7, cs::kSlaveNodeIdWord, 3);
    ASSERT_TRUE(record.Store<std::int16_t>(
        cs::AxisOffset(cs::kCurrentSlaveState, 7, cs::kSlaveDriveErrorNumber), 28));
    SetAxisWord(record, cs::kOperationResults, 7, cs::kSlaveResultWord, 0xC9100004);
    const CncStatusView view =
        ComputeCncStatusView(record, true, {.masterAxis = 7, .slave = c.selected});
    EXPECT_EQ(view.slaveEntries, c.entries) << c.slaveCount;
    EXPECT_EQ(Text(view.texts, 1014), c.canId) << c.slaveCount;
    EXPECT_EQ(Text(view.texts, 1013), c.amplify) << c.slaveCount;
    EXPECT_EQ(Text(view.texts, 1018), c.operation) << c.slaveCount;
  }
}

// Node 9 sits on axis 7, the last; masterAxis 8 or 100 shows it. -1 lands on axis 0, whose zero
// node id shows "0" in the short form, not the idle "00".
TEST(CncStatusView, AMasterAxisBeyondTheRecordIsClampedToTheLast) {
  CompleteStatusRecord record;
  SetAxisWord(record, cs::kAxisTable, 7, cs::kNodeIdWord, 9);
  for (const int axis : {8, 100, -1}) {
    const CncStatusView view = ComputeCncStatusView(record, true, {.masterAxis = axis});
    EXPECT_EQ(Text(view.texts, 1006), axis < 0 ? "0" : "9") << axis;
  }
}

// Writes one CAN object error entry: direction and result as 32-bit words, the node id as a byte
// and the COB id as 16 bits, each at its own offset within the entry.
void SetPdo(CompleteStatusRecord& record, std::size_t entry, std::uint32_t direction,
            std::uint8_t node, std::uint16_t cobId, std::uint32_t result) {
  namespace pdo = cs::can_object_error;
  const std::size_t at = cs::CanObjectErrorOffset(entry);
  ASSERT_TRUE(record.Store<std::uint32_t>(at + pdo::kDirection.kOffset, direction));
  ASSERT_TRUE(record.Store<std::uint8_t>(at + pdo::kNodeId.kOffset, node));
  ASSERT_TRUE(record.Store<std::uint16_t>(at + pdo::kCobId.kOffset, cobId));
  ASSERT_TRUE(record.Store<std::uint32_t>(at + pdo::kResult.kOffset, result));
}

TEST(CncStatusView, PdoEntriesCountUpToTheFirstFreeOne) {
  CompleteStatusRecord record;
  SetPdo(record, 0, 1, 4, 0x1A4, 0xC9130010);
  SetPdo(record, 1, 0, 12, 0x20C, 0x09130000);
  SetPdo(record, 3, 1, 6, 0x186, 0xC9140003);  // behind the free entry 2: not counted
  struct Case {
    int selected;
    int shown;
    std::string canId;
    std::string objectId;
    std::string type;
    std::string operation;
  };
  // Entry 0 is direction 1 ("Transmit") and entry 1 is direction 0 ("Receive"). Selection 3 lies
  // past the two counted entries and is held at entry 1.
  const Case cases[] = {
      {0, 0, "4", "0x1A4", "Transmit", "2323-16"},
      {1, 1, "12", "0x20C", "Receive", "0000-00"},
      {3, 1, "12", "0x20C", "Receive", "0000-00"},
  };
  for (const Case& c : cases) {
    const CncStatusView view = ComputeCncStatusView(record, true, {.pdo = c.selected});
    EXPECT_EQ(view.pdoEntries, 2);
    EXPECT_EQ(view.shownPdo, c.shown);
    EXPECT_EQ(Text(view.texts, 1020), c.canId);
    EXPECT_EQ(Text(view.texts, 1019), c.objectId);
    EXPECT_EQ(Text(view.texts, 1022), c.type);
    EXPECT_EQ(Text(view.texts, 1021), c.operation);
  }
  // All five in use: the count stops at the record's end.
  for (std::size_t entry = 0; entry < 5; ++entry) SetPdo(record, entry, 0, 1, 0x181, 0);
  EXPECT_EQ(ComputeCncStatusView(record, true, {.pdo = 99}).pdoEntries, 5);
}

TEST(CncStatusView, HandwheelShowsItsWordsOnlyWhenConfigured) {
  CompleteStatusRecord record;
  ASSERT_TRUE(record.Store<std::uint32_t>(cs::StateWordOffset(cs::StateWord::HandwheelOK), 1));
  // The node id and model are written while the configured flag is still unset.
  record.Set(cs::kHandwheelNodeId, 21);
  ASSERT_TRUE(record.SetText(cs::kHandwheelModel, "HG-1"));
  // Without the configured flag, HandwheelOK stays unchecked and the node field keeps its idle
  // "00", even though the word is 1.
  const CncStatusView without = ComputeCncStatusView(record, true, {});
  EXPECT_EQ(Checked(without, 1128), false);
  EXPECT_EQ(Text(without.texts, 1045), "00");

  // With the flag set, the same words now show: 1128 is checked, 1126 stays clear.
  record.Set(cs::kHandwheelConfigured, 1);
  const CncStatusView with = ComputeCncStatusView(record, true, {});
  EXPECT_EQ(Checked(with, 1128), true);
  EXPECT_EQ(Checked(with, 1126), false);
  // The node id is its own byte: the model text behind it does not leak in.
  EXPECT_EQ(Text(with.texts, 1045), "21");
}

TEST(CncStatusView, VersionTextsAreCutAtTheirFields) {
  CompleteStatusRecord record;
  // The device name shows in field 1031 with a colon appended.
  ASSERT_TRUE(record.SetText(cs::kDeviceName, "tarnis1"));
  ASSERT_TRUE(record.SetText(cs::kDriverVersion, "01.02.03.04"));
  ASSERT_TRUE(record.SetText(cs::kKernelVersion, "01.70.00.13"));
  // The library's text fills its field to the brim, without terminator.
  ASSERT_TRUE(record.Fill(cs::kLibraryVersion.kOffset, cs::kLibraryVersion.kCapacity, 'x'));
  const auto texts = ComputeVersionTexts(record, true);
  EXPECT_EQ(Text(texts, 1031), "tarnis1:");
  EXPECT_EQ(Text(texts, 1030), "01.02.03.04");
  EXPECT_EQ(Text(texts, 1029), "01.70.00.13");
  EXPECT_EQ(Text(texts, 1028), std::string(21, 'x'));
}

}  // namespace
}  // namespace vantor::testprog
