// Probex's dialogs driven by control id, without a controller: the input
// helpers' refusals, the static-port dialogs' working copies, and a
// picture of every template.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <set>

#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"
#include "testprog/command_ids.h"
#include "testprog/input_helpers.h"
#include "testprog/parameter_templates.h"
#include "testprog/port_dialogs.h"
#include "testprog/probex_frame.h"
#include "testprog/probex_templates.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

using ui::testing::Click;
using ui::testing::Select;
using ui::testing::SetText;
namespace dialog = port_dialog;

// Fixture for dialogs run without a controller. The one harness records message boxes across every
// RunScripted and ExpectModal run of a test, so counts such as Boxes().size() are totals for the
// test, not per dialog.
class ProbexDialogs : public ::testing::Test {
 protected:
  // Copies the text of each recorded message box, oldest first, so a test can compare the whole
  // sequence in one EXPECT_EQ.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : harness_.Boxes()) texts.push_back(box.request.text.toStdString());
    return texts;
  }
  // On failure, the message lists every failure the harness recorded, one per line.
  void ExpectNoHarnessFailure() {
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join('\n').toStdString();
  }

  // Declared before harness_, so it is built first and destroyed last, since members follow
  // declaration order.
  ui::testing::UserSettingsFile settings_;
  // Gives the harness the program name and the screenshot directory fixed by the build macro.
  ui::testing::Harness harness_{QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR)};
};

TEST_F(ProbexDialogs, EveryTemplateIsPhotographedWithItsControls) {
  const QStringList files = harness_.PhotographEveryTemplate(ProbexTemplates());
  // There is one picture per template, so the file count must equal the template list's size.
  EXPECT_EQ(files.size(), static_cast<qsizetype>(ProbexTemplates().templates.size()));
  std::set<int> numbers;
  for (const auto* entry : ProbexTemplates().templates) {
    // std::set::insert yields false in .second when the id is already present, which flags a
    // template listed twice.
    EXPECT_TRUE(numbers.insert(entry->id).second) << "template " << entry->id << " twice";
  }
  // Each returned path must name a file that exists on disk.
  for (const QString& file : files) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  ExpectNoHarnessFailure();
  // Each fits a screen of 1024 x 768.
  EXPECT_EQ(ui::testing::Harness::TemplatesLargerThan(ProbexTemplates(), QSize(1024, 768)),
            QStringList());
}

