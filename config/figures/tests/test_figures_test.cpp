// The test-figures dialog over a scripted library that moves a simulated
// machine: figures, jogs, Stop, leg ends and the messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <cmath>
#include <deque>
#include <numbers>
#include <string>

#include "config/controller_flags.h"
#include "config/jog_button.h"
#include "config/figures/test_figures_dialog.h"
#include "config/figures/test_figures_template.h"
#include "config/language.h"
#include "platform/ui/drawing_area.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel::figures {
namespace {

// A figure of the scripted machine runs in well under a second on a quiet
// machine and has taken over ten on a crowded one, and a test's body runs
// inside the dialog's script: the bounds only end a hang.
constexpr int kFigureRunBoundMs = 60000;
// Set as the harness's scripted modal grace in the fixture; it exceeds two kFigureRunBoundMs
// waits.
constexpr int kTestBodyGraceMs = 150000;

// A machine that runs each move as a few interpolated points, one per
// position read, and jogs a fixed step per read until aborted.
class ScriptedLibrary final : public FigureLibrary {
 public:
  // Each call that goes through Result, stored as its name and arguments in one string; CountCalls
  // matches their prefixes. GetPosition and GetStatus are not recorded.
  std::vector<std::string> calls;
  // Keyed by the full recorded string, such as "Reset" or "SetTeachMode 0"; a missing key means 0.
  // A failing MoveRel, MoveAbs or CircleAbs returns before changing the motion. SetMotionState,
  // EnablePath and DisablePath change state whatever their result.
  std::map<std::string, std::uint32_t> failures;  // call name -> result
  // Where the machine stands; the fixture starts it at (10000, 20000, 5000).
  Position position{};
  // Each GetPosition takes the front point as the new position.
  std::deque<Position> pending;  // points still to drive
  // MoveAbs targets collected while path mode is on; StartPath turns each into a line and empties
  // the buffer.
  std::vector<Position> pathBuffer;
  bool pathEnabled = false;
  // +1 or -1 while a jog runs, 0 otherwise; jogAxis names the axis it moves.
  int jogDirection = 0;
  std::int32_t jogAxis = 0;

  // Records the call, then returns the scripted failure for that exact string, or 0.
  std::uint32_t Result(const std::string& name) {
    calls.push_back(name);
    const auto found = failures.find(name);
    return found == failures.end() ? 0 : found->second;
  }
  // Also what GetStatus reports as InMotion, and part of what WaitIdle waits out.
  bool Moving() const { return !pending.empty() || jogDirection != 0; }

  // Queues five points on the straight line from the last queued point, or from the position when
  // nothing is queued. The steps use integer division: X from 10000 to 50000 gives 18000, 26000,
  // 34000, 42000 and exactly 50000. All nine entries are interpolated.
  void Line(const Position& to) {
    Position from = pending.empty() ? position : pending.back();
    for (int step = 1; step <= 5; ++step) {
      Position p{};
      for (std::size_t i = 0; i < 9; ++i) p[i] = from[i] + (to[i] - from[i]) * step / 5;
      pending.push_back(p);
    }
  }

