// Probex's initialisation, reset, homing, single move, path test, status
// dialog, status bar and exit over the whole chain: the driver host on the
// homing machine, the kernel and the watching program the library starts,
// in a namespace of their own. Commands are invoked by id and dialogs
// filled by control id, as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "examples/tests/chain_processes.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"
#include "testprog/command_ids.h"
#include "testprog/parameter_templates.h"
#include "testprog/probex_frame.h"
#include "testprog/runs/runs_extension.h"
#include "testprog/runs/runs_templates.h"
#include "testprog/status/status_templates.h"

namespace vantor::testprog {
namespace {

using ui::testing::Click;
using ui::testing::ScriptStep;
using ui::testing::Select;
using ui::testing::SetText;

using Coordinates = std::array<std::int32_t, 9>;

const QString kSampleIni = QStringLiteral(VANTOR_EXAMPLES_FOLDER "/machine.ini");
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
// machine.ini: X, Y (a gantry pair) and Z.
constexpr int kAllAxesClicks[] = {homing::kFirstAxis, homing::kFirstAxis + 1,
                                  homing::kFirstAxis + 2};
// Anything that should take seconds; a hang fails, a slow machine does not.
constexpr int kGenerousMs = 120000;
// "&StartStopBreakAbort": the "Stop" and "Abort" radios of dialog 151.
constexpr int kStopRadio = 1114;
constexpr int kAbortRadio = 1116;
constexpr const char* kResetNeeded = "Ein Aufruf der Resetfunktion ist notwendig";
// Controlwords of a drive: homing started, halted.
constexpr int kStartHoming = 0x001F;
constexpr int kHalt = 0x010F;

// How long a pressed break may take to end the homing run: a hang, not a
// slow machine, fails it.
constexpr int kBreakAnsweredMs = 30000;
// Ticks of the status timer that must complete while X searches before the
// break is pressed: the window's thread goes on inside the run.
constexpr int kTicksWhileSearching = 2;

// The result box's text begins with the code.
void ExpectCode(const std::string& shown, const std::string& code) {
  EXPECT_EQ(shown.rfind(code, 0), 0u) << shown;
}

// The library's status reads, counting the timer's ticks: with both bars
// shown, every tick ends with bar 146's read of the complete status.
class TickCountingStatusLibrary final : public StatusLibrary {
 public:
  int ticks() const { return ticks_; }

  LinkoraStatus GetVelocity(LinkoraVelocityRecord& r) override { return library_.GetVelocity(r); }
  LinkoraStatus GetBufferStatus(LinkoraPathBufferStatus& r) override {
    return library_.GetBufferStatus(r);
  }
  LinkoraStatus GetCheckTime(LinkoraTimingRecord& r) override { return library_.GetCheckTime(r); }
  LinkoraStatus GetPosition(Coordinates& p) override { return library_.GetPosition(p); }
  LinkoraStatus GetAxisPosition(Coordinates& p) override { return library_.GetAxisPosition(p); }
  LinkoraStatus SetOverride(std::uint32_t percent) override {
    return library_.SetOverride(percent);
  }
  LinkoraStatus GetOverride(std::uint32_t& percent) override {
    return library_.GetOverride(percent);
  }
  LinkoraStatus GetCompleteStatus(common::CompleteStatusRecord& r) override {
    const LinkoraStatus result = library_.GetCompleteStatus(r);
    ++ticks_;
    return result;
  }
  LinkoraStatus GetStatus(LinkoraMotionControlStatus& r) override { return library_.GetStatus(r); }
  LinkoraStatus GetAxisStatus(std::int32_t axis, LinkoraAxisStatus& r) override {
    return library_.GetAxisStatus(axis, r);
  }

 private:
  LinkoraStatusLibrary library_;
  int ticks_ = 0;
};

// Runs an action once, from the event loop, when a dialog of the template
// shows: started by the dialog's show event, not by a timer of its own.
// The action goes with this object.
class OnceShown final : public QObject {
 public:
  OnceShown(int templateId, std::function<void(ui::Dialog&)> action)
      : templateId_(templateId), action_(std::move(action)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<ui::Dialog*>(watched);
    if (dialog == nullptr || dialog->Template().id != templateId_) return false;
    qApp->removeEventFilter(this);
    QTimer::singleShot(0, this, [this, target = QPointer<ui::Dialog>(dialog)] {
      if (target != nullptr) action_(*target);
    });
    return false;
  }

