/*
 * PlotDialog keeps a PlotInteraction holding the frame, scaling and drag state, and redraws its
 * drawing area from it. OnPlotMouse feeds the area's mouse notifications to that interaction.
 * During a drag it shows a rubber band in zoom mode and a rubber line otherwise. A left release
 * hides both, redraws, and then beeps or shows the measured length.
 */
#include "config/figures/plot_dialog.h"

#include "config/figures/plot_drawing.h"
#include "config/language.h"
#include "platform/ui/box.h"
#include "platform/ui/drawing_area.h"

namespace vantor::corvel::figures {

PlotDialog::PlotDialog(const ui::DialogTemplate& dialogTemplate, int plotControlId, QWidget* parent)
    : ui::Dialog(dialogTemplate, parent), plotControlId_(plotControlId) {}

ui::DrawingArea& PlotDialog::Area() const { return *ControlAs<ui::DrawingArea>(plotControlId_); }

void PlotDialog::SetFrame(const PlotFrame& frame, const PlotScale& scale, const QString& xLabel,
                          const QString& yLabel) {
  plot_.SetFrame(frame, scale);
  SetLabels(xLabel, yLabel);
}

void PlotDialog::SetLabels(const QString& xLabel, const QString& yLabel) {
  // Labels longer than 128 characters are cut.
  xLabel_ = xLabel.left(128);
  yLabel_ = yLabel.left(128);
}

void PlotDialog::ResetZoom() { plot_.ResetZoom(); }

void PlotDialog::InvalidatePlot() {
  ui::DrawingArea& area = Area();
  DrawPlot(area, plot_.Frame(), plot_.Scale(), xLabel_, yLabel_);
  // Data is drawn after the furniture so it lies on top. DrawPlot has already left the inner
  // rectangle as the clip.
  if (CanMap(plot_.Frame(), plot_.Scale())) DrawData(area);
}

void PlotDialog::ShowDrag() {
  if (plot_.Mode() == PlotMode::kZoom) {
    Area().ShowRubberBand(plot_.DragStart(), plot_.DragEnd());
  } else {
    Area().ShowRubberLine(plot_.DragStart(), plot_.DragEnd());
  }
}

void PlotDialog::HideDrag() {
  Area().HideRubberBand();
  // Hides both, so this needs no knowledge of which one the drag showed.
  Area().HideRubberLine();
}

bool PlotDialog::OnPlotMouse(const ui::ControlNotification& notification) {
  if (notification.controlId != plotControlId_) return false;
  const QPoint at(notification.x, notification.y);
  // Drags are the left button's; the others' presses and releases pass.
  const bool left = notification.button == ui::MouseButton::kLeft;
  switch (notification.kind) {
    case ui::NotificationKind::kMouseDown:
      // A drag starts only when Press accepts the left button. Presses of other buttons are
      // consumed and ignored.
      if (left && plot_.Press(at)) ShowDrag();
      return true;
    case ui::NotificationKind::kMouseMove:
      // Moves go to the interaction for any button, and it decides whether a drag is being
      // tracked.
      if (plot_.Move(at)) ShowDrag();
      return true;
    case ui::NotificationKind::kMouseUp: {
      // A release without a tracked left drag is consumed without a redraw.
      if (!left || !plot_.Tracking()) return true;
      const DragOutcome outcome = plot_.Release(at);
      HideDrag();
      // The redraw follows hiding, so a zoom's new scaling shows at once.
      InvalidatePlot();
      if (outcome.kind == DragOutcome::Kind::kBeep) ui::Beep();
      if (outcome.kind == DragOutcome::Kind::kMeasured) {
        // The length is divided by 1000 and shown with three decimals; 12345 shows as "Length
        // :12.345 mm".
        const QByteArray german = QString::asprintf("Länge :%0.3f mm", outcome.length / 1000.0).toUtf8();
        const QByteArray english = QString::asprintf("Length :%0.3f mm", outcome.length / 1000.0).toUtf8();
        ShowBilingualMessage(german.toStdString(), english.toStdString());
      }
      return true;
    }
    default:
      // Returns false so the caller handles every other notification.
      return false;
  }
}

}  // namespace vantor::corvel::figures
