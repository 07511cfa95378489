// The test figures' diagram limits (millimetres per axis) and the zoom
// steps of their plot.
#pragma once

#include <array>
#include <string_view>

#include "config/figures/plot_interaction.h"

namespace vantor::corvel::figures {

enum class Plane { kXY = 0, kXZ = 1, kYZ = 2 };

struct DiagramLimits {
  // X negative, X positive, Y negative, Y positive, Z negative, Z positive.
  std::array<double, 6> millimetres{-200.0, 200.0, -200.0, 200.0, -200.0, 200.0};
};

enum class LimitsCheck { kOk, kNotANumber, kEmptyRange };

// Reads the six texts; only a complete, valid set is stored.
LimitsCheck ReadLimits(const std::array<std::string_view, 6>& texts, DiagramLimits& limits);

// The plane's horizontal and vertical axes as indices 0 X, 1 Y, 2 Z.
std::array<int, 2> PlaneAxes(Plane plane);

// The plot's scaling for the plane's two axes (range in micrometres,
// offset negative / (negative - positive)).
PlotScale LimitsScale(const DiagramLimits& limits, Plane plane);

// Gives the plot the limits' scaling, also as the saved one, when both of
// its ranges reach the plot's minimum extents; false otherwise.
bool ApplyLimits(PlotInteraction& plot, const DiagramLimits& limits, Plane plane);

// Halve or double both ranges around the centre; false (and no change)
// below the minimum extent or beyond the saved scaling.
bool ZoomIn(PlotInteraction& plot);
bool ZoomOut(PlotInteraction& plot);

}  // namespace vantor::corvel::figures