 private:
  const int templateId_;
  const std::function<void(ui::Dialog&)> action_;
};

// What became of a break pressed through the wait dialog.
struct BreakOutcome {
  bool pressed = false;
  // Status ticks completed between the first sight of X searching and the
  // press.
  int ticksWhileSearching = 0;
  // From the press until the dialog had gone; -1 while it stays.
  qint64 answeredAfterMs = -1;
};

class ProbexRunsChain : public examples_test::ChainTest {
 protected:
  ProbexRunsChain() : ChainTest("probex-runs") {}

  void SetUp() override {
    ChainTest::SetUp();
    StartDevhost(kHomingMachine);
    ASSERT_FALSE(HasFatalFailure());
    harness_ = std::make_unique<ui::testing::Harness>(QStringLiteral("Probex"),
                                                      QStringLiteral(VANTOR_SCREENSHOT_DIR));
    harness_->SetScriptedModalGrace(kGenerousMs);
    extension_ = std::make_unique<RunsExtension>(runs_, status_);
    frame_ = std::make_unique<ProbexFrame>(extension_->Extensions());
    ASSERT_TRUE(frame_->Create());
    frame_->show();
  }
  void TearDown() override {
    frame_.reset();
    extension_.reset();
    EXPECT_TRUE(harness_->Failures().isEmpty()) << harness_->Failures().join('\n').toStdString();
    harness_.reset();
    ChainTest::TearDown();
  }

  // Runs the command and returns the text of the last box it showed.
  std::string Shown(int commandId) {
    const std::size_t before = harness_->Boxes().size();
    EXPECT_TRUE(frame_->Commands().Invoke(commandId)) << commandId;
    if (harness_->Boxes().size() <= before) {
      ADD_FAILURE() << "command " << commandId << " showed no box";
      return {};
    }
    return harness_->Boxes().back().request.text.toStdString();
  }

  // Presses "Unterbrechen" through the wait dialog once X searches its
  // switch and the status timer has completed its ticks meanwhile, and
  // times the dialog's end from the press. Nothing is pressed when the run
  // ends first or X is never seen searching within the bound.
  void BreakWhileXSearches(ui::Dialog& wait) {
    BreakOutcome& outcome = breakOutcome_;
    const QPointer<ui::Dialog> dialog(&wait);
    std::optional<int> ticksAtSearch;
    const bool ready = ui::testing::ProcessEventsUntil(
        [&] {
          if (dialog == nullptr || !dialog->isVisible()) return true;
          if (!XSearches()) return false;
          if (!ticksAtSearch) ticksAtSearch = status_.ticks();
          return status_.ticks() - *ticksAtSearch >= kTicksWhileSearching;
        },
        kGenerousMs);
    if (!ready || dialog == nullptr || !dialog->isVisible() || !XSearches()) return;
    outcome.ticksWhileSearching = status_.ticks() - *ticksAtSearch;
    QElapsedTimer sincePress;
    sincePress.start();
    dialog->ControlAs<QAbstractButton>(homing::kBreak)->click();
    outcome.pressed = true;
    if (ui::testing::ProcessEventsUntil([&] { return dialog == nullptr || !dialog->isVisible(); },
                                        kBreakAnsweredMs)) {
      outcome.answeredAfterMs = sincePress.elapsed();
    }
  }

  // X has its start command for homing.
  bool XSearches() {
    return Control("node can0 1 read 0x6061 0") == "ok 6" &&
           Control("node can0 1 read 0x6040 0") == "ok " + std::to_string(kStartHoming);
  }

  // Waits (bounded) until the machine stands, the UI going on meanwhile.
  static bool AwaitStandstill() {
    return ui::testing::ProcessEventsUntil(
        [] {
          LinkoraMotionControlStatus status{};
          return mctl_GetStatus(&status, sizeof status) == LINKORA_SUCCESS &&
                 status.InMotion == 0 && status.IsMoving == 0 && status.InPathMotion == 0;
        },
        kGenerousMs);
  }

