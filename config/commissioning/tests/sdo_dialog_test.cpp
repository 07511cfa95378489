/*
 * Drives SdoDialog through a scripted Harness against a FakeBus whose node 1 holds 0x1000 and
 * 0x6060. The tests check reading, writing and read-back, the rejection of fields that are no hex
 * number, and the boxes shown for failed transfers. They also cover the preset mode and its help
 * context, and screenshots of the dialog and of every commissioning template.
 */
#include "config/commissioning/sdo_dialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/tests/fake_bus.h"
#include "platform/ui/help_call.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using testing::FakeBus;
using testing::FakeNode;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::SetText;

// The screenshot directory comes from the build as VANTOR_SCREENSHOT_DIR.
QString ScreenshotRoot() { return QStringLiteral(VANTOR_SCREENSHOT_DIR); }

class SdoDialogTest : public ::testing::Test {
 protected:
  SdoDialogTest() : harness(QStringLiteral("corvel"), ScreenshotRoot()) {
    bus.nodes[1] = FakeNode({{{0x1000, 0}, 0x00020192}, {{0x6060, 0}, 1}});
  }

  QString ValueField(SdoDialog& dialog) const {
    return dialog.ControlAs<QLineEdit>(kSdoValueEdit)->text();
  }
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : harness.Boxes()) texts.push_back(box.request.text);
    return texts;
  }

  Harness harness;
  FakeBus bus;
};

// The default fields read 0x1000 sub-index 0 of node 1, shown as eight hex digits with no box and
// the hint text unchanged.
TEST_F(SdoDialogTest, ReadsTheDeviceTypeOfDriveOne) {
  SdoDialog dialog(QStringLiteral("Drücken Sie Lesen"), bus.Exchange());
  EXPECT_EQ(harness.RunScripted(dialog, {Click(kSdoReadButton), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  EXPECT_EQ(dialog.Fields().value, "00020192");
  EXPECT_EQ(ValueField(dialog), QStringLiteral("00020192"));
  EXPECT_TRUE(harness.Boxes().empty());
  EXPECT_EQ(dialog.ControlAs<QLabel>(kSdoHintText)->text(), QStringLiteral("Drücken Sie Lesen"));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

// "1a" is written to 0x6060 of node 1. The field is then cleared to "0", and reading back shows
// the stored value as "0000001A", upper-case and zero-padded to eight digits.
TEST_F(SdoDialogTest, WritesAndReadsBack) {
  SdoDialog dialog(QString(), bus.Exchange());
  EXPECT_EQ(harness.RunScripted(dialog, {SetText(kSdoIndexEdit, QStringLiteral("6060")),
                                         SetText(kSdoValueEdit, QStringLiteral("1a")),
                                         Click(kSdoWriteButton),
                                         SetText(kSdoValueEdit, QStringLiteral("0")),
                                         Click(kSdoReadButton), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  EXPECT_EQ((bus.nodes[1].values[{0x6060, 0}]), 0x1Au);
  EXPECT_EQ(ValueField(dialog), QStringLiteral("0000001A"));
  EXPECT_TRUE(harness.Boxes().empty());
}

// A field that is no hexadecimal number sends nothing: not "0G", and not
// an empty field either.
TEST_F(SdoDialogTest, FieldsThatAreNoHexNumberSendNothing) {
  struct Case {
    const char* name;
    int control;
    const char* text;
  };
  // For each bad field, Read and Write both show the hex-number prompt, so two boxes are added,
  // and bus.asked stays empty.
  for (const Case& c : {Case{"sub-index 0G", kSdoSubindexEdit, "0G"},
                        Case{"empty sub-index", kSdoSubindexEdit, ""},
                        Case{"empty index", kSdoIndexEdit, ""},
                        Case{"blank in the value", kSdoValueEdit, "12 4"}}) {
    SCOPED_TRACE(c.name);
    const std::size_t before = harness.Boxes().size();
    SdoDialog dialog(QString(), bus.Exchange());
    harness.RunScripted(dialog, {SetText(c.control, QString::fromUtf8(c.text)),
                               Click(kSdoReadButton), Click(kSdoWriteButton),
                               Click(ui::kIdCancel)});
    EXPECT_TRUE(bus.asked.empty());
    ASSERT_EQ(harness.Boxes().size(), before + 2);
    EXPECT_EQ(harness.Boxes()[before].request.text,
              QStringLiteral("Geben Sie bitte eine hexadezimale Zahl ein."));
  }
}

// Node 5 is not on the bus, so the read and the write each show their own failure box, and the
// value field keeps "00000000".
TEST_F(SdoDialogTest, AFailedTransferIsReported) {
  SdoDialog dialog(QString(), bus.Exchange());
  harness.RunScripted(dialog, {SetText(kSdoNodeEdit, QStringLiteral("5")), Click(kSdoReadButton),
                               Click(kSdoWriteButton), Click(ui::kIdCancel)});
  EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("Fehler beim Lesen des Objektes"),
                                              QStringLiteral("Fehler beim Schreiben des Objektes")}));
  EXPECT_EQ(ValueField(dialog), QStringLiteral("00000000"));
}

// The converter's address command presets the fields and its help topic.
TEST_F(SdoDialogTest, ThePresetModeShowsItsFieldsAndHelp) {
  std::vector<std::uint32_t> contexts;
  // The help routine is reset after the run, because it captures the local contexts vector.
  ui::SetHelpRoutine([&contexts](std::uint32_t context, std::uint32_t) {
    contexts.push_back(context);
    return std::uintptr_t{1};
  });
  SdoDialog dialog(QStringLiteral("Drücken Sie Schreiben, um die Umrichteradresse z. B. auf 9 zu "
                                  "stellen.\nDies entspricht CAN-Knotennummer 10,\nwie Sie für "
                                  "den CAN-Bus-Betrieb benötigt wird"),
                   bus.Exchange());
  // The preset order is node, index, sub-index and value; the fields must show them and Help must
  // use kSdoPresetHelpContext.
  dialog.Preset({2, "4606", "00", "00000009"});
  harness.RunScripted(dialog, {Click(kSdoHelpButton), Click(ui::kIdCancel)});
  ui::SetHelpRoutine(nullptr);
  EXPECT_EQ(dialog.ControlAs<QLineEdit>(kSdoIndexEdit)->text(), QStringLiteral("4606"));
  EXPECT_EQ(dialog.ControlAs<QLineEdit>(kSdoNodeEdit)->text(), QStringLiteral("2"));
  EXPECT_EQ(contexts, (std::vector<std::uint32_t>{kSdoPresetHelpContext}));
  EXPECT_FALSE(harness.PhotographWindow(dialog, QStringLiteral("186-sdo-communication-preset"))
                   .isEmpty());
  EXPECT_EQ(SdoDialog(QString(), bus.Exchange()).HelpContext(), kSdoDialogHelpContext);
}

// One image path is expected per template, and each must load as an image.
TEST_F(SdoDialogTest, EveryTemplateIsPhotographed) {
  const QStringList written = harness.PhotographEveryTemplate(CommissioningTemplates());
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  ASSERT_EQ(written.size(), static_cast<qsizetype>(CommissioningTemplates().templates.size()));
  for (const QString& path : written) EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

}  // namespace
}  // namespace vantor::config