  // The last queued point, or the position when nothing is queued.
  std::uint32_t GetDestinationPos(Position& p) override {
    const auto r = Result("GetDestinationPos");
    p = pending.empty() ? position : pending.back();
    return r;
  }
  // Reading the position is what moves the machine. Each read takes one queued point or, with
  // nothing queued, moves 100 units along the jog axis. It always succeeds.
  std::uint32_t GetPosition(Position& p) override {
    if (!pending.empty()) {
      position = pending.front();
      pending.pop_front();
    } else if (jogDirection != 0) {
      position[static_cast<std::size_t>(jogAxis)] += jogDirection * 100;
    }
    p = position;
    return 0;
  }
  // Only InMotion is filled; everything else is zeroed.
  std::uint32_t GetStatus(LinkoraMotionControlStatus& status) override {
    status = {};
    status.InMotion = Moving() ? 1 : 0;
    return 0;
  }
  std::uint32_t GetVelocity(LinkoraVelocityRecord& v) override {
    v = {};
    return Result("GetVelocity");
  }
  // Records the linear process velocity, so the tests can check the dialog's conversion (12.5 in
  // the edit arrives as 12500).
  std::uint32_t SetVelocity(const LinkoraVelocityRecord& v) override {
    return Result("SetVelocity " + std::to_string(v.LinearProcessVel));
  }
  std::uint32_t SetTeachMode(std::uint32_t on) override { return Result("SetTeachMode " + std::to_string(on)); }
  // Queues no points. The last non-zero entry of the distance picks the jog axis, its sign the
  // direction, and the jog then runs until SetMotionState.
  std::uint32_t MoveRel(const Position& p) override {
    const auto r = Result("MoveRel " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    if (r != 0) return r;
    for (std::size_t i = 0; i < 3; ++i) {
      if (p[i] != 0) {
        jogAxis = static_cast<std::int32_t>(i);
        jogDirection = p[i] > 0 ? 1 : -1;
      }
    }
    return 0;
  }
  // In path mode the target is only buffered; otherwise it becomes a line at once.
  std::uint32_t MoveAbs(const Position& p) override {
    const auto r = Result("MoveAbs " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    if (r != 0) return r;
    if (pathEnabled) {
      pathBuffer.push_back(p);
    } else {
      Line(p);
    }
    return 0;
  }
  // Queues a full turn of 24 points around the centre in CircleValue[0] and [1]. The turn starts
  // from the current position, not the last queued point, at the radius found there. Direction 0
  // turns by negative angles, and any other value by positive ones. The 24th point is EndPosition
  // itself, so the figure ends exactly there despite rounding.
  std::uint32_t CircleAbs(const LinkoraCircleRecord& c) override {
    const auto r = Result("CircleAbs plane " + std::to_string(c.Plane) + " dir " + std::to_string(c.Direction) +
                          " centre " + std::to_string(c.CircleValue[0]) + " " + std::to_string(c.CircleValue[1]));
    if (r != 0) return r;
    const double cx = c.CircleValue[0];
    const double cy = c.CircleValue[1];
    const double radius = std::hypot(position[0] - cx, position[1] - cy);
    const double start = std::atan2(position[1] - cy, position[0] - cx);
    for (int step = 1; step <= 24; ++step) {
      const double angle = start + (c.Direction == 0 ? -1 : 1) * 2.0 * std::numbers::pi * step / 24;
      Position p = position;
      p[0] = static_cast<std::int32_t>(std::lround(cx + radius * std::cos(angle)));
      p[1] = static_cast<std::int32_t>(std::lround(cy + radius * std::sin(angle)));
      if (step == 24) p = Position{c.EndPosition[0], c.EndPosition[1], c.EndPosition[2]};
      pending.push_back(p);
    }
    return 0;
  }
  // Drops every queued point and any jog before returning the scripted result, so a stop takes
  // effect even when it reports failure.
  std::uint32_t SetMotionState(std::uint32_t state) override {
    const auto r = Result("SetMotionState " + std::to_string(state));
    pending.clear();
    jogDirection = 0;
    return r;
  }
  std::uint32_t Reset() override { return Result("Reset"); }
  std::uint32_t LeaveHwls(std::uint32_t mask) override { return Result("LeaveHwls " + std::to_string(mask)); }
  std::uint32_t SetPathBufferSize(std::int32_t size) override {
    return Result("SetPathBufferSize " + std::to_string(size));
  }
  // The flag is set before the result is looked up, so it holds even when EnablePath is scripted
  // to fail.
  std::uint32_t EnablePath() override {
    pathEnabled = true;
    return Result("EnablePath");
  }
  std::uint32_t DisablePath() override {
    pathEnabled = false;
    return Result("DisablePath");
  }
  // Lines to the buffered targets in order, each starting from the previous one.
  std::uint32_t StartPath() override {
    for (const Position& p : pathBuffer) Line(p);
    pathBuffer.clear();
    return Result("StartPath");
  }
  std::uint32_t EndPath() override { return Result("EndPath"); }
};

class TestFiguresFixture : public ::testing::Test {
 protected:
  // Homed, reset and initialised, so the dialog's commands go ahead; the machine starts at (10000,
  // 20000, 5000).
  TestFiguresFixture() : harness_(QStringLiteral("corvel"), QStringLiteral(VANTOR_SCREENSHOT_DIR)) {
    flags_.homed[0] = true;
    flags_.controllerResetDone = true;
    flags_.controllerInitialised = true;
    library_.position = Position{10000, 20000, 5000};
    harness_.SetScriptedModalGrace(kTestBodyGraceMs);
  }

  // Runs the dialog and the body inside its modal loop, then closes it.
  void RunDialog(const std::function<void(TestFiguresDialog&)>& body) {
    // The error callback records the code and the widget it is shown over. The homing callback
    // counts runs and returns homingBreaks_, which the homing test flips.
    TestFiguresDialog dialog(library_, flags_,
                             {.showCanError =
                                  [this](QWidget* owner, std::uint32_t code) {
                                    shownErrors_.push_back(code);
                                    errorOwners_.push_back(owner);
                                  },
                              .runHoming = [this](QWidget*) {
                                ++homingRuns_;
                                return homingBreaks_;
                              }});
    // Queued on a zero timer, so the body runs inside the dialog's modal loop. End follows even
    // when an ASSERT returned early from the body, so RunScripted comes back.
    QTimer::singleShot(0, &dialog, [&] {
      body(dialog);
      dialog.End(ui::kIdOk);
    });
    harness_.RunScripted(dialog, {});
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join("; ").toStdString();
  }

  // The dialog posts a leg's end as the machine comes to rest, and the
  // leg's track is drawn when that arrives: whatever was posted is delivered
  // before the dialog counts as idle. The event loop's batches are cut by
  // time, so on a crowded machine a batch may end between the post and its
  // delivery.
  bool WaitIdle(TestFiguresDialog& dialog) {
    return ui::testing::ProcessEventsUntil(
        [&] {
          // Delivers posted events now, so a leg end posted in the last batch is handled before
          // the idle check.
          QCoreApplication::sendPostedEvents();
          // Idle needs all three: no figure running, no triangle leg pending, and nothing queued
          // or jogging in the library.
          return !dialog.FigureRunning() && dialog.TriangleStep() == 0 && !library_.Moving();
        },
        kFigureRunBoundMs);
  }

  std::size_t CountCalls(const std::string& prefix) const {
    std::size_t count = 0;
    // rfind at 0 is a prefix test, so "MoveAbs 25000 70000" matches whatever Z follows.
    for (const auto& call : library_.calls) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // Sent synchronously, without the auto-repeat flag.
  static void Key(QWidget* control, QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &event);
  }

  ui::testing::Harness harness_;
  ControllerFlags flags_;
  ScriptedLibrary library_;
  std::vector<std::uint32_t> shownErrors_;
  std::vector<QWidget*> errorOwners_;
  int homingRuns_ = 0;
  bool homingBreaks_ = false;
};

// Matches X and Y exactly; scripted lines end exactly on their targets, so corners appear as
// given.
bool PassesThrough(const std::vector<Position>& track, std::int32_t x, std::int32_t y) {
  for (const Position& p : track) {
    if (p[0] == x && p[1] == y) return true;
  }
  return false;
}

// The shift and zoom buttons show drawn arrows, each a picture of its own,
// and keep their mnemonics as shortcuts.
TEST_F(TestFiguresFixture, TheShiftAndZoomButtonsShowArrows) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // Each template text "&l", "&r" and so on becomes the Alt shortcut of its letter.
    const std::pair<int, const char*> buttons[] = {{kShiftLeft, "Alt+L"}, {kShiftRight, "Alt+R"},
                                                   {kShiftUp, "Alt+O"},   {kShiftDown, "Alt+U"},
                                                   {kZoomIn, "Alt+V"},    {kZoomOut, "Alt+K"}};
    // Raw image bytes: six distinct entries mean six different pictures.
    QSet<QByteArray> pictures;
    for (const auto& [id, shortcut] : buttons) {
      auto* button = dialog.ControlAs<QAbstractButton>(id);
      EXPECT_TRUE(button->text().isEmpty()) << id;
      ASSERT_FALSE(button->icon().isNull()) << id;
      EXPECT_EQ(button->shortcut().toString(), QString::fromLatin1(shortcut)) << id;
      const QImage image = button->icon().pixmap(button->iconSize()).toImage();
      pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                 static_cast<qsizetype>(image.sizeInBytes())));
    }
    EXPECT_EQ(pictures.size(), 6);
    harness_.PhotographWindow(dialog, QStringLiteral("166-test-figures-arrows"));
  });
}

