// The control logic of the pages and dialogs: what opening shows, and what
// a change of one control does to the others.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "config/sheets/axis_controls.h"
#include "config/sheets/parallel_port_settings.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/templates.h"
#include "config/sheets/tests/sheet_fixture.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/box.h"
#include "platform/ui/help_call.h"
#include "platform/ui/language.h"

namespace vantor::config::testing {
namespace {

using A = ControlAction;
using ui::testing::Click;
using ui::testing::SetText;

// qobject_cast returns nullptr when the control is not a QLineEdit.
QLineEdit* EditOf(KeySheet& sheet, int id) {
  return qobject_cast<QLineEdit*>(sheet.Sheet().Control(id));
}
bool Enabled(KeySheet& sheet, int id) { return sheet.Sheet().Control(id)->isEnabled(); }

// Kind 2 shows its fixed factor read-only, kind 0 shows its own, and kind 3 keeps the factor on
// show and makes it writable; the typed 0.5 is saved with kind 3 as 5.0000000000000000e-01.
TEST_F(SheetTest, AnAngleKindShowsItsFactorReadOnlyAndFreeMakesItWritable) {
  Set("TechPara", "AngleToRadianFacTyp", "2");
  auto sheet = MakeDUZDlg2(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(5));
  QLineEdit* factor = EditOf(*sheet, 1101);
  EXPECT_EQ(factor->text(), "1.7453292519943295e-02");
  EXPECT_TRUE(factor->isReadOnly());
  Act(*sheet, {A::kSelect, 1301, "", 0});
  EXPECT_EQ(factor->text(), "4.8481368110953598e-06");
  Act(*sheet, {A::kSelect, 1301, "", 3});
  EXPECT_FALSE(factor->isReadOnly());
  EXPECT_EQ(factor->text(), "4.8481368110953598e-06");
  Act(*sheet, {A::kText, 1101, "0.5"});
  sheet->Sheet().accept();
  EXPECT_EQ(Value("TechPara", "AngleToRadianFacTyp"), "3");
  EXPECT_EQ(Value("TechPara", "AngleToRadianFac"), "5.0000000000000000e-01");
}

// With AxisNo 2 the rows of both columns, 1101 upward and 1107 upward, are enabled only up to row
// 2; for row 3, ids 1103 and 1109 are disabled, on page 3 of DUZDlg3 and page 2 of DUZDlg4 alike.
TEST_F(SheetTest, RowsAboveTheHandlingAxisCountAreDisabled) {
  Set("HandlingAxis", "AxisNo", "2");
  for (auto make : {MakeDUZDlg3, MakeDUZDlg4}) {
    auto sheet = make(list_);
    Open(*sheet);
    const int page = make == MakeDUZDlg3 ? 3 : 2;
    ASSERT_TRUE(sheet->Sheet().SetActiveIndex(page));
    for (int n = 1; n <= kAxisRows; ++n) {
      SCOPED_TRACE(std::to_string(page) + " row " + std::to_string(n));
      EXPECT_EQ(Enabled(*sheet, 1100 + n), n <= 2);
      EXPECT_EQ(Enabled(*sheet, 1106 + n), n <= 2);
    }
    sheet->Sheet().reject();
  }
}

// The write mode asks first: the unanswered first box ends as No, so the box stays unchecked and
// 1103 stays read-only, while a queued Yes lets the second click through.
TEST_F(SheetTest, TheLookAheadWriteModeAsksAndNoKeepsItReadOnly) {
  auto sheet = MakeDUZDlg2(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(2));
  EXPECT_TRUE(EditOf(*sheet, 1103)->isReadOnly());
  Act(*sheet, {A::kClick, 1201});  // the box's preselected answer is No
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.defaultAnswer, ui::kAnswerNo);
  EXPECT_EQ(harness_.Boxes()[0].request.text.toStdString(), messages::kLookAheadWriteMode.german);
  EXPECT_FALSE(sheet->Sheet().Control(1201)->property("checked").toBool());
  EXPECT_TRUE(EditOf(*sheet, 1103)->isReadOnly());
  harness_.AnswerNextBox(ui::kAnswerYes);
  Act(*sheet, {A::kClick, 1201});
  EXPECT_FALSE(EditOf(*sheet, 1103)->isReadOnly());
}

// Two clicks switch smoothing on, then off; only switching it on warns, so exactly one box is
// shown.
TEST_F(SheetTest, PathSmoothingWarnsWhenSwitchedOn) {
  auto sheet = MakeDUZDlg2(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(1));
  Act(*sheet, {A::kClick, 1201});
  Act(*sheet, {A::kClick, 1201});
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text.toStdString(), messages::kPathSmoothing.german);
}

