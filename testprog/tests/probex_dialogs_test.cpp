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

class ProbexDialogs : public ::testing::Test {
 protected:
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : harness_.Boxes()) texts.push_back(box.request.text.toStdString());
    return texts;
  }
  void ExpectNoHarnessFailure() {
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join('\n').toStdString();
  }

  ui::testing::UserSettingsFile settings_;
  ui::testing::Harness harness_{QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR)};
};

TEST_F(ProbexDialogs, EveryTemplateIsPhotographedWithItsControls) {
  const QStringList files = harness_.PhotographEveryTemplate(ProbexTemplates());
  EXPECT_EQ(files.size(), static_cast<qsizetype>(ProbexTemplates().templates.size()));
  std::set<int> numbers;
  for (const auto* entry : ProbexTemplates().templates) {
    EXPECT_TRUE(numbers.insert(entry->id).second) << "template " << entry->id << " twice";
  }
  for (const QString& file : files) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, HexWordFieldRefusesFiveDigitsAndKeepsItsValueWhenEmpty) {
  DynamicPortInDialog portIn;
  portIn.address = 0x378;
  EXPECT_EQ(harness_.RunScripted(portIn, {SetText(dialog::kDynInAddress, "12345"),
                                          Click(ui::kIdOk), SetText(dialog::kDynInAddress, ""),
                                          Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(portIn.address, 0x378);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], kInvalidInputText);

  DynamicPortOutDialog portOut;
  EXPECT_EQ(harness_.RunScripted(portOut, {SetText(dialog::kDynOutValue, "1010"), Click(ui::kIdOk),
                                           SetText(dialog::kDynOutAddress, "3bc"),
                                           SetText(dialog::kDynOutValue, "10100101"),
                                           Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(portOut.address, 0x3BC);
  EXPECT_EQ(portOut.value, 0xA5);
  EXPECT_EQ(harness_.Boxes().size(), 2u);
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, PortTableStoresThePortShownBeforeAnotherAndCancelKeepsTheTable) {
  PortTableDialog table;
  // An invalid address keeps port 0 selected; a valid one moves on.
  EXPECT_EQ(harness_.RunScripted(table, {Click(dialog::kTableWrite),
                                         SetText(dialog::kTableAddress, "XYZ"),
                                         Select(dialog::kTablePorts, 1),
                                         SetText(dialog::kTableAddress, "300"),
                                         Select(dialog::kTablePorts, 1), Click(dialog::kTableRead),
                                         SetText(dialog::kTableAddress, "379"), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kInvalidInputText)});
  EXPECT_EQ(table.table.ports[0], (PortSlot{PortKind::kWrite, 0x300}));
  EXPECT_EQ(table.table.ports[1], (PortSlot{PortKind::kRead, 0x379}));
  EXPECT_EQ(table.table.ports[2], PortSlot{});

  const PortTable before = table.table;
  EXPECT_EQ(harness_.RunScripted(table, {Select(dialog::kTablePorts, 2), Click(dialog::kTableWrite),
                                         SetText(dialog::kTableAddress, "1"),
                                         Select(dialog::kTablePorts, 3), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  EXPECT_EQ(table.table, before);
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, PortAccessTakesAWritePortsValueAndLeavesUnusedPortsWithout) {
  PortAccessDialog access;
  access.table.ports[0] = {PortKind::kWrite, 0x300};
  access.table.ports[1] = {PortKind::kRead, 0x379};
  EXPECT_EQ(harness_.RunScripted(access, {Click(dialog::kAccessYes),
                                          SetText(dialog::kAccessValue, "2"),
                                          Select(dialog::kAccessPorts, 1),
                                          SetText(dialog::kAccessValue, "11110000"),
                                          Select(dialog::kAccessPorts, 1),
                                          Click(dialog::kAccessYes), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kInvalidInputText)});
  EXPECT_EQ(access.accessSlots.ports[0], (AccessSlot{true, 0xF0}));
  EXPECT_EQ(access.accessSlots.ports[1], (AccessSlot{true, 0}));
  EXPECT_EQ(access.accessSlots.ports[2], AccessSlot{});
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, RunRecordRefusesOutOfRangeNumbersAndFillsTheRecord) {
  RunRecordDialog run;
  EXPECT_EQ(harness_.RunScripted(run, {SetText(dialog::kRunTickDivider, "256"), Click(ui::kIdOk),
                                       SetText(dialog::kRunTickDivider, "4"),
                                       Click(dialog::kRunBitRateFirst + 3), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_EQ(harness_.Boxes().size(), 1u);
  namespace field = common::run_record;
  const auto record = run.Record();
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
  harness_.ExpectModal(tpl::kSdo, {SetText(1020, "800"), Click(ui::kIdOk), SetText(1020, "7FFF"),
                                   Click(ui::kIdOk), SetText(1020, "7FF"), SetText(1023, "404"),
                                   Click(ui::kIdOk), SetText(1023, ""), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kSdo));
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], kCanIdentifierText);
  EXPECT_EQ(texts[1], kCanIdentifierText);
  EXPECT_EQ(texts[2], kDataBytesText);
  EXPECT_EQ(texts[3], ErrorCodeText(0xC9140002));
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, PdoDialogWantsAllEightMaskBytes) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  harness_.ExpectModal(tpl::kPdoAssign, {SetText(1141, "00112233"), Click(ui::kIdOk),
                                         SetText(1141, "0011223344556677"), Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kPdoAssign));
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], kAllDataBytesText);
  EXPECT_EQ(texts[1], ErrorCodeText(0xC9140002));
  ExpectNoHarnessFailure();
}

TEST_F(ProbexDialogs, AboutShowsTitleAndVersionAndTestDoesNothing) {
  ProbexFrame frame;
  ASSERT_TRUE(frame.Create());
  harness_.ExpectModal(100, {Click(ui::kIdOk)});
  EXPECT_TRUE(frame.Commands().Invoke(command::kAbout));
  EXPECT_TRUE(frame.Commands().Invoke(command::kTest));
  EXPECT_TRUE(harness_.Boxes().empty());
  ExpectNoHarnessFailure();
}

}  // namespace
}  // namespace vantor::testprog
