// Exports of the handwheel: its link to the first up to six axes and the
// link parameters, hand operation on and off, the handwheel's data and the
// positions latched with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "interface/include/linkora.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

using common::CommandCode;
using common::ConstCommunicationBlockView;

// The kernel's link parameters have the caller's layout from P+0: a head of
// four words, then ten words for each of the first six axes.
namespace link_record {
// The static_asserts pin the public record to the wire layout: a 4-word head, then six 10-word
// axis entries, 256 bytes in all, small enough to fit one payload.
constexpr std::size_t kWordSize = sizeof(std::uint32_t);
constexpr std::size_t kHeadWords = 4;
constexpr std::size_t kAxisWords = 10;
constexpr std::size_t kAxes = 6;
constexpr std::size_t kRecordSize = 256;
static_assert(sizeof(LinkoraHandwheelAxis) == kAxisWords * kWordSize);
static_assert(offsetof(LinkoraHandwheelAxis, WordD) == 3 * kWordSize);
static_assert(offsetof(LinkoraHandwheelAxis, WordH) == 7 * kWordSize);
static_assert(offsetof(LinkoraHandwheelAxis, LowerTravelLimit) == 8 * kWordSize);
static_assert(offsetof(LinkoraHandwheelAxis, UpperTravelLimit) == 9 * kWordSize);
static_assert(offsetof(LinkoraHandwheelRecord, LinkWordC) == 3 * kWordSize);
static_assert(offsetof(LinkoraHandwheelRecord, Axes) == kHeadWords * kWordSize);
static_assert(sizeof(LinkoraHandwheelRecord) == kRecordSize);
static_assert(kRecordSize == (kHeadWords + kAxes * kAxisWords) * kWordSize);
static_assert(kRecordSize <= Payload::kCapacity);
}  // namespace link_record

// The handwheel data: the hand-axis mask and three data words.
constexpr std::size_t kDataWords = 4;
static_assert(sizeof(LinkoraHandwheelData) == kDataWords * sizeof(std::uint32_t));

// The kernel answers a latched position for each of the first six axes,
// whatever the count of axes.
constexpr std::uint32_t kLatchedAxesAnswered = 6;

// The words that travel either way: the head and the entries of the first
// AxisNo axes, at most six.
std::size_t LinkedWords(ChannelCounts counts) {
  namespace lr = link_record;
  // With 4 axes this is 4 + 40 = 44 words (176 bytes). With 8 axes the count is capped at 6,
  // giving 64 words, which is the whole 256-byte record.
  return lr::kHeadWords + std::min<std::size_t>(counts.axes, lr::kAxes) * lr::kAxisWords;
}

// Words are copied in memory order with memcpy, which avoids alignment and aliasing trouble when
// reading uint32 values from the struct's bytes. Entries of axes past the count are not sent.
Payload LinkPayload(const LinkoraHandwheelRecord& record, ChannelCounts counts) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  Payload payload;
  for (std::size_t at = 0; at < LinkedWords(counts) * link_record::kWordSize;
       at += link_record::kWordSize) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    payload.U32(word);
  }
  return payload;
}

// Only the linked words are written. The rest of the caller's record keeps its previous contents.
void ReadLinkAnswer(ConstCommunicationBlockView answer, ChannelCounts counts,
                    LinkoraHandwheelRecord& record) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (std::size_t at = 0; at < LinkedWords(counts) * link_record::kWordSize;
       at += link_record::kWordSize) {
    const std::uint32_t word = AnswerWord(answer, at);
    std::memcpy(bytes + at, &word, sizeof word);
  }
}

[[nodiscard]] common::StatusCode LinkHandwheel(const LinkoraHandwheelRecord* record,
                                               std::uint32_t size) {
  // The size must match the whole record even when fewer axes travel.
  if (size != sizeof(LinkoraHandwheelRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return SendMotionCommand(CommandCode::LinkHandwheel, PathBufferUse::Ignore,
                           [&](ChannelCounts counts) { return LinkPayload(*record, counts); });
}

[[nodiscard]] common::StatusCode GetLinkParameters(LinkoraHandwheelRecord* record,
                                                   std::uint32_t size) {
  if (size != sizeof(LinkoraHandwheelRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetHandwheelPar,
                          [&](ConstCommunicationBlockView answer, ChannelCounts counts) {
                            ReadLinkAnswer(answer, counts, *record);
                          });
}

// The mask comes from answer offset 0, and the three data words from offsets 4, 8 and 12.
[[nodiscard]] common::StatusCode GetData(LinkoraHandwheelData* data, std::uint32_t size) {
  if (size != sizeof(LinkoraHandwheelData)) return common::kLibraryRecordSizeMismatch;
  if (data == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetHandwheelData,
                          [&](ConstCommunicationBlockView answer, ChannelCounts) {
                            data->HandAxisMask = AnswerWord(answer, 0);
                            for (std::size_t i = 0; i < kDataWords - 1; ++i) {
                              data->DataWord[i] = AnswerWord(answer, 4 * (i + 1));
                            }
                          });
}

[[nodiscard]] common::StatusCode LatchedPositions(std::int32_t* position, std::uint32_t size) {
  // The size is compared with LINKORA_POSITION_ARRAY_SIZE, and the buffer is then treated as
  // kPositionSlots values.
  if (size != LINKORA_POSITION_ARRAY_SIZE) return common::kLibraryRecordSizeMismatch;
  if (position == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetHandwheelLatchedPos,
                          [&](ConstCommunicationBlockView answer, ChannelCounts counts) {
                            // Slots past the sixth read what the kernel left there: it clears
                            // the whole answer first, so they read 0.
                            ReadWireValues(
                                answer, std::max(counts.axes, kLatchedAxesAnswered),
                                std::span<std::int32_t, kPositionSlots>(position, kPositionSlots));
                          });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;
using common::CommandCode;

LINKORA_EXPORT LinkoraStatus mctl_LinkHandwheel(const LinkoraHandwheelRecord* record,
                                                uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_LinkHandwheel",
                              [&] { return interface::LinkHandwheel(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_UnlinkHandwheel(void) {
  static std::mutex lock;
  // Unlinking carries no payload, so a bare command is enough.
  return interface::RunExport(lock, "mctl_UnlinkHandwheel", [] {
    return interface::SendBareCommand(CommandCode::UnlinkHandwheel);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetHandwheelPar(LinkoraHandwheelRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetHandwheelPar",
                              [&] { return interface::GetLinkParameters(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_ActivateHandwheel(uint32_t on) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ActivateHandwheel", [&] {
    return interface::SendWordCommand(CommandCode::ActivateHandwheel,
                                      interface::PathBufferUse::Ignore,
                                      interface::FlagWord(on != 0));
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetHandwheelData(LinkoraHandwheelData* data, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetHandwheelData",
                              [&] { return interface::GetData(data, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_GetHandwheelLatchedPos(int32_t* position, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetHandwheelLatchedPos",
                              [&] { return interface::LatchedPositions(position, size); });
}
