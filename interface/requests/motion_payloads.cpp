/*
 * Turns the caller's 32-bit motion records into little-endian byte payloads for the kernel, and
 * reads kernel answers from the communication block back into 32-bit records. Payload is a fixed
 * 264-byte buffer that only grows, and its writers drop any value that would not fit, so a builder
 * can never overrun it. Each builder writes a few header fields and then one 64-bit wire value per
 * coordinate, stopping at the smaller of the caller's count and kMaxCoordinates. The two arc
 * builders turn a plane number into an axis-index pair. The velocity and configuration readers
 * reorder and repack the answer's fields into the caller's word layout.
 */
#include "interface/requests/motion_payloads.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/cnc_init_record.h"
#include "common/path_buffer.h"

namespace vantor::interface {

namespace cb = common::communication_block;

// Keeps a payload the same size as a path-buffer record's payload, so a payload appended to the
// buffer fits it whole.
static_assert(Payload::kCapacity == common::path_buffer_record::kPayloadCapacity);

namespace {

constexpr std::uint32_t kMaxCoordinates = common::cnc_init_record::kMaxCoordinates;
constexpr std::uint32_t kMaxAxes = common::cnc_init_record::kMaxAxes;
// Every loop below stops before kMaxCoordinates or kMaxAxes, so these bounds keep each index
// inside the nine position slots. They also keep the circle index 4 + i inside 13 words and the
// helix index 5 + i inside 14.
static_assert(kMaxCoordinates < kPositionSlots && kMaxAxes < kPositionSlots);

// The axis-index pair of the plane an arc lies in: 0 XY, 1 XZ, 2 YZ, 3 XZ
// turned the other way (for circles); any other names no plane.
struct PlanePair {
  std::int64_t first = 0;
  std::int64_t second = 0;
};

// Plane 3 gives the same pair as plane 1, and CirclePayload inverts its direction instead. An
// unknown plane gives {0, 0}.
PlanePair CirclePlane(std::int32_t plane) {
  switch (plane) {
    case 0:
      return {0, 1};
    case 1:
    case 3:
      return {0, 2};
    case 2:
      return {1, 2};
    default:
      return {};
  }
}

// Helices know no turned plane: plane 3 names no pair, like any unknown
// plane, and the kernel refuses it.
PlanePair HelixPlane(std::int32_t plane) {
  switch (plane) {
    case 0:
      return {0, 1};
    case 1:
      return {0, 2};
    case 2:
      return {1, 2};
    default:
      return {};
  }
}

// Only the circle builder checks for this plane. HelixPlane treats 3 as unknown.
constexpr std::int32_t kTurnedPlane = 3;

}  // namespace

// Each count is capped by every bound. For example, a current count of 5 with a configured count
// of 3 yields at most 3 coordinates, so a header value written by another process cannot push the
// loops past the arrays.
ChannelCounts ReadChannelCounts(common::ConstCommunicationBlockView block) {
  const std::uint32_t coordinates =
      std::min({block.Get(cb::kCurrentCoordinateCount), block.Get(cb::kConfiguredCoordinateCount),
                kMaxCoordinates});
  return {coordinates, std::min(block.Get(cb::kAxisCount), kMaxAxes)};
}

Payload& Payload::U8(std::uint8_t value) {
  // Once the buffer is full, the byte is dropped and size_ stays the same.
  if (size_ < kCapacity) bytes_[size_++] = value;
  return *this;
}

Payload& Payload::U16(std::uint16_t value) {
  // All or nothing: a value that does not fit whole is not written at all. A smaller value may
  // still fit afterwards, so at size 260 an I64 is dropped while a U32 is written.
  if (size_ + sizeof value <= kCapacity) {
    common::StoreLittleEndian(bytes_.data() + size_, value);
    size_ += sizeof value;
  }
  return *this;
}

Payload& Payload::U32(std::uint32_t value) {
  if (size_ + sizeof value <= kCapacity) {
    common::StoreLittleEndian(bytes_.data() + size_, value);
    size_ += sizeof value;
  }
  return *this;
}

Payload& Payload::I64(std::int64_t value) {
  if (size_ + sizeof value <= kCapacity) {
    common::StoreLittleEndian(bytes_.data() + size_, value);
    size_ += sizeof value;
  }
  return *this;
}

// Always 8 bytes: the 32-bit value is widened by Int32ToWire before being stored as an I64.
Payload& Payload::Wire(std::int32_t value) { return I64(common::Int32ToWire(value)); }

Payload& Payload::Zeros(std::size_t count) {
  // This writes nothing. bytes_ starts zeroed and only ever moves forward, so the skipped bytes
  // read as zero. The new size is clamped at kCapacity.
  size_ = std::min(kCapacity, size_ + count);
  return *this;
}

Payload OneWordPayload(std::uint32_t value) {
  Payload payload;
  payload.U32(value);
  return payload;
}

Payload LinePayload(bool absolute, bool rapid, std::span<const std::int32_t, kPositionSlots> target,
                    std::uint32_t coordinates) {
  Payload payload;
  // Layout: absolute flag at 0, rapid flag at 4, then coordinate i as a wire value at 8 + 8 * i.
  payload.U32(absolute ? 1 : 0).U32(rapid ? 1 : 0);
  for (std::uint32_t i = 0; i < std::min(coordinates, kMaxCoordinates); ++i) {
    payload.Wire(target[i]);
  }
  return payload;
}

Payload CirclePayload(bool absolute, std::span<const std::int32_t, kCircleWords> record,
                      std::uint32_t coordinates) {
  const std::int32_t plane = record[0];
  const bool clockwise = record[1] != 0;
  const PlanePair pair = CirclePlane(plane);
  // On the turned plane the direction flag is inverted, so a clockwise circle on plane 3 is sent
  // with direction 0.
  const bool direction = plane == kTurnedPlane ? !clockwise : clockwise;
  Payload payload;
  // The four zero bytes pad the header to 8. After that: pair at 8 and 16, direction at 24, the
  // two circle values at 32 and 40, and coordinates from 48.
  payload.U32(absolute ? 1 : 0).Zeros(4);
  payload.I64(pair.first).I64(pair.second);
  payload.I64(direction ? 1 : 0);
  payload.Wire(record[2]).Wire(record[3]);
  for (std::uint32_t i = 0; i < std::min(coordinates, kMaxCoordinates); ++i) {
    payload.Wire(record[4 + i]);
  }
  return payload;
}

Payload HelixPayload(bool absolute, std::span<const std::int32_t, kHelixWords> record,
                     std::uint32_t coordinates) {
  // The helix sends record[1] as its direction without inversion. Plane 3 gives the pair {0, 0}.
  const PlanePair pair = HelixPlane(record[0]);
  Payload payload;
  payload.U32(absolute ? 1 : 0).Zeros(4);
  payload.I64(pair.first).I64(pair.second);
  payload.I64(record[1] != 0 ? 1 : 0);
  // The three helix values go at 32, 40 and 48, so the coordinates start at 56.
  payload.Wire(record[2]).Wire(record[3]).Wire(record[4]);
  for (std::uint32_t i = 0; i < std::min(coordinates, kMaxCoordinates); ++i) {
    payload.Wire(record[5 + i]);
  }
  return payload;
}

Payload ZeroPointPayload(bool absolute, std::span<const std::int32_t, kPositionSlots> zeroPoint,
                         std::uint32_t coordinates) {
  Payload payload;
  // An 8-byte header of the absolute flag and padding, then coordinate i at 8 + 8 * i.
  payload.U32(absolute ? 1 : 0).Zeros(4);
  for (std::uint32_t i = 0; i < std::min(coordinates, kMaxCoordinates); ++i) {
    payload.Wire(zeroPoint[i]);
  }
  return payload;
}

namespace {

// Word order of the velocity record against the wire: the wire has the
// processing velocities first, then teach-in, then rapid.
namespace velocity_word {
inline constexpr std::size_t kLinearProcess = 0;
inline constexpr std::size_t kRotationProcess = 1;
inline constexpr std::size_t kLinearRapid = 2;
inline constexpr std::size_t kRotationRapid = 3;
inline constexpr std::size_t kLinearTeachIn = 4;
inline constexpr std::size_t kRotationTeachIn = 5;
inline constexpr std::size_t kCurrentLinear = 6;
inline constexpr std::size_t kCurrentRotation = 7;
}  // namespace velocity_word

// Wire slot -> record word. Slot 2 takes record word 4 (teach-in linear), and slot 4 takes record
// word 2 (rapid linear). ReadVelocityAnswer uses the same table to put the words back.
constexpr std::array<std::size_t, kVelocityWords> kVelocityWireOrder = {
    velocity_word::kLinearProcess,   velocity_word::kRotationProcess, velocity_word::kLinearTeachIn,
    velocity_word::kRotationTeachIn, velocity_word::kLinearRapid,     velocity_word::kRotationRapid,
    velocity_word::kCurrentLinear,   velocity_word::kCurrentRotation};
constexpr std::size_t kProgrammedVelocities = 6;
// Eight 8-byte wire slots. The six programmed slots fill 48 bytes and the rest is padded with
// zeros.
constexpr std::size_t kVelocityPayloadSize = 64;
}  // namespace

Payload VelocityPayload(std::span<const std::int32_t, kVelocityWords> velocities) {
  Payload payload;
  for (std::size_t slot = 0; slot < kProgrammedVelocities; ++slot) {
    payload.Wire(velocities[kVelocityWireOrder[slot]]);
  }
  // The two current velocities are only read: their slots go as zeros.
  payload.Zeros(kVelocityPayloadSize - 8 * kProgrammedVelocities);
  return payload;
}

std::int32_t AnswerWireValue(common::ConstCommunicationBlockView block, std::size_t payloadOffset) {
  // When Load yields no value, 0 is converted instead, so an unreadable answer reads as
  // WireToInt32(0).
  return common::WireToInt32(block.Load<std::int64_t>(cb::PayloadAt(payloadOffset)).value_or(0));
}

std::uint32_t AnswerWord(common::ConstCommunicationBlockView block, std::size_t payloadOffset) {
  return block.Load<std::uint32_t>(cb::PayloadAt(payloadOffset)).value_or(0);
}

VelocityRecord ReadVelocityAnswer(common::ConstCommunicationBlockView block) {
  VelocityRecord record{};
  for (std::size_t slot = 0; slot < kVelocityWords; ++slot) {
    // The inverse of VelocityPayload's mapping: wire slot s at payload offset 8 * s lands in
    // record[kVelocityWireOrder[s]]. All eight slots are read, including the two current
    // velocities.
    record[kVelocityWireOrder[slot]] = AnswerWireValue(block, 8 * slot);
  }
  return record;
}

void ReadWireValues(common::ConstCommunicationBlockView block, std::uint32_t count,
                    std::span<std::int32_t, kPositionSlots> target) {
  // count is capped at the nine slots of target. Slots at or past count keep whatever the caller
  // had in them.
  for (std::uint32_t i = 0; i < std::min<std::size_t>(count, kPositionSlots); ++i) {
    target[i] = AnswerWireValue(block, 8 * i);
  }
}

ConfigurationRecord ReadConfigurationAnswer(common::ConstCommunicationBlockView block) {
  // Answer word k sets this bit of the flags word.
  constexpr std::array<int, 8> kFlagBits = {0, 1, 2, 17, 7, 12, 18, 28};
  // Answer layout: eight 4-byte flag words at 0..31, the entry count at 32, and 32-byte entries
  // from 40.
  constexpr std::size_t kCountOffset = 32;
  constexpr std::size_t kEntriesOffset = 40;
  constexpr std::size_t kEntryBlockSize = 32;

  ConfigurationRecord record{};
  std::uint32_t flags = 0;
  for (std::size_t k = 0; k < kFlagBits.size(); ++k) {
    // Any non-zero word sets its bit. For example, a non-zero word 3 (offset 12) sets bit 17.
    if (AnswerWord(block, 4 * k) != 0) flags |= 1u << kFlagBits[k];
  }
  record[0] = static_cast<std::int32_t>(flags);
  // Capping at nine entries keeps the writes inside the record's 2 + 9 * 5 words, whatever count
  // the kernel answers.
  const std::uint32_t count =
      std::min<std::uint32_t>(AnswerWord(block, kCountOffset), kConfigurationEntries);
  record[1] = static_cast<std::int32_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesOffset + kEntryBlockSize * i;
    std::int32_t* entry = record.data() + 2 + kConfigurationEntryWords * i;
    // Entry i starts at payload offset 40 + 32 * i, so entry 2 starts at 104. Word 0 is inverted
    // (1 when the word at +4 is zero), word 1 is whether the word at +0 is non-zero, word 2 is the
    // raw word at +8, and words 3 and 4 are wire values at +16 and +24.
    entry[0] = AnswerWord(block, at + 4) == 0 ? 1 : 0;
    entry[1] = AnswerWord(block, at) != 0 ? 1 : 0;
    entry[2] = static_cast<std::int32_t>(AnswerWord(block, at + 8));
    entry[3] = AnswerWireValue(block, at + 16);
    entry[4] = AnswerWireValue(block, at + 24);
  }
  return record;
}

}  // namespace vantor::interface