// Box 1201 goes with edit 1101 and box 1202 with edit 1102; with PathWindowsTimerResEnable false
// 1102 starts read-only, and a click on each box swaps both.
TEST_F(SheetTest, TheTimerResolutionsAreWritableWhileTheirBoxesAreChecked) {
  Set("CAN-Hardware", "PathWindowsTimerResEnable", "false");
  auto sheet = MakeDUZDlg4(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(3));
  EXPECT_FALSE(EditOf(*sheet, 1101)->isReadOnly());
  EXPECT_TRUE(EditOf(*sheet, 1102)->isReadOnly());
  Act(*sheet, {A::kClick, 1201});
  Act(*sheet, {A::kClick, 1202});
  EXPECT_TRUE(EditOf(*sheet, 1101)->isReadOnly());
  EXPECT_FALSE(EditOf(*sheet, 1102)->isReadOnly());
}

// Interface 1400 offers 2 buses and enables 1020, while 1402 offers 3 and disables it; bus 0
// disables the timing button 1019 and bus 2 enables it again.
TEST_F(SheetTest, TheCanInterfaceChoosesTheBusesAndTheDialogsOffered) {
  auto sheet = MakeDUZDlg4(list_);
  Open(*sheet);
  auto* buses = qobject_cast<QComboBox*>(sheet->Sheet().Control(1301));
  EXPECT_EQ(buses->currentIndex(), 1);  // KernelModus 1 of a PCI card
  EXPECT_TRUE(Enabled(*sheet, 1019));
  EXPECT_FALSE(Enabled(*sheet, 1020));
  Act(*sheet, {A::kClick, 1400});
  EXPECT_EQ(buses->count(), 2);
  EXPECT_EQ(buses->currentIndex(), 1);
  EXPECT_TRUE(Enabled(*sheet, 1020));
  Act(*sheet, {A::kClick, 1402});
  EXPECT_EQ(buses->count(), 3);
  EXPECT_FALSE(Enabled(*sheet, 1020));
  Act(*sheet, {A::kSelect, 1301, "", 0});
  EXPECT_FALSE(Enabled(*sheet, 1019));
  Act(*sheet, {A::kSelect, 1301, "", 2});
  EXPECT_TRUE(Enabled(*sheet, 1019));
  // The bus timing opens on the page's list; its Cancel leaves the list.
  const std::string before = Text();
  // The timing dialog works on the page's list: Cancel leaves it as it was, and OK writes
  // InterruptCycle 2500 at once, while the sheet is still open.
  harness_.ExpectModal(kCanTimingDialog, {SetText(1101, "2500"), Click(ui::kIdCancel)});
  Act(*sheet, {A::kClick, 1019});
  EXPECT_EQ(Text(), before);
  harness_.ExpectModal(kCanTimingDialog, {SetText(1101, "2500"), Click(ui::kIdOk)});
  Act(*sheet, {A::kClick, 1019});
  EXPECT_EQ(Value("CAN-Hardware", "InterruptCycle"), "2500");
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// By default coordinate 1 shows µm and coordinate 4 shows '', path box 3 is enabled, box 4 is not,
// and limits are off; the Linear click changes row 1's unit, and a count of 1 disables path 2 but
// leaves row 1's limits enabled.
TEST_F(SheetTest, CoordinateRowsFollowTheirCountKindAndLimitBoxes) {
  namespace c = coordinates;
  auto sheet = MakeDUZDlg1(list_);
  Open(*sheet);
  const auto unit = [&](int id) {
    return qobject_cast<QLabel*>(sheet->Sheet().Control(id))->text();
  };
  EXPECT_EQ(unit(c::PositiveUnit(1)), "µm");
  EXPECT_EQ(unit(c::NegativeUnit(4)), "''");
  EXPECT_TRUE(Enabled(*sheet, c::Path(3)));
  EXPECT_FALSE(Enabled(*sheet, c::Path(4)));
  EXPECT_FALSE(Enabled(*sheet, c::PositiveLimit(1)));  // limits off by default
  Act(*sheet, {A::kClick, c::LimitsEnabled(1)});
  EXPECT_TRUE(Enabled(*sheet, c::PositiveLimit(1)));
  EXPECT_TRUE(Enabled(*sheet, c::NegativeLimit(1)));
  Act(*sheet, {A::kClick, c::Linear(1)});
  EXPECT_EQ(unit(c::PositiveUnit(1)), "''");
  Act(*sheet, {A::kText, c::kCoordinateCount, "1"});
  EXPECT_FALSE(Enabled(*sheet, c::Path(2)));
  EXPECT_TRUE(Enabled(*sheet, c::PositiveLimit(1)));
}

// The default count enables nodes 1 to 3; a slave node follows its gantry box, and a count of 0
// disables the sync node and the slave node even with the gantry box checked.
TEST_F(SheetTest, AxisRowsFollowTheCountAndTheGantryBoxes) {
  namespace a = axes;
  auto sheet = MakeDUZDlg1(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(1));
  EXPECT_TRUE(Enabled(*sheet, a::Node(3)));
  EXPECT_FALSE(Enabled(*sheet, a::Node(4)));
  EXPECT_FALSE(Enabled(*sheet, a::SlaveNode(1)));
  Act(*sheet, {A::kClick, a::Gantry(1)});
  EXPECT_TRUE(Enabled(*sheet, a::SlaveNode(1)));
  Act(*sheet, {A::kText, a::kAxisCount, "0"});
  EXPECT_FALSE(Enabled(*sheet, a::kSyncNode));
  EXPECT_FALSE(Enabled(*sheet, a::SlaveNode(1)));
}

// Inactive, the handwheel's times are disabled; after the activating click 1103 and 1104 are
// enabled, while 1102 stays disabled and only shows its text.
TEST_F(SheetTest, TheHandwheelsTimesAreEditableWhileItIsActive) {
  CHandwheelDlg handwheel(list_);
  harness_.RunScripted(handwheel, {Click(ui::kIdCancel)});
  EXPECT_FALSE(handwheel.Control(1103)->isEnabled());
  EXPECT_FALSE(handwheel.Control(1101)->isEnabled());
  EXPECT_EQ(handwheel.HelpContext(), 0x200CDu);
  CHandwheelDlg active(list_);
  harness_.RunScripted(active, {Click(1201), Click(ui::kIdCancel)});
  EXPECT_TRUE(active.Control(1103)->isEnabled());
  EXPECT_TRUE(active.Control(1104)->isEnabled());
  EXPECT_FALSE(active.Control(1102)->isEnabled());
  EXPECT_EQ(qobject_cast<QLineEdit*>(active.Control(1102))->text(), "VANTOR_WPN23");
}

// The exchange's messages follow the program's language and keep the
// dialog open on the faulty control.
TEST_F(SheetTest, AFaultShowsItsMessageInTheProgramsLanguage) {
  // The same faulty entry gives its message in German or in English according to ui::SetLanguage,
  // and the dialog stays open, so Cancel closes it and HandwheelActive stays false.
  struct Case {
    ui::Language language;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {ui::Language::kGerman, "abc", "Syntaxfehler bei der Eingabe"},
      {ui::Language::kEnglish, "abc", "Syntax error"},
      {ui::Language::kGerman, "200", "Geben Sie eine ganze Zahl von 25 bis 100 ein."},
      {ui::Language::kEnglish, "200", "Input a integer from 25 to 100."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui::SetLanguage(c.language);
    CHandwheelDlg handwheel(list_);
    EXPECT_EQ(harness_.RunScripted(handwheel, {Click(1201), SetText(1103, c.text), Click(ui::kIdOk),
                                               Click(ui::kIdCancel)}),
              ui::kIdCancel);
    ASSERT_FALSE(harness_.Boxes().empty());
    EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(), c.message);
  }
  // The language is global, so German is set back after the loop.
  ui::SetLanguage(ui::Language::kGerman);
  EXPECT_EQ(Value("Handwheel", "HandwheelActive"), "false");
}

// With the Remark line erased from the list, opening the dialog reports the missing key in one box
// naming its group and key.
TEST_F(SheetTest, AKeyTheFileLacksIsReportedOnOpening) {
  const auto line = paramfile::FindParameterLine(list_, "Remarks", "Remark");
  ASSERT_TRUE(line);
  list_.lines().erase(list_.lines().begin() + static_cast<std::ptrdiff_t>(*line));
  CRemarksDlg remarks(list_);
  harness_.RunScripted(remarks, {Click(ui::kIdCancel)});
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text,
            QStringLiteral("Variable Remarks, Remark nicht gefunden."));
}