  QString BarText(ui::Dialog& bar, int id) { return bar.ControlAs<QLabel>(id)->text(); }

  // Homing of all axes through the wait dialog; `breakIt` presses
  // "Unterbrechen" while X searches (BreakWhileXSearches, whose outcome
  // `breakOutcome_` keeps). The axes dialog keeps its checks from one run
  // to the next: a second click would clear them and home no axis at all.
  std::string Homing(bool breakIt) {
    std::vector<ScriptStep> axes;
    if (!axesChecked_) {
      for (const int axis : kAllAxesClicks) axes.push_back(Click(axis));
      axesChecked_ = true;
    }
    axes.push_back(Click(ui::kIdOk));
    harness_->ExpectModal(kHomingAxesTemplate, axes);
    harness_->ExpectModal(kHomingWaitTemplate, {});
    if (breakIt) {
      breakOutcome_ = {};
      onceShown_ = std::make_unique<OnceShown>(
          kHomingWaitTemplate, [this](ui::Dialog& wait) { BreakWhileXSearches(wait); });
    }
    const std::string shown = Shown(command::kHomingStart);
    onceShown_.reset();
    return shown;
  }

  // "Datei" with the sample machine, a reset, homing to its end and the
  // reset after it that takes the homed machine over.
  void InitialiseAndHome() {
    harness_->ExpectModal(kInitialiseTemplate,
                          {Click(initialise::kFile),
                           SetText(initialise::kInitialisationFile, kSampleIni), Click(ui::kIdOk)});
    ExpectCode(Shown(command::kInitialize), "0x09140000");
    ExpectCode(Shown(command::kReset), "0x09140000");
    ExpectCode(Homing(false), "0x09140000");
    ExpectCode(Shown(command::kReset), "0x09140000");
  }

  // Switches the editor to "Path" and returns what the start showed. The
  // first start puts X there and back into slots 3 and 4 and leaves the
  // rest unused; the editor keeps its slots for later starts.
  std::string StartPathTest() {
    std::vector<ScriptStep> path;
    if (!pathSlotsSet_) {
      path = {Select(movement::kSlotList, 2),        SetText(movement::kFirstEnd, "4000"),
              SetText(movement::kFirstEnd + 1, "0"), SetText(movement::kFirstEnd + 2, "0"),
              Select(movement::kSlotList, 3),        Click(1083),
              SetText(movement::kFirstEnd, "-4000"), SetText(movement::kFirstEnd + 1, "0"),
              SetText(movement::kFirstEnd + 2, "0")};
      for (int slot = 4; slot < 14; ++slot) {
        path.push_back(Select(movement::kSlotList, slot));
        path.push_back(Click(movement::kUsed));
      }
      pathSlotsSet_ = true;
    }
    path.push_back(Click(1103));
    path.push_back(Click(ui::kIdOk));
    harness_->ExpectModal(kMovementTemplate, path);
    return Shown(command::kMovement);
  }

  // Waits (bounded) until the position bar's "BS:" has shown `counts`
  // different segment counts: the timer keeps the running path's queue
  // filled.
  bool AwaitQueueRefills(int counts) {
    PositionBar& positionBar = extension_->commands()->bars().positionBar();
    QSet<QString> segmentCounts;
    return ui::testing::ProcessEventsUntil(
        [&] {
          segmentCounts.insert(BarText(positionBar, 1075).trimmed());
          return segmentCounts.size() >= counts;
        },
        kGenerousMs);
  }

  // Whether any box so far told the user that a reset is needed.
  bool ResetNeededShown() const {
    for (const auto& box : harness_->Boxes()) {
      if (box.request.text.toStdString() == kResetNeeded) return true;
    }
    return false;
  }

  // Slot 1 as a single move of 3 mm up on every axis; returns its result.
  std::string SingleMove() {
    std::vector<ScriptStep> slotOne = {Select(movement::kSlotList, 0)};
    for (int axis = 0; axis < 3; ++axis) {
      slotOne.push_back(SetText(movement::kFirstEnd + axis, "3000"));
    }
    slotOne.push_back(Click(ui::kIdOk));
    harness_->ExpectModal(kMovementTemplate, slotOne);
    return Shown(command::kMovement);
  }

