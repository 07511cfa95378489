// The plot's furniture (frame, grid, corner texts, axes, origin mark) and
// its arrows, drawn into the framework's drawing area.
#pragma once

#include <QString>

#include "config/figures/plot_mapping.h"

namespace vantor::ui {
class DrawingArea;
}

namespace vantor::corvel::figures {

inline constexpr double kAxisHeadOpening = 0.7853981633974483;  // pi / 4
inline constexpr int kAxisHeadLength = 10;

// Empties the area and draws the furniture; leaves the inner area as the
// clip for what the caller draws next. An area that cannot map gets the
// frame only.
void DrawPlot(ui::DrawingArea& area, const PlotFrame& frame, const PlotScale& scale,
              const QString& xLabel, const QString& yLabel);

// Two strokes from the tip, `opening` apart, around the reverse of
// `direction` (0 points left, pi right, pi/2 down, 3 pi/2 up on screen).
void DrawArrowHead(ui::DrawingArea& area, int tipX, int tipY, int length, double direction,
                   double opening);

// A line with a head at its end (a line of no length gets none).
void DrawArrowLine(ui::DrawingArea& area, int fromX, int fromY, int toX, int toY, int headLength,
                   double opening);

}  // namespace vantor::corvel::figures
