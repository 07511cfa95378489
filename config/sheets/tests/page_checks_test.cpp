// The checks of the coordinate, axis and handling-axis pages before they
// save: each fault shows its text, keeps the sheet on the page and writes
// nothing.
#include "config/sheets/axis_checks.h"
#include "config/sheets/axis_controls.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/tests/sheet_fixture.h"
#include "platform/ui/box.h"

namespace vantor::config::testing {
namespace {

using A = ControlAction;

// A case: the page of the coordinates and axes sheet, presets written before opening, the actions,
// and the one box expected, or nullptr when OK must close the sheet with no box.
struct CheckCase {
  const char* name;
  int page;  // of the coordinates and axes sheet
  std::vector<Preset> presets;
  std::vector<ControlAction> actions;
  const BilingualText* fault;  // none: the page saves
};

TEST_F(SheetTest, TheAxisPagesCheckTheirValuesBeforeSaving) {
  namespace c = coordinates;
  namespace a = axes;
  namespace h = handling;
  using namespace messages;
  // The defaults use three coordinates and three axes: four coordinates fail, while with AxisNo 4
  // three path boxes pass and four fail. Equal limits fail as well: a negative limit of 2000000 on
  // coordinate 1 equals its positive one. Node 65 is refused for axes and handling axes alike.
  const CheckCase cases[] = {
      {"more coordinates than axes",
       0,
       {},
       {{A::kText, c::kCoordinateCount, "4"}},
       &kMoreCoordinatesThanAxesCoordinates},
      {"four path coordinates",
       0,
       {{"Axis", "AxisNo", "4"}},
       {{A::kText, c::kCoordinateCount, "4"}, {A::kClick, c::Path(4)}},
       &kTooManyPathCoordinates},
      {"three path coordinates",
       0,
       {{"Axis", "AxisNo", "4"}},
       {{A::kText, c::kCoordinateCount, "4"}, {A::kClick, c::Path(1)}, {A::kClick, c::Path(4)}},
       nullptr},
      {"path coordinates beyond the count",
       0,
       {},
       {{A::kText, c::kCoordinateCount, "3"}, {A::kClick, c::Path(4)}},
       nullptr},
      {"negative limit above positive",
       0,
       {},
       {{A::kText, c::NegativeLimit(2), "2500000"}},
       &kNegativeAbovePositiveLimit},
      {"equal limits",
       0,
       {},
       {{A::kText, c::NegativeLimit(1), "2000000"}},
       &kNegativeAbovePositiveLimit},
      {"fewer axes than coordinates",
       1,
       {},
       {{A::kText, a::kAxisCount, "2"}},
       &kMoreCoordinatesThanAxes},
      {"three gantry axes",
       1,
       {{"Axis", "AxisNo", "4"}},
       {{A::kText, a::kAxisCount, "4"},
        {A::kClick, a::Gantry(1)},
        {A::kClick, a::Gantry(2)},
        {A::kClick, a::Gantry(3)}},
       &kTooManyGantryAxes},
      {"two gantry axes", 1, {}, {{A::kClick, a::Gantry(1)}, {A::kClick, a::Gantry(2)}}, nullptr},
      {"a node twice", 1, {}, {{A::kText, a::Node(2), "1"}}, &kSameCanNode},
      {"a slave on an axis's node",
       1,
       {},
       {{A::kClick, a::Gantry(1)}, {A::kText, a::SlaveNode(1), "3"}},
       &kSameCanNode},
      {"a slave without its gantry box", 1, {}, {{A::kText, a::SlaveNode(1), "3"}}, nullptr},
      {"the handwheel's node", 1, {}, {{A::kText, a::Node(3), "65"}}, &kHandwheelNodeReserved},
      {"a synchronisation node of no axis",
       1,
       {},
       {{A::kText, a::kSyncNode, "9"}},
       &kWrongSyncNode},
      {"a synchronisation node of an unused axis",
       1,
       {},
       {{A::kText, a::Node(4), "9"}, {A::kText, a::kSyncNode, "9"}},
       &kWrongSyncNode},
      {"no axes take any synchronisation node",
       1,
       {{"Coordinates", "CoorNo", "0"}},
       {{A::kText, a::kAxisCount, "0"}, {A::kText, a::kSyncNode, "99"}},
       nullptr},
      {"a handling axis on an axis's node",
       1,
       {{"HandlingAxis", "AxisNo", "1"}},
       {},
       &kSameCanNode},
      {"a serial handling axis",
       1,
       {{"HandlingAxis", "AxisNo", "1"}, {"HandlingAxis", "Serial1", "true"}},
       {},
       nullptr},
      {"a handling axis on a CNC node",
       2,
       {},
       {{A::kText, h::kAxisCount, "1"}, {A::kText, h::Node(1), "2"}},
       &kSameCanNode},
      {"a handling axis on a gantry slave",
       2,
       {{"Axis", "Gantry1", "true"}},
       {{A::kText, h::kAxisCount, "1"}, {A::kText, h::Node(1), "7"}},
       &kSameCanNode},
      {"a handling axis on the handwheel's node",
       2,
       {},
       {{A::kText, h::kAxisCount, "1"}, {A::kText, h::Node(1), "65"}},
       &kHandwheelNodeReserved},
      {"two serial axes on one port",
       2,
       {},
       {{A::kText, h::kAxisCount, "2"},
        {A::kClick, h::Serial(1)},
        {A::kClick, h::Serial(2)},
        {A::kText, h::Node(1), "3"},
        {A::kText, h::Node(2), "3"}},
       &kSameSerialPort},
      {"serial axes on the CNC axes' numbers",
       2,
       {},
       {{A::kText, h::kAxisCount, "2"}, {A::kClick, h::Serial(1)}, {A::kClick, h::Serial(2)}},
       nullptr},
      {"a handling axis's limits",
       2,
       {},
       {{A::kText, h::kAxisCount, "1"},
        {A::kText, h::Node(1), "20"},
        {A::kClick, h::LimitsEnabled(1)},
        {A::kText, h::NegativeLimit(1), "3000000"}},
       &kNegativeAbovePositiveLimit},
  };
  for (const CheckCase& check : cases) {
    SCOPED_TRACE(check.name);
    // Each case starts from fresh defaults, so presets and actions of earlier cases cannot affect
    // it.
    list_ = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    for (const Preset& preset : check.presets) Set(preset.group, preset.key, preset.value);
    // Boxes of earlier cases stay in the harness, so counts are taken relative to this case.
    const std::size_t boxesBefore = harness_.Boxes().size();
    auto sheet = MakeDUZDlg1(list_);
    Open(*sheet);
    ASSERT_TRUE(sheet->Sheet().SetActiveIndex(check.page));
    // Taken after opening and showing the page, so only the actions' effects count.
    const std::string before = Text();
    for (const ControlAction& action : check.actions) Act(*sheet, action);
    sheet->Sheet().accept();
    // Without a fault OK must close the sheet and add no box.
    if (check.fault == nullptr) {
      EXPECT_FALSE(sheet->Sheet().isVisible()) << BoxTexts().join(u'\n').toStdString();
      EXPECT_EQ(harness_.Boxes().size(), boxesBefore);
      continue;
    }
    EXPECT_TRUE(sheet->Sheet().isVisible());
    // The sheet must stay on the faulty page, not move to another one.
    EXPECT_EQ(sheet->Sheet().ActiveIndex(), check.page);
    ASSERT_EQ(harness_.Boxes().size(), boxesBefore + 1);
    EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(), check.fault->german);
    // The checks before the rows write nothing; a limit is written before
    // it is checked, and Cancel takes it back.
    if (check.fault != &kNegativeAbovePositiveLimit) {
      EXPECT_EQ(Text(), before);
    }
    // Closes the faulty sheet before the next case replaces the list.
    sheet->Sheet().reject();
  }
}

// Choosing a device type for a handling axis makes OK reset that axis's two wait times to the
// type's values and show a box, yet still close the sheet: type 0 gives 200 and 200, types 2 and 3
// give 100 and 6000, type 5 gives 100 and 100.
TEST_F(SheetTest, ANewDeviceTypeResetsTheHandlingAxisWaitTimes) {
  struct Case {
    int device;
    const char* preOperational;
    const char* operational;
  };
  for (const Case& c : {Case{0, "200", "200"}, Case{2, "100", "6000"}, Case{3, "100", "6000"},
                        Case{5, "100", "100"}}) {
    SCOPED_TRACE("device " + std::to_string(c.device));
    list_ = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    // 777 differs from every value a reset writes, so the reset shows in the file.
    Set("HandlingAxis", "OperationalWaitTime1", "777");
    auto sheet = MakeDUZDlg1(list_);
    Open(*sheet);
    ASSERT_TRUE(sheet->Sheet().SetActiveIndex(2));
    Act(*sheet, {A::kText, handling::kAxisCount, "1"});
    Act(*sheet, {A::kText, handling::Node(1), "20"});
    // Selects by index, so the text is left empty.
    Act(*sheet, {A::kSelect, handling::DeviceType(1), "", c.device});
    sheet->Sheet().accept();
    EXPECT_FALSE(sheet->Sheet().isVisible());
    ASSERT_FALSE(harness_.Boxes().empty());
    EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(),
              messages::WaitTimesReset(1).german);
    EXPECT_EQ(Value("HandlingAxis", "PreOperationalWaitTime1"), c.preOperational);
    EXPECT_EQ(Value("HandlingAxis", "OperationalWaitTime1"), c.operational);
    EXPECT_EQ(Value("HandlingAxis", "DeviceType1"), std::to_string(c.device));
  }
  // Opening the page and OK without a new selection resets nothing.
  const std::size_t boxes = harness_.Boxes().size();
  auto sheet = MakeDUZDlg1(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(2));
  sheet->Sheet().accept();
  EXPECT_EQ(harness_.Boxes().size(), boxes);
}

// Counts outside the rows act as the nearest bound: 9 takes every row, so nodes 1 upward pass and
// node 6 belongs to an axis; -3 takes none, so any sync node passes and no gantry is counted.
TEST(AxisChecksTest, CountsOutsideTheRowsCountAsTheNearestBound) {
  AxisSet set;
  set.cncCount = 9;
  for (int n = 0; n < kAxisRows; ++n) set.cnc[static_cast<std::size_t>(n)].node = n + 1;
  EXPECT_EQ(CheckBusNodes(set), NodeCheck::kOk);
  EXPECT_TRUE(IsSyncNodeOfAxis(set, 6));
  set.cncCount = -3;
  EXPECT_TRUE(IsSyncNodeOfAxis(set, 99));
  EXPECT_EQ(GantryCount(set), 0);
}

}  // namespace
}  // namespace vantor::config::testing
