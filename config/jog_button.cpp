/*
 * Turns mouse holds on the two jog buttons, and key holds on forwarding controls, into posted
 * press and release notifications to the owning dialog. JogPoster wires both inputs to KeyPost or
 * MousePost and posts the result.
 */
#include "config/jog_button.h"

#include <QAbstractButton>

#include "platform/ui/dialog.h"
#include "platform/ui/virtual_key.h"

namespace vantor::corvel {

int JogCode(int controlId) {
  if (controlId == kJogMinusButton) return kJogMinusCode;
  if (controlId == kJogPlusButton) return kJogPlusCode;
  return 0;
}

JogPost KeyPost(int controlId, int key, bool held) {
  // For the space bar on the plus button the post carries 0x73; on a control without a code it
  // carries 0. Any other key posts its own code.
  const int code = key == ui::kVirtualKeySpace ? JogCode(controlId) : key;
  return JogPost{.number = held ? kJogPressed : kJogReleased, .code = code};
}

std::optional<JogPost> MousePost(int controlId, bool pressed) {
  const int code = JogCode(controlId);
  // The callback is fixed per button id, so a button without a code posts nothing at all.
  if (code == 0) return std::nullopt;
  return JogPost{.number = pressed ? kJogPressed : kJogReleased, .code = code};
}

JogPoster::JogPoster(ui::Dialog& dialog)
    : dialog_(dialog),
      keys_([this](int controlId, int key, bool held) { Post(KeyPost(controlId, key, held)); }) {}

void JogPoster::AttachMouse(std::span<const int> buttonIds) {
  for (const int id : buttonIds) {
    auto* button = dialog_.ControlAs<QAbstractButton>(id);
    // Ids without a matching button are skipped.
    if (button == nullptr) continue;
    ui::WatchMouseHold(*button, [this, id](bool held) {
      if (const auto jog = MousePost(id, held)) Post(*jog);
    });
  }
}

bool JogPoster::Forward(const ui::ControlNotification& notification) { return keys_.Take(notification); }

void JogPoster::Post(const JogPost& post) { dialog_.Address().Post(post.number, post.code, 0); }

}  // namespace vantor::corvel
