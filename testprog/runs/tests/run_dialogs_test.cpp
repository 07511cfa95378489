// The initialisation, homing and movement dialogs and the commands around
// them, scripted by control id over a scripted library; and their pictures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/ui/testing/harness.h"
#include "testprog/runs/homing_run.h"
#include "testprog/runs/initialise_dialog.h"
#include "testprog/runs/movement_editor.h"
#include "testprog/runs/run_commands.h"
#include "testprog/runs/runs_templates.h"
#include "testprog/runs/tests/fake_frame_link.h"
#include "testprog/runs/tests/fake_runs_library.h"
#include "testprog/status/tests/fake_status_library.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::testprog {
namespace {

using testing::FakeFrameLink;
using testing::FakeRunsLibrary;
using testing::FakeStatusLibrary;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::PressKey;
using ui::testing::Select;
using ui::testing::SetText;
using Log = std::vector<std::string>;

// Joins every failure the harness collected into one newline-separated string, so an expectation
// can print them all; with no failures it gives an empty string.
std::string Failures(const Harness& harness) { return harness.Failures().join("\n").toStdString(); }

TEST(InitialiseDialog, OffersTheDefaultsAndKeepsWhatOkTook) {
  Harness harness(QStringLiteral("Probex"), QString());
  InitialiseDialog dialog;
  // RunScripted plays the steps in order against the dialog and returns the id of the button that
  // closed it. The file path is typed only after choosing the file method, and afterwards only the
  // file field is enabled, not the driver name or the coordinates.
  EXPECT_EQ(harness.RunScripted(dialog, {Click(initialise::kFile),
                                         SetText(initialise::kInitialisationFile, "/m/machine.ini"),
                                         Click(ui::kIdOk)}),
            ui::kIdOk);
  // The script never touched the driver name, bit rate or kernel sharing, so these checks pin the
  // defaults the dialog offers.
  InitialiseChoice choice = dialog.choice();
  EXPECT_EQ(choice.method, InitialiseChoice::Method::kFile);
  EXPECT_EQ(choice.initialisationFile, "/m/machine.ini");
  EXPECT_EQ(choice.driverName, "Ravund");
  EXPECT_EQ(choice.bitRate, 7);
  EXPECT_TRUE(choice.kernelShared);
  EXPECT_TRUE(dialog.Control(initialise::kInitialisationFile)->isEnabled());
  EXPECT_FALSE(dialog.Control(initialise::kDriverName)->isEnabled());
  EXPECT_FALSE(dialog.Control(initialise::kCoordinates)->isEnabled());

  // Cancel keeps the way chosen before.
  EXPECT_EQ(harness.RunScripted(dialog, {Click(initialise::kDeclare), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  // "Declare" was clicked but the dialog was cancelled, so the method read back is still the file
  // method taken by the earlier Ok.
  EXPECT_EQ(dialog.choice().method, InitialiseChoice::Method::kFile);

  // "Manual" and "Cnc": the counts are the fields in use.
  EXPECT_EQ(harness.RunScripted(dialog, {Click(initialise::kManual), Click(initialise::kCncLevel),
                                         SetText(initialise::kAxes, "3"), Click(ui::kIdOk)}),
            ui::kIdOk);
  // The same dialog object serves all three scripted runs. Under "Manual", the axes field is
  // enabled and the file field is not.
  choice = dialog.choice();
  EXPECT_EQ(choice.method, InitialiseChoice::Method::kManual);
  EXPECT_EQ(choice.part, InitialiseChoice::Part::kCncLevel);
  EXPECT_EQ(choice.axes, 3);
  EXPECT_TRUE(dialog.Control(initialise::kAxes)->isEnabled());
  EXPECT_FALSE(dialog.Control(initialise::kInitialisationFile)->isEnabled());
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
}

// There is no harness here. Focus events are delivered straight to the field with sendEvent, which
// Qt dispatches synchronously, so the help updates without a real focus change or window
// activation.
TEST(InitialiseDialog, AFocusedFieldShowsItsHelpUntilItLosesTheFocus) {
  InitialiseDialog dialog;
  dialog.show();
  QWidget* bitRate = dialog.Control(initialise::kBitRate);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(bitRate, &in);
  // Only the start of the bit-rate help is checked.
  EXPECT_TRUE(dialog.ControlAs<QLabel>(initialise::kHelpText)->text().startsWith("  \n0 : 10KBit"));
  EXPECT_TRUE(dialog.Control(initialise::kHelpFrame)->isVisible());
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(bitRate, &out);
  EXPECT_TRUE(dialog.ControlAs<QLabel>(initialise::kHelpText)->text().isEmpty());
  EXPECT_FALSE(dialog.Control(initialise::kHelpFrame)->isVisible());
  // A field without help shows none.
  QApplication::sendEvent(dialog.Control(initialise::kAxes), &in);
  EXPECT_FALSE(dialog.Control(initialise::kHelpFrame)->isVisible());
}

TEST(InitialiseDialog, BrowseFillsTheFieldFromTheFileDialog) {
  Harness harness(QStringLiteral("Probex"), QString());
  InitialiseDialog dialog;
  // The queued answer stands in for the user's pick, so Browse fills the kernel program without a
  // real file picker. FileDialogs records each request, and exactly one is expected, with the
  // filter string shown.
  harness.AnswerNextFileDialog(QStringLiteral("/opt/probex/Motrix"));
  harness.RunScripted(dialog, {Click(initialise::kBrowseKernel), Click(ui::kIdOk)});
  EXPECT_EQ(dialog.choice().kernelProgram, "/opt/probex/Motrix");
  ASSERT_EQ(harness.FileDialogs().size(), 1u);
  EXPECT_EQ(harness.FileDialogs()[0].filter,
            "Programme (*.exe ; *.com)|*.exe;*.com|Alle Dateien (*.*)|*.*||");
}

// Homing that runs until it is broken (or a generous bound passes, when
// nobody breaks it) and then answers as the kernel does.
class HomingLibrary : public FakeRunsLibrary {
 public:
  // Keeps a reference to the frame, so the frame must outlive this library; the tests declare the
  // frame first for that reason.
  explicit HomingLibrary(const FakeFrameLink& frame) : frame_(frame) {}

  // Records the mask and whether the frame marked homing as running on entry, then blocks until
  // ReferenceBreak raises breaks or 20 seconds pass. The predicate form of wait_for returns the
  // predicate's value, so a break that arrives before the wait starts still counts as broken. A
  // broken run answers 0xC9130015; otherwise it answers 0x09130000.
  LinkoraStatus Reference(std::uint32_t mask) override {
    std::unique_lock<std::mutex> lock(mutex_);
    referenceMask = mask;
    homingRunsMarked = frame_.homingRuns;
    const bool broken =
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return breaks > 0; });
    return broken ? 0xC9130015 : 0x09130000;
  }
  // Counts the break under the same mutex Reference waits on, then wakes every waiter so the
  // blocked Reference returns at once.
  LinkoraStatus ReferenceBreak() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++breaks;
    changed_.notify_all();
    return 0x09140000;
  }
  // Written under the mutex and read by the tests only after RunHoming has returned.
  int breaks = 0;
  // Whether the frame knew of the run while the worker was inside it.
  bool homingRunsMarked = false;

 private:
  const FakeFrameLink& frame_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(Homing, EscapeBreaksTheRunAndTheWorkersResultIsShown) {
  Harness harness(QStringLiteral("Probex"), QString());
  FakeFrameLink frame;
  HomingLibrary library(frame);
  HomingAxesDialog axes;
  harness.ExpectModal(kHomingAxesTemplate,
                      {Click(homing::kFirstAxis), Click(homing::kFirstAxis + 2), Click(ui::kIdOk)});
  // Escape in the wait dialog must lead to exactly one break, and the broken code is what lands in
  // the frame's log.
  harness.ExpectModal(kHomingWaitTemplate, {PressKey(0, Qt::Key_Escape)});
  RunHoming(nullptr, axes, library, frame);
  EXPECT_EQ(library.referenceMask, 0b101u);
  EXPECT_EQ(library.breaks, 1);
  EXPECT_EQ(frame.log, (Log{"code C9130015"}));
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
}

TEST(Homing, TheBreakButtonBreaksAndAnEndedRunClosesTheDialog) {
  Harness harness(QStringLiteral("Probex"), QString());
  FakeFrameLink frame;
  HomingLibrary library(frame);
  HomingAxesDialog axes;
  // The eighth box, kFirstAxis + 7, sets bit 7, so the mask is 0x80.
  harness.ExpectModal(kHomingAxesTemplate, {Click(homing::kFirstAxis + 7), Click(ui::kIdOk)});
  harness.ExpectModal(kHomingWaitTemplate, {Click(homing::kBreak)});
  RunHoming(nullptr, axes, library, frame);
  EXPECT_EQ(library.referenceMask, 0x80u);
  EXPECT_EQ(frame.log, (Log{"code C9130015"}));
  // The frame knew of the run while it lasted, and knows of its end before
  // the result is shown.
  EXPECT_TRUE(library.homingRunsMarked);
  EXPECT_FALSE(frame.homingRuns);
  // homingRuns was set exactly once and is cleared again by the time RunHoming returns.
  EXPECT_EQ(frame.homingRunsSet, 1);
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);

  // A cancelled axis dialog starts nothing.
  harness.ExpectModal(kHomingAxesTemplate, {Click(ui::kIdCancel)});
  RunHoming(nullptr, axes, library, frame);
  // The log still holds only the previous run's entry.
  EXPECT_EQ(frame.log.size(), 1u);
}

// The axis choice that opens homing is titled after it (leaving the limit
// switches shows the same controls under a caption of its own).
TEST(Homing, TheAxisChoiceIsTitledReferenzfahrt) {
  Harness harness(QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  HomingAxesDialog axes;
  EXPECT_EQ(axes.windowTitle().toStdString(), "Referenzfahrt");
  // Taking the picture must yield a non-empty result.
  EXPECT_FALSE(harness.PhotographWindow(axes, QStringLiteral("143-homing-axes")).isEmpty());
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
}

TEST(MovementEditor, EditsASlotAndHandsItOverOnOk) {
  Harness harness(QStringLiteral("Probex"), QString());
  MovementState state;
  MovementEditor editor(state);
  // The script picks slot index 4, changes its type and fields, and confirms; the numbered clicks
  // are kept as they are in the editor's template.
  harness.RunScripted(
      editor,
      {Select(movement::kSlotList, 4), Click(1084), SetText(movement::kPlaneFirst, "2"),
       SetText(movement::kPlaneSecond, "3"), Click(1097), SetText(movement::kCentreFirst, "-500"),
       SetText(movement::kFirstEnd, "700"), Click(1103), Click(1220), Click(ui::kIdOk)});
  EXPECT_TRUE(state.path);
  EXPECT_TRUE(state.dllBuffer);
  EXPECT_EQ(state.currentSlot, 4);
  // data[3] takes the centre's first value (-500) and data[5] takes the first end value (700); the
  // earlier words are pinned as the script left them.
  const SegmentSlot& slot = state.segments[4];
  EXPECT_EQ(slot.type, SegmentType::kCircle);
  EXPECT_EQ(slot.data[0], 1);
  EXPECT_EQ(slot.data[1], 2);
  EXPECT_EQ(slot.data[2], 1);
  EXPECT_EQ(slot.data[3], -500);
  EXPECT_EQ(slot.data[5], 700);
  // The other slots are as they were.
  EXPECT_EQ(state.segments[0].data, PresetSegmentSlots()[0].data);

  const MovementState before = state;
  // Cancel hands nothing back: the Used toggle on slot 0 and the slot change are both dropped, and
  // currentSlot stays 4.
  harness.RunScripted(
      editor, {Select(movement::kSlotList, 0), Click(movement::kUsed), Click(ui::kIdCancel)});
  EXPECT_TRUE(state.segments[0].used);
  EXPECT_EQ(state.currentSlot, before.currentSlot);
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
}

// Before any test runs, sets VANTOR_NAMESPACE to a name that includes the process id, so test
// processes running at once get distinct names. The final 1 overwrites any value already set.
class OwnNamespace : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("VANTOR_NAMESPACE", ("probex-run-dialogs-" + std::to_string(::getpid())).c_str(), 1);
  }
};
::testing::Environment* const kNamespace = ::testing::AddGlobalTestEnvironment(new OwnNamespace);

