/*
 * Drives the handling-axis dialog through scripted clicks, key presses and selections on a
 * recording fake host and compares the pivex calls each action makes. Run checks and strips the
 * two supervision calls the dialog makes on opening and the watch-thread exit it makes on closing,
 * so each case compares only the calls its own steps caused. Results are scripted per function
 * name, and the status record and language are set on the host. The harness is told ahead of time
 * about each homing box the dialog will open.
 */
#include "config/controller/handling_axis_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "config/controller/controller_templates.h"
#include "config/controller/tests/fake_controller_host.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel {
namespace {

using testing::FakeControllerHost;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::PressKey;
using ui::testing::ScriptStep;
using ui::testing::Select;
using ui::testing::Wait;
using Events = std::vector<std::string>;

// Two handling axes, so index 1 of the axis combo selects axis 2.
const std::string kTwoAxes = "[HandlingAxis]\nAxisNo = 2\n";
// Run checks that the first two recorded events are exactly these, in this order.
const Events kOpened = {"EnableSupervision 1", "EnableSupervision 2"};
const Events kClosed = {"ExitSystemWatchThread"};
// Long enough for a key's release to be taken as no repeat.
constexpr int kSettleMs = 300;

class HandlingAxisTest : public ::testing::Test {
 protected:
  HandlingAxisTest() : harness(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR)) {}

  // The calls between opening and closing.
  Events Run(FakeControllerHost& host, std::vector<ScriptStep> steps) {
    HandlingAxisDialog dialog(host);
    // OK is appended so every script ends by closing the dialog, which makes the watch-thread exit
    // the last event.
    steps.push_back(Click(ui::kIdOk));
    EXPECT_EQ(harness.RunScripted(dialog, std::move(steps)), ui::kIdOk);
    Events events = host.events;
    EXPECT_GE(events.size(), kOpened.size() + kClosed.size());
    EXPECT_EQ(Events(events.begin(), events.begin() + 2), kOpened);
    EXPECT_EQ(events.back(), kClosed.back());
    // Returns everything between the two opening calls and the closing call.
    return Events(events.begin() + 2, events.end() - 1);
  }

  Harness harness;
};

