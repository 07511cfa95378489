// The plot's coordinate mapping: world coordinates (micrometres) to pixels
// of a framed area with a 20-pixel margin, and back; and the grid step a
// span gets.
#pragma once

#include <vector>

namespace vantor::corvel::figures {

inline constexpr int kPlotMargin = 20;

struct PlotFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Spans in world units per inner width and height; offsets in fractions of
// the span (0 puts the origin at the inner area's lower left).
struct PlotScale {
  double xSpan = 1.0;
  double ySpan = 1.0;
  double xOffset = 0.0;
  double yOffset = 0.0;
};

struct VisibleRange {
  double xMin;
  double xMax;
  double yMin;
  double yMax;
};

// False when the area has no room inside its margins or a span is not
// positive and finite: then only the frame is drawn and no point is mapped.
bool CanMap(const PlotFrame& frame, const PlotScale& scale);

int ToScreenX(const PlotFrame& frame, const PlotScale& scale, double x);
int ToScreenY(const PlotFrame& frame, const PlotScale& scale, double y);
double ToWorldX(const PlotFrame& frame, const PlotScale& scale, int px);
double ToWorldY(const PlotFrame& frame, const PlotScale& scale, int py);

VisibleRange Visible(const PlotScale& scale);

// 1, 2 or 5 times a power of ten, about a tenth to a twentieth of the span.
double GridStep(double span);
// The grid values strictly inside (minimum, maximum).
std::vector<double> GridValues(double minimum, double maximum, double step);

}  // namespace vantor::corvel::figures
