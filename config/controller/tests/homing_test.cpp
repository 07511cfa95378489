/*
 * Tests homing at two levels: HomeCncAxes alone over a FakeControllerHost, and HomingDialog run
 * modally through the UI test harness. The HomeCncAxes table checks, for each axis selection,
 * which reference requests are issued in what order and how the homed flags end up. The dialog
 * tests cover the worker ending on its own, a user's cancel that sends a break, the harness ending
 * the dialog while a request is pending, the handling-axis path, the window's width and a
 * screenshot of every controller template. BlockUntilBreak ties the fake's reference and break
 * calls together through the fixture's mutex and condition variable, so a request stays pending
 * until a break is sent.
 */
#include "config/controller/homing_dialog.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "config/controller/controller_templates.h"
#include "config/controller/homing_run.h"
#include "config/controller/tests/fake_controller_host.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel {
namespace {

using testing::FakeControllerHost;
using testing::kOk;
using ui::testing::Click;
using ui::testing::Harness;
using Events = std::vector<std::string>;

// The result the fake returns for a selection listed in a case's results map; the failure cases
// below use it.
constexpr std::uint32_t kFailed = 0xC9130017;

// The machine-wide flag plus the X, Y, Z and A flags, so a case can state a whole flag state in
// one aggregate; B and C are not compared.
struct Homed {
  bool all, x, y, z, a;
};

// Loads each atomic once, so the comparison works on a plain snapshot.
Homed Read(ControllerFlags& flags) {
  return {flags.Homed(HomedAxis::kAll).load(), flags.Homed(HomedAxis::kX).load(),
          flags.Homed(HomedAxis::kY).load(), flags.Homed(HomedAxis::kZ).load(),
          flags.Homed(HomedAxis::kA).load()};
}

// Each case seeds the flags, sets per-selection results on the fake, then compares the logged
// requests in order and the flags afterwards.
TEST(HomingRunTest, RequestsAndFlagsBySelection) {
  struct Case {
    const char* name;
    std::uint32_t selection;
    Homed before;
    // Keyed by the same selection constants the run uses (kHomeZ, kHomeY, kHomeX); a selection
    // left out gets the fake's own result.
    std::map<std::uint32_t, std::uint32_t> results;
    Events requests;
    Homed after;
  };
  const Homed none{false, false, false, false, false};
  // The state after a complete run: the machine flag with X, Y and Z, but never A.
  const Homed allHomed{true, true, true, true, false};
  // The expectations encode the rules: a full run issues three requests, and a failure in the
  // first (Z) ends it at once and clears every flag, even those set before. A Y failure still
  // sends all three requests but leaves nothing homed. X alone sets the machine flag only when Y
  // and Z are already homed. A failing X clears only X. A sets just its own flag, and a two-bit
  // selection (0x03) sends no request and changes nothing.
  for (const Case& c : {
           Case{"all",
                kHomeAll,
                none,
                {},
                {"mctl_Reference 4", "mctl_Reference 1", "mctl_Reference 2"},
                allHomed},
           Case{"all with Z failing",
                kHomeAll,
                allHomed,
                {{kHomeZ, kFailed}},
                {"mctl_Reference 4"},
                none},
           Case{"all with Y failing",
                kHomeAll,
                none,
                {{kHomeY, kFailed}},
                {"mctl_Reference 4", "mctl_Reference 1", "mctl_Reference 2"},
                none},
           Case{"X while Y and Z are homed",
                kHomeX,
                {false, false, true, true, false},
                {},
                {"mctl_Reference 1"},
                allHomed},
           Case{"X alone",
                kHomeX,
                none,
                {},
                {"mctl_Reference 1"},
                {false, true, false, false, false}},
           Case{"X failing keeps the machine flag",
                kHomeX,
                allHomed,
                {{kHomeX, kFailed}},
                {"mctl_Reference 1"},
                {true, false, true, true, false}},
           Case{"A", kHomeA, none, {}, {"mctl_Reference 8"}, {false, false, false, false, true}},
           Case{"two bits", 0x03, allHomed, {}, {}, allHomed},
       }) {
    SCOPED_TRACE(c.name);
    FakeControllerHost host;
    host.referenceResults = c.results;
    // The host is new for each case, so every flag is stored explicitly to give the run a known
    // starting state.
    for (auto [axis, value] :
         {std::pair{HomedAxis::kAll, c.before.all}, std::pair{HomedAxis::kX, c.before.x},
          std::pair{HomedAxis::kY, c.before.y}, std::pair{HomedAxis::kZ, c.before.z},
          std::pair{HomedAxis::kA, c.before.a}}) {
      host.flags.Homed(axis).store(value);
    }
    // The fake's reference call logs each request into host.events, which the next check compares
    // in order.
    HomeCncAxes(c.selection, host.Calls().reference, host.flags);
    EXPECT_EQ(host.events, c.requests);
    const Homed after = Read(host.flags);
    EXPECT_EQ(after.all, c.after.all);
    EXPECT_EQ(after.x, c.after.x);
    EXPECT_EQ(after.y, c.after.y);
    EXPECT_EQ(after.z, c.after.z);
    EXPECT_EQ(after.a, c.after.a);
  }
}

class HomingDialogTest : public ::testing::Test {
 protected:
  // The harness gets the program name and the screenshot directory defined for the build.
  HomingDialogTest() : harness(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR)) {}

