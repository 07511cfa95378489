// Exports of the single and path moves: lines (feed and rapid), circles
// and helices, absolute or relative.
#include <array>
#include <cstring>
#include <span>

#include "interface/include/linkora.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

// The records are copied as whole 32-bit words, so their sizes must equal the word counts the
// payload builders take: 13 for a circle and 14 for a helix. The position array's byte size is
// four per slot.
static_assert(sizeof(LinkoraCircleRecord) == 4 * kCircleWords && sizeof(LinkoraCircleRecord) == 52);
static_assert(sizeof(LinkoraHelixRecord) == 4 * kHelixWords && sizeof(LinkoraHelixRecord) == 56);
static_assert(LINKORA_POSITION_ARRAY_SIZE == 4 * kPositionSlots);

// Reference picks absolute or relative targets, and Speed picks feed or rapid. Both become flags
// handed to the payload builders.
enum class Reference { Relative, Absolute };
enum class Speed { Feed, Rapid };

// The size must be exactly LINKORA_POSITION_ARRAY_SIZE bytes and is checked before the pointer, so
// a shorter array is refused before any slot is read.
[[nodiscard]] common::StatusCode Line(Reference reference, Speed speed, const std::int32_t* target,
                                      std::uint32_t size) {
  if (size != LINKORA_POSITION_ARRAY_SIZE) return common::kLibraryRecordSizeMismatch;
  if (target == nullptr) return common::kLibraryCallParameterInvalid;
  // The span covers every slot of the caller's array. The channel's coordinate count is passed
  // alongside it for LinePayload to use.
  const std::span<const std::int32_t, kPositionSlots> values(target, kPositionSlots);
  // Rapid moves never run inside a path.
  const PathBufferUse use = speed == Speed::Rapid ? PathBufferUse::Refuse : PathBufferUse::Append;
  // Absolute and rapid become two separate flags, so the four line exports below map to the four
  // combinations of one Move command.
  return SendMotionCommand(common::CommandCode::Move, use, [&](ChannelCounts counts) {
    return LinePayload(reference == Reference::Absolute, speed == Speed::Rapid, values,
                       counts.coordinates);
  });
}

[[nodiscard]] common::StatusCode Circle(Reference reference, const LinkoraCircleRecord* record,
                                        std::uint32_t size) {
  if (size != sizeof(LinkoraCircleRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  // The record is copied into int32 words with memcpy, which keeps each field's bits in memory
  // order whatever the field types.
  std::array<std::int32_t, kCircleWords> words;
  std::memcpy(words.data(), record, sizeof *record);
  // Circles always pass Append, the same as feed lines, while rapid lines pass Refuse.
  return SendMotionCommand(
      common::CommandCode::Circle, PathBufferUse::Append, [&](ChannelCounts counts) {
        return CirclePayload(reference == Reference::Absolute, words, counts.coordinates);
      });
}

// Helix does the same checks and copy as Circle, with one word more: 14 words for the helix
// record.
[[nodiscard]] common::StatusCode Helix(Reference reference, const LinkoraHelixRecord* record,
                                       std::uint32_t size) {
  if (size != sizeof(LinkoraHelixRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  std::array<std::int32_t, kHelixWords> words;
  std::memcpy(words.data(), record, sizeof *record);
  return SendMotionCommand(
      common::CommandCode::Helix, PathBufferUse::Append, [&](ChannelCounts counts) {
        return HelixPayload(reference == Reference::Absolute, words, counts.coordinates);
      });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;
using interface::Reference;
using interface::Speed;

// MoveRel and MoveAbs differ only in the reference, and FastRel and FastAbs only in the speed.
LINKORA_EXPORT LinkoraStatus mctl_MoveRel(const int32_t* position, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_MoveRel", [&] {
    return interface::Line(Reference::Relative, Speed::Feed, position, size);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_MoveAbs(const int32_t* position, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_MoveAbs", [&] {
    return interface::Line(Reference::Absolute, Speed::Feed, position, size);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_FastRel(const int32_t* position, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_FastRel", [&] {
    return interface::Line(Reference::Relative, Speed::Rapid, position, size);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_FastAbs(const int32_t* position, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_FastAbs", [&] {
    return interface::Line(Reference::Absolute, Speed::Rapid, position, size);
  });
}

// Each export keeps its own static mutex, so a circle and a line sent from two threads are not
// serialized by these locks.
LINKORA_EXPORT LinkoraStatus mctl_CircleRel(const LinkoraCircleRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_CircleRel",
                              [&] { return interface::Circle(Reference::Relative, record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_CircleAbs(const LinkoraCircleRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_CircleAbs",
                              [&] { return interface::Circle(Reference::Absolute, record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_HelixRel(const LinkoraHelixRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_HelixRel",
                              [&] { return interface::Helix(Reference::Relative, record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_HelixAbs(const LinkoraHelixRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_HelixAbs",
                              [&] { return interface::Helix(Reference::Absolute, record, size); });
}