TEST_F(TestFiguresFixture, CirclesEndAtTheirStartAndDrawTheirTrack) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // 0 is the absolute circle and 1 the relative one; both start from (10000, 20000, 5000).
    for (const int figure : {0, 1}) {
      dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(figure);
      dialog.ControlAs<QLineEdit>(kFigureVelocity)->setText(QStringLiteral("12.5"));
      dialog.Command(kStart);
      ASSERT_TRUE(dialog.FigureRunning());
      ASSERT_TRUE(WaitIdle(dialog));
      ASSERT_FALSE(dialog.Track().empty());
      // The circle's last point is its EndPosition, which is the start.
      EXPECT_EQ(dialog.Track().back(), (Position{10000, 20000, 5000}));
    }
    // Figure 1 with centre offsets (50, 50) mm has radius 70.711 mm.
    EXPECT_EQ(dialog.PreviewRadius(), 70710);
    int polylines = 0;
    for (const auto& shape : dialog.Area().Shapes()) polylines += shape.kind == ui::DrawnShape::Kind::kPolyline;
    EXPECT_EQ(polylines, 1);
    harness_.PhotographWindow(dialog, QStringLiteral("166-test-figures-circle"));
  });
  // 12.5 in the edit arrives as 12500, once per figure.
  EXPECT_EQ(CountCalls("SetVelocity 12500"), 2u);
  // The absolute centre is (50000, 50000), at radius 50000 from the start. The relative one is the
  // start plus (50000, 50000), which is (60000, 70000); its radius of 70710.68 is previewed as
  // 70710.
  EXPECT_EQ(CountCalls("CircleAbs plane 0 dir 1 centre 50000 50000"), 1u);
  EXPECT_EQ(CountCalls("CircleAbs plane 0 dir 1 centre 60000 70000"), 1u);
  EXPECT_TRUE(shownErrors_.empty());
}

