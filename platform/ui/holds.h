// Holds of keys and of the left mouse button on a dialog's controls, made
// into one start and one end per hold from what a desktop delivers.
//
// Under X11 a held key arrives as pairs of release and press at the key's
// repeat rate. Qt flags such a pair as a repeat only when the press had
// already arrived when it read the release; a pair split across two reads
// comes unflagged. So a release waits a short moment for the press that
// would make it a repeat, and a press of a key that is still held is one.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/control_notification.h"

class QAbstractButton;

namespace vantor::ui {

// How long a release waits for the press of a repeat: far longer than the
// moment between the two halves of a pair, far shorter than a hand lifts a
// key and presses it again.
inline constexpr std::chrono::milliseconds kRepeatWait{60};

class KeyHolds {
 public:
  // `held` is true once when a key goes down and false once when it is
  // really up, with the control that had the focus when it went down.
  using Report = std::function<void(int controlId, int key, bool held)>;

  explicit KeyHolds(Report report, std::chrono::milliseconds repeatWait = kRepeatWait);
  KeyHolds(const KeyHolds&) = delete;
  KeyHolds& operator=(const KeyHolds&) = delete;

  // Takes a key notification (true). A focus loss ends the holds begun on
  // that control at once, since their releases go to another window or
  // control; it and any other kind give false. Keys without a code (0)
  // start nothing.
  bool Take(const ControlNotification& notification);

  // Ends every hold now.
  void EndAll();

  bool Holding() const { return !holds_.empty(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Hold {
    int controlId;
    int key;
    std::optional<Clock::time_point> releaseAt;  // set while a release waits
  };

  void Press(const ControlNotification& notification);
  void Release(const ControlNotification& notification);
  // Ends the holds `ends` picks, in the order their keys came up: removed
  // first, then reported, so that a report that runs a nested event loop
  // finds the list settled.
  void EndWhere(const std::function<bool(const Hold&)>& ends);
  void ArmTimer();

  Report report_;
  std::chrono::milliseconds repeatWait_;
  std::vector<Hold> holds_;
  QTimer timer_;
};

// Reports a hold of the left mouse button on `button`: true at the press,
// false once at the release, as soon as the pointer leaves the button or
// when the button loses the focus, whichever comes first; coming back onto
// it with the mouse button still down starts nothing. The button's own
// handling runs as before.
void WatchMouseHold(QAbstractButton& button, std::function<void(bool held)> report);

}  // namespace vantor::ui
