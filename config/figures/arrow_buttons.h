// The test figures' shift and zoom buttons show drawn arrows, not the
// letters their mnemonics take; the mnemonic stays as the button's
// shortcut.
#pragma once

#include <QPixmap>

namespace vantor::ui {
class Dialog;
}

namespace vantor::corvel::figures {

enum class ArrowKind { kLeft, kRight, kUp, kDown, kApart, kTogether };

// A square picture of `side` pixels: one arrow for a direction; four arrow
// heads pointing outward (zoom in) or inward (zoom out).
QPixmap ArrowImage(ArrowKind kind, int side);

// Gives the dialog's six shift and zoom buttons their arrows.
void DrawArrowButtons(ui::Dialog& dialog);

}  // namespace vantor::corvel::figures
