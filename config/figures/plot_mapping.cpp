/*
 * Maps world coordinates to pixels of a PlotFrame and back. The inner area is the frame less
 * kPlotMargin on every side; x grows rightwards from its left edge and y grows upwards from its
 * bottom edge. A world x lands at the fraction x/xSpan + xOffset of the inner width, and ToWorld
 * inverts that. CanMap guards the divisions. GridStep and GridValues choose and list round grid
 * positions for a visible range.
 */
#include "config/figures/plot_mapping.h"

#include <cmath>

namespace vantor::corvel::figures {
namespace {

bool PositiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

// Screen coordinates far outside any window are clamped so that the
// truncation to int stays defined.
int TruncatedPixel(double value) {
  constexpr double kLimit = 1.0e9;
  // The negated comparisons also send NaN to -kLimit, so the cast never sees NaN or a value beyond
  // int.
  if (!(value > -kLimit)) return static_cast<int>(-kLimit);
  if (!(value < kLimit)) return static_cast<int>(kLimit);
  return static_cast<int>(std::trunc(value));
}

}  // namespace

bool CanMap(const PlotFrame& frame, const PlotScale& scale) {
  // Inner width and height must be positive, the spans positive and finite, and the offsets
  // finite. Otherwise ToWorld divides by zero and ToScreen produces nonsense.
  return frame.width - 2 * kPlotMargin > 0 && frame.height - 2 * kPlotMargin > 0 &&
         PositiveFinite(scale.xSpan) && PositiveFinite(scale.ySpan) &&
         std::isfinite(scale.xOffset) && std::isfinite(scale.yOffset);
}

int ToScreenX(const PlotFrame& frame, const PlotScale& scale, double x) {
  // Example: left 0, width 400 gives an inner width of 360. With xSpan 100 and offset 0, x 50 maps
  // to 20 + trunc(360 × 0.5) = 200.
  return frame.left + kPlotMargin +
         TruncatedPixel((frame.width - 2 * kPlotMargin) * (x / scale.xSpan + scale.xOffset));
}

int ToScreenY(const PlotFrame& frame, const PlotScale& scale, double y) {
  // Measured up from the inner bottom edge. With top 0, height 400, ySpan 100, y 50 maps to 380 −
  // 180 = 200.
  return frame.top + frame.height - kPlotMargin -
         TruncatedPixel((frame.height - 2 * kPlotMargin) * (y / scale.ySpan + scale.yOffset));
}

double ToWorldX(const PlotFrame& frame, const PlotScale& scale, int px) {
  // Inverse of ToScreenX: pixel 200 gives (180/360 − 0) × 100 = 50. Because ToScreen truncates, a
  // round trip can lose up to one pixel's worth.
  return (static_cast<double>(px - frame.left - kPlotMargin) / (frame.width - 2 * kPlotMargin) -
          scale.xOffset) *
         scale.xSpan;
}

double ToWorldY(const PlotFrame& frame, const PlotScale& scale, int py) {
  return (static_cast<double>(frame.top + frame.height - kPlotMargin - py) /
              (frame.height - 2 * kPlotMargin) -
          scale.yOffset) *
         scale.ySpan;
}

VisibleRange Visible(const PlotScale& scale) {
  // The world values at fractions 0 and 1 of the inner area.
  return {.xMin = -scale.xOffset * scale.xSpan,
          .xMax = (1.0 - scale.xOffset) * scale.xSpan,
          .yMin = -scale.yOffset * scale.ySpan,
          .yMax = (1.0 - scale.yOffset) * scale.ySpan};
}

double GridStep(double span) {
  // Example: span 300 gives exponent 2.477, whole 2, fraction 3.0, so factor 2 and a step of 20.
  // Span 500 gives factor 5 and a step of 50.
  const double exponent = std::log10(span);
  const double whole = std::floor(exponent);
  const double fraction = std::pow(10.0, exponent - whole);
  const double factor = fraction < 1.5 ? 1.0 : fraction < 4.0 ? 2.0 : 5.0;
  return factor * std::pow(10.0, whole - 1.0);
}

std::vector<double> GridValues(double minimum, double maximum, double step) {
  std::vector<double> values;
  if (!(step > 0.0) || !std::isfinite(minimum) || !std::isfinite(maximum)) return values;
  // Twenty to fifty lines for a whole span; a bound keeps a bad step finite.
  constexpr int kMostLines = 1000;
  // fmod keeps the sign of minimum. For minimum 23 and step 10 it gives 20, which is not above 23,
  // so the first value is 30. For minimum −23 it gives −20.
  double value = minimum - std::fmod(minimum, step);
  if (!(value > minimum)) value += step;
  // The values stop before reaching maximum, and kMostLines caps the count when the step is tiny
  // next to the range.
  for (int line = 0; value < maximum && line < kMostLines; ++line) {
    values.push_back(value);
    value += step;
  }
  return values;
}

}  // namespace vantor::corvel::figures