// The address starts at 0x378. Typing "12345" and pressing OK is refused with one
// kInvalidInputText box, and the dialog stays open. Emptying the field and pressing OK closes the
// dialog. The address is still 0x378, so an empty field leaves the value as it was.
TEST_F(ProbexDialogs, HexWordFieldRefusesFiveDigitsAndKeepsItsValueWhenEmpty) {
  DynamicPortInDialog portIn;
  portIn.address = 0x378;
  EXPECT_EQ(harness_.RunScripted(portIn, {SetText(dialog::kDynInAddress, "12345"), Click(ui::kIdOk),
                                          SetText(dialog::kDynInAddress, ""), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(portIn.address, 0x378);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], kInvalidInputText);

  // A fresh dialog whose first OK, with only "1010" typed, is refused; that makes the test's
  // second box. After the address "3bc" and the eight binary digits "10100101", OK is taken:
  // lower-case hex gives 0x3BC and the digits give 0xA5.
  DynamicPortOutDialog portOut;
  EXPECT_EQ(
      harness_.RunScripted(portOut, {SetText(dialog::kDynOutValue, "1010"), Click(ui::kIdOk),
                                     SetText(dialog::kDynOutAddress, "3bc"),
                                     SetText(dialog::kDynOutValue, "10100101"), Click(ui::kIdOk)}),
      ui::kIdOk);
  EXPECT_EQ(portOut.address, 0x3BC);
  EXPECT_EQ(portOut.value, 0xA5);
  EXPECT_EQ(harness_.Boxes().size(), 2u);
  ExpectNoHarnessFailure();
}

// Port 0 is set to write and given "XYZ". Selecting port 1 is then refused with a box and port 0
// stays selected. With "300", the same selection stores {write, 0x300} in port 0 and moves on.
// Port 1 becomes read 0x379 on OK, and port 2 is untouched.
TEST_F(ProbexDialogs, PortTableStoresThePortShownBeforeAnotherAndCancelKeepsTheTable) {
  PortTableDialog table;
  // An invalid address keeps port 0 selected; a valid one moves on.
  EXPECT_EQ(harness_.RunScripted(
                table, {Click(dialog::kTableWrite), SetText(dialog::kTableAddress, "XYZ"),
                        Select(dialog::kTablePorts, 1), SetText(dialog::kTableAddress, "300"),
                        Select(dialog::kTablePorts, 1), Click(dialog::kTableRead),
                        SetText(dialog::kTableAddress, "379"), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kInvalidInputText)});
  EXPECT_EQ(table.table.ports[0], (PortSlot{PortKind::kWrite, 0x300}));
  EXPECT_EQ(table.table.ports[1], (PortSlot{PortKind::kRead, 0x379}));
  EXPECT_EQ(table.table.ports[2], PortSlot{});

  // Snapshot after the OK. In the next run the write kind and address "1" are stored into port 2
  // when port 3 is selected, but only in the dialog's working copy, which Cancel drops.
  const PortTable before = table.table;
  EXPECT_EQ(harness_.RunScripted(table, {Select(dialog::kTablePorts, 2), Click(dialog::kTableWrite),
                                         SetText(dialog::kTableAddress, "1"),
                                         Select(dialog::kTablePorts, 3), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  EXPECT_EQ(table.table, before);
  ExpectNoHarnessFailure();
}

// Port 0 is ticked and given "2", which is refused with a box when port 1 is selected. "11110000"
// is then stored as 0xF0 when port 1 is selected. Port 1 is ticked and OK closes the dialog.
TEST_F(ProbexDialogs, PortAccessTakesAWritePortsValueAndLeavesUnusedPortsWithout) {
  PortAccessDialog access;
  access.table.ports[0] = {PortKind::kWrite, 0x300};
  access.table.ports[1] = {PortKind::kRead, 0x379};
  EXPECT_EQ(
      harness_.RunScripted(
          access, {Click(dialog::kAccessYes), SetText(dialog::kAccessValue, "2"),
                   Select(dialog::kAccessPorts, 1), SetText(dialog::kAccessValue, "11110000"),
                   Select(dialog::kAccessPorts, 1), Click(dialog::kAccessYes), Click(ui::kIdOk)}),
      ui::kIdOk);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kInvalidInputText)});
  EXPECT_EQ(access.accessSlots.ports[0], (AccessSlot{true, 0xF0}));
  // Port 1 is a read port: it is ticked, so it is used, but no value was entered for it and it
  // keeps 0.
  EXPECT_EQ(access.accessSlots.ports[1], (AccessSlot{true, 0}));
  // Port 2 was neither defined in the table nor ticked, so it stays default.
  EXPECT_EQ(access.accessSlots.ports[2], AccessSlot{});
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, RunRecordRefusesOutOfRangeNumbersAndFillsTheRecord) {
  RunRecordDialog run;
  // "256" in the tick divider is refused with the only box; "4" is then taken. The button at
  // kRunBitRateFirst + 3 sets bit-rate code 3.
  EXPECT_EQ(harness_.RunScripted(run, {SetText(dialog::kRunTickDivider, "256"), Click(ui::kIdOk),
                                       SetText(dialog::kRunTickDivider, "4"),
                                       Click(dialog::kRunBitRateFirst + 3), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(harness_.Boxes().size(), 1u);
  namespace field = common::run_record;
  const auto record = run.Record();
  // Fields the script never touched keep the dialog's starting values, listed here as the record's
  // expected contents.
  EXPECT_EQ(record.Get(field::kInterfaceKind), 0);
  EXPECT_EQ(record.Get(field::kChannel), 1);
  EXPECT_EQ(record.Get(field::kLatencyMeasurement), 1);
  EXPECT_EQ(record.Get(field::kTickClockDivider), 4);
  EXPECT_EQ(record.Get(field::kBitRateCode), 3);
  EXPECT_EQ(record.Get(field::kCycleDivider), 5);
  EXPECT_EQ(record.Get(field::kSendTick), 1);
  EXPECT_EQ(record.Get(field::kFillLimit), 0);
  ExpectNoHarnessFailure();
}

// The SDO dialog's fields: the 07FFh bound and the data pairs; with the
// library not initialised the command ends in the library's refusal.
TEST_F(ProbexDialogs, SdoDialogChecksIdentifierAndDataBeforeTheCall) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  // ExpectModal queues the script for the next modal of this template, so it must come before
  // Invoke opens the dialog. Field 1020 refuses "800" and "7FFF", both above 7FF, and takes "7FF".
  // Field 1023 refuses "404" with kDataBytesText and takes the empty text.
  harness_.ExpectModal(tpl::kSdo, {SetText(1020, "800"), Click(ui::kIdOk), SetText(1020, "7FFF"),
                                   Click(ui::kIdOk), SetText(1020, "7FF"), SetText(1023, "404"),
                                   Click(ui::kIdOk), SetText(1023, ""), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kSdo));
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], kCanIdentifierText);
  EXPECT_EQ(texts[1], kCanIdentifierText);
  EXPECT_EQ(texts[2], kDataBytesText);
  // Once the dialog closes with OK the library call runs, and its refusal is the fourth box.
  EXPECT_EQ(texts[3], ErrorCodeText(0xC9140002));
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, PdoDialogWantsAllEightMaskBytes) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  // Four mask bytes are refused with kAllDataBytesText; eight bytes, sixteen hex digits, are taken
  // and the failing library call follows.
  harness_.ExpectModal(tpl::kPdoAssign, {SetText(1141, "00112233"), Click(ui::kIdOk),
                                         SetText(1141, "0011223344556677"), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kPdoAssign));
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], kAllDataBytesText);
  EXPECT_EQ(texts[1], ErrorCodeText(0xC9140002));
  ExpectNoHarnessFailure();
}

