// The status bars and the status dialog as widgets, over a scripted
// library; and their pictures.
#include "testprog/status/status_bars.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "common/status_code.h"
#include "platform/ui/testing/harness.h"
#include "testprog/status/motion_status_dialog.h"
#include "testprog/status/status_templates.h"
#include "testprog/status/tests/fake_status_library.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::testprog {
namespace {

namespace cs = common::complete_status;
using testing::FakeStatusLibrary;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::Select;

// Both helpers look up a control by its numeric id in any ui::Dialog; the bars and the motion
// status dialog are passed as one here.
QString LabelText(ui::Dialog& dialog, int id) { return dialog.ControlAs<QLabel>(id)->text(); }
bool Checked(ui::Dialog& dialog, int id) {
  return dialog.ControlAs<QAbstractButton>(id)->isChecked();
}

// Until AfterReset the slider is disabled and Poll sends no override. The numbers come from the
// fake library, right-aligned to 13 characters as FormatBarNumber makes them.
TEST(StatusBars, ResetAndExitMoveTheSliderAndARefusedOverrideComesBack) {
  FakeStatusLibrary library;
  QWidget frame;
  StatusBars bars(library, frame);
  PositionBar& bar = bars.positionBar();
  EXPECT_FALSE(bar.sliderEnabled());
  bars.SetCounts(2, 3);
  bars.Poll(true, false);
  EXPECT_EQ(LabelText(bar, 1058), "           20");
  EXPECT_EQ(LabelText(bar, 1059), "");
  EXPECT_EQ(LabelText(bar, 1067), "           30");
  EXPECT_TRUE(library.overrides.empty());

  // The reset left the kernel at 100 %; before homing the kernel refuses
  // both the set and the read, and the slider keeps showing 100.
  bars.AfterReset();
  EXPECT_TRUE(bar.sliderEnabled());
  EXPECT_EQ(bar.sliderPosition(), 100);
  // AfterReset keeps the counts: coordinates is still the 3 given as the second argument of
  // SetCounts.
  EXPECT_EQ(bars.positionBar().counts().coordinates, 3);
  library.overrideAnswers.push_back(0xC9130019);
  // The slider already stands at the kernel's 100, so this tick sends no set. The refused read
  // leaves the slider and label 1079 at 100.
  bars.Poll(true, false);
  EXPECT_TRUE(library.overrides.empty()) << "the kernel has 100 already";
  EXPECT_EQ(bar.sliderPosition(), 100);
  EXPECT_EQ(LabelText(bar, 1079), "100");

  // The user moves the slider; the library refuses: back on this tick.
  bar.ControlAs<QSlider>(position_bar::kOverrideSlider)->setValue(130);
  // The moved value 130 is sent once and recorded. After the refusal, the same tick puts the
  // slider and label back to 100.
  library.overrideAnswers.push_back(0xC9130019);
  bars.Poll(true, false);
  EXPECT_EQ(bar.sliderPosition(), 100);
  EXPECT_EQ(LabelText(bar, 1079), "100");
  EXPECT_EQ(library.overrides, (std::vector<std::uint32_t>{130}));

  // AfterExit disables the slider, zeroes its position and clears the axis count.
  bars.AfterExit();
  EXPECT_FALSE(bar.sliderEnabled());
  EXPECT_EQ(bar.sliderPosition(), 0);
  EXPECT_EQ(bar.counts().axes, 0);
  // A disabled slider is left alone.
  bars.Poll(true, false);
  // Still only the one 130 from before, because the disabled slider sent nothing.
  EXPECT_EQ(library.overrides.size(), 1u);
}

// Once the kernel's override can be read, the slider shows it: the value
// the kernel kept of a set (limited to its maximum), and a change made by
// another program.
TEST(StatusBars, TheSliderShowsTheKernelsOverride) {
  FakeStatusLibrary library;
  QWidget frame;
  StatusBars bars(library, frame);
  PositionBar& bar = bars.positionBar();
  bars.SetCounts(1, 1);
  bars.AfterReset();
  // The kernel holds 100 when the user moves the slider to 130. Changing it to 120 before the tick
  // stands for the kernel limiting the set.
  library.kernelOverride = 100;
  bar.ControlAs<QSlider>(position_bar::kOverrideSlider)->setValue(130);
  library.kernelOverride = 120;  // the machine's maximum
  bars.Poll(true, false);
  EXPECT_EQ(library.overrides, (std::vector<std::uint32_t>{130}));
  // The tick sends 130, then reads the kernel's 120, and the slider and label follow the read.
  EXPECT_EQ(bar.sliderPosition(), 120);
  EXPECT_EQ(LabelText(bar, 1079), "120");

  // A change made without any set from this program, as another program would make it.
  library.kernelOverride = 40;
  bars.Poll(true, false);
  EXPECT_EQ(bar.sliderPosition(), 40);
  EXPECT_EQ(LabelText(bar, 1079), "40");
  EXPECT_EQ(library.overrides.size(), 1u) << "following the kernel sets nothing";
}

// While this program's homing thread runs, a tick reads everything but the
// check times, whose export would wait for the run's end; afterwards it
// reads them again.
TEST(StatusBars, WhileHomingRunsATickLeavesOutOnlyTheCheckTimes) {
  FakeStatusLibrary library;
  QWidget frame;
  StatusBars bars(library, frame);
  PositionBar& bar = bars.positionBar();
  bars.SetCounts(1, 1);
  bars.SetHomingRuns(true);
  bars.Poll(true, true);
  // checkTimeReads counts the fake's check-time reads: zero while homing runs, one after the flag
  // is cleared.
  EXPECT_EQ(library.checkTimeReads, 0);
  EXPECT_EQ(LabelText(bar, 1055), "           10") << "the other reads go on";
  EXPECT_EQ(LabelText(bar, 1064), "          123");
  EXPECT_TRUE(bars.cncStatusBar().recordValid());

  bars.SetHomingRuns(false);
  bars.Poll(true, false);
  // The first tick without homing reads the check times, and label 1219 shows 1, right-aligned to
  // six characters.
  EXPECT_EQ(library.checkTimeReads, 1);
  EXPECT_EQ(LabelText(bar, 1219), "     1");
}

TEST(StatusBars, TheStatusBarShowsNothingFromAFailedRead) {
  FakeStatusLibrary library;
  QWidget frame;
  StatusBars bars(library, frame);
  CncStatusBar& bar = bars.cncStatusBar();
  library.answer = 0xC9140002;
  bars.Poll(false, true);
  EXPECT_FALSE(bar.recordValid());
  EXPECT_FALSE(Checked(bar, 1088));  // an inverted indicator of a zeroed record
  EXPECT_EQ(LabelText(bar, 1028), "00.00.00.00");
  EXPECT_EQ(LabelText(bar, 1031), "Wdm:");
  EXPECT_FALSE(bar.Control(cnc_status_bar::kSlaveList)->isEnabled());

  // The controller comes up.
  library.answer = 0x09140000;
  ASSERT_TRUE(
      library.record.Store<std::uint32_t>(cs::StateWordOffset(cs::StateWord::ControlInit), 1));
  ASSERT_TRUE(library.record.SetText(cs::kKernelVersion, "01.70.00.13"));
  ASSERT_TRUE(library.record.SetText(cs::kDeviceName, "tarnis1"));
  ASSERT_TRUE(
      library.record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisTable, 1, cs::kNodeIdWord), 2));
  ASSERT_TRUE(library.record.Store<std::uint32_t>(
      cs::AxisOffset(cs::kAxisTable, 1, cs::kSlaveCountWord), 1));
  ASSERT_TRUE(library.record.Store<std::uint32_t>(
      cs::AxisOffset(cs::kAxisTable, 1, cs::kSlaveNodeIdWord), 3));
  // With three axes set, the master list holds three entries, Axis 1 to Axis 3.
  bars.SetCounts(3, 3);
  bars.Poll(false, true);
  EXPECT_TRUE(Checked(bar, 1060));
  EXPECT_TRUE(Checked(bar, 1088));
  EXPECT_EQ(LabelText(bar, 1029), "01.70.00.13");
  EXPECT_EQ(LabelText(bar, 1031), "tarnis1:");
  auto* masters = bar.ControlAs<QComboBox>(cnc_status_bar::kMasterAxisList);
  ASSERT_EQ(masters->count(), 3);
  EXPECT_EQ(masters->itemText(2), "Axis 3");
  // The first axis is selected and shows node 0.
  EXPECT_EQ(LabelText(bar, 1006), "0");
  // Choosing axis 2 shows its node and its slave at once.
  masters->setCurrentIndex(1);
  EXPECT_EQ(LabelText(bar, 1006), "2");
  EXPECT_EQ(LabelText(bar, 1014), "3");
  EXPECT_TRUE(bar.Control(cnc_status_bar::kSlaveList)->isEnabled());

  // AfterExit resets the labels to their zero patterns and empties the master list.
  bars.AfterExit();
  EXPECT_EQ(LabelText(bar, 1006), "00");
  EXPECT_EQ(LabelText(bar, 1017), "0000-00");
  EXPECT_EQ(masters->count(), 0);
}

