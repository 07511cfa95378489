// The plot's scaling and its mouse drags: a rubber-band zoom or a length
// measurement, with the outcome of each drag for the window to show.
#pragma once

#include <QPoint>

#include "config/figures/plot_mapping.h"

namespace vantor::corvel::figures {

enum class PlotMode { kZoom = 0, kMeasure = 1 };

struct DragOutcome {
  enum class Kind { kNone, kBeep, kZoomed, kMeasured };
  Kind kind = Kind::kNone;
  double length = 0.0;  // world units, for a measurement
};

class PlotInteraction {
 public:
  // The scaling becomes both the current and the saved one; minimum zoom
  // extents 1.0 world unit.
  void SetFrame(const PlotFrame& frame, const PlotScale& scale);
  // The current scaling alone (the saved one stays).
  void SetScale(const PlotScale& scale) { scale_ = scale; }
  void SaveScale() { saved_ = scale_; }
  void ResetZoom() { scale_ = saved_; }

  const PlotFrame& Frame() const { return frame_; }
  const PlotScale& Scale() const { return scale_; }
  const PlotScale& SavedScale() const { return saved_; }
  double MinimumXExtent() const { return minimumXExtent_; }
  double MinimumYExtent() const { return minimumYExtent_; }

  PlotMode Mode() const { return mode_; }
  void SetMode(PlotMode mode) { mode_ = mode; }

  // A press inside the plot rectangle starts a drag (true); one outside,
  // or on a plot that cannot map, starts nothing.
  bool Press(QPoint at);
  // True while a drag is under way (the end point moved).
  bool Move(QPoint at);
  // Ends a drag: zoom mode applies the dragged rectangle or beeps when it
  // is smaller than the minimum extent; measure mode gives the length.
  DragOutcome Release(QPoint at);

  bool Tracking() const { return tracking_; }
  QPoint DragStart() const { return start_; }
  QPoint DragEnd() const { return end_; }

 private:
  PlotFrame frame_;
  PlotScale scale_;
  PlotScale saved_;
  double minimumXExtent_ = 1.0;
  double minimumYExtent_ = 1.0;
  PlotMode mode_ = PlotMode::kZoom;
  bool tracking_ = false;
  QPoint start_;
  QPoint end_;
};

}  // namespace vantor::corvel::figures