TEST_F(SheetTest, EachDialogsHelpButtonAsksForItsContext) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  // Records each help call and returns 1 instead of opening help.
  ui::SetHelpRoutine([&calls](std::uint32_t context, std::uint32_t command) {
    calls.emplace_back(context, command);
    return std::uintptr_t{1};
  });
  CInitKindDlg initKind(list_);
  CCanTimingDlg timing(list_);
  CRemarksDlg remarks(list_);
  CHandwheelDlg handwheel(list_);
  CDongleSettingsDlg dongle;
  // Each help button must make exactly one call, with its dialog's context and os::kHelpContext;
  // the handwheel's button is kHandwheelHelpButton, not kIdHelp.
  const std::vector<std::tuple<ui::Dialog*, int, std::uint32_t>> cases = {
      {&initKind, kIdHelp, 0x2008B}, {&timing, kIdHelp, 0x20099},
      {&remarks, kIdHelp, 0x2009A},  {&handwheel, kHandwheelHelpButton, 0x200CD},
      {&dongle, kIdHelp, 0x200C1},
  };
  for (const auto& [dialog, button, context] : cases) {
    calls.clear();
    EXPECT_EQ(harness_.RunScripted(*dialog, {Click(button), Click(ui::kIdCancel)}), ui::kIdCancel);
    ASSERT_EQ(calls.size(), 1u) << dialog->objectName().toStdString();
    EXPECT_EQ(calls[0].first, context);
    EXPECT_EQ(calls[0].second, os::kHelpContext);
  }
  // Cleared because the recording routine refers to calls, a local that ends with this test.
  ui::SetHelpRoutine({});
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::config::testing
