// What jog buttons and key-forwarding controls post to their dialog.
#include "config/jog_button.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <array>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/virtual_key.h"

namespace vantor::corvel {
namespace {

TEST(JogButton, KeyHoldsPostTheKeyAndTheSpaceBarStandsForTheButton) {
  struct Case {
    int controlId;
    int key;
    int code;
  };
  const Case cases[] = {
      {1019, ui::kVirtualKeySpace, 0x72},
      {1024, ui::kVirtualKeySpace, 0x73},
      // F4 on any forwarding control is the plus jog.
      {1026, 0x73, 0x73},
      // The space bar on another control posts code 0.
      {1301, ui::kVirtualKeySpace, 0},
      // An arrow key posts its own code.
      {1019, ui::kVirtualKeyLeft, 0x25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.controlId) + " key " + std::to_string(c.key));
    const JogPost start = KeyPost(c.controlId, c.key, true);
    const JogPost end = KeyPost(c.controlId, c.key, false);
    EXPECT_EQ(start.number, kJogPressed);
    EXPECT_EQ(end.number, kJogReleased);
    EXPECT_EQ(start.code, c.code);
    EXPECT_EQ(end.code, c.code);
  }
}

TEST(JogButton, MouseOnAButtonOfAnotherIdPostsNothing) {
  EXPECT_EQ(MousePost(1019, true)->code, 0x72);
  EXPECT_EQ(MousePost(1019, true)->number, kJogPressed);
  EXPECT_EQ(MousePost(1024, false)->number, kJogReleased);
  EXPECT_EQ(MousePost(1024, false)->code, 0x73);
  EXPECT_FALSE(MousePost(1026, true).has_value());
  EXPECT_FALSE(MousePost(1, false).has_value());
}

constexpr std::array<ui::ControlEntry, 2> kJogControls{{
    {kJogMinusButton, ui::ControlKind::kButton, "< -", 0, 0, 0, ui::kNoFlags},
    {kJogPlusButton, ui::ControlKind::kButton, "+ >", 0, 0, 1, ui::kNoFlags},
}};
constexpr ui::DialogTemplate kJogTemplate{900, "jog", "Jog", kJogControls};

// A dialog whose two jog buttons forward their keys; it keeps what reached
// it by post.
class JogDialog final : public ui::Dialog {
 public:
  JogDialog() : ui::Dialog(kJogTemplate), jogs_(*this) {
    jogs_.AttachMouse(std::array{kJogMinusButton, kJogPlusButton});
  }
  std::vector<JogPost> posts;

 protected:
  bool OnNotify(const ui::ControlNotification& notification) override {
    jogs_.Forward(notification);
    return false;
  }
  void OnPosted(const ui::PostedNotification& notification) override {
    posts.push_back({.number = notification.number, .code = static_cast<int>(notification.first)});
  }

 private:
  JogPoster jogs_;
};

void Key(QWidget& control, QEvent::Type type, int key, bool autoRepeat) {
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(&control, &event);
}

bool Same(const std::vector<JogPost>& posts, const std::vector<JogPost>& expected) {
  if (posts.size() != expected.size()) return false;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (posts[i].number != expected[i].number || posts[i].code != expected[i].code) return false;
  }
  return true;
}

// A held space bar on the minus button, its repeats flagged and not, and a
// mouse hold on the plus button that leaves and comes back: one press and
// one release each.
TEST(JogButton, EachHoldPostsOnePressAndOneRelease) {
  JogDialog dialog;
  dialog.show();
  QWidget& minus = *dialog.Control(kJogMinusButton);
  Key(minus, QEvent::KeyPress, Qt::Key_Space, false);
  Key(minus, QEvent::KeyRelease, Qt::Key_Space, true);
  Key(minus, QEvent::KeyPress, Qt::Key_Space, true);
  Key(minus, QEvent::KeyRelease, Qt::Key_Space, false);  // a pair Qt left unflagged
  Key(minus, QEvent::KeyPress, Qt::Key_Space, false);
  Key(minus, QEvent::KeyRelease, Qt::Key_Space, false);
  const std::vector<JogPost> keyHold{{kJogPressed, 0x72}, {kJogReleased, 0x72}};
  EXPECT_TRUE(ui::testing::ProcessEventsUntil([&] { return dialog.posts.size() >= 2; }));
  EXPECT_TRUE(Same(dialog.posts, keyHold)) << dialog.posts.size() << " posts";

  dialog.posts.clear();
  auto& plus = *dialog.ControlAs<QPushButton>(kJogPlusButton);
  const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, plus.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(&plus, &event);
  };
  const QPointF inside = QRectF(plus.rect()).center();
  const QPointF outside(plus.width() + 20.0, inside.y());
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  mouse(QEvent::MouseMove, outside, Qt::LeftButton);
  mouse(QEvent::MouseMove, inside, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  ui::testing::ProcessEventsUntil([] { return false; }, 100);
  const std::vector<JogPost> mouseHold{{kJogPressed, 0x73}, {kJogReleased, 0x73}};
  EXPECT_TRUE(Same(dialog.posts, mouseHold)) << dialog.posts.size() << " posts";
}

}  // namespace
}  // namespace vantor::corvel
