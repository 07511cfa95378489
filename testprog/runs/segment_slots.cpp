/*
 * Stores each segment in a SegmentSlot as a flat word array and turns it into the library's move
 * arrays. A line keeps its eight end coordinates from data 0. A circle keeps its two plane axes,
 * direction and centre, with its end from data 5. A helix puts the sweep angle before the centre
 * and starts its end at data 6. The converters turn the axis pair into a plane code and any
 * non-zero direction into 1, and leave the rest of each move zero; PresetSegmentSlots gives
 * fourteen ready slots.
 */
#include "testprog/runs/segment_slots.h"

#include <algorithm>

namespace vantor::testprog {
namespace {

// These codes are returned for any axis pair that the plane functions do not list.
constexpr std::int32_t kCirclePlaneOther = 6;
constexpr std::int32_t kHelixPlaneOther = 3;
// Words of the data where each type's end coordinates begin.
constexpr std::size_t kCircleEndData = 5;
constexpr std::size_t kHelixEndData = 6;
constexpr std::size_t kEndCoordinates = 8;
// A helix's sweep is given in seconds of arc; a quarter turn ends its
// plane axes on whole units.
constexpr std::int32_t kQuarterTurn = 90 * 60 * 60;

// Any non-zero direction becomes 1, so 2 and -1 both give 1; only 0 stays 0.
std::int32_t DirectionWord(std::int32_t direction) { return direction != 0 ? 1 : 0; }

// Only used and the end coordinates are set, so the type stays at the slot's default.
SegmentSlot Line(bool used, std::array<std::int32_t, 8> end) {
  SegmentSlot slot;
  slot.used = used;
  std::copy(end.begin(), end.end(), slot.data.begin());
  return slot;
}

// A circle in the plane of the axes (first, second): centre and end given
// relative to the start.
SegmentSlot Circle(std::int32_t first, std::int32_t second, bool counterClockwise,
                   std::int32_t centreA, std::int32_t centreB, std::array<std::int32_t, 8> end) {
  SegmentSlot slot;
  slot.used = true;
  slot.type = SegmentType::kCircle;
  slot.data[0] = first;
  slot.data[1] = second;
  slot.data[2] = counterClockwise ? 1 : 0;
  slot.data[3] = centreA;
  slot.data[4] = centreB;
  // The end coordinates start at data 5, after the two axes, the direction and the two centre
  // words.
  std::copy(end.begin(), end.end(), slot.data.begin() + kCircleEndData);
  return slot;
}

SegmentSlot Helix(std::int32_t first, std::int32_t second, bool counterClockwise,
                  std::int32_t angle, std::int32_t centreA, std::int32_t centreB,
                  std::array<std::int32_t, 8> end) {
  SegmentSlot slot;
  slot.used = true;
  slot.type = SegmentType::kHelix;
  slot.data[0] = first;
  slot.data[1] = second;
  slot.data[2] = counterClockwise ? 1 : 0;
  slot.data[3] = angle;
  slot.data[4] = centreA;
  slot.data[5] = centreB;
  // A helix has one more word than a circle, the angle, so its end starts at data 6.
  std::copy(end.begin(), end.end(), slot.data.begin() + kHelixEndData);
  return slot;
}

}  // namespace

// On the first circle, the centre (0, 25000) and the end (25000, 25000) seen from the start both
// lie 25000 µm from the centre. The first helix turns kQuarterTurn, 90 × 3600 = 324000 seconds of
// arc, about the centre (-25000, 0). It ends at (-25000, 25000) in its plane, again 25000 from the
// centre, while Z rises 25000.
SegmentSlots PresetSegmentSlots() {
  // Where the figure stands after each slot, relative to its start (X, Y, Z
  // in µm): it closes on itself, so that a test left running, or started
  // again and again, stays where it began.
  return {
      Line(true, {100000, 100000, -10000, 25000, 25000, 10000, 0, 0}),
      Line(true, {-25000, -25000, 0, 0, 0, 0, 0, 0}),
      Line(true, {25000, 0, 0, 0, 0, 0, 0, 0}),                           // (25, 0, 0)
      Circle(0, 1, true, 0, 25000, {25000, 25000, 0, 0, 0, 0, 0, 0}),     // (50, 25, 0)
      Line(true, {0, 25000, 0, 0, 0, 0, 0, 0}),                           // (50, 50, 0)
      Helix(0, 1, true, kQuarterTurn, -25000, 0,
            {-25000, 25000, 25000, 0, 0, 0, 0, 0}),                       // (25, 75, 25)
      Line(true, {-25000, 0, 0, 0, 0, 0, 0, 0}),                          // (0, 75, 25)
      Circle(0, 2, false, 0, -25000, {25000, 0, -25000, 0, 0, 0, 0, 0}),  // (25, 75, 0)
      Line(true, {0, -50000, 0, 0, 0, 0, 0, 0}),                          // (25, 25, 0)
      Circle(0, 1, false, -25000, 0, {-25000, -25000, 0, 0, 0, 0, 0, 0}), // (0, 0, 0)
      Line(true, {0, 0, 25000, 0, 0, 0, 0, 0}),                           // (0, 0, 25)
      Helix(1, 2, false, kQuarterTurn, 25000, 0,
            {25000, 25000, 25000, 0, 0, 0, 0, 0}),                        // (25, 25, 50)
      Line(true, {0, -25000, -25000, 0, 0, 0, 0, 0}),                     // (25, 0, 25)
      Line(true, {-25000, 0, -25000, 0, 0, 0, 0, 0}),                     // (0, 0, 0)
  };
}

// Only the four listed pairs have their own code, and order matters: (2, 0) is a plane here, but
// (1, 0) falls to the other code.
std::int32_t CirclePlane(std::int32_t first, std::int32_t second) {
  if (first == 0 && second == 1) return 0;
  if (first == 0 && second == 2) return 1;
  if (first == 1 && second == 2) return 2;
  if (first == 2 && second == 0) return 3;
  return kCirclePlaneOther;
}

// A helix accepts only three pairs, so (2, 0), which a circle takes, gives the other code here.
std::int32_t HelixPlane(std::int32_t first, std::int32_t second) {
  if (first == 0 && second == 1) return 0;
  if (first == 0 && second == 2) return 1;
  if (first == 1 && second == 2) return 2;
  return kHelixPlaneOther;
}

LineMove ToLineMove(const SegmentSlot& slot) {
  LineMove move{};
  // Copies the first eight data words; any further words of the move stay zero.
  std::copy_n(slot.data.begin(), kEndCoordinates, move.begin());
  return move;
}

CircleMove ToCircleMove(const SegmentSlot& slot) {
  CircleMove move{};
  // For example, data {0, 1, 1, 0, 25000, 25000, 25000, …} gives the move {0, 1, 0, 25000, 25000,
  // 25000, …}: plane 0, direction 1, the centre, then the end from data 5.
  move[0] = CirclePlane(slot.data[0], slot.data[1]);
  move[1] = DirectionWord(slot.data[2]);
  move[2] = slot.data[3];
  move[3] = slot.data[4];
  std::copy_n(slot.data.begin() + kCircleEndData, kEndCoordinates, move.begin() + 4);
  return move;
}

HelixMove ToHelixMove(const SegmentSlot& slot) {
  HelixMove move{};
  // Works like the circle with one more word: the angle goes to move 2, the centre to moves 3 and
  // 4, and the end from move 5 on.
  move[0] = HelixPlane(slot.data[0], slot.data[1]);
  move[1] = DirectionWord(slot.data[2]);
  move[2] = slot.data[3];
  move[3] = slot.data[4];
  move[4] = slot.data[5];
  std::copy_n(slot.data.begin() + kHelixEndData, kEndCoordinates, move.begin() + 5);
  return move;
}

}  // namespace vantor::testprog
