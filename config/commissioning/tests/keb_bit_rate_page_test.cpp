// The converter's bit-rate sheet as the view's command runs it.
#include "config/commissioning/keb_bit_rate_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "config/commissioning/tests/keb_test_host.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using testing::KebTestHost;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::Select;
using ui::testing::SetText;
using Events = std::vector<std::string>;

const std::string kUnchangedLog =
    "CAN-Knoten        = 5\r\nBaudrate alt      = 3\r\nBaudrate neu      = 3\r\n"
    "Baudrate vantor alt = 3\r\nBaudrate vantor neu = 3\r\nBaudrate keb alt  = 4\r\n"
    "Baudrate keb neu  = 4\r\nEs wurden keine Änderungen vorgenommen.\r\n";

// The same rate twice: the no-change line, no bus started, no frame sent.
TEST(KebBitRateSheetTest, EqualRatesLogTheNoChangeLineAndSendNothing) {
  Harness harness(QStringLiteral("corvel"), QString());
  KebTestHost host;
  ResetSdoErrorBox(true);
  harness.ExpectModalNamed(QStringLiteral("DUZDlg6"),
                           {Select(kKebCurrentRateCombo, 3), Select(kKebNewRateCombo, 3),
                            SetText(kKebNodeEdit, "5"), Click(ui::kIdOk)});
  OnKebBitRate(host);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(host.events, (Events{"exit control"}));
  EXPECT_EQ(host.log.Text(), kUnchangedLog);
  EXPECT_TRUE(host.sdo.requests.empty());
  EXPECT_TRUE(SdoErrorBoxEnabled());
}

TEST(KebBitRateSheetTest, ThePageOpensOnTwentyKilobitAndOneMegabitInTheProgramLanguage) {
  Harness harness(QStringLiteral("corvel"), QString());
  KebTestHost host;
  host.english = true;
  DUZDlg6 sheet(host);
  EXPECT_EQ(sheet.Sheet().windowTitle(), QStringLiteral("Configuration KEB Power Converter"));
  const auto* current = qobject_cast<QComboBox*>(sheet.Sheet().Control(kKebCurrentRateCombo));
  const auto* chosen = qobject_cast<QComboBox*>(sheet.Sheet().Control(kKebNewRateCombo));
  ASSERT_NE(current, nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(harness.RunScripted(sheet.Sheet(), {Click(ui::kIdCancel)}), ui::kIdCancel);
  EXPECT_EQ(current->count(), 7);
  EXPECT_EQ(current->currentText(), QStringLiteral("20 kBit"));
  EXPECT_EQ(chosen->currentText(), QStringLiteral("1 MBit"));
  EXPECT_FALSE(sheet.Page().Modified());
  EXPECT_TRUE(host.log.Text().empty());
}

// A node outside 1 ... 127 keeps the sheet open with the framework's range
// message; nothing is logged or sent until the node is right.
TEST(KebBitRateSheetTest, ANodeOutsideItsRangeKeepsTheSheetOpen) {
  Harness harness(QStringLiteral("corvel"), QString());
  KebTestHost host;
  host.sdo.Answer(testing::kLibraryOk, {0x60, 0xFF, 0x5F, 0x00, 0, 0, 0, 0});
  host.sdo.Answer(testing::kLibraryOk, {0x60, 0xFE, 0x5F, 0x00, 0, 0, 0, 0});
  DUZDlg6 sheet(host);
  EXPECT_EQ(harness.RunScripted(sheet.Sheet(), {SetText(kKebNodeEdit, "128"), Click(ui::kIdOk),
                                                SetText(kKebNodeEdit, "10"), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(harness.Boxes().size(), 1u);
  EXPECT_EQ(sheet.Page().LastOutcome(), KebBitRateOutcome::kStored);
  EXPECT_EQ(host.events, (Events{"init 1", "exit bus", "init 7", "exit bus"}));
  ASSERT_EQ(host.sdo.requests.size(), 2u);
  EXPECT_EQ(host.sdo.requests[0].cobId, 0x60A);
}

// The command ends the controller's initialisation first and runs the
// change with the client's error boxes off; they are on again after it.
TEST(KebBitRateSheetTest, TheCommandRunsTheChangeWithoutErrorBoxes) {
  Harness harness(QStringLiteral("corvel"), QString());
  KebTestHost host;
  ResetSdoErrorBox(true);
  std::vector<bool> boxesAtBusStart;
  host.onBusStart = [&boxesAtBusStart] { boxesAtBusStart.push_back(SdoErrorBoxEnabled()); };
  harness.ExpectModalNamed(QStringLiteral("DUZDlg6"),
                           {SetText(kKebNodeEdit, "3"), Click(ui::kIdOk)});
  OnKebBitRate(host);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(host.events, (Events{"exit control", "init 1", "exit bus"}));
  EXPECT_EQ(boxesAtBusStart, (std::vector<bool>{false}));
  EXPECT_TRUE(SdoErrorBoxEnabled());
}

TEST(KebBitRateSheetTest, ThePageAndTheSheetArePhotographed) {
  Harness harness(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  EXPECT_EQ(harness.PhotographEveryTemplate(KebBitRateTemplates()).size(), 1);
  KebTestHost host;
  DUZDlg6 sheet(host);
  sheet.Page().Activate();
  sheet.Sheet().show();
  EXPECT_FALSE(harness.PhotographWindow(sheet.Sheet(), QStringLiteral("DUZDlg6")).isEmpty());
  sheet.Sheet().hide();
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::config
