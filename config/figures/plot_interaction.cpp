/*
 * Turns a mouse drag over the plot into either a zoom of the current scaling or a measured length
 * in world units. Press starts tracking only inside the frame and only when the mapping is usable.
 * Move updates the end point. Release converts both ends to world coordinates with the current
 * scale, then either returns their distance or rewrites the scale so the dragged rectangle fills
 * the inner area.
 */
#include "config/figures/plot_interaction.h"

#include <algorithm>
#include <cmath>

namespace vantor::corvel::figures {

void PlotInteraction::SetFrame(const PlotFrame& frame, const PlotScale& scale) {
  frame_ = frame;
  scale_ = scale;
  // Keeping this as the saved scale makes ResetZoom return to the scaling the frame was set with.
  saved_ = scale;
  minimumXExtent_ = 1.0;
  minimumYExtent_ = 1.0;
}

bool PlotInteraction::Press(QPoint at) {
  // The rectangle is half-open, so the right and bottom edges fall outside it. The margin band
  // still counts as inside.
  const bool inside = at.x() >= frame_.left && at.x() < frame_.left + frame_.width &&
                      at.y() >= frame_.top && at.y() < frame_.top + frame_.height;
  // Requiring CanMap here keeps Release's pixel-to-world divisions away from a zero or negative
  // inner size.
  if (!inside || !CanMap(frame_, scale_)) return false;
  start_ = at;
  end_ = at;
  tracking_ = true;
  return true;
}

bool PlotInteraction::Move(QPoint at) {
  if (!tracking_) return false;
  end_ = at;
  return true;
}

DragOutcome PlotInteraction::Release(QPoint at) {
  if (!tracking_) return {};
  tracking_ = false;
  end_ = at;
  const double x1 = ToWorldX(frame_, scale_, start_.x());
  const double x2 = ToWorldX(frame_, scale_, end_.x());
  const double y1 = ToWorldY(frame_, scale_, start_.y());
  const double y2 = ToWorldY(frame_, scale_, end_.y());
  if (mode_ == PlotMode::kMeasure) {
    return {.kind = DragOutcome::Kind::kMeasured, .length = std::hypot(x2 - x1, y2 - y1)};
  }
  const double width = std::abs(x2 - x1);
  const double height = std::abs(y2 - y1);
  // A plain click gives width 0, which is below 1.0, so it beeps instead of zooming to nothing.
  if (width < minimumXExtent_ || height < minimumYExtent_) return {.kind = DragOutcome::Kind::kBeep};
  scale_.xSpan = width;
  scale_.ySpan = height;
  // The offset is -min/width so that Visible's xMin comes out as min. For a drag from 30 to 10:
  // width 20, offset -0.5, visible 10 to 30.
  scale_.xOffset = -std::min(x1, x2) / width;
  scale_.yOffset = -std::min(y1, y2) / height;
  return {.kind = DragOutcome::Kind::kZoomed};
}

}  // namespace vantor::corvel::figures
