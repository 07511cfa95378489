/*
 * Turns key and mouse events on jog controls into kJogPressed and kJogReleased posts to the
 * dialog's address, each carrying a key code. Mouse posts come only from the two jog buttons,
 * through the Qt pressed and released signals that AttachJogMouse connects. Key posts come from
 * ForwardKey for any forwarding control, and the space bar there stands for the control's own jog
 * code.
 */
#include "config/figures/jog_button.h"

#include <QAbstractButton>

#include "platform/ui/dialog.h"
#include "platform/ui/virtual_key.h"

namespace vantor::corvel::figures {

int JogCode(int controlId) {
  // Maps each jog button to the F3 or F4 code, so a mouse press and that key post the same code.
  if (controlId == kJogMinusButton) return kJogMinusCode;
  if (controlId == kJogPlusButton) return kJogPlusCode;
  return 0;
}

std::optional<JogPost> KeyPost(int controlId, const ui::ControlNotification& notification) {
  const bool down = notification.kind == ui::NotificationKind::kKeyDown;
  if (!down && notification.kind != ui::NotificationKind::kKeyUp) return std::nullopt;
  // Only repeated key-downs are dropped; every release posts. Each hold therefore gives one press
  // and one release.
  if (down && notification.autoRepeat) return std::nullopt;
  // Space on kJogPlusButton posts 0x73, and space on any other control posts 0. Every other key
  // posts its own code.
  const int code = notification.key == ui::kVirtualKeySpace ? JogCode(controlId) : notification.key;
  return JogPost{.number = down ? kJogPressed : kJogReleased, .code = code};
}

std::optional<JogPost> MousePost(int controlId, bool pressed) {
  const int code = JogCode(controlId);
  if (code == 0) return std::nullopt;
  return JogPost{.number = pressed ? kJogPressed : kJogReleased, .code = code};
}

void AttachJogMouse(ui::Dialog& dialog, std::span<const int> buttonIds) {
  for (const int id : buttonIds) {
    auto* button = dialog.ControlAs<QAbstractButton>(id);
    if (button == nullptr) continue;
    // Captures the dialog by reference. The connections below use the dialog as context, and Qt
    // drops them when the dialog is destroyed.
    const auto post = [&dialog, id](bool pressed) {
      if (const auto jog = MousePost(id, pressed)) dialog.Address().Post(jog->number, jog->code, 0);
    };
    QObject::connect(button, &QAbstractButton::pressed, &dialog, [post] { post(true); });
    QObject::connect(button, &QAbstractButton::released, &dialog, [post] { post(false); });
  }
}

bool ForwardKey(ui::Dialog& dialog, const ui::ControlNotification& notification) {
  if (notification.kind != ui::NotificationKind::kKeyDown &&
      notification.kind != ui::NotificationKind::kKeyUp) {
    // False lets the caller handle notifications that are not keys.
    return false;
  }
  if (const auto jog = KeyPost(notification.controlId, notification)) {
    dialog.Address().Post(jog->number, jog->code, 0);
  }
  // True even when KeyPost yields nothing, so auto-repeats are consumed.
  return true;
}

}  // namespace vantor::corvel::figures