// Collects the text of every message box the harness recorded, in the order the boxes were shown.
std::vector<QString> BoxTexts(const Harness& harness) {
  std::vector<QString> texts;
  for (const auto& box : harness.Boxes()) texts.push_back(box.request.text);
  return texts;
}

TEST(RunCommands, ResetEndsARunningPathTestAndMovesTheSlider) {
  Harness harness(QStringLiteral("Probex"), QString());
  QWidget frame;
  LibraryState library;
  FakeRunsLibrary runs;
  FakeStatusLibrary status;
  RunCommands commands(frame, library, runs, status);
  // A reference, so it follows the flag as the commands change it.
  const bool& initialised = library.initialised;

  // "Datei": initialised with the configuration's three entries.
  runs.configuration.EntryCount = 3;
  harness.ExpectModal(kInitialiseTemplate, {Click(initialise::kFile), Click(ui::kIdOk)});
  commands.Initialise();
  EXPECT_TRUE(initialised);
  EXPECT_EQ(commands.axisCount(), 3);

  // A path test starts from the editor and the timer fills on.
  runs.Script("MoveRel", {{0xC9130022}});
  harness.ExpectModal(kMovementTemplate, {Click(1103), Click(ui::kIdOk)});
  commands.Movement();
  EXPECT_TRUE(commands.pathTest().Running());
  runs.Script("MoveRel", {{0xC9130022}});
  commands.OnTimer(true, true);
  EXPECT_TRUE(commands.pathTest().Running());

  // The editor confirmed on "Path" again.
  harness.ExpectModal(kMovementTemplate, {Click(ui::kIdOk)});
  // The editor is confirmed on "Path" while a test already runs; the third box, checked below, is
  // the notice this produces.
  commands.Movement();

  commands.Reset();
  EXPECT_FALSE(commands.pathTest().Running());
  EXPECT_FALSE(commands.movement().path);
  EXPECT_TRUE(commands.bars().positionBar().sliderEnabled());
  // After a reset the slider is enabled and back at 100.
  EXPECT_EQ(commands.bars().positionBar().sliderPosition(), 100);

  // "Komplett" leaves the library and clears the flag and the slider.
  harness.ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
  commands.Exit();
  EXPECT_FALSE(initialised);
  EXPECT_FALSE(commands.bars().positionBar().sliderEnabled());
  // The full exit also resets the axis count to 0.
  EXPECT_EQ(commands.axisCount(), 0);

  const auto texts = BoxTexts(harness);
  // Five commands ran (initialise, two movements, reset and exit), and exactly five boxes are
  // expected.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(texts[0].startsWith("0x09140000")) << texts[0].toStdString();
  EXPECT_EQ(texts[2], " Die Bahnbearbeitung ist bereit aktiv");
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
}

TEST(RunPictures, EveryDialogOfTheRuns) {
  Harness harness(QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  static const ui::DialogTemplate* const kTemplates[] = {&InitialiseTemplate(), &MovementTemplate(),
                                                         &ExitTemplate(), &HomingWaitTemplate()};
  const ui::TemplateRegistry registry{"Probex", kTemplates};
  // One picture per template, so 4 for the four registered templates.
  EXPECT_EQ(harness.PhotographEveryTemplate(registry).size(), 4);
  EXPECT_TRUE(harness.Failures().isEmpty()) << Failures(harness);
  // Each fits a screen of 1024 x 768.
  EXPECT_EQ(Harness::TemplatesLargerThan(registry, QSize(1024, 768)), QStringList());
}

}  // namespace
}  // namespace vantor::testprog
