// Jogging with a held key and a held mouse button on an X server of the
// test's own: the server repeats a held key as pairs of release and press,
// and each hold must still start one jog and stop it once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "config/controller/controller_templates.h"
#include "config/controller/handling_axis_dialog.h"
#include "config/controller/tests/fake_controller_host.h"
#include "config/controller_flags.h"
#include "config/figures/test_figures_dialog.h"
#include "config/figures/test_figures_template.h"
#include "platform/ui/testing/event_wait.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/virtual_display.h"

namespace vantor::corvel {
namespace {

using ui::testing::VirtualDisplay;

// The display and the application on it, made before the first test and
// gone after the last; without Xvfb the tests skip.
class DisplayEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>();
    if (!display_->Running()) return;
    ::setenv("DISPLAY", display_->Name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The display has no session bus, and the desktop's is none of the
    // test's business.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    application_.reset();
    display_.reset();
  }

  static DisplayEnvironment* instance;
  const VirtualDisplay& Display() const { return *display_; }
  std::string Missing() const {
    if (!display_->Running()) return display_->Failure();
    if (!VirtualDisplay::CanPlay()) return "xdotool is not installed";
    return {};
  }

 private:
  int argc_ = 1;
  char name_[8] = "jogtest";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<QApplication> application_;
};

DisplayEnvironment* DisplayEnvironment::instance = static_cast<DisplayEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment));

// Counts the key presses a control receives: the server's repeats among
// them.
class PressCounter final : public QObject {
 public:
  int presses = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    return false;
  }
};

// A figure library that only counts the jog's start and stop.
class JogCountingLibrary final : public figures::FigureLibrary {
 public:
  int moves = 0;
  int aborts = 0;
  std::uint32_t GetDestinationPos(figures::Position& p) override { return Zero(p); }
  std::uint32_t GetPosition(figures::Position& p) override { return Zero(p); }
  std::uint32_t GetStatus(LinkoraMotionControlStatus& status) override {
    status = {};
    return 0;
  }
  std::uint32_t GetVelocity(LinkoraVelocityRecord& velocity) override {
    velocity = {};
    return 0;
  }
  std::uint32_t SetVelocity(const LinkoraVelocityRecord& /*velocity*/) override { return 0; }
  std::uint32_t SetTeachMode(std::uint32_t /*on*/) override { return 0; }
  std::uint32_t MoveRel(const figures::Position& /*p*/) override {
    ++moves;
    return 0;
  }
  std::uint32_t MoveAbs(const figures::Position& /*p*/) override { return 0; }
  std::uint32_t CircleAbs(const LinkoraCircleRecord& /*circle*/) override { return 0; }
  std::uint32_t SetMotionState(std::uint32_t state) override {
    aborts += state == 3 ? 1 : 0;
    return 0;
  }
  std::uint32_t Reset() override { return 0; }
  std::uint32_t LeaveHwls(std::uint32_t /*axisMask*/) override { return 0; }
  std::uint32_t SetPathBufferSize(std::int32_t /*size*/) override { return 0; }
  std::uint32_t EnablePath() override { return 0; }
  std::uint32_t DisablePath() override { return 0; }
  std::uint32_t StartPath() override { return 0; }
  std::uint32_t EndPath() override { return 0; }

 private:
  static std::uint32_t Zero(figures::Position& p) {
    p = {};
    return 0;
  }
};

// A hold long enough for the server's repeat (after 660 ms, 25 a second).
const std::vector<std::string> kHoldF4{"keydown", "F4", "sleep", "1.5", "keyup", "F4"};