TEST_F(TestFiguresFixture, TrianglesPassTheirCornersAndThePathOneEndsPathMode) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // Both triangles go start, (50000, 50000), (25000, 70000), start. Each target is sent once per
    // triangle, hence two of each below.
    for (const int figure : {2, 3}) {
      dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(figure);
      dialog.Command(kStart);
      ASSERT_TRUE(WaitIdle(dialog));
      EXPECT_TRUE(PassesThrough(dialog.Track(), 50000, 50000)) << figure;
      if (figure == 2) {
        // The single-move triangle records leg by leg: its last leg ends at the start.
        EXPECT_EQ(dialog.Track().back(), (Position{10000, 20000, 5000}));
      } else {
        EXPECT_TRUE(PassesThrough(dialog.Track(), 25000, 70000));
        EXPECT_EQ(dialog.Track().back(), (Position{10000, 20000, 5000}));
      }
    }
    harness_.PhotographWindow(dialog, QStringLiteral("166-test-figures-triangle"));
  });
  EXPECT_EQ(CountCalls("MoveAbs 50000 50000 5000"), 2u);
  EXPECT_EQ(CountCalls("MoveAbs 25000 70000 5000"), 2u);
  EXPECT_EQ(CountCalls("MoveAbs 10000 20000 5000"), 2u);
  // The last two calls: the path triangle ends its path, then leaves path mode.
  const std::vector<std::string> pathTail(library_.calls.end() - 2, library_.calls.end());
  EXPECT_EQ(pathTail, (std::vector<std::string>{"EndPath", "DisablePath"}));
  EXPECT_FALSE(library_.pathEnabled);
  // One path of three buffered legs, asked for by the path triangle only.
  EXPECT_EQ(CountCalls("SetPathBufferSize 3"), 1u);
}

