// The movement editor's fourteen segment slots and their conversion into
// the library's move records: a line to its end coordinates, a circle by
// plane, direction, centre and end point, a helix by plane, direction,
// angle, centre and end point.
#pragma once

#include <array>
#include <cstdint>

namespace vantor::testprog {

enum class SegmentType : std::uint8_t { kLine, kCircle, kHelix };

struct SegmentSlot {
  bool used = false;
  bool relative = true;
  SegmentType type = SegmentType::kLine;
  // Line: d0..d7 end coordinates. Circle: d0, d1 the plane's axes, d2 the
  // direction, d3, d4 the centre, d5..d12 the end. Helix: d0, d1 the
  // plane's axes, d2 the direction, d3 the angle, d4, d5 the centre,
  // d6..d13 the end.
  std::array<std::int32_t, 14> data{};
};

inline constexpr int kSegmentSlotCount = 14;
using SegmentSlots = std::array<SegmentSlot, kSegmentSlotCount>;

// The editor's preset figure: slot 1 and 2 lines for single moves, and a
// closed mix of lines, circles and helices in slots 3 to 14.
SegmentSlots PresetSegmentSlots();

// The three move records, nine words of end coordinates each as the
// library takes them.
using LineMove = std::array<std::int32_t, 9>;     // 36 bytes
using CircleMove = std::array<std::int32_t, 13>;  // 52 bytes
using HelixMove = std::array<std::int32_t, 14>;   // 56 bytes

LineMove ToLineMove(const SegmentSlot& slot);
CircleMove ToCircleMove(const SegmentSlot& slot);
HelixMove ToHelixMove(const SegmentSlot& slot);

// The circle plane of an axis pair: (0,1) 0, (0,2) 1, (1,2) 2, (2,0) 3,
// any other 6.
std::int32_t CirclePlane(std::int32_t first, std::int32_t second);
// The helix plane: (0,1) 0, (0,2) 1, (1,2) 2, any other 3.
std::int32_t HelixPlane(std::int32_t first, std::int32_t second);

}  // namespace vantor::testprog
