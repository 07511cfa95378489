// Key holds: one start and one end per hold, whatever the desktop's
// repeats look like; a focus loss ends a hold at once.
#include "platform/ui/holds.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <string>
#include <vector>

#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

using testing::ProcessEventsUntil;

constexpr int kF3 = 0x72;
constexpr int kF4 = 0x73;
constexpr int kButton = 1019;
constexpr int kEdit = 1101;

struct Step {
  NotificationKind kind;
  int key = 0;
  bool autoRepeat = false;
  int controlId = kButton;
};

Step Down(int key, bool repeat = false) { return {NotificationKind::kKeyDown, key, repeat}; }
Step Up(int key, bool repeat = false) { return {NotificationKind::kKeyUp, key, repeat}; }

class KeyHoldsTest : public ::testing::Test {
 protected:
  // What the holds report for the steps once every waiting release is due.
  std::vector<std::string> Reports(const std::vector<Step>& steps) {
    reports_.clear();
    for (const Step& step : steps) {
      holds_.Take({.controlId = step.controlId, .kind = step.kind, .key = step.key, .autoRepeat = step.autoRepeat});
    }
    EXPECT_TRUE(ProcessEventsUntil([this] { return !holds_.Holding(); }, 2000));
    return reports_;
  }

  std::vector<std::string> reports_;
  KeyHolds holds_{[this](int controlId, int key, bool held) {
                    reports_.push_back((held ? "start " : "end ") + std::to_string(controlId) + " " +
                                       std::to_string(key));
                  },
                  std::chrono::milliseconds(30)};
};

TEST_F(KeyHoldsTest, OneStartAndOneEndPerHold) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reports;
  };
  const std::vector<std::string> oneF4{"start 1019 115", "end 1019 115"};
  const Case cases[] = {
      {"a stroke", {Down(kF4), Up(kF4)}, oneF4},
      {"repeats Qt flagged", {Down(kF4), Up(kF4, true), Down(kF4, true), Up(kF4, true), Down(kF4, true), Up(kF4)},
       oneF4},
      {"repeats Qt left unflagged", {Down(kF4), Up(kF4), Down(kF4), Up(kF4), Down(kF4), Up(kF4)}, oneF4},
      {"two keys held at once",
       {Down(kF4), Down(kF3), Up(kF4), Down(kF4), Up(kF3), Up(kF4)},
       {"start 1019 115", "start 1019 114", "end 1019 114", "end 1019 115"}},
      {"a release without its press", {Up(kF3)}, {}},
      {"a key without a code", {Down(0), Up(0)}, {}},
      {"the focus lost while held",
       {Down(kF4), {NotificationKind::kFocusOut, 0, false, kEdit}, {NotificationKind::kFocusOut}, Up(kF4)},
       oneF4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reports(c.steps), c.reports);
  }
}

// The end of a hold waits for the press of a repeat, and only that long.
TEST_F(KeyHoldsTest, TheEndWaitsForARepeatThenComes) {
  holds_.Take({.controlId = kButton, .kind = NotificationKind::kKeyDown, .key = kF4});
  holds_.Take({.controlId = kButton, .kind = NotificationKind::kKeyUp, .key = kF4});
  EXPECT_EQ(reports_, (std::vector<std::string>{"start 1019 115"}));
  EXPECT_TRUE(ProcessEventsUntil([this] { return reports_.size() == 2; }, 2000));
  EXPECT_FALSE(holds_.Holding());
}

// A mouse hold ends once: at the release, when the pointer leaves the
// button (coming back starts nothing), or when a box takes the focus (the
// release may then never come, and the next press starts again).
TEST(MouseHold, EndsOnceAtTheReleaseTheLeavingOrAFocusLoss) {
  QPushButton button(QStringLiteral("+ >"));
  button.resize(80, 30);
  button.show();
  std::vector<bool> reports;
  WatchMouseHold(button, [&reports](bool held) { reports.push_back(held); });
  const auto mouse = [&button](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, button.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &event);
  };
  const QPointF inside(40, 15);
  const QPointF outside(200, 15);
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  mouse(QEvent::MouseMove, outside, Qt::LeftButton);
  mouse(QEvent::MouseMove, inside, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));

  reports.clear();
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  QFocusEvent focusLost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&button, &focusLost);
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace vantor::ui
