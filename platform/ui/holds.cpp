/*
 * Turns raw key and left-button notifications into one start and one end report per hold. KeyHolds
 * keeps a list of held keys: a real release only stamps a deadline on its hold, a later press of
 * the same key clears that deadline, and a single-shot timer armed for the earliest deadline ends
 * the holds whose time has passed. Take routes presses and releases, and a focus loss ends that
 * control's holds at once. MouseHoldWatch, an event filter owned by its button, follows one
 * button's left-button hold with a held flag and a spent flag that blocks a new start until the
 * mouse button comes up.
 */
#include "platform/ui/holds.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <algorithm>
#include <utility>

namespace vantor::ui {

KeyHolds::KeyHolds(Report report, std::chrono::milliseconds repeatWait)
    : report_(std::move(report)), repeatWait_(repeatWait) {
  timer_.setSingleShot(true);
  // Each firing ends every hold whose deadline has passed, then rearms for the next deadline still
  // waiting, or stops when none waits.
  timer_.callOnTimeout([this] {
    const Clock::time_point now = Clock::now();
    EndWhere([now](const Hold& hold) { return hold.releaseAt && *hold.releaseAt <= now; });
    ArmTimer();
  });
}

bool KeyHolds::Take(const ControlNotification& notification) {
  switch (notification.kind) {
    case NotificationKind::kKeyDown:
      Press(notification);
      return true;
    case NotificationKind::kKeyUp:
      Release(notification);
      return true;
    case NotificationKind::kFocusOut: {
      const int controlId = notification.controlId;
      EndWhere([controlId](const Hold& hold) { return hold.controlId == controlId; });
      ArmTimer();
      return false;
    }
    default:
      return false;
  }
}

void KeyHolds::Press(const ControlNotification& notification) {
  if (notification.key == 0) return;
  const auto held = std::find_if(holds_.begin(), holds_.end(),
                                 [&](const Hold& hold) { return hold.key == notification.key; });
  // Holds are found by key alone, so a second press of a held key from another control changes
  // nothing and keeps the first control.
  if (held != holds_.end()) {
    // A repeat, flagged or not: a release it follows was none.
    held->releaseAt.reset();
    return;
  }
  holds_.push_back({.controlId = notification.controlId, .key = notification.key, .releaseAt = {}});
  if (report_) report_(notification.controlId, notification.key, true);
}

void KeyHolds::Release(const ControlNotification& notification) {
  // A release flagged as a repeat is half of a repeat pair and never ends anything.
  if (notification.autoRepeat || notification.key == 0) return;
  const auto held = std::find_if(holds_.begin(), holds_.end(),
                                 [&](const Hold& hold) { return hold.key == notification.key; });
  // A release of a key not held, or a second release while one already waits, changes nothing, so
  // the first deadline stands.
  if (held == holds_.end() || held->releaseAt) return;
  // Example: with the 60 ms default, a release at time t ends the hold at t plus 60 ms unless a
  // press of that key comes first.
  held->releaseAt = Clock::now() + repeatWait_;
  ArmTimer();
}

void KeyHolds::EndAll() {
  EndWhere([](const Hold&) { return true; });
  timer_.stop();
}

void KeyHolds::EndWhere(const std::function<bool(const Hold&)>& ends) {
  std::vector<Hold> ended;
  // Kept holds move to the front in their old order; everything from kept to the end is to be
  // ended.
  const auto kept = std::stable_partition(holds_.begin(), holds_.end(),
                                          [&](const Hold& hold) { return !ends(hold); });
  ended.assign(kept, holds_.end());
  holds_.erase(kept, holds_.end());
  // Keys come up in the order of their releases, whether one or several
  // were due when the timer came; a hold still down ends after them.
  std::stable_sort(ended.begin(), ended.end(), [](const Hold& a, const Hold& b) {
    // Holds with a deadline sort before those without, earlier deadlines first; holds without a
    // deadline keep their list order.
    return a.releaseAt && (!b.releaseAt || *a.releaseAt < *b.releaseAt);
  });
  for (const Hold& hold : ended) {
    if (report_) report_(hold.controlId, hold.key, false);
  }
}

void KeyHolds::ArmTimer() {
  std::optional<Clock::time_point> next;
  for (const Hold& hold : holds_) {
    if (hold.releaseAt && (!next || *hold.releaseAt < *next)) next = hold.releaseAt;
  }
  if (!next) {
    timer_.stop();
    return;
  }
  // Rounded up so the timer never fires before the deadline; a deadline already past gives 0,
  // which fires on the next turn of the event loop.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

namespace {

// Watches one button's mouse events; a child of the button, gone with it.
class MouseHoldWatch final : public QObject {
 public:
  MouseHoldWatch(QAbstractButton& button, std::function<void(bool held)> report)
      : QObject(&button), button_(button), report_(std::move(report)) {
    button.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      // A second press soon after a release comes as a double click.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // spent_ keeps a press from starting a hold after the pointer left the button with the
        // mouse button still down.
        if (LeftButton(event) && !held_ && !spent_) {
          held_ = true;
          report_(true);
        }
        break;
      case QEvent::MouseMove:
        if (held_ && !button_.rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
          End();
          spent_ = true;  // until the mouse button comes up
        }
        break;
      case QEvent::MouseButtonRelease:
        if (LeftButton(event)) {
          End();
          spent_ = false;
        }
        break;
      case QEvent::Hide:
      case QEvent::EnabledChange:
        // EnabledChange also comes when the button becomes enabled; only a hidden or disabled
        // button ends the hold.
        if (!button_.isVisible() || !button_.isEnabled()) End();
        break;
      // A box that comes up during the hold takes the focus, and the
      // release may never reach the button.
      case QEvent::FocusOut:
        End();
        spent_ = false;
        break;
      default:
        break;
    }
    // Always false, so the button still gets every event and keeps its own handling.
    return false;
  }

 private:
  static bool LeftButton(QEvent* event) {
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  }
  void End() {
    if (!held_) return;
    held_ = false;
    report_(false);
  }

  QAbstractButton& button_;
  std::function<void(bool held)> report_;
  bool held_ = false;
  bool spent_ = false;
};

}  // namespace

void WatchMouseHold(QAbstractButton& button, std::function<void(bool held)> report) {
  // The watch is a child of the button, which deletes it; the caller keeps no pointer.
  new MouseHoldWatch(button, std::move(report));
}

}  // namespace vantor::ui