class HeldJogTest : public ::testing::Test {
 protected:
  HeldJogTest() : harness_(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR)) {}

  void SetUp() override {
    const std::string missing = DisplayEnvironment::instance->Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Runs the dialog modally; `body` runs inside once its window has the
  // keyboard focus on `focusId`, then the dialog ends.
  void RunWithFocus(ui::Dialog& dialog, int focusId, const std::function<void(QWidget&)>& body) {
    QTimer::singleShot(0, &dialog, [&] {
      QWidget& control = *dialog.Control(focusId);
      dialog.activateWindow();
      control.setFocus();
      const bool focused = ui::testing::ProcessEventsUntil([&] { return control.hasFocus(); }, 10000);
      EXPECT_TRUE(focused) << "the dialog never had the keyboard focus";
      if (focused) body(control);
      // Releases wait a moment for a repeat that does not come.
      ui::testing::ProcessEventsUntil([] { return false; }, 300);
      dialog.End(ui::kIdOk);
    });
    harness_.RunScripted(dialog, {});
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join("; ").toStdString();
  }

  // Holds F4 on the control; true when the server repeated it.
  bool HoldF4(QWidget& control) {
    PressCounter counter;
    control.installEventFilter(&counter);
    EXPECT_TRUE(DisplayEnvironment::instance->Display().Play(kHoldF4));
    control.removeEventFilter(&counter);
    return counter.presses > 1;
  }

  // Presses the mouse on the button, leaves it, comes back and lets go.
  void HoldMouseAndWander(QWidget& button) {
    const QPoint centre = button.mapToGlobal(button.rect().center());
    const QPoint away = button.mapToGlobal(QPoint(button.width() + 40, button.height() / 2));
    const auto at = [](QPoint p) { return std::vector<std::string>{std::to_string(p.x()), std::to_string(p.y())}; };
    std::vector<std::string> steps{"mousemove"};
    const auto add = [&](std::vector<std::string> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    add(at(centre));
    add({"mousedown", "1", "sleep", "0.3", "mousemove"});
    add(at(away));
    add({"sleep", "0.3", "mousemove"});
    add(at(centre));
    add({"sleep", "0.3", "mouseup", "1"});
    EXPECT_TRUE(DisplayEnvironment::instance->Display().Play(steps));
  }

  ui::testing::Harness harness_;
};

TEST_F(HeldJogTest, AHeldKeyJogsTheFiguresOnceAndAWanderingMouseStopsOnce) {
  JogCountingLibrary library;
  ControllerFlags flags;
  flags.homed[0] = true;
  figures::TestFiguresDialog dialog(library, flags, {.showCanError = {}, .runHoming = {}});
  bool repeated = false;
  RunWithFocus(dialog, figures::kJogPlus, [&](QWidget& plus) {
    repeated = HoldF4(plus);
    ui::testing::ProcessEventsUntil([&] { return library.aborts > 0; }, 2000);
    EXPECT_EQ(library.moves, 1);
    EXPECT_EQ(library.aborts, 1);
    HoldMouseAndWander(plus);
  });
  EXPECT_TRUE(repeated) << "the server did not repeat the held key";
  EXPECT_EQ(library.moves, 2);
  EXPECT_EQ(library.aborts, 2);
}

TEST_F(HeldJogTest, AHeldKeyJogsAHandlingAxisOnceAndAWanderingMouseStopsOnce) {
  testing::FakeControllerHost host("[HandlingAxis]\nAxisNo = 1\n");
  HandlingAxisDialog dialog(host);
  const auto count = [&host](const std::string& prefix) {
    return std::count_if(host.events.begin(), host.events.end(),
                         [&](const std::string& event) { return event.rfind(prefix, 0) == 0; });
  };
  bool repeated = false;
  RunWithFocus(dialog, kJogPlusButton, [&](QWidget& plus) {
    repeated = HoldF4(plus);
    ui::testing::ProcessEventsUntil([&] { return count("Abort") > 0; }, 2000);
    EXPECT_EQ(count("MoveRel 1 2500000"), 1);
    EXPECT_EQ(count("Abort"), 1);
    HoldMouseAndWander(plus);
  });
  EXPECT_TRUE(repeated) << "the server did not repeat the held key";
  EXPECT_EQ(count("MoveRel 1 2500000"), 2);
  EXPECT_EQ(count("Abort"), 2);
}

}  // namespace
}  // namespace vantor::corvel