  // The homing request blocks until the break arrives (or a generous bound).
  void BlockUntilBreak() {
    auto& calls = host.Calls();
    // Waits up to 30 s for breakSent. If it was set, the call returns a result other than kOk; on
    // a timeout it returns kOk, so a test that never breaks still ends.
    calls.reference = [this](std::uint32_t) {
      std::unique_lock lock(mutex);
      const bool broken =
          changed.wait_for(lock, std::chrono::seconds(30), [this] { return breakSent; });
      return broken ? 0xC9130018u : kOk;
    };
    // The flag is written under the mutex, so the waiting predicate cannot miss it between its
    // check and its wait; notifying after the lock is released lets the waiter take the mutex at
    // once.
    calls.referenceBreak = [this] {
      {
        std::lock_guard lock(mutex);
        breakSent = true;
      }
      changed.notify_all();
      return kOk;
    };
  }

  Harness harness;
  FakeControllerHost host;
  std::mutex mutex;
  std::condition_variable changed;
  // Read by the tests only after Run has returned, when the worker's calls are finished.
  bool breakSent = false;
};

// Without BlockUntilBreak the fake's reference returns at once, so the worker runs all three
// requests and closes the dialog itself.
TEST_F(HomingDialogTest, ClosesWhenTheHomingEnds) {
  HomingDialog dialog(host, kHomeAll, false);
  // No scripted actions, so only the worker can end the modal.
  harness.ExpectModal(kHomingTemplate, {});
  EXPECT_EQ(dialog.Run(), HomingDialog::kEndedByWorker);
  // The worker's close is no break.
  EXPECT_FALSE(dialog.Broken());
  EXPECT_EQ(host.events, (Events{"mctl_Reference 4", "mctl_Reference 1", "mctl_Reference 2"}));
  EXPECT_TRUE(host.flags.controllerResetDone.load());
  EXPECT_TRUE(host.flags.AxesHomed());
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

// Cancel sends the break, which releases the pending request. Run still reports kEndedByWorker
// because the dialog closes only once the request has returned. Broken() tells that a user's break
// happened, and Z stays unhomed.
TEST_F(HomingDialogTest, BreakEndsTheHomingAndTheDialogClosesWhenTheRequestReturns) {
  BlockUntilBreak();
  HomingDialog dialog(host, kHomeAll, false);
  harness.ExpectModal(kHomingTemplate, {Click(ui::kIdCancel)});
  EXPECT_EQ(dialog.Run(), HomingDialog::kEndedByWorker);
  EXPECT_TRUE(dialog.Broken());
  EXPECT_TRUE(breakSent);
  EXPECT_FALSE(host.flags.AxesHomed());
  EXPECT_FALSE(host.flags.Homed(HomedAxis::kZ).load());
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

// No action is scripted; the grace lets the harness end the modal on its own while the reference
// request is still waiting. Ending the dialog must send the break and join the worker, and
// Broken() stays false because no user asked for it.
TEST_F(HomingDialogTest, AnEndBeforeTheWorkerBreaksTheRequestAndJoinsIt) {
  BlockUntilBreak();
  harness.SetScriptedModalGrace(100);
  HomingDialog dialog(host, kHomeAll, false);
  harness.ExpectModal(kHomingTemplate, {});
  const auto start = std::chrono::steady_clock::now();
  dialog.Run();  // the harness ends it while the request blocks
  // The 20 s bound is below the fake's 30 s wait, so passing shows that the break, not the
  // timeout, released the request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(breakSent);
  EXPECT_FALSE(dialog.Broken());  // no user's break
  EXPECT_FALSE(host.flags.AxesHomed());
}

// The handling path with selection 3: the fake's pivexResults are keyed by call name. Code 1 means
// the modal ran, while code 2 comes back without any modal after a failed reset.
// controllerResetDone is never set on this path.
TEST_F(HomingDialogTest, HandlingAxis) {
  struct Case {
    const char* name;
    bool atActualPosition;
    std::map<std::string, std::uint32_t> results;
    int code;
    Events events;
  };
  for (const Case& c : {
           // A failing reference adds one text event. A warning, and a result whose row lies past
           // the texts, add none. Actual-position mode swaps the Reference call for
           // ReferenceActPos.
           Case{"homing run", false, {}, 1, {"Reset 3", "Reference 3"}},
           Case{"at the actual position", true, {}, 1, {"Reset 3", "ReferenceActPos 3"}},
           Case{"reset fails",
                false,
                {{"Reset", PIVEX_E_AXIS_FAULT}},
                2,
                {"Reset 3",
                 "message Fehler beim Reset Handlingachse.\nReferenzfahrt wird abgebrochen.",
                 "text Zeile 11"}},
           Case{"homing fails",
                false,
                {{"Reference", PIVEX_E_LIMIT_SWITCH_REACHED}},
                1,
                {"Reset 3", "Reference 3", "text Zeile 10"}},
           Case{"homing warns",
                false,
                {{"Reference", PIVEX_W_MOTION_BROKEN}},
                1,
                {"Reset 3", "Reference 3"}},
           Case{"a row past the texts",
                false,
                {{"Reference", 0xC0000040}},
                1,
                {"Reset 3", "Reference 3"}},
       }) {
    SCOPED_TRACE(c.name);
    FakeControllerHost handling;
    handling.pivexResults = c.results;
    HomingDialog dialog(handling, 3, true);
    dialog.SetAtActualPosition(c.atActualPosition);
    // The modal is expected only when the dialog will show; the reset-failure case returns before
    // showing it.
    if (c.code == 1) harness.ExpectModal(kHomingTemplate, {});
    EXPECT_EQ(dialog.Run(), c.code);
    EXPECT_EQ(handling.events, c.events);
    EXPECT_FALSE(handling.flags.controllerResetDone.load());
  }
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

// The window is wide enough for its title in a window manager's title bar:
// the bold caption and the title bar's icon and three buttons.
TEST_F(HomingDialogTest, TheWindowIsWideEnoughForItsTitle) {
  // Selection 0 is used only to build the dialog for measuring.
  HomingDialog dialog(host, 0, false);
  QFont bold = dialog.font();
  bold.setBold(true);
  const int caption = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Referenzfahrt"));
  // The three 20 px title-bar buttons plus 16 px for the icon: a 100 px caption needs at least 176
  // px. Both the size hint and the shown width are checked.
  EXPECT_GE(dialog.sizeHint().width(), caption + 3 * 20 + 16);
  dialog.show();
  EXPECT_GE(dialog.width(), caption + 3 * 20 + 16);
  dialog.hide();
}

TEST_F(HomingDialogTest, Photograph) {
  // One screenshot for each of the two templates ControllerTemplates returns.
  const QStringList files = harness.PhotographEveryTemplate(ControllerTemplates());
  EXPECT_EQ(files.size(), 2);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::corvel
