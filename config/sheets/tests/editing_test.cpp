// Each page and dialog changes one value and OK: the saved file differs in
// that line only. Cancel, after page changes, an Apply or a failed OK, puts
// the file back byte for byte.
#include <QLineEdit>

#include "config/sheets/axis_controls.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/templates.h"
#include "config/sheets/tests/sheet_fixture.h"
#include "platform/ui/box.h"

namespace vantor::config::testing {
namespace {

using ui::testing::Click;
using ui::testing::Select;
using ui::testing::SetText;
using Make = std::unique_ptr<KeySheet> (*)(paramfile::ParameterList&);

// Gives the coordinates and axes sheet a factory of the Make type for its three table rows.
std::unique_ptr<KeySheet> Sheet1(paramfile::ParameterList& list) { return MakeDUZDlg1(list); }

// One table row: the sheet to build and the page to show, the control actions done there, and the
// group, key and text the saved file must then hold.
struct PageEdit {
  const char* sheet;
  Make make;
  int page;
  std::vector<ControlAction> actions;
  const char* group;
  const char* key;
  const char* value;
  // Written to the fresh list before the sheet opens, for a page whose edit needs other keys; the
  // handling-axis row sets an axis count of 1 and node 20 first.
  std::vector<Preset> presets = {};
  // Zero queues no answer; the look-ahead row queues ui::kAnswerYes because its write-mode click
  // asks first.
  int boxAnswer = 0;  // the answer to the page's question, if it asks one
};

TEST_F(SheetTest, EachPageChangesOneLineOnOk) {
  using A = ControlAction;
  // The expected texts carry each key's stored format: "0.5" typed for CircleVelFac is saved as
  // 0.500000, "25000" for LinearTeachInVel as 25000.0, and 30000 for NormVelocity1 stays 30000.
  // The timer-resolution row expects false after one click because its box starts checked.
  const PageEdit edits[] = {
      {"DUZDlg1",
       Sheet1,
       0,
       {{A::kClick, coordinates::kCartesian}},
       "Coordinates",
       "CartesianCoor",
       "false"},
      {"DUZDlg1", Sheet1, 1, {{A::kText, axes::kSyncNode, "2"}}, "CAN-Software", "SynNodeNo", "2"},
      {"DUZDlg1",
       Sheet1,
       2,
       {{A::kClick, handling::LimitsEnabled(1)}},
       "HandlingAxis",
       "SweEnable1",
       "true",
       {{"HandlingAxis", "AxisNo", "1"}, {"HandlingAxis", "CanNodeNo1", "20"}}},
      {"DUZDlg2",
       MakeDUZDlg2,
       0,
       {{A::kText, 1101, "0.5"}},
       "TechPara",
       "CircleVelFac",
       "0.500000"},
      {"DUZDlg2", MakeDUZDlg2, 1, {{A::kClick, 1201}}, "TechPara", "PathSmooth", "true"},
      {"DUZDlg2",
       MakeDUZDlg2,
       2,
       {{A::kClick, 1201}, {A::kText, 1101, "60"}},
       "TechPara",
       "MaxNoBufferedPathVec",
       "60",
       {},
       ui::kAnswerYes},
      {"DUZDlg2", MakeDUZDlg2, 3, {{A::kText, 1101, "1.2"}}, "TechPara", "MaxOverride", "1.200000"},
      {"DUZDlg2", MakeDUZDlg2, 4, {{A::kClick, 1201}}, "TechPara", "CalFollowError", "true"},
      {"DUZDlg2",
       MakeDUZDlg2,
       5,
       {{A::kText, 1102, "2000000"}},
       "TechPara",
       "MoveEndMaxWaitTime",
       "2000000.0"},
      {"DUZDlg3",
       MakeDUZDlg3,
       0,
       {{A::kText, 1101, "25000"}},
       "Velocity",
       "LinearTeachInVel",
       "25000.0"},
      {"DUZDlg3",
       MakeDUZDlg3,
       1,
       {{A::kText, 1102, "90000"}},
       "Velocity",
       "RotationFastVel",
       "90000.0"},
      {"DUZDlg3",
       MakeDUZDlg3,
       2,
       {{A::kText, 1101, "21000"}},
       "Velocity",
       "LinearProcessVel",
       "21000.0"},
      {"DUZDlg3",
       MakeDUZDlg3,
       3,
       {{A::kText, 1101, "30000"}},
       "HandlingAxis",
       "NormVelocity1",
       "30000"},
      {"DUZDlg4", MakeDUZDlg4, 0, {{A::kClick, 1401}}, "CAN-Hardware", "CanInterface", "1"},
      {"DUZDlg4",
       MakeDUZDlg4,
       1,
       {{A::kText, 1103, "2000"}},
       "CAN-Software",
       "RealTimeThreadIntWaitTime",
       "2000"},
      {"DUZDlg4",
       MakeDUZDlg4,
       2,
       {{A::kText, 1101, "150"}},
       "HandlingAxis",
       "PreOperationalWaitTime1",
       "150"},
      {"DUZDlg4",
       MakeDUZDlg4,
       3,
       {{A::kClick, 1201}},
       "CAN-Hardware",
       "WindowsTimerResEnable",
       "false"},
  };
  for (const PageEdit& edit : edits) {
    SCOPED_TRACE(std::string(edit.sheet) + " page " + std::to_string(edit.page) + " " + edit.key);
    list_ = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    for (const Preset& preset : edit.presets) Set(preset.group, preset.key, preset.value);
    // Taken after the presets, so only the page's own edit counts as a changed line.
    const std::string before = Text();
    // Queued before the sheet is built, so the answer is waiting when the page's box asks.
    if (edit.boxAnswer != 0) harness_.AnswerNextBox(edit.boxAnswer);
    auto sheet = edit.make(list_);
    Open(*sheet);
    // ASSERT returns from the whole test, skipping every later row, if the page cannot be shown.
    ASSERT_TRUE(sheet->Sheet().SetActiveIndex(edit.page));
    for (const ControlAction& action : edit.actions) Act(*sheet, action);
    // accept() is the sheet's OK; if a check fails the sheet stays visible, and the texts of the
    // boxes shown are printed to explain why.
    sheet->Sheet().accept();
    EXPECT_FALSE(sheet->Sheet().isVisible()) << BoxTexts().join(u'\n').toStdString();
    EXPECT_TRUE(sheet->Changed());
    const auto changed = ChangedLines(before, Text());
    // On a failure the first changed line is printed, or nothing when no line changed.
    ASSERT_EQ(changed.size(), 1u) << (changed.empty() ? "" : changed.front());
    EXPECT_EQ(Value(edit.group, edit.key), edit.value);
    // The changed line must also name the key, so a right value written under another key does not
    // pass.
    EXPECT_NE(changed.front().find(edit.key), std::string::npos) << changed.front();
  }
  // The harness's collected failures are checked once, after every row.
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// A row for a view command: the command, the modal it must open, the script run in that modal, and
// the key value expected afterwards.
struct CommandEdit {
  int command;
  QString modal;  // object name of the dialog or sheet
  std::vector<ui::testing::ScriptStep> steps;
  const char* group;
  const char* key;
  const char* value;
};

// The view's commands open the sheets and dialogs modally; the script
// works on the first page.
TEST_F(SheetTest, EachCommandChangesOneLineOnOk) {
  // A modal named "tpl" plus a number is expected by template id, the others by object name; the
  // four sheets go by the names DUZDlg1 to DUZDlg4.
  const CommandEdit edits[] = {
      {kCommandInitKind,
       "tpl139",
       {Click(1201), Click(ui::kIdOk)},
       "CANInit",
       "DeclareMode",
       "true"},
      {kCommandInitKind,
       "tpl139",
       {Click(1206), Click(ui::kIdOk)},
       "CNCInit",
       "StartUpMode",
       "true"},
      {kCommandRemarks,
       "tpl154",
       {SetText(1101, "Fräse 7"), Click(ui::kIdOk)},
       "Remarks",
       "Remark",
       "Fräse 7"},
      {kCommandHandwheel,
       "tpl215",
       {Click(1201), SetText(1103, "50"), Click(ui::kIdOk)},
       "Handwheel",
       "HandwheelInhibitTime",
       "50"},
      {kCommandCoordinatesAndAxes,
       "DUZDlg1",
       {SetText(coordinates::kCoordinateCount, "2"), Click(ui::kIdOk)},
       "Coordinates",
       "CoorNo",
       "2"},
      {kCommandTechnology,
       "DUZDlg2",
       {SetText(1104, "50"), Click(ui::kIdOk)},
       "TechPara",
       "RadiusError",
       "50.000000"},
      {kCommandVelocities,
       "DUZDlg3",
       {SetText(1102, "41000"), Click(ui::kIdOk)},
       "Velocity",
       "RotationTeachInVel",
       "41000.0"},
      {kCommandCan,
       "DUZDlg4",
       {Select(1301, 2), Click(ui::kIdOk)},
       "CAN-Hardware",
       "KernelModus",
       "2"},
  };
  for (const CommandEdit& edit : edits) {
    SCOPED_TRACE(std::to_string(edit.command) + " " + edit.key);
    list_ = paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
    const std::string before = Text();
    if (edit.modal.startsWith(u"tpl")) {
      // For "tpl139", mid(3) gives "139", the id kInitKindDialog has in templates.h.
      harness_.ExpectModal(edit.modal.mid(3).toInt(), edit.steps);
    } else {
      harness_.ExpectModalNamed(edit.modal, edit.steps);
    }
    // Each script ends with OK, and the handled command must return true.
    EXPECT_EQ(RunConfigurationCommand(edit.command, list_), std::optional<bool>(true));
    const auto changed = ChangedLines(before, Text());
    // The handwheel's activation is a second line.
    const std::size_t lines = edit.command == kCommandHandwheel ? 2u : 1u;
    EXPECT_EQ(changed.size(), lines);
    EXPECT_EQ(Value(edit.group, edit.key), edit.value);
  }
  // The id 32857 must give std::nullopt, no result, rather than true or false.
  EXPECT_EQ(RunConfigurationCommand(32857, list_), std::nullopt);
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// A page's values reach the list when the sheet leaves that page, yet Cancel must undo them: the
// text and the list's modified flag both come back.
TEST_F(SheetTest, CancelAfterPageChangesLeavesTheFileByteIdentical) {
  const std::string before = Text();
  auto sheet = MakeDUZDlg3(list_);
  Open(*sheet);
  Act(*sheet, {ControlAction::kText, 1101, "25000"});
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(1));  // the first page's value is in the list now
  EXPECT_EQ(Value("Velocity", "LinearTeachInVel"), "25000.0");
  // Leaving page 1 for page 3 writes this value too, so Cancel has to undo two pages' writes.
  Act(*sheet, {ControlAction::kText, 1101, "60000"});
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(3));
  // Cancel is clicked as the sheet's button, through its control, where other tests call reject().
  Perform(sheet->Sheet().Control(ui::kIdCancel), {ControlAction::kClick, ui::kIdCancel});
  EXPECT_EQ(Text(), before);
  EXPECT_FALSE(paramfile::IsParameterListModified(list_));
  EXPECT_FALSE(sheet->Changed());
}

// Apply marks the point Cancel returns to: the applied value stays, the later edit is dropped, and
// the list and sheet stay marked as changed.
TEST_F(SheetTest, CancelAfterApplyGoesBackToTheApply) {
  auto sheet = MakeDUZDlg3(list_);
  Open(*sheet);
  Act(*sheet, {ControlAction::kText, 1101, "25000"});
  Act(*sheet, {ControlAction::kClick, ui::kIdApply});
  const std::string applied = Text();
  EXPECT_EQ(Value("Velocity", "LinearTeachInVel"), "25000.0");
  // On the first page 1102 is RotationTeachInVel, as the command test's script shows; changing the
  // page writes it before reject() has to take it back.
  Act(*sheet, {ControlAction::kText, 1102, "50000"});
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(1));
  sheet->Sheet().reject();
  EXPECT_EQ(Text(), applied);
  EXPECT_TRUE(paramfile::IsParameterListModified(list_));
  EXPECT_TRUE(sheet->Changed());
}

// A failed OK may already have written part of a page; Cancel must still restore the file exactly.
TEST_F(SheetTest, CancelAfterAFailedOkLeavesTheFileByteIdentical) {
  const std::string before = Text();
  // The first limit is written before the second one fails its check.
  auto sheet = MakeDUZDlg1(list_);
  Open(*sheet);
  Act(*sheet, {ControlAction::kText, coordinates::PositiveLimit(1), "1000.0"});
  // A negative limit of 5000.0 above the positive 1000.0 makes the OK fail.
  Act(*sheet, {ControlAction::kText, coordinates::NegativeLimit(1), "5000.0"});
  sheet->Sheet().accept();
  EXPECT_TRUE(sheet->Sheet().isVisible());
  ASSERT_FALSE(harness_.Boxes().empty());
  EXPECT_EQ(harness_.Boxes().back().request.text,
            QStringLiteral("Negative Grenze ist größer als positive Grenze !"));
  sheet->Sheet().reject();
  EXPECT_EQ(Text(), before);

  // A dialog the same way: its too long remark is refused, Cancel restores.
  CRemarksDlg remarks(list_);
  // 300 characters are refused on OK and the dialog stays open, so it is the script's Cancel that
  // closes it.
  EXPECT_EQ(harness_.RunScripted(remarks, {SetText(1101, QString(300, u'x')), Click(ui::kIdOk),
                                           Click(ui::kIdCancel)}),
            ui::kIdCancel);
  EXPECT_TRUE(harness_.Boxes().back().request.text.startsWith(
      QStringLiteral("Variable konnte nicht geschrieben werden !\nDer Text ist zu lang")));
  EXPECT_EQ(Text(), before);
  // After the refused OK and the Cancel, the dialog does not report a change.
  EXPECT_FALSE(remarks.Changed());
}

// A remark is stored as the file can hold it: without its outer blanks; one
// with a ';' is refused with the reason, and the dialog stays open.
TEST_F(SheetTest, ARemarkIsStoredWithoutOuterBlanksAndASemicolonIsRefusedWithItsReason) {
  CRemarksDlg blanks(list_);
  // The outer blanks of "  Halle 2, links " are trimmed, and the inner comma and blank are kept.
  EXPECT_EQ(harness_.RunScripted(blanks, {SetText(1101, QStringLiteral("  Halle 2, links ")), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(Value("Remarks", "Remark"), "Halle 2, links");
  // Taken after the first dialog saved, so the refused remark must leave this text alone.
  const std::string before = Text();
  CRemarksDlg semicolon(list_);
  // OK with a ';' shows the reason and keeps the dialog open, so the Cancel that follows closes
  // it.
  EXPECT_EQ(harness_.RunScripted(semicolon, {SetText(1101, QStringLiteral("Halle 2; links")), Click(ui::kIdOk),
                                             Click(ui::kIdCancel)}),
            ui::kIdCancel);
  ASSERT_FALSE(harness_.Boxes().empty());
  EXPECT_EQ(harness_.Boxes().back().request.text,
            QStringLiteral("Variable konnte nicht geschrieben werden !\nEin Text darf kein \";\" enthalten: In "
                           "der Datei beginnt damit ein Kommentar."));
  EXPECT_EQ(Text(), before);
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

TEST_F(SheetTest, TheBitRateComboKeepsEveryStoredCodeOnOk) {
  // Each stored code from 0 to 7 survives an OK with no selection made, so the combo maps every
  // code to an entry and back.
  for (int code = 0; code <= 7; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    Set("CAN-Hardware", "BaudRateForCan", std::to_string(code));
    const std::string before = Text();
    CCanTimingDlg timing(list_);
    EXPECT_EQ(harness_.RunScripted(timing, {Click(ui::kIdOk)}), ui::kIdOk);
    EXPECT_EQ(Text(), before);
  }
  CCanTimingDlg timing(list_);
  // Selecting entry 2 stores code 3, so an entry's index is not its code.
  EXPECT_EQ(harness_.RunScripted(timing, {Select(1301, 2), Click(ui::kIdOk)}), ui::kIdOk);
  EXPECT_EQ(Value("CAN-Hardware", "BaudRateForCan"), "3");
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// The axes page shows the axis count and writes it to the interpolated
// axes too.
TEST_F(SheetTest, TheAxisCountShowsAxisNoAndOkWritesItToBothKeys) {
  // The two keys differ beforehand; the page shows AxisNo, 4, and OK writes the same 4 to both.
  Set("Axis", "AxisNo", "4");
  Set("TechPara", "InterAxisNo", "3");
  auto sheet = MakeDUZDlg1(list_);
  Open(*sheet);
  ASSERT_TRUE(sheet->Sheet().SetActiveIndex(1));
  EXPECT_EQ(sheet->Sheet().Control(axes::kAxisCount)->property("text").toString(), "4");
  sheet->Sheet().accept();
  EXPECT_FALSE(sheet->Sheet().isVisible());
  EXPECT_EQ(Value("Axis", "AxisNo"), "4");
  EXPECT_EQ(Value("TechPara", "InterAxisNo"), "4");
}

// Every control of every page and dialog that is bound to a key names a key
// of the initialisation file's schema and a control of its template.
TEST_F(SheetTest, EveryBoundKeyIsInTheSchemaAndEveryBoundControlInItsTemplate) {
  // Collects the bound rows of every page of the four sheets and of the four key dialogs, then
  // checks each against the schema and its dialog's template.
  const auto& schema = paramfile::InitialisationFileSchema();
  std::vector<std::pair<const ui::Dialog*, const BoundKeys*>> bound;
  std::vector<std::unique_ptr<KeySheet>> sheets;
  sheets.push_back(MakeDUZDlg1(list_));
  sheets.push_back(MakeDUZDlg2(list_));
  sheets.push_back(MakeDUZDlg3(list_));
  sheets.push_back(MakeDUZDlg4(list_));
  for (auto& sheet : sheets) {
    for (int i = 0; i < sheet->PageCount(); ++i)
      bound.emplace_back(&sheet->Page(i), &sheet->Page(i).Bound());
  }
  CInitKindDlg initKind(list_);
  CCanTimingDlg timing(list_);
  CRemarksDlg remarks(list_);
  CHandwheelDlg handwheel(list_);
  for (const KeyDialog* dialog :
       std::initializer_list<const KeyDialog*>{&initKind, &timing, &remarks, &handwheel}) {
    bound.emplace_back(dialog, &dialog->Bound());
  }
  std::size_t keys = 0;
  for (const auto& [dialog, rows] : bound) {
    for (const BoundKey& row : *rows) {
      SCOPED_TRACE(dialog->objectName().toStdString() + " " + row.group + "/" + row.key);
      EXPECT_TRUE(paramfile::FindSchemaRow(schema, row.group, row.key));
      // A radio binding's id is the group box that holds the radios, so it is looked up as a radio
      // group, not as one control.
      if (row.kind == BindKind::kRadio) {
        EXPECT_FALSE(dialog->RadioGroup(row.controlId).isEmpty());
      } else {
        EXPECT_NE(dialog->Control(row.controlId), nullptr);
      }
      ++keys;
    }
  }
  // 21 places: the four dialogs plus 17 sheet pages; their rows must total more than 150.
  EXPECT_EQ(bound.size(), 21u);
  EXPECT_GT(keys, 150u);
}

}  // namespace
}  // namespace vantor::config::testing