  static LinkoraCompleteStatusRecord CompleteStatus() {
    LinkoraCompleteStatusRecord status{};
    EXPECT_EQ(mctl_specfct_GetCompleteStatus(&status, sizeof status), LINKORA_SUCCESS);
    return status;
  }

  LinkoraRunsLibrary runs_;
  TickCountingStatusLibrary status_;
  ui::testing::UserSettingsFile settings_;
  std::unique_ptr<ui::testing::Harness> harness_;
  std::unique_ptr<RunsExtension> extension_;
  std::unique_ptr<ProbexFrame> frame_;
  std::unique_ptr<OnceShown> onceShown_;
  BreakOutcome breakOutcome_;
  bool axesChecked_ = false;
  bool pathSlotsSet_ = false;
};

TEST_F(ProbexRunsChain, InitialiseHomeMoveRunAPathAndExit) {
  // Both bars shown.
  ASSERT_TRUE(frame_->Commands().Invoke(command::kViewPositionBar));
  ASSERT_TRUE(frame_->Commands().Invoke(command::kViewStatusBar));
  RunCommands& commands = *extension_->commands();
  PositionBar& positionBar = commands.bars().positionBar();
  CncStatusBar& statusBar = commands.bars().cncStatusBar();

  // "Datei" with the sample machine.
  harness_->ExpectModal(kInitialiseTemplate,
                        {Click(initialise::kFile),
                         SetText(initialise::kInitialisationFile, kSampleIni), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kInitialize), "0x09140000");
  EXPECT_TRUE(frame_->Library().initialised);
  EXPECT_EQ(frame_->Library().axisCount, 3);

  // "&Reset": the slider at 100, the kernel's override after a reset; the
  // timer's tick keeps it there although the kernel refuses the override
  // commands before homing.
  ExpectCode(Shown(command::kReset), "0x09140000");
  EXPECT_TRUE(positionBar.sliderEnabled());
  EXPECT_EQ(positionBar.sliderPosition(), 100);
  extension_->Extensions().onTimer();
  EXPECT_EQ(positionBar.sliderPosition(), 100);
  EXPECT_EQ(BarText(positionBar, 1079), "100");

  // Homing through the wait dialog, broken once X searches its switch and
  // the status timer has gone on ticking inside the run: the window's
  // thread serves the bars and the break at once; the kernel answers the
  // run with its operation failure (the broken axis keeps 0xC9130015 as
  // its own result) and halts X.
  // X's negative switch lies 270 mm below its start instead of 30: its
  // search lasts long enough for the ticks on a loaded machine, and the
  // next homing finds the switch there.
  ASSERT_EQ(Control("node can0 1 switch negative-limit -2240000"), "ok");
  const std::string broken = Homing(true);
  EXPECT_TRUE(breakOutcome_.pressed)
      << "X was never seen searching while the status timer ticked";
  EXPECT_GE(breakOutcome_.ticksWhileSearching, kTicksWhileSearching);
  EXPECT_GE(breakOutcome_.answeredAfterMs, 0)
      << "the break was not answered within " << kBreakAnsweredMs << " ms of the press";
  EXPECT_EQ(broken.rfind("0xC913000D", 0), 0u) << broken;
  EXPECT_EQ(Control("node can0 1 read 0x6040 0"), "ok " + std::to_string(kHalt)) << "X is halted";
  ExpectCode(Shown(command::kReset), "0x09140000");
  // Homing through the wait dialog to its end, and a reset after it: the
  // cycle keeps what it saw of the switches until the next reset.
  ExpectCode(Homing(false), "0x09140000");
  ExpectCode(Shown(command::kReset), "0x09140000");
  LinkoraMotionControlStatus homed{};
  ASSERT_EQ(mctl_GetStatus(&homed, sizeof homed), LINKORA_SUCCESS);
  ASSERT_EQ(homed.NeedReferenceRun, 0u) << "an axis is still without its reference";
  // Homed: the slider shows what the kernel reads back.
  extension_->Extensions().onTimer();
  std::uint32_t kernelOverride = 0;
  ASSERT_EQ(mctl_GetOverride(&kernelOverride), LINKORA_SUCCESS);
  EXPECT_EQ(kernelOverride, 100u);
  EXPECT_EQ(positionBar.sliderPosition(), 100);
  EXPECT_EQ(BarText(positionBar, 1079), "100");

  // Slot 1 as a single move, up on every axis.
  std::vector<ScriptStep> slotOne = {Select(movement::kSlotList, 0)};
  for (int axis = 0; axis < 3; ++axis)
    slotOne.push_back(SetText(movement::kFirstEnd + axis, "20000"));
  slotOne.push_back(Click(ui::kIdOk));
  harness_->ExpectModal(kMovementTemplate, slotOne);
  ExpectCode(Shown(command::kMovement), "0x09140000");
  EXPECT_TRUE(AwaitStandstill()) << "the single move never ended";

  // The path test; "BS:" changes while the timer fills the queue.
  ExpectCode(StartPathTest(), "0x09140000");
  ASSERT_TRUE(commands.pathTest().Running());
  EXPECT_TRUE(AwaitQueueRefills(3));
  EXPECT_TRUE(commands.pathTest().Running());
  // Back to "Vector": the test stops.
  harness_->ExpectModal(kMovementTemplate, {Click(1102), Click(ui::kIdOk)});
  Shown(command::kMovement);
  EXPECT_FALSE(commands.pathTest().Running());
  EXPECT_TRUE(AwaitStandstill()) << "the path never ended";

  // The status dialog shows IsInitialized.
  bool initialisedShown = false;
  harness_->ExpectModal(kMotionStatusTemplate, {});
  const OnceShown statusShown(kMotionStatusTemplate, [&](ui::Dialog& dialog) {
    initialisedShown = dialog.ControlAs<QAbstractButton>(1168)->isChecked();
    dialog.Command(ui::kIdOk);
  });
  EXPECT_TRUE(frame_->Commands().Invoke(command::kMotionControlStatus));
  EXPECT_TRUE(initialisedShown);

  // Bar 146 shows ControlInit and the versions.
  EXPECT_TRUE(ui::testing::ProcessEventsUntil(
      [&] { return statusBar.ControlAs<QAbstractButton>(1060)->isChecked(); }, kGenerousMs));
  EXPECT_NE(BarText(statusBar, 1029), "00.00.00.00");
  EXPECT_NE(BarText(statusBar, 1028), "00.00.00.00");
  EXPECT_EQ(BarText(statusBar, 1031), "tarnis1:");
  harness_->PhotographWindow(positionBar, "chain-bar-145-position");
  harness_->PhotographWindow(statusBar, "chain-bar-146-cnc-status");

  // "Komplett": the bars cleared, and nothing of the channel is left.
  harness_->ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kExitLibrary), "0x09140000");
  EXPECT_FALSE(frame_->Library().initialised);
  EXPECT_FALSE(positionBar.sliderEnabled());
  EXPECT_EQ(statusBar.ControlAs<QComboBox>(cnc_status_bar::kMasterAxisList)->count(), 0);
  EXPECT_EQ(BarText(statusBar, 1006), "00");
  frame_.reset();
  ExpectNothingLeft();
}

