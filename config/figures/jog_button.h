// Jog buttons and the controls that forward keys: a press and a release
// reach the parent as posted notifications, once per hold, by mouse or
// keyboard, so that a dialog can move an axis while a button is held.
#pragma once

#include <optional>
#include <span>

#include "platform/ui/control_notification.h"

namespace vantor::ui {
class Dialog;
}

namespace vantor::corvel::figures {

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

// What a key on a forwarding control posts: the key's code (the control's
// code for the space bar) on the first stroke and on every release;
// nothing for auto-repeats.
std::optional<JogPost> KeyPost(int controlId, const ui::ControlNotification& notification);
// What the mouse button on a jog button posts: nothing for a control
// without a code.
std::optional<JogPost> MousePost(int controlId, bool pressed);

// Makes the listed buttons post what the left mouse button does on them to
// the dialog (the button still draws pressed and released).
void AttachJogMouse(ui::Dialog& dialog, std::span<const int> buttonIds);

// Posts a key's notification for a forwarding control; false when the
// notification was no key.
bool ForwardKey(ui::Dialog& dialog, const ui::ControlNotification& notification);

}  // namespace vantor::corvel::figures
