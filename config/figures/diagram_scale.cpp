/*
 * Parses six axis limits in millimetres, turns the pair for a plane's two axes into the plot's
 * scaling, and steps the plot's zoom by factors of two. ReadLimits stores nothing unless every
 * text parses and every axis has a positive span. ApplyLimits sets the scaling both as current and
 * as saved. ZoomOut never doubles past the saved spans, so the last applied limits bound zooming
 * out.
 */
#include "config/figures/diagram_scale.h"

#include "paramfile/text_syntax.h"

namespace vantor::corvel::figures {

LimitsCheck ReadLimits(const std::array<std::string_view, 6>& texts, DiagramLimits& limits) {
  std::array<double, 6> values{};
  // The first text that fails to parse ends the read, and the limits stay untouched.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const paramfile::DoubleText parsed = paramfile::ParseDoubleText(texts[i]);
    if (parsed.status != paramfile::DoubleParse::Ok) return LimitsCheck::kNotANumber;
    values[i] = parsed.value;
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // The negated test also rejects NaN. For example, -200 and 200 pass, while 5 and 5.0005 fail
    // the 0.001 mm minimum.
    if (!(values[2 * axis + 1] - values[2 * axis] > 0.001)) return LimitsCheck::kEmptyRange;
  }
  limits.millimetres = values;
  return LimitsCheck::kOk;
}

std::array<int, 2> PlaneAxes(Plane plane) {
  switch (plane) {
    case Plane::kXZ: return {0, 2};
    case Plane::kYZ: return {1, 2};
    // Falls through to {0, 1}, as does any value outside the enum.
    case Plane::kXY: break;
  }
  return {0, 1};
}

PlotScale LimitsScale(const DiagramLimits& limits, Plane plane) {
  const auto [horizontal, vertical] = PlaneAxes(plane);
  // Axis a keeps its negative limit at index 2a and its positive limit at 2a + 1.
  const double xNegative = limits.millimetres[2 * horizontal];
  const double xPositive = limits.millimetres[2 * horizontal + 1];
  const double yNegative = limits.millimetres[2 * vertical];
  const double yPositive = limits.millimetres[2 * vertical + 1];
  // Spans are in micrometres. The offset is the share of the span below zero: -200..200 gives 0.5,
  // 0..100 gives 0, and -50..150 gives 0.25.
  return {.xSpan = (xPositive - xNegative) * 1000.0,
          .ySpan = (yPositive - yNegative) * 1000.0,
          .xOffset = xNegative / (xNegative - xPositive),
          .yOffset = yNegative / (yNegative - yPositive)};
}

bool ApplyLimits(PlotInteraction& plot, const DiagramLimits& limits, Plane plane) {
  const PlotScale scale = LimitsScale(limits, plane);
  // Written negated, so a NaN span is refused as well.
  if (!(scale.xSpan >= plot.MinimumXExtent() && scale.ySpan >= plot.MinimumYExtent())) return false;
  plot.SetScale(scale);
  // Makes this scaling the ceiling for ZoomOut.
  plot.SaveScale();
  return true;
}

bool ZoomIn(PlotInteraction& plot) {
  PlotScale scale = plot.Scale();
  if (scale.xSpan / 2.0 < plot.MinimumXExtent() || scale.ySpan / 2.0 < plot.MinimumYExtent()) {
    return false;
  }
  scale.xSpan /= 2.0;
  scale.ySpan /= 2.0;
  // Keeps the view's centre. With span 400000 and offset 0.25, the view shows -100000..300000;
  // afterwards it shows span 200000 and offset 0, that is 0..200000, with the centre still at
  // 100000.
  scale.xOffset = (scale.xOffset - 0.5) * 2.0 + 0.5;
  scale.yOffset = (scale.yOffset - 0.5) * 2.0 + 0.5;
  plot.SetScale(scale);
  return true;
}

bool ZoomOut(PlotInteraction& plot) {
  PlotScale scale = plot.Scale();
  const PlotScale& saved = plot.SavedScale();
  // With a saved span of 400000, a current span of 200000 may double, but 400000 may not.
  if (scale.xSpan * 2.0 > saved.xSpan || scale.ySpan * 2.0 > saved.ySpan) return false;
  scale.xSpan *= 2.0;
  scale.ySpan *= 2.0;
  // The inverse of ZoomIn's offset step, which keeps the centre.
  scale.xOffset = (scale.xOffset - 0.5) / 2.0 + 0.5;
  scale.yOffset = (scale.yOffset - 0.5) / 2.0 + 0.5;
  plot.SetScale(scale);
  return true;
}

}  // namespace vantor::corvel::figures