TEST_F(TestFiguresFixture, StopMidFigureAbortsAndTheNextLegIsNotStarted) {
  RunDialog([&](TestFiguresDialog& dialog) {
    dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(2);
    dialog.Command(kStart);
    // The single-move triangle is on its first leg; Stop clears the step, so the second leg is
    // never sent.
    ASSERT_EQ(dialog.TriangleStep(), 1);
    dialog.Command(kStop);
    EXPECT_EQ(dialog.TriangleStep(), 0);
    ASSERT_TRUE(WaitIdle(dialog));
    QApplication::processEvents();
    // The path triangle: Stop ends and disables path mode.
    dialog.ControlAs<QComboBox>(kFigureList)->setCurrentIndex(3);
    dialog.Command(kStart);
    // Step 3 at once: the path triangle buffers all three legs before starting.
    ASSERT_EQ(dialog.TriangleStep(), 3);
    dialog.Command(kStop);
    ASSERT_TRUE(WaitIdle(dialog));
  });
  EXPECT_EQ(CountCalls("MoveAbs 25000 70000"), 1u);  // only the path triangle's buffered one
  // One SetMotionState 3 per Stop.
  EXPECT_EQ(CountCalls("SetMotionState 3"), 2u);
  EXPECT_EQ(CountCalls("EndPath"), 1u);
  EXPECT_FALSE(library_.pathEnabled);
}

TEST_F(TestFiguresFixture, F4OnThePlusButtonJogsAndTheReleaseStops) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // With axis Y chosen, the jog's MoveRel carries its distance in the second entry.
    dialog.ControlAs<QAbstractButton>(kAxisY)->setChecked(true);
    QWidget* plus = dialog.Control(kJogPlus);
    Key(plus, QEvent::KeyPress, Qt::Key_F4);
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return library_.jogDirection != 0; }));
    const std::int32_t before = library_.position[1];
    // Each position read moves the jog by 100, so this waits for at least four reads by the
    // dialog.
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return library_.position[1] > before + 300; }));
    // An auto-repeat does not move again; minus while plus runs does nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(plus, &repeat);
    Key(dialog.Control(kJogMinus), QEvent::KeyPress, Qt::Key_F3);
    QApplication::processEvents();
    Key(plus, QEvent::KeyRelease, Qt::Key_F4);
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return library_.jogDirection == 0; }));
  });
  // One MoveRel despite the auto-repeat and the minus press; the jog's distance is 1000000 along
  // Y.
  EXPECT_EQ(CountCalls("MoveRel"), 1u);
  EXPECT_EQ(CountCalls("MoveRel 0 1000000 0"), 1u);
  EXPECT_EQ(CountCalls("SetTeachMode 1"), 1u);
  EXPECT_EQ(CountCalls("SetVelocity 20000"), 1u);
  // The release stops the jog with SetMotionState 3.
  EXPECT_GE(CountCalls("SetMotionState 3"), 1u);
  EXPECT_TRUE(harness_.Boxes().empty());
}

