// The test-figures dialog over the whole chain: the driver host, the kernel
// and the library in a namespace of the test's own, the drives reset and
// homed through the library; a relative circle and a path triangle driven
// from the dialog, with the track the machine really drove; a jog by F4 and
// a Stop in the middle of a circle.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "config/controller_flags.h"
#include "config/figures/figure_library.h"
#include "config/figures/test_figures_dialog.h"
#include "config/figures/test_figures_template.h"
#include "examples/tests/cnc_chain.h"
#include "examples/tests/set_point_frames.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel::figures {
namespace {

using examples_test::Coordinates;

constexpr Coordinates kStartPoint{30000, 30000, 30000};
// What the actual position may lag behind the path while it moves, and
// stand off its target once it stands.
constexpr std::int32_t kMovingTolerance = 1500;
constexpr std::int32_t kStandingTolerance = 50;
// How close the set-points come to a point of the path: a period's step
// is a few dozen increments at the figures' feed.
constexpr std::int64_t kCornerTolerance = 200;

// Distance of (x, y) from the segment a-b.
double DistanceToSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

class TestFiguresChainTest : public examples_test::CncChainTest {
 protected:
  TestFiguresChainTest() : CncChainTest("corvel-figures") {}

  // Every frame the drives received: the set-points show the path the
  // kernel commanded, period by period, whenever the dialog's timer looked.
  std::string FrameLog() override { return (folder_ / "frames.log").string(); }

  // Whether X's and Y's set-points, period by period since both drives
  // last had their mode of operation written, came through each of
  // `points` (X, Y). Asked again for a while: the driver host may not have
  // written the last frames yet.
  bool CommandedThrough(const std::vector<std::pair<std::int64_t, std::int64_t>>& points) {
    const auto through = [&] {
      const std::vector<examples_test::LoggedFrame> log = examples_test::ReadFrameLog(FrameLog());
      const std::size_t from = std::max(examples_test::DictionaryOf(log, 1).lastModeWrite,
                                        examples_test::DictionaryOf(log, 2).lastModeWrite);
      const std::vector<std::int64_t> xs = examples_test::SetPoints(log, 0x301, from);
      const std::vector<std::int64_t> ys = examples_test::SetPoints(log, 0x302, from);
      return std::all_of(points.begin(), points.end(), [&](const auto& point) {
        for (std::size_t k = 0; k < std::min(xs.size(), ys.size()); ++k) {
          if (std::abs(xs[k] - point.first) <= kCornerTolerance &&
              std::abs(ys[k] - point.second) <= kCornerTolerance) {
            return true;
          }
        }
        return false;
      });
    };
    return ui::testing::ProcessEventsUntil(through, 60000);
  }

  void MoveToStart() {
    Coordinates target = kStartPoint;
    ASSERT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
    ASSERT_TRUE(AwaitMotionEnd());
  }

  // Starts the selected figure and waits (bounded) until its last leg ended.
  static bool DriveFigure(TestFiguresDialog& dialog, int figure) {
    dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(figure);
    dialog.Command(figures::kStart);
    if (!dialog.FigureRunning()) return false;
    return ui::testing::ProcessEventsUntil(
        [&] { return !dialog.FigureRunning() && dialog.TriangleStep() == 0; }, 120000);
  }

  static bool Near(const figures::Position& a, const Coordinates& b, std::int32_t tolerance) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
  }
};

