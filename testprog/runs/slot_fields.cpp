/*
 * Converts a segment slot's fourteen raw data words into the editor's named fields and back, using
 * the slot type's layout in both directions. FieldsOfSlot reads the words that the type uses into
 * SlotFields. SlotOfFields writes the fields back into a fresh slot with the same layout, leaving
 * every unused word zero. Plane axes are stored as indices and shown one higher, through Shown and
 * Index.
 */
#include "testprog/runs/slot_fields.h"

#include <algorithm>
#include <limits>

namespace vantor::testprog {
namespace {

// A circle's eight end words start after the two plane axes, the direction and the two centre
// words (d0..d4), so they occupy d5..d12.
constexpr std::size_t kCircleEnd = 5;
// A helix also has an angle before its centre, so its end words occupy d6..d13, the last eight of
// the fourteen words.
constexpr std::size_t kHelixEnd = 6;

// Axis index and shown number differ by one; a field at the end of the
// 32-bit range stays there instead of overflowing.
std::int32_t Shown(std::int32_t index) {
  // Example: index 0 shows as 1 and index 2 as 3. Because the maximum is kept as is,
  // Index(Shown(x)) gives back x for every x except the maximum, which comes back one lower.
  return index == std::numeric_limits<std::int32_t>::max() ? index : index + 1;
}
std::int32_t Index(std::int32_t shown) {
  // Example: shown 1 stores index 0. The minimum stays unchanged, mirroring the cap in Shown.
  return shown == std::numeric_limits<std::int32_t>::min() ? shown : shown - 1;
}

}  // namespace

// Fields that the slot's type does not use keep SlotFields' defaults: plane 1 and 2, clockwise,
// zero centre and zero angle. A line shows only d0..d7, so d8..d13 are not carried.
SlotFields FieldsOfSlot(const SegmentSlot& slot) {
  SlotFields fields;
  fields.used = slot.used;
  fields.relative = slot.relative;
  fields.type = slot.type;
  const auto& d = slot.data;
  switch (slot.type) {
    case SegmentType::kLine:
      // A line's end is the first eight words, the size of fields.end.
      std::copy_n(d.begin(), fields.end.size(), fields.end.begin());
      break;
    case SegmentType::kCircle:
      fields.planeFirst = Shown(d[0]);
      fields.planeSecond = Shown(d[1]);
      // Any nonzero direction word reads as counter-clockwise, not only 1.
      fields.counterClockwise = d[2] != 0;
      fields.centre = {d[3], d[4]};
      std::copy_n(d.begin() + kCircleEnd, fields.end.size(), fields.end.begin());
      break;
    case SegmentType::kHelix:
      fields.planeFirst = Shown(d[0]);
      fields.planeSecond = Shown(d[1]);
      fields.counterClockwise = d[2] != 0;
      fields.angle = d[3];
      fields.centre = {d[4], d[5]};
      std::copy_n(d.begin() + kHelixEnd, fields.end.size(), fields.end.begin());
      break;
  }
  return fields;
}

// Starts from a value-initialised slot, so words the type does not use come out zero. For example,
// a line's d8..d13 are zero even if the slot they came from held values there.
SegmentSlot SlotOfFields(const SlotFields& fields) {
  SegmentSlot slot;
  slot.used = fields.used;
  slot.relative = fields.relative;
  slot.type = fields.type;
  auto& d = slot.data;
  switch (fields.type) {
    case SegmentType::kLine:
      std::copy(fields.end.begin(), fields.end.end(), d.begin());
      break;
    case SegmentType::kCircle:
      // The shown axis is turned back into its index, so a field showing 1 stores axis 0.
      d[0] = Index(fields.planeFirst);
      d[1] = Index(fields.planeSecond);
      // Direction is written as 1 or 0. A stored direction such as 5 therefore comes back as 1
      // after a trip through the fields.
      d[2] = fields.counterClockwise ? 1 : 0;
      d[3] = fields.centre[0];
      d[4] = fields.centre[1];
      std::copy(fields.end.begin(), fields.end.end(), d.begin() + kCircleEnd);
      break;
    case SegmentType::kHelix:
      d[0] = Index(fields.planeFirst);
      d[1] = Index(fields.planeSecond);
      d[2] = fields.counterClockwise ? 1 : 0;
      d[3] = fields.angle;
      d[4] = fields.centre[0];
      d[5] = fields.centre[1];
      std::copy(fields.end.begin(), fields.end.end(), d.begin() + kHelixEnd);
      break;
  }
  return slot;
}

}  // namespace vantor::testprog