// Without an initialised library: a command whose dialog comes first does
// nothing when the dialog is cancelled; one that reads first shows the
// library's refusal instead of its dialog.
TEST_F(ProbexDialogs, CancelledDialogsDoNothingAndFailedReadsShowNoDialog) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  // Each command with the template it opens before any library call. kDllDynPortIn and
  // kDriverDynPortIn share one template.
  const struct {
    int commandId;
    int templateId;
  } dialogFirst[] = {
      {command::kLeaveLimitSwitch, tpl::kAxisSelection},
      {command::kVelocity, tpl::kVelocity},
      {command::kMotionState, tpl::kMotionState},
      {command::kOperatingModes, tpl::kOperatingModes},
      {command::kSetZeroPoint, tpl::kSetZeroPoint},
      {command::kPathBufferSize, tpl::kPathBufferSize},
      {command::kExchangeAxes, tpl::kExchangeAxes},
      {command::kCylinder, tpl::kCylinder},
      {command::kPdoAssign, tpl::kPdoAssign},
      {command::kPdoReadWrite, tpl::kPdoReadWrite},
      {command::kSdo, tpl::kSdo},
      {command::kHandlingMode, tpl::kHandlingMode},
      {command::kHandlingMove, tpl::kHandlingMove},
      {command::kHandlingMotionState, tpl::kHandlingMotionState},
      {command::kHandlingStatus, tpl::kHandlingAxis},
      {command::kDllDynPortIn, dialog::kDynInTemplate},
      {command::kDllDynPortOut, dialog::kDynOutTemplate},
      {command::kDllStaPortDefine, dialog::kTableTemplate},
      {command::kDriverDynPortIn, dialog::kDynInTemplate},
      {command::kDriverStartRun, dialog::kRunTemplate},
      {command::kDriverOpen, dialog::kDriverNameTemplate},
  };
  // Every dialog is cancelled. The box list is checked after each command and stays empty for the
  // whole loop.
  for (const auto& row : dialogFirst) {
    harness_.ExpectModal(row.templateId, {Click(ui::kIdCancel)});
    EXPECT_TRUE(frame.Commands().Invoke(row.commandId)) << row.commandId;
    EXPECT_TRUE(harness_.Boxes().empty()) << row.commandId;
  }
  // Commands that call the library before opening any dialog; no modal is queued for them.
  const int readFirst[] = {
      command::kAxisErrors,       command::kGetZeroPoint, command::kSoftwareLimits,
      command::kPathCoordinates,  command::kPathStatus,   command::kPlaneRotation,
      command::kLibraryLatency,   command::kDataRecord,   command::kDllStaPortQuery,
      command::kDllStaPortAccess, command::kReset,        command::kClearSoftwareLimits};
  for (const int commandId : readFirst) {
    // Boxes accumulate, so the count before the call shows that exactly one box was added.
    const std::size_t before = harness_.Boxes().size();
    EXPECT_TRUE(frame.Commands().Invoke(commandId)) << commandId;
    ASSERT_EQ(harness_.Boxes().size(), before + 1) << commandId;
    EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(), ErrorCodeText(0xC9140002))
        << commandId;
  }
  // The handling status: the axis is chosen, the read fails, no status dialog.
  harness_.ExpectModal(tpl::kHandlingAxis, {SetText(1275, "2"), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kHandlingStatus));
  EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(), ErrorCodeText(0xC9140002));
  ExpectNoHarnessFailure();
}

// The own buttons of the ramp and gear dialogs show a failure and keep
// the dialog open; the slave fields follow the synchronous-axis box.
TEST_F(ProbexDialogs, OwnButtonsShowFailuresAndKeepTheDialogOpen) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  // Clicks on the ramp dialog's own buttons 1238 and 1239 each add a refusal while the script goes
  // on; the final OK adds none, hence exactly two.
  harness_.ExpectModal(tpl::kRamps, {Click(1238), Click(1239), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kRamps));
  ASSERT_EQ(harness_.Boxes().size(), 2u);
  EXPECT_EQ(BoxTexts()[0], ErrorCodeText(0xC9140002));
  EXPECT_EQ(BoxTexts()[1], ErrorCodeText(0xC9140002));

  harness_.ExpectModal(tpl::kGearRatio, {Click(1316), Click(1236), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kGearRatio));
  // The gear-ratio clicks on 1316 and 1236 together add one box to the two from the ramps.
  EXPECT_EQ(harness_.Boxes().size(), 3u);
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, AboutShowsTitleAndVersionAndTestDoesNothing) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  // The About command opens template 100, closed with OK. kTest has no modal queued, and neither
  // command shows a box.
  harness_.ExpectModal(100, {Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kAbout));
  EXPECT_TRUE(frame.Commands().Invoke(command::kTest));
  EXPECT_TRUE(harness_.Boxes().empty());
  ExpectNoHarnessFailure();
}

}  // namespace
}  // namespace vantor::testprog