TEST_F(TestFiguresChainTest, FiguresDriveTheirRealTrackJogAndStop) {
  MoveToStart();
  ASSERT_FALSE(HasFatalFailure());
  ControllerFlags flags;
  flags.controllerInitialised = true;
  flags.controllerResetDone = true;
  flags.homed[0] = true;
  std::vector<std::uint32_t> errors;
  LibraryFigureCalls library;
  TestFiguresDialog dialog(library, flags,
                           {.showCanError = [&](QWidget*, std::uint32_t code) { errors.push_back(code); },
                            .runHoming = {}});
  ui::testing::Harness harness(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR));
  harness.SetScriptedModalGrace(240000);
  const auto drive = [&] {
    // The diagram shows 0 to 60 mm in X and Y.
    for (const int edit : {kLimitXNegative, kLimitYNegative}) dialog.ControlAs<QLineEdit>(edit)->setText("0");
    for (const int edit : {kLimitXPositive, kLimitYPositive}) dialog.ControlAs<QLineEdit>(edit)->setText("60");
    EXPECT_DOUBLE_EQ(dialog.Plot().Scale().xSpan, 60000.0);
    // A circle around the start plus (10, 10) mm, radius 14.142 mm.
    dialog.ControlAs<QLineEdit>(kPointX)->setText(QStringLiteral("10"));
    dialog.ControlAs<QLineEdit>(kPointY)->setText(QStringLiteral("10"));
    EXPECT_TRUE(DriveFigure(dialog, 1));
    // Whenever the dialog's timer sampled it, the machine was on the
    // circle; the set-points pass its far side, (50, 50) mm, however few
    // samples a loaded machine leaves the timer.
    const std::vector<figures::Position> circle = dialog.Track();
    ASSERT_FALSE(circle.empty());
    const double radius = std::hypot(10000.0, 10000.0);
    for (const figures::Position& p : circle) {
      EXPECT_NEAR(std::hypot(p[0] - 40000.0, p[1] - 40000.0), radius, kMovingTolerance);
    }
    EXPECT_TRUE(CommandedThrough({{50000, 50000}}));
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return Status().InMotion == 0; }, 60000));
    figures::Position standing{};
    ASSERT_FALSE(Failed(library.GetPosition(standing)));
    EXPECT_TRUE(Near(standing, kStartPoint, kStandingTolerance)) << standing[0] << " " << standing[1];
    harness.PhotographWindow(dialog, QStringLiteral("166-test-figures-real-circle"));

    // The triangle in path mode through (40, 35) and (35, 45) mm.
    dialog.ControlAs<QLineEdit>(kPointX)->setText(QStringLiteral("40"));
    dialog.ControlAs<QLineEdit>(kPointY)->setText(QStringLiteral("35"));
    dialog.ControlAs<QLineEdit>(kSecondX)->setText(QStringLiteral("35"));
    dialog.ControlAs<QLineEdit>(kSecondY)->setText(QStringLiteral("45"));
    EXPECT_TRUE(DriveFigure(dialog, 3));
    // Whenever the dialog's timer sampled it, the machine was on the
    // triangle's outline; and the set-points pass both corners.
    const std::vector<figures::Position> triangle = dialog.Track();
    ASSERT_FALSE(triangle.empty());
    const double corners[4][2] = {{30000, 30000}, {40000, 35000}, {35000, 45000}, {30000, 30000}};
    for (const figures::Position& p : triangle) {
      double offOutline = 1e9;
      for (int edge = 0; edge < 3; ++edge) {
        offOutline = std::min(offOutline, DistanceToSegment(p[0], p[1], corners[edge][0], corners[edge][1],
                                                            corners[edge + 1][0], corners[edge + 1][1]));
      }
      EXPECT_LE(offOutline, kMovingTolerance) << p[0] << " " << p[1];
    }
    EXPECT_TRUE(CommandedThrough({{40000, 35000}, {35000, 45000}}));
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return Status().InMotion == 0; }, 60000));
    ASSERT_FALSE(Failed(library.GetPosition(standing)));
    EXPECT_TRUE(Near(standing, kStartPoint, kStandingTolerance)) << standing[0] << " " << standing[1];
    // Path mode is off again: a plain move runs at once.
    Coordinates target{32000, 30000, 30000};
    EXPECT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS);
    EXPECT_TRUE(ui::testing::ProcessEventsUntil([&] { return Status().InMotion == 0; }, 60000));
    harness.PhotographWindow(dialog, QStringLiteral("166-test-figures-real-triangle"));

    // F4 held on the plus button jogs X; its release stops the machine.
    QWidget* plus = dialog.Control(kJogPlus);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QCoreApplication::sendEvent(plus, &press);
    EXPECT_TRUE(ui::testing::ProcessEventsUntil([&] { return Position()[0] > 35000; }, 60000));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
    QCoreApplication::sendEvent(plus, &release);
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return Status().InMotion == 0; }, 60000));
    const std::int32_t stoppedAt = Position()[0];
    EXPECT_LT(stoppedAt, 100000);
    EXPECT_EQ(Position()[1], 30000);

    // Stop in the middle of a circle: the machine stands off its start.
    dialog.ControlAs<QLineEdit>(kPointX)->setText(QStringLiteral("10"));
    dialog.ControlAs<QLineEdit>(kPointY)->setText(QStringLiteral("10"));
    dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(1);
    dialog.Command(figures::kStart);
    ASSERT_TRUE(dialog.FigureRunning());
    // Stopped once the machine itself is 5 mm on its way, whenever the
    // dialog's timer samples it.
    ASSERT_TRUE(ui::testing::ProcessEventsUntil(
        [&] {
          const Coordinates at = Position();
          return std::abs(at[0] - stoppedAt) + std::abs(at[1] - 30000) > 5000;
        },
        60000));
    dialog.Command(kStop);
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return !dialog.FigureRunning(); }, 60000));
    EXPECT_EQ(Status().InMotion, 0u);
    const Coordinates standingAfterStop = Position();
    EXPECT_GT(std::abs(standingAfterStop[0] - stoppedAt) + std::abs(standingAfterStop[1] - 30000), 1000);
  };
  // The dialog ends also when a check gave up half-way.
  QTimer::singleShot(0, &dialog, [&] {
    drive();
    dialog.End(ui::kIdOk);
  });
  harness.RunScripted(dialog, {});
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join("; ").toStdString();
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? 0u : errors[0]);
  EXPECT_TRUE(harness.Boxes().empty());
}

}  // namespace
}  // namespace vantor::corvel::figures
