// The library's CNC_Status dialog: the snapshot of mctl_Diagnosis in the
// shared displays, its saving through the library's function with the
// outcome's message, the language box, and the registration that brings
// it up on the UI thread for a library call on any thread.
#include "interface/ui/cnc_status_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "interface/ui/library_boxes.h"
#include "interface/ui/tests/display_probe.h"
#include "interface/ui/tests/snapshot_bytes.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::interface::ui {
namespace {

using namespace testing;
using vantor::ui::testing::Click;
using vantor::ui::testing::Harness;
using vantor::ui::testing::PressKey;
using vantor::ui::testing::Select;

// The library's saving as the dialog sees it: counted, with a set outcome.
std::vector<std::uint32_t> saves;
// Globals, because the library-style callback is a plain function pointer with no context; SetUp
// resets both before every test.
std::uint32_t saveOutcome = LINKORA_SAVE_DONE;
// Records one byte of each snapshot it is handed, so a test can tell that the dialog passed its
// snapshot on and how often, and answers with the outcome the test set.
std::uint32_t CountSave(const LinkoraStatusSnapshot* snapshot) {
  saves.push_back(snapshot->Bytes[0x628]);
  return saveOutcome;
}

// Two CNC axes, the second with node 2 and a slave at node 5, an operation error word, one
// handling axis at node 7, and some texts. The tests below read these values back from the
// displays.
SnapshotBytes Diagnosed() {
  SnapshotBytes bytes;
  bytes.AllOk()
      .Word(0, 1)
      .Axis(0, 1)
      .Axis(1, 2, 1, 5)
      .Word(0x748 + 8, 0xC9130005)
      .Short(0x428 + 64 + 56, 28)
      .HandlingAxis(0, 7, 1)
      .Text(2484 + 792, "Handling drive")
      .Text(2400, "tarnis1")
      .Text(2463, "01.70.00.13");
  return bytes;
}

class CncStatusDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saves.clear();
    saveOutcome = LINKORA_SAVE_DONE;
    // shown_ points into bytes_, which is declared first and lives as long as the fixture, so the
    // pointer stays valid for the whole test.
    shown_ = {bytes_.Bytes().data(),
              static_cast<std::uint32_t>(bytes_.Bytes().size()),
              2,
              1,
              "tarnis1",
              CountSave};
  }
  // Failures of scripted steps, such as a control that could not be found, are collected by the
  // harness and reported here.
  void TearDown() override {
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
  }

  SnapshotBytes bytes_ = Diagnosed();
  LinkoraStatusSnapshot shown_{};
  Harness harness_{QStringLiteral("linkora-ui"), QStringLiteral(VANTOR_UI_SCREENSHOT_DIR)};
};

// Selecting axis 1 shows node 2 and its slave node 5. Ticking the operation box explains the
// operation error in German, which is the language the dialog starts in.
TEST_F(CncStatusDialogTest, ShowsTheSnapshotAxisByAxis) {
  CncStatusDialog dialog(shown_);
  EXPECT_EQ(harness_.RunScripted(
                dialog, {Select(kAxisList, 1), Click(kMasterOperationBox), Click(kCncStatusQuit)}),
            kCncStatusQuit);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CNC_Status - PCI_Can_Channel_1"));
  EXPECT_EQ(Items(dialog, kAxisList),
            (QStringList{QStringLiteral("Axis 1"), QStringLiteral("Axis 2")}));
  EXPECT_EQ(Items(dialog, kHandlingAxisList), QStringList{QStringLiteral("EH_Axis 1")});
  EXPECT_EQ(Text(dialog, kMasterNode), QStringLiteral("2"));
  EXPECT_EQ(Text(dialog, kSlaveNode), QStringLiteral("5"));
  // 1013 is the last current axis box, the SlaveError box, ticked from the drive error number the
  // snapshot sets.
  EXPECT_TRUE(dialog.ControlAs<QAbstractButton>(1013)->isChecked()) << "SlaveError: number 28";
  EXPECT_EQ(Text(dialog, kExplanationGroup), QStringLiteral("Kommunikation mit Endstufe"));
  EXPECT_TRUE(
      Text(dialog, kExplanation).startsWith(QStringLiteral("Motrix-Meldung\n\r\n\r0xC9130005")))
      << Text(dialog, kExplanation).toStdString();
  EXPECT_TRUE(saves.empty()) << "nothing saved without the button";
}

TEST_F(CncStatusDialogTest, TheHandlingAxisListShowsTheErrorListsAxis) {
  CncStatusDialog dialog(shown_);
  harness_.RunScripted(dialog, {Select(kHandlingAxisList, 0), Click(kCncStatusQuit)});
  EXPECT_EQ(Text(dialog, kMasterNode), QStringLiteral("7"));
  // 1032 is the master version text and 1072 the first past axis box, which stays disabled because
  // handling axes have no past status.
  EXPECT_EQ(Text(dialog, 1032), QStringLiteral("Handling drive"));
  EXPECT_FALSE(dialog.Control(1072)->isEnabled()) << "no past status for a handling axis";
  EXPECT_FALSE(dialog.Control(kSlaveNode)->isEnabled());
}

TEST_F(CncStatusDialogTest, TheLanguageBoxSwitchesTheExplanation) {
  CncStatusDialog dialog(shown_);
  // The amplifier box explains axis 0's number, which the snapshot leaves at zero; the German box
  // then switches the dialog to English.
  harness_.RunScripted(
      dialog, {Click(kMasterAmplifierBox), Click(kCncStatusGerman), Click(kCncStatusQuit)});
  EXPECT_EQ(Text(dialog, kExplanationGroup), QStringLiteral("Amplify"));
  EXPECT_EQ(Text(dialog, kExplanation), QStringLiteral("Error-free!"));
}