// "Abort" under "&StartStopBreakAbort" in the middle of a path test ends
// the test and leaves path mode: the complete status and the CNC bar show
// it off, and the next path test runs.
TEST_F(ProbexRunsChain, AnAbortedPathTestLeavesPathMode) {
  ASSERT_TRUE(frame_->Commands().Invoke(command::kViewPositionBar));
  ASSERT_TRUE(frame_->Commands().Invoke(command::kViewStatusBar));
  RunCommands& commands = *extension_->commands();
  CncStatusBar& statusBar = commands.bars().cncStatusBar();
  InitialiseAndHome();
  ASSERT_FALSE(HasFailure());

  ExpectCode(StartPathTest(), "0x09140000");
  ASSERT_TRUE(commands.pathTest().Running());
  EXPECT_TRUE(AwaitQueueRefills(3));
  ASSERT_EQ(CompleteStatus().ProcessPath, 1u);

  harness_->ExpectModal(tpl::kMotionState, {Click(kAbortRadio), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kMotionState), "0x09140000");
  EXPECT_FALSE(commands.pathTest().Running());
  EXPECT_FALSE(commands.movement().path);
  // The abort returns once the motion has ended, and the test ends the path
  // and leaves path mode before the result is shown.
  const LinkoraCompleteStatusRecord aborted = CompleteStatus();
  ASSERT_EQ(aborted.ProcessPath, 0u) << "path mode is still on";
  EXPECT_EQ(aborted.PathStart, 0u) << "the path is still started";
  EXPECT_TRUE(AwaitStandstill()) << "the aborted path never ended";
  EXPECT_TRUE(ui::testing::ProcessEventsUntil(
      [&] { return !statusBar.ControlAs<QAbstractButton>(1058)->isChecked(); }, kGenerousMs))
      << "the CNC bar still shows ProcessPath";
  EXPECT_FALSE(statusBar.ControlAs<QAbstractButton>(1070)->isChecked())
      << "the CNC bar still shows PathStart";
  harness_->PhotographWindow(statusBar, "chain-bar-146-after-path-abort");

  // The next path test runs: its queue is filled again and again.
  ExpectCode(StartPathTest(), "0x09140000");
  ASSERT_TRUE(commands.pathTest().Running());
  EXPECT_TRUE(AwaitQueueRefills(3));
  EXPECT_TRUE(commands.pathTest().Running());
  EXPECT_EQ(CompleteStatus().ProcessPath, 1u);
  harness_->ExpectModal(kMovementTemplate, {Click(1102), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kMovement), "0x09140000");
  EXPECT_TRUE(AwaitStandstill()) << "the second path never ended";

  harness_->ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kExitLibrary), "0x09140000");
  frame_.reset();
  ExpectNothingLeft();
}

