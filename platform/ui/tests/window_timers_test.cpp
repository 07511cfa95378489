/*
 * Tests WindowTimers: short intervals raised to the shortest, killing timers, and keeping a
 * handler from being entered again while a nested event loop runs inside it. NestedLoopBoxSink is
 * installed through ScopedBoxSink and keeps an event loop running for 200 ms when a box is shown,
 * so timer ticks arrive during the handler. ProcessEventsUntil pumps events until its condition
 * holds.
 */
#include "platform/ui/window_timers.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <algorithm>

#include "platform/ui/box.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

using testing::ProcessEventsUntil;

TEST(WindowTimers, ShortIntervalsAreRaisedToTheShortest) {
  WindowTimers timers;
  // 1 ms is below the shortest interval and is raised to it; 500 ms is kept as given.
  timers.Set(0, 1, [](int) {});
  timers.Set(101, 500, [](int) {});
  EXPECT_EQ(timers.IntervalMs(0), WindowTimers::kShortestIntervalMs);
  EXPECT_EQ(timers.IntervalMs(101), 500);
  timers.Kill(0);
  EXPECT_FALSE(timers.IsSet(0));
  // A killed timer reports an interval of 0.
  EXPECT_EQ(timers.IntervalMs(0), 0);
}

// A box that keeps its own event loop running for a while, as a shown box
// does while the user reads it.
class NestedLoopBoxSink final : public BoxSink {
 public:
  static constexpr int kOpenMs = 200;
  // The nested loop quits after kOpenMs. Timer events are delivered inside it, and then the sink
  // answers OK.
  int Show(QWidget* /*parent*/, const BoxRequest& /*request*/) override {
    QEventLoop loop;
    QTimer::singleShot(kOpenMs, &loop, &QEventLoop::quit);
    loop.exec();
    return kAnswerOk;
  }
  std::optional<QString> AskForFile(QWidget* /*parent*/,
                                    const FileDialogRequest& /*request*/) override {
    return std::nullopt;
  }
  void Beep() override {}
};

struct NestedBoxCase {
  const char* title;
  bool handlerSetsItsTimerAgain;
};

class TimerInNestedBoxTest : public ::testing::TestWithParam<NestedBoxCase> {};

// Ticks while the handler's box is open are skipped, also when the handler
// set its own timer again before showing the box.
TEST_P(TimerInNestedBoxTest, HandlerIsNotReentered) {
  NestedLoopBoxSink sink;
  const ScopedBoxSink installed(sink);
  WindowTimers timers;
  // depth counts the handler's nesting, and deepest keeps its maximum, which must stay 1.
  int depth = 0;
  int deepest = 0;
  int ticks = 0;
  WindowTimers::Handler handler;
  handler = [&](int timerId) {
    ++depth;
    deepest = std::max(deepest, depth);
    // Only the first tick shows the box. At a 1 ms interval, many ticks fall inside its 200 ms
    // loop and must be skipped rather than entering the handler.
    if (++ticks == 1) {
      // In the setAgain case, the handler sets its own timer again before the box, so the skip
      // must survive the set.
      if (GetParam().handlerSetsItsTimerAgain) timers.Set(timerId, 1, handler);
      ShowBox(nullptr, {.caption = QString(), .text = QStringLiteral("Weiter")});
    }
    --depth;
  };
  timers.Set(7, 1, handler);
  // Reaching 3 ticks shows the timer still fires after the box closes.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(deepest, 1);
  timers.Kill(7);
}

// Each case is named after its title, so the two cases run as
// Cases/TimerInNestedBoxTest.HandlerIsNotReentered/plain and .../setAgain.
INSTANTIATE_TEST_SUITE_P(Cases, TimerInNestedBoxTest,
                         ::testing::Values(NestedBoxCase{"plain", false},
                                           NestedBoxCase{"setAgain", true}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(WindowTimers, HandlerMayKillItsOwnTimer) {
  WindowTimers timers;
  int ticks = 0;
  // The handler kills its own timer during the call that timer made.
  timers.Set(3, 1, [&](int timerId) {
    ++ticks;
    timers.Kill(timerId);
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 1; }));
  EXPECT_FALSE(timers.IsSet(3));
  QEventLoop loop;
  // The test waits five shortest intervals to show that no further tick arrives after the kill.
  QTimer::singleShot(5 * WindowTimers::kShortestIntervalMs, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace vantor::ui