TEST(MotionStatus, ReadsEachAxisAndStopsAtTheFirstFailure) {
  FakeStatusLibrary library;
  // The fake refuses the first axis read, so of three axes only one is read, and the callback gets
  // that one refusal.
  library.axisAnswer = 0xC9140002;
  std::vector<LinkoraStatus> shown;
  RunMotionStatusCommand(nullptr, library, 3, [&](LinkoraStatus code) { shown.push_back(code); });
  EXPECT_EQ(library.axisReads, 1);
  EXPECT_EQ(shown, (std::vector<LinkoraStatus>{0xC9140002}));
}

TEST(MotionStatus, TheDialogShowsTheControllerAndTheSelectedAxis) {
  Harness harness(QStringLiteral("Probex"), QString());
  LinkoraMotionControlStatus status{};
  status.IsInitialized = 1;
  // Only bit 9 of Flags and bit 6 of Flags2 are set, so control 1196 stays clear while 1195 and
  // 1197 are checked.
  status.Flags = 1u << 9;
  status.Flags2 = 1u << 6;
  LinkoraAxisStatus first{};
  LinkoraAxisStatus second{};
  second.Ready = 1;
  // The axis list has one entry per axis status given. The script selects the second, whose Ready
  // is 1, then presses OK, which RunScripted returns.
  MotionStatusDialog dialog(status, {first, second});
  EXPECT_EQ(harness.RunScripted(dialog, {Select(motion_status::kAxisList, 1), Click(ui::kIdOk)}),
            ui::kIdOk);
  EXPECT_TRUE(Checked(dialog, 1168));  // IsInitialized
  EXPECT_TRUE(Checked(dialog, 1195));  // PowerState
  EXPECT_TRUE(Checked(dialog, 1197));  // SoiActive
  EXPECT_FALSE(Checked(dialog, 1196));
  EXPECT_TRUE(Checked(dialog, 1190));  // Ready of axis 2
  EXPECT_EQ(dialog.ControlAs<QComboBox>(motion_status::kAxisList)->count(), 2);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join("\n").toStdString();
}