// Every way a user ends a running path test leaves the machine to the
// next single move and homing, without a reset: "Stop" (the stopped path
// holds the rest of the test's queue), "Abort", and "Vector" in the editor
// (the path runs out its queue first, and the timer ends it then).
TEST_F(ProbexRunsChain, EveryEndOfAPathTestLeavesMovesAndHomingWithoutAReset) {
  ASSERT_TRUE(frame_->Commands().Invoke(command::kViewPositionBar));
  RunCommands& commands = *extension_->commands();
  InitialiseAndHome();
  ASSERT_FALSE(HasFailure());

  struct End {
    const char* name;
    int motionStateRadio;  // 0: "Vector" in the editor
  };
  const End ends[] = {{"Stop", kStopRadio}, {"Abort", kAbortRadio}, {"Vector", 0}};
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    ExpectCode(StartPathTest(), "0x09140000");
    ASSERT_TRUE(commands.pathTest().Running());
    EXPECT_TRUE(AwaitQueueRefills(2));
    ASSERT_EQ(CompleteStatus().PathStart, 1u);

    if (end.motionStateRadio != 0) {
      harness_->ExpectModal(tpl::kMotionState, {Click(end.motionStateRadio), Click(ui::kIdOk)});
      ExpectCode(Shown(command::kMotionState), "0x09140000");
    } else {
      harness_->ExpectModal(kMovementTemplate, {Click(1102), Click(ui::kIdOk)});
      ExpectCode(Shown(command::kMovement), "0x09140000");
    }
    EXPECT_FALSE(commands.pathTest().Running());
    EXPECT_FALSE(commands.movement().path);
    ASSERT_FALSE(ResetNeededShown());
    // A path still running out is ended by the timer once it has.
    EXPECT_TRUE(ui::testing::ProcessEventsUntil([&] { return !commands.pathTest().EndPending(); },
                                                kGenerousMs))
        << "the path was never ended";
    const LinkoraCompleteStatusRecord ended = CompleteStatus();
    EXPECT_EQ(ended.ProcessPath, 0u) << "path mode is still on";
    EXPECT_EQ(ended.PathStart, 0u) << "the path is still started";
    EXPECT_EQ(ended.StopFlag, 0u) << "the motion is still stopped";
    EXPECT_TRUE(AwaitStandstill()) << "the path never ended";
    EXPECT_FALSE(ResetNeededShown());

    ExpectCode(SingleMove(), "0x09140000");
    EXPECT_TRUE(AwaitStandstill()) << "the single move never ended";
    ExpectCode(Homing(false), "0x09140000");
    ExpectCode(Shown(command::kReset), "0x09140000");
    if (HasFailure()) break;
  }
  harness_->ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kExitLibrary), "0x09140000");
  frame_.reset();
  ExpectNothingLeft();
}