TEST_F(TestFiguresFixture, BeforeHomingAJogOnlyShowsTheMessage) {
  // X is not homed; language 1 gives the English message text checked below.
  flags_.homed[0] = false;
  SetLanguage(1);
  RunDialog([&](TestFiguresDialog& dialog) {
    // Posted straight to the dialog's address with the plus jog's code, as a jog button posts it.
    dialog.Address().Post(kJogPressed, kJogPlusCode, 0);
    ASSERT_TRUE(ui::testing::ProcessEventsUntil([&] { return !harness_.Boxes().empty(); }));
    dialog.Address().Post(kJogReleased, kJogPlusCode, 0);
    QApplication::processEvents();
  });
  // Back to language 0 before any assertion can return, so later tests see their German texts.
  SetLanguage(0);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text, QStringLiteral("No homing executed\nFirst execute a homing of the axes"));
  // Neither the press nor the release reaches the library.
  EXPECT_EQ(CountCalls("MoveRel"), 0u);
  EXPECT_EQ(CountCalls("SetMotionState"), 0u);
}

TEST_F(TestFiguresFixture, FailuresShowTheMaskedCodeOverTheDialogAndEndTheHandler) {
  // Start fails at SetTeachMode 0, before any circle is sent; kReset fails at Reset.
  library_.failures["SetTeachMode 0"] = 0xC9130016;
  library_.failures["Reset"] = 0xC9130005;
  QWidget* shownBy = nullptr;
  RunDialog([&](TestFiguresDialog& dialog) {
    shownBy = &dialog;
    dialog.Command(kStart);
    EXPECT_FALSE(dialog.FigureRunning());
    dialog.Command(kReset);
  });
  // The codes are shown with their top four bits cleared: 0xC9130016 becomes 0x09130016.
  EXPECT_EQ(shownErrors_, (std::vector<std::uint32_t>{0x09130016, 0x09130005}));
  // Owned by the dialog, the box stays above the dialog it blocks.
  EXPECT_EQ(errorOwners_, (std::vector<QWidget*>{shownBy, shownBy}));
  EXPECT_EQ(CountCalls("CircleAbs"), 0u);
  // The failed Reset clears the reset flag the fixture set.
  EXPECT_FALSE(flags_.controllerResetDone);
}

TEST_F(TestFiguresFixture, MeasuringShowsTheLengthAndSmallZoomDragsBeep) {
  SetLanguage(1);
  RunDialog([&](TestFiguresDialog& dialog) {
    QWidget* area = &dialog.Area();
    const auto mouse = [area](QEvent::Type type, QPoint at) {
      QMouseEvent event(type, QPointF(at), area->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(area, &event);
    };
    // Limits 0..360 mm over the 360 inner pixels: one pixel is one millimetre.
    for (const int edit : {kLimitXNegative, kLimitYNegative}) dialog.ControlAs<QLineEdit>(edit)->setText("0");
    for (const int edit : {kLimitXPositive, kLimitYPositive}) dialog.ControlAs<QLineEdit>(edit)->setText("360");
    dialog.ControlAs<QAbstractButton>(kMeasure)->click();
    mouse(QEvent::MouseButtonPress, QPoint(100, 100));
    mouse(QEvent::MouseMove, QPoint(103, 100));
    EXPECT_TRUE(dialog.Area().RubberLine().has_value());
    // A 3-pixel drag at one millimetre per pixel, so the box reads 3.000 mm.
    mouse(QEvent::MouseButtonRelease, QPoint(103, 100));
    EXPECT_FALSE(dialog.Area().RubberLine().has_value());
    dialog.ControlAs<QAbstractButton>(kMeasure)->click();
    // Zoom mode: a drag of one pixel is 1 mm wide but no height at all.
    const PlotScale before = dialog.Plot().Scale();
    mouse(QEvent::MouseButtonPress, QPoint(100, 100));
    // One pixel wide is 1 mm, but the drag has no height: too small to zoom, so a beep and no
    // change.
    mouse(QEvent::MouseButtonRelease, QPoint(101, 100));
    EXPECT_EQ(harness_.Beeps(), 1);
    EXPECT_DOUBLE_EQ(dialog.Plot().Scale().xSpan, before.xSpan);
  });
  SetLanguage(0);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text, QStringLiteral("Length :3.000 mm"));
}

