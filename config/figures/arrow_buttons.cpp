/*
 * Draws arrow pictures as paths in a square of side 1, scales them to the pixmap's size, and puts
 * them on the dialog's shift and zoom buttons. The four direction arrows are one right-pointing
 * path turned about the centre. The zoom pictures are one head on the right half, turned by each
 * quarter turn. DrawArrowButtons reads each button's mnemonic from its text before SetButtonImage
 * runs and sets it as the shortcut afterwards.
 */
#include "config/figures/arrow_buttons.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTransform>
#include <array>

#include "config/figures/test_figures_template.h"
#include "platform/ui/dialog.h"

namespace vantor::corvel::figures {
namespace {

// Side in pixels of every button picture, passed to ArrowImage.
constexpr int kButtonArrowSide = 16;

// An arrow pointing right through the centre, in a frame of side 1.
QPainterPath RightArrow() {
  QPainterPath path;
  // The outline is mirrored about y 0.5: a shaft from x 0.1 to 0.55 and a head to the tip at 0.92.
  // Because of the mirroring, a turn about the centre keeps the arrow centred.
  path.moveTo(0.1, 0.42);
  path.lineTo(0.55, 0.42);
  path.lineTo(0.55, 0.2);
  path.lineTo(0.92, 0.5);
  path.lineTo(0.55, 0.8);
  path.lineTo(0.55, 0.58);
  path.lineTo(0.1, 0.58);
  path.closeSubpath();
  return path;
}

// A head on the right half pointing right (outward, tip at the rim) or
// left (inward, towards the centre).
QPainterPath RightSideHead(bool outward) {
  // Both heads are 0.22 long. Outward puts the tip near the rim with the base inside it; inward
  // puts the base at 0.84 and the tip nearer the centre at 0.62.
  const double tip = outward ? 0.98 : 0.62;
  const double base = outward ? 0.76 : 0.84;
  QPainterPath path;
  path.moveTo(tip, 0.5);
  path.lineTo(base, 0.3);
  path.lineTo(base, 0.7);
  path.closeSubpath();
  return path;
}

// Turns about the square's centre by moving (0.5, 0.5) to the origin, rotating, and moving it
// back. With Qt's downward y, 90 degrees turns the right arrow to point down, which the switch in
// ArrowImage relies on.
QPainterPath Turned(const QPainterPath& path, double degrees) {
  QTransform turn;
  turn.translate(0.5, 0.5);
  turn.rotate(degrees);
  turn.translate(-0.5, -0.5);
  return turn.map(path);
}

// Pairs a dialog control id with the picture it gets.
struct ArrowButton {
  int controlId;
  ArrowKind kind;
};

// The table DrawArrowButtons walks. Zoom in gets outward heads (kApart) and zoom out gets inward
// ones (kTogether).
constexpr std::array<ArrowButton, 6> kArrowButtons = {{
    {kShiftLeft, ArrowKind::kLeft},
    {kShiftRight, ArrowKind::kRight},
    {kShiftUp, ArrowKind::kUp},
    {kShiftDown, ArrowKind::kDown},
    {kZoomIn, ArrowKind::kApart},
    {kZoomOut, ArrowKind::kTogether},
}};

}  // namespace

QPixmap ArrowImage(ArrowKind kind, int side) {
  QPixmap image(side, side);
  // The transparent fill leaves only the arrow visible over the button.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps the unit square onto the pixmap; with side 16, the right arrow's tip at 0.92 lands at x
  // 14.72.
  painter.scale(side, side);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QPalette().color(QPalette::ButtonText));
  QPainterPath path;
  switch (kind) {
    case ArrowKind::kRight: path = RightArrow(); break;
    case ArrowKind::kDown: path = Turned(RightArrow(), 90); break;
    case ArrowKind::kLeft: path = Turned(RightArrow(), 180); break;
    case ArrowKind::kUp: path = Turned(RightArrow(), 270); break;
    case ArrowKind::kApart:
    case ArrowKind::kTogether:
      // Four heads at quarter turns give a cross of heads pointing away from the centre or towards
      // it.
      for (const double degrees : {0.0, 90.0, 180.0, 270.0}) {
        path.addPath(Turned(RightSideHead(kind == ArrowKind::kApart), degrees));
      }
      break;
  }
  painter.drawPath(path);
  return image;
}

void DrawArrowButtons(ui::Dialog& dialog) {
  for (const ArrowButton& button : kArrowButtons) {
    auto* control = dialog.ControlAs<QAbstractButton>(button.controlId);
    // A control missing from the dialog is skipped.
    if (control == nullptr) continue;
    // Read before the image is set, so the button keeps the key its text's mnemonic gave it.
    const QKeySequence mnemonic = QKeySequence::mnemonic(control->text());
    dialog.SetButtonImage(button.controlId, ArrowImage(button.kind, kButtonArrowSide));
    control->setShortcut(mnemonic);
  }
}

}  // namespace vantor::corvel::figures