// The editor's preset figure, run as it comes for five rounds from the
// middle of a travel whose switches lie 60 mm below and 110 mm above the
// start in X: it closes on itself, so no round walks the machine off, and
// the machine ends on the figure around its start.
TEST_F(ProbexRunsChain, ThePresetFigureRunsRoundsWithoutMeetingASwitch) {
  RunCommands& commands = *extension_->commands();
  InitialiseAndHome();
  ASSERT_FALSE(HasFailure());
  Coordinates start{100000, 100000, 100000};
  ASSERT_EQ(mctl_MoveAbs(start.data(), sizeof start), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitStandstill());
  // X's coordinate 0 is where homing found its negative switch, -2000000
  // on the drive's own scale.
  constexpr std::int32_t kXZeroOnScale = -2000000;
  ASSERT_EQ(Control("node can0 1 switch negative-limit " +
                    std::to_string(kXZeroOnScale + start[0] - 60000)),
            "ok");
  ASSERT_EQ(Control("node can0 1 switch positive-limit " +
                    std::to_string(kXZeroOnScale + start[0] + 110000)),
            "ok");
  // Quicker than the sample machine's feed, and a queue of one round, so
  // that the rounds take seconds and the rest after the end is short.
  LinkoraVelocityRecord velocities{};
  ASSERT_EQ(mctl_GetVelocity(&velocities, sizeof velocities), LINKORA_SUCCESS);
  velocities.LinearProcessVel = 60000;
  ASSERT_EQ(mctl_SetVelocity(&velocities, sizeof velocities), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_SetPathVelFac(100), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_cp_SetBufferSize(12), LINKORA_SUCCESS);

  harness_->ExpectModal(kMovementTemplate, {Click(1103), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kMovement), "0x09140000");
  ASSERT_TRUE(commands.pathTest().Running());
  constexpr int kRounds = 5;
  EXPECT_TRUE(ui::testing::ProcessEventsUntil(
      [&] { return !commands.pathTest().Running() || commands.pathTest().RoundsSent() >= kRounds; },
      4 * kGenerousMs));
  ASSERT_TRUE(commands.pathTest().Running()) << "the test ended on its own";
  harness_->ExpectModal(kMovementTemplate, {Click(1102), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kMovement), "0x09140000");
  EXPECT_TRUE(ui::testing::ProcessEventsUntil([&] { return !commands.pathTest().EndPending(); },
                                              kGenerousMs));
  ASSERT_TRUE(AwaitStandstill());

  // The machine keeps what it saw of the switches until the next reset.
  LinkoraMotionControlStatus status{};
  ASSERT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.HWLSActive, 0u);
  EXPECT_EQ(status.NegHWLSMask, 0u);
  EXPECT_EQ(status.PosHWLSMask, 0u);
  EXPECT_EQ(CompleteStatus().QuickStopActive, 0u);
  EXPECT_FALSE(ResetNeededShown());
  // The rest of the queue ran out after the end, up to whichever slot the
  // timer had sent last: the machine stands where the figure stands after
  // one of its slots, relative to the start, not rounds away from it.
  constexpr std::int32_t kFigure[][3] = {
      {0, 0, 0},          {25000, 0, 0},     {50000, 25000, 0},  {50000, 50000, 0},
      {25000, 75000, 25000}, {0, 75000, 25000}, {25000, 75000, 0}, {25000, 25000, 0},
      {0, 0, 25000},      {25000, 25000, 50000}, {25000, 0, 25000}};
  Coordinates reached{};
  ASSERT_EQ(mctl_GetPosition(reached.data(), sizeof reached), LINKORA_SUCCESS);
  const bool onTheFigure = std::any_of(std::begin(kFigure), std::end(kFigure), [&](const auto& at) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (std::abs(reached[axis] - start[axis] - at[axis]) > 50) return false;
    }
    return true;
  });
  EXPECT_TRUE(onTheFigure) << reached[0] << " " << reached[1] << " " << reached[2];

  harness_->ExpectModal(kExitTemplate, {Click(1149), Click(ui::kIdOk)});
  ExpectCode(Shown(command::kExitLibrary), "0x09140000");
  frame_.reset();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::testprog
