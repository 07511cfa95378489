/*
 * Checks a plane rotation request and writes it into a PlaneRotation. Plane 0 or angle 0 resets
 * the rotation. A valid plane takes its two axes from the Cartesian assignment used for arcs, and
 * the angle is kept both as given and in radians.
 */
#include "kernel/path/plane_rotation_setting.h"

#include <algorithm>
#include <utility>

#include "kernel/motion/plane_rotation.h"

namespace vantor::kernel {

namespace {

constexpr std::uint32_t kPlaneOff = 0;
constexpr std::uint32_t kPlaneXY = 1;
constexpr std::uint32_t kPlaneZX = 2;
constexpr std::uint32_t kPlaneYZ = 3;

std::pair<std::int32_t, std::int32_t> PlaneAxes(std::uint32_t plane,
                                                const motion::CartesianAxes& axes) noexcept {
  switch (plane) {
    case kPlaneXY:
      return {axes.x, axes.y};
    case kPlaneZX:
      return {axes.z, axes.x};
    default:
      // Only plane 3 reaches this branch, since planes above 3 are refused before PlaneAxes is
      // called.
      return {axes.y, axes.z};
  }
}

}  // namespace

std::uint32_t SetPlaneRotation(const PlaneRotationRequest& request,
                               std::span<const motion::CoordinateInput> coordinates,
                               double angleToRadianFac, motion::PlaneRotation& rotation) noexcept {
  if (request.plane > kPlaneYZ) return 0;
  // Switching off needs no axes, so it succeeds even where the requested plane could not be
  // turned.
  if (request.plane == kPlaneOff || request.angle == 0) {
    rotation = motion::PlaneRotation{};
    return 1;
  }
  const bool rotaryOnPath = std::any_of(coordinates.begin(), coordinates.end(),
                                        [](const auto& c) { return c.onPath && !c.linear; });
  if (rotaryOnPath) return 0;
  const auto [a, b] = PlaneAxes(request.plane, motion::AssignCartesianAxes(coordinates));
  // A negative index marks a Cartesian axis that the coordinates lack, such as Z with only two
  // coordinates.
  if (a < 0 || b < 0) return 0;
  rotation.plane = request.plane;
  rotation.axisA = a;
  rotation.axisB = b;
  rotation.angleValue = request.angle;
  // For example, 90 with a degree factor gives pi/2.
  rotation.angle = request.angle * angleToRadianFac;
  return 1;
}

}  // namespace vantor::kernel