// Only the left button drags: the right and the middle one start nothing
// and end nothing, in zoom and in measure mode.
TEST_F(TestFiguresFixture, OnlyTheLeftButtonDragsInThePlot) {
  RunDialog([&](TestFiguresDialog& dialog) {
    QWidget* area = &dialog.Area();
    const auto mouse = [area](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), area->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
      QCoreApplication::sendEvent(area, &event);
    };
    const PlotScale before = dialog.Plot().Scale();
    std::size_t boxes = 0;
    // In each pass, another button drags nothing; then a left drag survives that button's release
    // in the middle.
    for (const bool measuring : {false, true}) {
      if (measuring) dialog.ControlAs<QAbstractButton>(kMeasure)->click();
      for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(std::to_string(measuring) + " button " + std::to_string(other));
        mouse(QEvent::MouseButtonPress, QPoint(100, 100), other, other);
        mouse(QEvent::MouseMove, QPoint(200, 250), Qt::NoButton, other);
        EXPECT_FALSE(dialog.Area().RubberBand().has_value());
        EXPECT_FALSE(dialog.Area().RubberLine().has_value());
        mouse(QEvent::MouseButtonRelease, QPoint(200, 250), other, Qt::NoButton);
        EXPECT_DOUBLE_EQ(dialog.Plot().Scale().xSpan, before.xSpan);
        EXPECT_EQ(harness_.Boxes().size(), boxes);
        // During a left drag another button's release leaves it going.
        mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
        // Another button is released during the left drag; the left button is still held.
        mouse(QEvent::MouseButtonRelease, QPoint(150, 150), other, Qt::LeftButton);
        mouse(QEvent::MouseMove, QPoint(200, 250), Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(measuring ? dialog.Area().RubberLine().has_value() : dialog.Area().RubberBand().has_value());
        mouse(QEvent::MouseButtonRelease, QPoint(200, 250), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(dialog.Area().RubberBand().has_value() || dialog.Area().RubberLine().has_value());
        // Undoes the left drag's zoom, so the next pass starts from the same scale.
        dialog.ResetZoom();
        // Measure-mode left drags each add a length box; the count is kept to compare after the
        // next pass.
        boxes = harness_.Boxes().size();
      }
    }
    // No drag was too small to zoom.
    EXPECT_EQ(harness_.Beeps(), 0);
  });
  // The left drags in measure mode, one for each other button.
  EXPECT_EQ(harness_.Boxes().size(), 2u);
}

TEST_F(TestFiguresFixture, InvalidDiagramLimitsKeepTheScale) {
  RunDialog([&](TestFiguresDialog& dialog) {
    const PlotScale before = dialog.Plot().Scale();
    // -200 equals the default X- limit: an empty range, so the message appears and no new scale is
    // applied.
    dialog.ControlAs<QLineEdit>(kLimitXPositive)->setText(QStringLiteral("-200"));
    EXPECT_DOUBLE_EQ(dialog.Plot().Scale().xSpan, before.xSpan);
    dialog.ControlAs<QLineEdit>(kLimitXPositive)->setText(QStringLiteral("100"));
    // -200 to 100 mm is 300 mm, at 1000 units each.
    EXPECT_DOUBLE_EQ(dialog.Plot().Scale().xSpan, 300000.0);
    // The applied limits are also the saved scale, so zooming out beyond them beeps.
    dialog.Command(kZoomOut);
    EXPECT_EQ(harness_.Beeps(), 1);
  });
  ASSERT_GE(harness_.Boxes().size(), 1u);
  EXPECT_TRUE(harness_.Boxes()[0].request.text.startsWith(QStringLiteral("Diagrammgrenzen ungültig !")));
}