TEST_F(CncStatusDialogTest, SaveSavesOnceAndReportsTrouble) {
  CncStatusDialog dialog(shown_);
  harness_.RunScripted(dialog, {Click(kCncStatusSave), Click(kCncStatusQuit)});
  // A successful save disables the button and shows no message box.
  EXPECT_EQ(saves, std::vector<std::uint32_t>{1});
  EXPECT_FALSE(dialog.Control(kCncStatusSave)->isEnabled());
  EXPECT_TRUE(harness_.Boxes().empty());

  saveOutcome = LINKORA_SAVE_WRONG_LOG_FILE;
  CncStatusDialog failing(shown_);
  // The failing outcome's message appears in English because the German box was clicked first.
  harness_.RunScripted(failing,
                       {Click(kCncStatusGerman), Click(kCncStatusSave), Click(kCncStatusQuit)});
  EXPECT_TRUE(failing.Control(kCncStatusSave)->isEnabled()) << "a failed save may be tried again";
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text, QStringLiteral("Wrong logfile!"));

  CncStatusDialog escaped(shown_);
  // Esc ends the dialog with the quit result, and the count stays at the two earlier saves.
  EXPECT_EQ(harness_.RunScripted(escaped, {PressKey(0, Qt::Key_Escape)}), kCncStatusQuit);
  EXPECT_EQ(saves.size(), 2u) << "Esc quits without saving";
}

TEST_F(CncStatusDialogTest, AClickOnAStatusBoxChangesNothing) {
  CncStatusDialog dialog(shown_);
  // Status boxes only display the snapshot, so clicks leave each box as the snapshot set it.
  harness_.RunScripted(dialog, {Click(kCanInterfaceOK), Click(kCanBusOK), Click(kCncStatusQuit)});
  EXPECT_TRUE(dialog.ControlAs<QAbstractButton>(kCanInterfaceOK)->isChecked());
  EXPECT_FALSE(dialog.ControlAs<QAbstractButton>(kCanBusOK)->isChecked());
}

// Photographed with a harness of its own per language, one after the other.
TEST(CncStatusDialogPictures, PhotographedInGermanAndEnglish) {
  const SnapshotBytes bytes = Diagnosed();
  const LinkoraStatusSnapshot shown{bytes.Bytes().data(),
                                    static_cast<std::uint32_t>(bytes.Bytes().size()),
                                    2,
                                    1,
                                    "tarnis1",
                                    CountSave};
  // A fresh harness per language, since each photographs under its own name.
  for (const bool english : {false, true}) {
    Harness photographer(english ? QStringLiteral("linkora-ui-en") : QStringLiteral("linkora-ui"),
                         QStringLiteral(VANTOR_UI_SCREENSHOT_DIR));
    CncStatusDialog dialog(shown);
    QString written;
    std::vector<vantor::ui::testing::ScriptStep> steps = {Select(kAxisList, 1),
                                                          Click(kMasterOperationBox)};
    if (english) steps.push_back(Click(kCncStatusGerman));
    photographer.ExpectModal(kCncStatusTemplateId, steps);
    int modeGap = -1;
    QSize size;
    // The timer fires once the modal loop is running, photographs and measures the filled dialog,
    // then ends it.
    QTimer::singleShot(500, &dialog, [&] {
      written = photographer.PhotographWindow(dialog, QStringLiteral("132-CNC_Status"));
      size = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
      // The caption-less mode box has its text right beside it.
      const QWidget* box = dialog.Control(kModeBox);
      const QWidget* text = dialog.Control(kModeLabel);
      // The horizontal gap between the mode box's right edge and its label's left edge must be 0
      // to 11 pixels.
      modeGap =
          text->mapTo(&dialog, QPoint(0, 0)).x() - box->mapTo(&dialog, QPoint(box->width(), 0)).x();
      dialog.End(kCncStatusQuit);
    });
    dialog.RunModal();
    EXPECT_FALSE(written.isEmpty());
    // Filled and explaining, it still fits a screen of 1024 x 768.
    EXPECT_LE(size.width(), 1024) << "in English: " << english;
    EXPECT_LE(size.height(), 768) << "in English: " << english;
    EXPECT_GE(modeGap, 0);
    EXPECT_LT(modeGap, 12);
    EXPECT_TRUE(photographer.Failures().isEmpty())
        << photographer.Failures().join(u'\n').toStdString();
  }
}

// The registration: a library call on a worker thread brings the dialog up
// on the UI thread and waits for it.
TEST_F(CncStatusDialogTest, TheRegisteredCallbackShowsTheDialogOnTheUiThread) {
  LibraryBoxes boxes;
  ASSERT_TRUE(boxes.Registered());
  const LinkoraUiCallbacks callbacks = boxes.Callbacks();
  ASSERT_NE(callbacks.ShowStatusDialog, nullptr);
  harness_.ExpectModal(kCncStatusTemplateId, {Click(kCncStatusSave), Click(kCncStatusQuit)});
  // The callback blocks the worker until the dialog ends, so the main thread keeps pumping events
  // to run the dialog, giving up after 30 seconds.
  auto worker = std::async(std::launch::async,
                           [&] { return callbacks.ShowStatusDialog(callbacks.Context, &shown_); });
  QElapsedTimer timer;
  timer.start();
  while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  // The callback returns 1 after the dialog ends, and the scripted save reached CountSave once.
  EXPECT_EQ(worker.get(), 1u);
  EXPECT_EQ(saves.size(), 1u);
}

}  // namespace
}  // namespace vantor::interface::ui