TEST(StatusPictures, EveryTemplateAndBothBars) {
  Harness harness(QStringLiteral("Probex"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  static const ui::DialogTemplate* const kTemplates[] = {
      &PositionBarTemplate(), &CncStatusBarTemplate(), &MotionStatusTemplate()};
  const ui::TemplateRegistry registry{"Probex", kTemplates};
  // PhotographEveryTemplate returns one entry per template in the registry, three here.
  EXPECT_EQ(harness.PhotographEveryTemplate(registry).size(), 3);

  FakeStatusLibrary library;
  // The record gets a library version and the control-init state, so the photographed bars show
  // values rather than a zeroed record.
  ASSERT_TRUE(library.record.SetText(cs::kLibraryVersion, "01.70.00.13"));
  ASSERT_TRUE(
      library.record.Store<std::uint32_t>(cs::StateWordOffset(cs::StateWord::ControlInit), 1));
  QWidget frame;
  StatusBars bars(library, frame);
  bars.SetCounts(3, 3);
  bars.AfterReset();
  // Both bars are polled after a reset, so the slider is enabled in the picture.
  bars.Poll(true, true);
  EXPECT_FALSE(harness.PhotographWindow(bars.positionBar(), "bar-145-position").isEmpty());
  EXPECT_FALSE(harness.PhotographWindow(bars.cncStatusBar(), "bar-146-cnc-status").isEmpty());
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join("\n").toStdString();
}

}  // namespace
}  // namespace vantor::testprog