TEST_F(TestFiguresFixture, VelocitiesBeyondTheRecordSendNothing) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // Too large for the velocity record: Start shows the velocity message and sends nothing.
    dialog.ControlAs<QLineEdit>(kFigureVelocity)->setText(QStringLiteral("1e300"));
    dialog.Command(kStart);
    EXPECT_FALSE(dialog.FigureRunning());
    // A jog velocity too large as well: the jog ends without a message.
    dialog.ControlAs<QLineEdit>(kJogVelocity)->setText(QStringLiteral("3000000"));
    dialog.Address().Post(kJogPressed, kJogPlusCode, 0);
    QApplication::processEvents();
  });
  EXPECT_EQ(CountCalls("SetVelocity"), 0u);
  EXPECT_EQ(CountCalls("CircleAbs"), 0u);
  EXPECT_EQ(CountCalls("MoveRel"), 0u);
  ASSERT_EQ(harness_.Boxes().size(), 1u);  // the figure's velocity message; the jog stops silently
  EXPECT_EQ(harness_.Boxes()[0].request.text,
            QStringLiteral("Fehlerhafte Eingabe der Geschwindigkeit für Kreis fahren !"));
}

TEST_F(TestFiguresFixture, HomingRereadsTheDestinationUnlessBroken) {
  RunDialog([&](TestFiguresDialog& dialog) {
    // Reads made while the dialog opened.
    const std::size_t reads = CountCalls("GetDestinationPos");
    // The homing callback reports a break, so the destination is not reread.
    homingBreaks_ = true;
    dialog.Command(kHoming);
    EXPECT_EQ(CountCalls("GetDestinationPos"), reads);
    homingBreaks_ = false;
    // A homing without a break rereads the destination once.
    dialog.Command(kHoming);
    EXPECT_EQ(CountCalls("GetDestinationPos"), reads + 1);
  });
  EXPECT_EQ(homingRuns_, 2);
}

TEST_F(TestFiguresFixture, ResetButtonsSetTheResetFlagOnlyOnSuccess) {
  // In kResetAndLeave, LeaveHwls comes before Reset: its failure leaves Reset uncalled and the
  // flag as it was.
  library_.failures["LeaveHwls 7"] = 0xC9130007;
  RunDialog([&](TestFiguresDialog& dialog) {
    dialog.Command(kResetAndLeave);  // fails: no reset, the flag stays
    EXPECT_TRUE(flags_.controllerResetDone);
    library_.failures.clear();
    dialog.Command(kResetAndLeave);
    EXPECT_TRUE(flags_.controllerResetDone);
    library_.failures["Reset"] = 0xC9130005;
    dialog.Command(kReset);
    EXPECT_FALSE(flags_.controllerResetDone);
  });
  // One Reset from the second kResetAndLeave, one from kReset.
  EXPECT_EQ(CountCalls("Reset"), 2u);
  // Both codes are shown with their top four bits cleared.
  EXPECT_EQ(shownErrors_, (std::vector<std::uint32_t>{0x09130007, 0x09130005}));
}

TEST_F(TestFiguresFixture, AStandingMachineAddsNoPixelsTickByTick) {
  RunDialog([&](TestFiguresDialog& dialog) {
    const auto pixels = [&] {
      int count = 0;
      for (const auto& shape : dialog.Area().Shapes()) count += shape.kind == ui::DrawnShape::Kind::kPixel;
      return count;
    };
    QElapsedTimer since;
    since.start();
    // Lets the dialog's timer tick for about 300 ms; the bound only stops a hang, and its result
    // is not needed.
    ui::testing::ProcessEventsUntil([&] { return since.elapsed() > 300; }, 1000);
    // At most one pixel: repeated reads of the same standing position add no more.
    EXPECT_LE(pixels(), 1);
  });
}

}  // namespace
}  // namespace vantor::corvel::figures
