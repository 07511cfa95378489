// Jog buttons and the controls that forward keys: a press and a release
// reach the dialog as posted notifications, once per hold, by mouse or
// keyboard, so that a dialog can move an axis while a button is held.
#pragma once

#include <optional>
#include <span>

#include "platform/ui/control_notification.h"
#include "platform/ui/holds.h"

namespace vantor::ui {
class Dialog;
}

namespace vantor::corvel {

inline constexpr int kJogPressed = 0x401;
inline constexpr int kJogReleased = 0x402;

inline constexpr int kJogMinusButton = 1019;
inline constexpr int kJogPlusButton = 1024;
inline constexpr int kJogMinusCode = 0x72;  // the F3 key
inline constexpr int kJogPlusCode = 0x73;   // the F4 key

// The code a control stands for (0 for any but the two jog buttons).
int JogCode(int controlId);

struct JogPost {
  int number;  // kJogPressed or kJogReleased
  int code;
};

// What a key hold on a forwarding control posts at its start and at its
// end: the key's code, the control's code for the space bar.
JogPost KeyPost(int controlId, int key, bool held);
// What the mouse button on a jog button posts: nothing for a control
// without a code.
std::optional<JogPost> MousePost(int controlId, bool pressed);

// The jog buttons and key-forwarding controls of one dialog: each hold of
// a key or of the left mouse button posts one press and one release to the
// dialog, however the desktop repeats a held key.
class JogPoster {
 public:
  explicit JogPoster(ui::Dialog& dialog);

  // Makes the listed buttons post what the left mouse button does on them
  // (the buttons still draw pressed and released).
  void AttachMouse(std::span<const int> buttonIds);

  // Takes a forwarding control's key notification (true) or focus loss
  // (false, the hold ends); false for anything else.
  bool Forward(const ui::ControlNotification& notification);

 private:
  void Post(const JogPost& post);

  ui::Dialog& dialog_;
  ui::KeyHolds keys_;
};

}  // namespace vantor::corvel
