// A dialog with a plot: a framed, gridded diagram of world coordinates in
// its drawing area, with a rubber-band zoom and a length measurement by
// the left mouse button. A deriving dialog sets the frame, draws its data after the
// furniture and forwards the area's mouse notifications.
#pragma once

#include <QString>

#include "config/figures/plot_interaction.h"
#include "platform/ui/dialog.h"

namespace vantor::ui {
class DrawingArea;
}

namespace vantor::corvel::figures {

class PlotDialog : public ui::Dialog {
  Q_OBJECT

 public:
  PlotDialog(const ui::DialogTemplate& dialogTemplate, int plotControlId, QWidget* parent);

  void SetFrame(const PlotFrame& frame, const PlotScale& scale, const QString& xLabel,
                const QString& yLabel);
  void SetLabels(const QString& xLabel, const QString& yLabel);
  void ResetZoom();
  // Draws the plot anew: the furniture, then the deriving dialog's data.
  void InvalidatePlot();

  PlotInteraction& Plot() { return plot_; }
  const PlotInteraction& Plot() const { return plot_; }
  ui::DrawingArea& Area() const;

  int ToScreenX(double x) const { return figures::ToScreenX(plot_.Frame(), plot_.Scale(), x); }
  int ToScreenY(double y) const { return figures::ToScreenY(plot_.Frame(), plot_.Scale(), y); }

 protected:
  // Draws the data over the furniture, inside the inner area's clip; only
  // called when the plot can map.
  virtual void DrawData(ui::DrawingArea& /*area*/) {}
  // The area's mouse notifications; true when it was one.
  bool OnPlotMouse(const ui::ControlNotification& notification);

 private:
  void ShowDrag();
  void HideDrag();

  int plotControlId_;
  PlotInteraction plot_;
  QString xLabel_;
  QString yLabel_;
};

}  // namespace vantor::corvel::figures
