// Exports of the coordinates' software limit switches.
#include <cstddef>
#include <cstdint>

#include "common/complete_status_record.h"
#include "interface/include/linkora.h"
#include "interface/requests/complete_status_fetch.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

using common::CommandCode;
namespace cs = common::complete_status;

// The record's layout is fixed for the callers: 88 bytes, negative limits from byte 12, positive
// limits from byte 48 and the reached flag at byte 84. A changed record in the header fails these
// checks at compile time instead of shifting fields.
static_assert(sizeof(LinkoraSwlsRecord) == 88);
static_assert(offsetof(LinkoraSwlsRecord, NegLimit) == 12);
static_assert(offsetof(LinkoraSwlsRecord, PosLimit) == 48);
static_assert(offsetof(LinkoraSwlsRecord, LimitReached) == 84);

// The limits travel in eight 64-bit slots each, the negative ones from P+8,
// the positive ones from P+72.
constexpr std::size_t kLimitSlots = 8;
constexpr std::size_t kNegativeLimitsAt = 8;
// With eight slots of 8 bytes, the positive limits start at 8 + 8 * 8 = 72, so coordinate 2's
// positive limit lies at 72 + 16 = 88.
constexpr std::size_t kPositiveLimitsAt = kNegativeLimitsAt + 8 * kLimitSlots;

// The record is copied before the command is built, so the payload lambda reads only the copy. The
// mask and four zero bytes fill the first 8 bytes, which puts the negative limits at offset 8,
// where kNegativeLimitsAt reads them back. Slots at or past the channel's coordinate count go out
// as 0 whatever the record holds: with 3 coordinates, entries 3 to 7 of both arrays are sent as 0.
[[nodiscard]] common::StatusCode SetLimits(const LinkoraSwlsRecord* record, std::uint32_t size) {
  // The size is checked before the pointer, so a null record with a wrong size reports the size
  // mismatch.
  if (size != sizeof(LinkoraSwlsRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  const LinkoraSwlsRecord limits = *record;
  return SendMotionCommand(CommandCode::SetSwls, PathBufferUse::Ignore, [&](ChannelCounts counts) {
    Payload payload;
    payload.U32(limits.EnableMask).Zeros(4);
    for (std::size_t i = 0; i < kLimitSlots; ++i) {
      payload.I64(i < counts.coordinates ? common::Int32ToWire(limits.NegLimit[i]) : 0);
    }
    for (std::size_t i = 0; i < kLimitSlots; ++i) {
      payload.I64(i < counts.coordinates ? common::Int32ToWire(limits.PosLimit[i]) : 0);
    }
    return payload;
  });
}

// Marks the coordinates that stand at a limit now: an OK word of 0 in the
// complete status is a warning.
void MarkLimitWarnings(const common::CompleteStatusRecord& status, std::uint32_t coordinates,
                       LinkoraSwlsRecord& limits) {
  // All three outputs start from 0, so no bit from the caller's record survives for a coordinate
  // that is not at a limit.
  limits.NegWarningMask = 0;
  limits.PosWarningMask = 0;
  limits.LimitReached = 0;
  for (std::uint32_t i = 0; i < coordinates; ++i) {
    // A word that cannot be loaded counts as 1, so only a word actually read as 0 marks a warning.
    const bool negative =
        status.Load<std::uint32_t>(cs::CurrentNegSweWarningOffset(i)).value_or(1) == 0;
    const bool positive =
        status.Load<std::uint32_t>(cs::CurrentPosSweWarningOffset(i)).value_or(1) == 0;
    // Each coordinate has one bit: coordinate 3 at its negative limit sets bit 3, a mask of 8.
    // LimitReached becomes 1 when any coordinate has either warning.
    if (negative) limits.NegWarningMask |= 1u << i;
    if (positive) limits.PosWarningMask |= 1u << i;
    if (negative || positive) limits.LimitReached = 1;
  }
}

// The limits in force and the warnings of the present status; the caller's
// record changes only when both were read. The warning masks hold only
// what the status shows, whatever the caller's record held before.
[[nodiscard]] common::StatusCode GetLimitStatus(LinkoraSwlsRecord* record, std::uint32_t size) {
  if (size != sizeof(LinkoraSwlsRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  // Starting from the caller's record keeps the entries past the channel's coordinate count as
  // they were passed in, since only the first coordinates entries are overwritten.
  LinkoraSwlsRecord limits = *record;
  std::uint32_t coordinates = 0;
  const common::StatusCode read =
      ReadMotionAnswer(CommandCode::GetSwlsStatus,
                       [&](common::ConstCommunicationBlockView answer, ChannelCounts counts) {
                         // The count is kept outside the lambda because MarkLimitWarnings needs
                         // the same count after the answer was read.
                         coordinates = counts.coordinates;
                         limits.EnableMask = AnswerWord(answer, 0);
                         for (std::uint32_t i = 0; i < coordinates; ++i) {
                           // Coordinate i's limits lie in 8-byte slots, so coordinate 1 is read at
                           // offsets 16 and 80.
                           limits.NegLimit[i] = AnswerWireValue(answer, kNegativeLimitsAt + 8 * i);
                           limits.PosLimit[i] = AnswerWireValue(answer, kPositiveLimitsAt + 8 * i);
                         }
                       });
  if (read != common::kLibrarySuccess) return read;
  FetchedStatus fetched;
  const common::StatusCode fetchedResult = FetchCompleteStatus(fetched);
  if (fetchedResult != common::kLibrarySuccess) return fetchedResult;
  MarkLimitWarnings(fetched.record, coordinates, limits);
  *record = limits;
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode EnableLimits(std::uint32_t coordinateMask,
                                              std::uint32_t enableBits) {
  return SendMotionCommand(CommandCode::EnableSwls, PathBufferUse::Ignore, [&](ChannelCounts) {
    Payload payload;
    payload.U32(coordinateMask).U32(enableBits);
    return payload;
  });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus mctl_GetSWLSStatus(LinkoraSwlsRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetSWLSStatus",
                              [&] { return interface::GetLimitStatus(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetSWLS(const LinkoraSwlsRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetSWLS",
                              [&] { return interface::SetLimits(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_EnableSWLS(uint32_t coordinateMask, uint32_t enableBits) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_EnableSWLS",
                              [&] { return interface::EnableLimits(coordinateMask, enableBits); });
}

LINKORA_EXPORT LinkoraStatus mctl_ClearSWLS(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ClearSWLS", [] {
    return interface::SendBareCommand(common::CommandCode::ClearSwls);
  });
}
