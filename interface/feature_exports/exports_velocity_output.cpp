// Exports of the velocity-proportional output: a CAN object whose value
// follows the path velocity.
#include <array>
#include <cstddef>
#include <cstring>

#include "common/velocity_output_records.h"
#include "interface/include/linkora.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

using common::CommandCode;
namespace cb = common::communication_block;
namespace start = common::velocity_output_start;
namespace parameters = common::velocity_output_parameters;
namespace state = common::velocity_output_state;

// The caller's records have the payload's layout.
template <typename Field>
constexpr bool At(std::size_t recordOffset, Field field) {
  // PayloadAt maps an offset within the caller's record to the offset in the communication block,
  // and At is true when that lands on the field's declared block offset; the asserts below use it
  // to keep every named field in step with the block layout at compile time.
  return cb::PayloadAt(recordOffset) == field.kOffset;
}
// Each record's size must equal the block record size, so padding or a new field fails the build
// rather than shifting later fields.
static_assert(sizeof(LinkoraVelPropOutputRecord) == start::kRecordSize);
static_assert(At(offsetof(LinkoraVelPropOutputRecord, NodeId), start::kNodeId));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, CobId), start::kCobId));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, DataLength), start::kDataLength));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, Compare), start::kCompare));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, Mask), start::kMask));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, Expected), start::kExpected));
static_assert(At(offsetof(LinkoraVelPropOutputRecord, Period), start::kPeriod));
static_assert(sizeof(LinkoraVelPropOutputWorkPar) == parameters::kRecordSize);
static_assert(At(offsetof(LinkoraVelPropOutputWorkPar, Divisor), parameters::kDivisor));
static_assert(At(offsetof(LinkoraVelPropOutputWorkPar, DelayMicroseconds),
                 parameters::kDelayMicroseconds));
static_assert(sizeof(LinkoraVelPropOutputActPar) == state::kRecordSize);
static_assert(At(offsetof(LinkoraVelPropOutputActPar, Enable), state::kEnable));
static_assert(At(offsetof(LinkoraVelPropOutputActPar, EffectiveDelayMicroseconds),
                 state::kEffectiveDelayMicroseconds));

template <std::size_t Length>
void PutWords(Payload& payload, const std::uint8_t (&bytes)[Length]) {
  // Byte arrays are sent as whole 32-bit words, so their length must be a multiple of 4: an 8-byte
  // array goes as two words.
  static_assert(Length % sizeof(std::uint32_t) == 0);
  for (std::size_t at = 0; at < Length; at += sizeof(std::uint32_t)) {
    std::uint32_t word = 0;
    // memcpy reads each word from the byte array without an unaligned or type-punned access; the
    // bytes keep their host order inside the word.
    std::memcpy(&word, bytes + at, sizeof word);
    payload.U32(word);
  }
}

// Field by field: the record's unused bytes go as zeros, so that the data
// length, which the kernel reads as a 32-bit word, is the caller's byte.
Payload StartPayload(const LinkoraVelPropOutputRecord& record) {
  Payload payload;
  // Four 32-bit words come first, in the order mode, delay, direction and guarding, before the
  // node-addressing fields.
  payload.U32(record.Mode).U32(record.DelayMicroseconds).U32(record.Direction).U32(record.Guarding);
  // The node id takes one byte and one zero byte pads it before the 16-bit COB id, so these three
  // entries fill one 32-bit word.
  payload.U8(record.NodeId).Zeros(1).U16(record.CobId);
  payload.U8(record.DataLength).Zeros(3);
  payload.U32(record.Compare);
  PutWords(payload, record.Mask);
  PutWords(payload, record.Expected);
  // Timeout and period close the payload; the static asserts above check that Period's record
  // offset maps to its block offset.
  payload.U32(record.AnswerTimeout).U32(record.Period);
  return payload;
}

[[nodiscard]] common::StatusCode Activate(const LinkoraVelPropOutputRecord* record,
                                          std::uint32_t size) {
  if (size != sizeof(LinkoraVelPropOutputRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  // Activation ignores the channel counts; the payload depends only on the record.
  return SendMotionCommand(CommandCode::ActivateVelPropOutputMode, PathBufferUse::Ignore,
                           [&](ChannelCounts) { return StartPayload(*record); });
}

[[nodiscard]] common::StatusCode SetWorkParameters(const LinkoraVelPropOutputWorkPar* record,
                                                   std::uint32_t size) {
  if (size != sizeof(LinkoraVelPropOutputWorkPar)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return SendMotionCommand(CommandCode::SetVelPropOutputWorkPar, PathBufferUse::Ignore,
                           [&](ChannelCounts) {
                             Payload payload;
                             // Gain, Divisor and Offset are signed and go out as their bit
                             // patterns, so a gain of -1 becomes 0xFFFFFFFF on the wire.
                             payload.U32(record->Enable)
                                 .U32(static_cast<std::uint32_t>(record->Gain))
                                 .U32(static_cast<std::uint32_t>(record->Divisor))
                                 .U32(static_cast<std::uint32_t>(record->Offset))
                                 .U32(record->DelayMicroseconds);
                             return payload;
                           });
}

[[nodiscard]] common::StatusCode GetActualParameters(LinkoraVelPropOutputActPar* record,
                                                     std::uint32_t size) {
  // Size before pointer, as in the other record exports, so a wrong size is reported even for a
  // null record.
  if (size != sizeof(LinkoraVelPropOutputActPar)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetVelPropOutputActPar,
                          [&](common::ConstCommunicationBlockView answer, ChannelCounts) {
                            // The answer is read as whole words, sizeof record / 4 of them from
                            // consecutive 4-byte offsets, then copied into the record in one
                            // memcpy.
                            std::array<std::uint32_t, sizeof *record / sizeof(std::uint32_t)> words;
                            for (std::size_t i = 0; i < words.size(); ++i) {
                              words[i] = AnswerWord(answer, sizeof(std::uint32_t) * i);
                            }
                            std::memcpy(record, words.data(), sizeof *record);
                          });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus
mctl_ActivateVelPropOutputMode(const LinkoraVelPropOutputRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ActivateVelPropOutputMode",
                              [&] { return interface::Activate(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_DeactivateVelPropOutputMode(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_DeactivateVelPropOutputMode", [] {
    // Deactivation carries no payload and takes no arguments, so there is nothing to check before
    // sending.
    return interface::SendBareCommand(common::CommandCode::DeactivateVelPropOutputMode);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_SetVelPropOutputWorkPar(const LinkoraVelPropOutputWorkPar* record,
                                                          uint32_t size) {
  static std::mutex lock;
  // The exports only wrap the helpers, so the size and null checks run under each export's own
  // lock.
  return interface::RunExport(lock, "mctl_SetVelPropOutputWorkPar",
                              [&] { return interface::SetWorkParameters(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_GetVelPropOutputActPar(LinkoraVelPropOutputActPar* record,
                                                         uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetVelPropOutputActPar",
                              [&] { return interface::GetActualParameters(record, size); });
}