TEST_F(HandlingAxisTest, EachButtonMakesItsCalls) {
  struct Case {
    int button;
    Events calls;
  };
  for (const Case& c : {
           // With axis 2 selected, the move buttons set velocity 20000 and then target 50000.
           // Rotation sets acceleration 200000 and turns at 100000, homing resets the axis before
           // referencing, and a jog moves 2500000 either way and aborts on release.
           Case{kMoveAbsButton, {"SetVelocity 2 20000", "MoveAbs 2 50000"}},
           Case{kMoveRelButton, {"SetVelocity 2 20000", "MoveRel 2 50000"}},
           Case{kBreakButton, {"Break 2"}},
           Case{kResetButton, {"Reset 2"}},
           Case{kStartButton, {"Start 2"}},
           Case{kStopButton, {"Stop 2"}},
           Case{kAbortButton, {"Abort 2"}},
           Case{kRotateButton, {"SetAcceleration 2 200000", "Rotate 2 100000"}},
           Case{kEndRotationButton, {"Abort 2"}},
           Case{kLeaveLimitSwitchButton, {"LeaveHWLS 2"}},
           Case{kHomingButton, {"Reset 2", "Reference 2"}},
           Case{kHomingActualButton, {"Reset 2", "ReferenceActPos 2"}},
           Case{kJogMinusButton, {"SetVelocity 2 20000", "MoveRel 2 -2500000", "Abort 2"}},
           Case{kJogPlusButton, {"SetVelocity 2 20000", "MoveRel 2 2500000", "Abort 2"}},
       }) {
    SCOPED_TRACE(c.button);
    FakeControllerHost host(kTwoAxes);
    // Only the homing buttons open the homing box, so only they tell the harness to expect it.
    if (c.button == kHomingButton || c.button == kHomingActualButton) {
      harness.ExpectModal(kHomingTemplate, {});
    }
    // A jog button's press and release arrive posted.
    EXPECT_EQ(Run(host, {Select(kAxisCombo, 1), Click(c.button), Wait(kSettleMs)}), c.calls);
  }
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

TEST_F(HandlingAxisTest, FunctionKeysJogOnTheJogButtons) {
  FakeControllerHost host(kTwoAxes);
  // F4 jogs plus and F3 jogs minus on axis 1, the default selection. The F5 press on the plus
  // button makes no call at all, so only six calls are recorded.
  EXPECT_EQ(Run(host, {PressKey(kJogPlusButton, Qt::Key_F4), Wait(kSettleMs), PressKey(kJogMinusButton, Qt::Key_F3),
                       Wait(kSettleMs), PressKey(kJogPlusButton, Qt::Key_F5), Wait(kSettleMs)}),
            (Events{"SetVelocity 1 20000", "MoveRel 1 2500000", "Abort 1", "SetVelocity 1 20000",
                    "MoveRel 1 -2500000", "Abort 1"}));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

TEST_F(HandlingAxisTest, Synchronisation) {
  struct Case {
    const char* name;
    int partner;
    std::uint32_t mctlReset;
    std::map<std::string, std::uint32_t> results;
    Events calls;
  };
  for (const Case& c : {
           // Synchronising an axis with itself only shows a message. Otherwise the drives are
           // reset through mctl_Reset, then the axis itself, then the two are synchronised and the
           // watch thread started. The first failure ends the chain with its own box: a CAN error
           // box for the drives, the library text for the axis calls.
           Case{"with itself",
                0,
                testing::kOk,
                {},
                {"message Achse kann nicht mit sich selbst synchronisiert werden."}},
           Case{"with axis 2",
                1,
                testing::kOk,
                {},
                {"mctl_Reset", "Reset 1", "Synchronize 1 2", "InitSystemWatchThread",
                 "message Synchronisation der Achsen abgeschlossen."}},
           Case{"drives not reset", 1, 0xC9130012, {}, {"mctl_Reset", "can error 152240146"}},
           Case{"axis reset fails",
                1,
                testing::kOk,
                {{"Reset", PIVEX_E_AXIS_FAULT}},
                {"mctl_Reset", "Reset 1", "text Zeile 11"}},
           Case{"synchronisation fails",
                1,
                testing::kOk,
                {{"Synchronize", PIVEX_E_AXIS_BUSY}},
                {"mctl_Reset", "Reset 1", "Synchronize 1 2", "text Zeile 6"}},
       }) {
    SCOPED_TRACE(c.name);
    FakeControllerHost host(kTwoAxes);
    // mctlReset feeds the controller reset, the first step of every synchronisation with another
    // axis.
    host.resetResult = c.mctlReset;
    host.pivexResults = c.results;
    EXPECT_EQ(Run(host, {Select(kPartnerCombo, c.partner), Click(kSynchroniseButton)}), c.calls);
  }
}

TEST_F(HandlingAxisTest, BackAndForthWaitsForTheSelectedAxis) {
  FakeControllerHost host(kTwoAxes);
  // With AfterRunError set, every wait is followed by the error text, and the run still goes
  // through all kBackAndForthRounds rounds. Each round moves to 50000 and back to 0, and each move
  // is followed by its wait.
  host.status.AfterRunError = 1;
  Events expected = {"SetVelocity 2 20000"};
  for (int round = 0; round < kBackAndForthRounds; ++round) {
    for (const char* target : {"50000", "0"}) {
      expected.push_back(std::string("MoveAbs 2 ") + target);
      expected.push_back("WaitForEvent 2 1 -1 50");
      expected.push_back("text Nachlauffehler !");
    }
  }
  EXPECT_EQ(Run(host, {Select(kAxisCombo, 1), Click(kBackAndForthButton)}), expected);
}

TEST_F(HandlingAxisTest, OnlyErrorsShowTheLibraryText) {
  struct Case {
    std::uint32_t result;
    bool english;
    Events calls;
  };
  for (const Case& c : {
           // Only results that IsPivexError counts as errors show text. The fault shows its row in
           // the host's language, while the warning and the information result show nothing.
           Case{PIVEX_E_AXIS_FAULT, false, {"Start 1", "text Zeile 11"}},
           Case{PIVEX_E_AXIS_FAULT, true, {"Start 1", "text row 11"}},
           Case{PIVEX_W_MOTION_ABORTED, false, {"Start 1"}},
           Case{PIVEX_I_NO_LIMIT_SWITCH, false, {"Start 1"}},
       }) {
    SCOPED_TRACE(c.result);
    FakeControllerHost host(kTwoAxes);
    host.english = c.english;
    host.pivexResults["Start"] = c.result;
    EXPECT_EQ(Run(host, {Click(kStartButton)}), c.calls);
  }
}

// With no handling axes the dialog shows one message and returns kNoHandlingAxes without enabling
// supervision. It still exits the watch thread.
TEST_F(HandlingAxisTest, NoHandlingAxesEndsWithTwo) {
  FakeControllerHost host("[HandlingAxis]\nAxisNo = 0\n");
  HandlingAxisDialog dialog(host);
  EXPECT_EQ(dialog.RunModal(), HandlingAxisDialog::kNoHandlingAxes);
  EXPECT_EQ(host.events,
            (Events{"message Keine Handlingachsen in Corvel definiert.", "ExitSystemWatchThread"}));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

TEST_F(HandlingAxisTest, ShowsPositionAndStatus) {
  FakeControllerHost host(kTwoAxes);
  // IsBusy is the first line and AfterRunError the last line of the status list; both are set, so
  // both show as [x].
  host.status.IsBusy = 1;
  host.status.AfterRunError = 1;
  HandlingAxisDialog dialog(host);
  QString position;
  QString status;
  harness.ExpectModal(kHandlingAxisTestTemplate, {});
  // The checks run from a zero-delay timer inside the dialog's own event loop. It waits until the
  // timer-driven display has filled the status label, then reads both labels, photographs the
  // window and ends the dialog.
  QTimer::singleShot(0, &dialog, [&] {
    ui::testing::ProcessEventsUntil(
        [&] { return !dialog.ControlAs<QLabel>(kStatusText)->text().isEmpty(); });
    position = dialog.ControlAs<QLabel>(kPositionText)->text();
    status = dialog.ControlAs<QLabel>(kStatusText)->text();
    harness.PhotographWindow(dialog, QStringLiteral("187-handling-axis-test-running"));
    dialog.End(ui::kIdOk);
  });
  dialog.RunModal();
  // The three values are the fake's fixed reads: 1234, 1200 and 56.
  EXPECT_EQ(position, QStringLiteral("Position: 1234\nPosition NC: 1200\nGeschwindigkeit: 56"));
  EXPECT_TRUE(status.startsWith(QStringLiteral("[x] IsBusy\n[ ] HardwareFail\n")));
  EXPECT_TRUE(status.endsWith(QStringLiteral("[ ] IsMoving\n[x] AfterRunError\n")));
  // Every flag line ends in a line break, so 19 breaks mean 19 flags are listed.
  EXPECT_EQ(status.count(u'\n'), 19);
}

}  // namespace
}  // namespace vantor::corvel
