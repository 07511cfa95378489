// Exports of the user PDOs: registering a CAN object in the kernel's list,
// removing it, and reading and writing its data.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "common/pdo_command_records.h"
#include "interface/include/linkora.h"
#include "interface/link/channel_access.h"
#include "interface/link/cnc_mode.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

namespace ap = common::assign_pdo;
namespace pd = common::pdo_data;
// These are the kernel command codes sent with RunStandardRequest. Assign sends 47 and clear sends
// 48. The data exchange sends 50 when writing and 49 when reading.
constexpr std::uint32_t kAssignPdo = 47;
constexpr std::uint32_t kClearPdo = 48;
constexpr std::uint32_t kReadPdo = 49;
constexpr std::uint32_t kWritePdo = 50;

// The caller's records are the payload as it stands.
static_assert(sizeof(LinkoraPdoAssignment) == ap::kRecordSize);
// Each field lies as far from the record's start as its wire field lies from the direction field.
// So one byte copy of the record puts every field where the kernel reads it.
static_assert(offsetof(LinkoraPdoAssignment, NodeId) ==
              ap::kNodeId.kOffset - ap::kDirection.kOffset);
static_assert(offsetof(LinkoraPdoAssignment, CobId) == ap::kCobId.kOffset - ap::kDirection.kOffset);
static_assert(offsetof(LinkoraPdoAssignment, Length) ==
              ap::kLength.kOffset - ap::kDirection.kOffset);
static_assert(offsetof(LinkoraPdoAssignment, Mask) == ap::kMask.kOffset - ap::kDirection.kOffset);
static_assert(offsetof(LinkoraPdoAssignment, Period) ==
              ap::kPeriod.kOffset - ap::kDirection.kOffset);
static_assert(sizeof(LinkoraPdoData) == pd::kRecordSize);
// The data record is measured from the COB-ID field in the same way. ExchangePdoData relies on
// these distances to place the data and the length byte in its payload.
static_assert(offsetof(LinkoraPdoData, Data) == pd::kData.kOffset - pd::kCobId.kOffset);
static_assert(offsetof(LinkoraPdoData, Length) == pd::kLength.kOffset - pd::kCobId.kOffset);
static_assert(offsetof(LinkoraPdoData, Mismatch) == pd::kMismatch.kOffset - pd::kCobId.kOffset);

using PdoPayload = std::array<std::uint8_t, pd::kRecordSize>;

// The standard area with the CNC mode, or the reason why not.
[[nodiscard]] common::StatusCode AcquireCncChannel(ChannelGrant& grant) {
  // The channel is taken first, waiting out a homing run. Only then is the CNC mode checked, and a
  // missing mode yields kLibraryCncNotInitialized.
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Wait, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  return InCncMode() ? common::kLibrarySuccess : common::kLibraryCncNotInitialized;
}

[[nodiscard]] common::StatusCode AssignPdo(const LinkoraPdoAssignment* record, std::uint32_t size) {
  // The size is checked before the pointer, so a wrong size is reported even when the record is
  // null.
  if (size != sizeof(LinkoraPdoAssignment)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  ChannelGrant grant;
  const auto acquired = AcquireCncChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  std::array<std::uint8_t, ap::kRecordSize> payload{};
  // The whole record, all kRecordSize bytes, is copied unchanged into the payload.
  std::memcpy(payload.data(), record, payload.size());
  return LibraryResult(RunStandardRequest(grant, kAssignPdo, payload));
}

[[nodiscard]] common::StatusCode ClearPdo(std::uint16_t cobId) {
  ChannelGrant grant;
  const auto acquired = AcquireCncChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  // The payload is just the two bytes of the COB-ID, in the host's byte order.
  std::array<std::uint8_t, sizeof cobId> payload{};
  std::memcpy(payload.data(), &cobId, payload.size());
  return LibraryResult(RunStandardRequest(grant, kClearPdo, payload));
}

// Codes 49 and 50 on the caller's data record: what the kernel answers
// goes back into it; without an answer its length and mismatch word are 0.
// Writing alone returns the kernel's own success word, as applications of
// the write have always compared it.
enum class PdoDirection { Read, Write };

[[nodiscard]] common::StatusCode ExchangePdoData(LinkoraPdoData* record, std::uint32_t size,
                                                 PdoDirection direction) {
  if (size != sizeof(LinkoraPdoData)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  ChannelGrant grant;
  const auto acquired = AcquireCncChannel(grant);
  // When the channel or the CNC mode is missing, length and mismatch are zeroed, so the record
  // never shows a stale answer.
  if (acquired != common::kLibrarySuccess) {
    record->Length = 0;
    record->Mismatch = 0;
    return acquired;
  }
  PdoPayload payload{};
  // Both directions send the COB-ID at the payload's start. Reading sends nothing else.
  std::memcpy(payload.data(), &record->CobId, sizeof record->CobId);
  const bool write = direction == PdoDirection::Write;
  if (write) {
    const std::size_t dataOffset = pd::kData.kOffset - pd::kCobId.kOffset;
    // The copy is capped at the size of the data array. The length byte still goes out as the
    // caller gave it.
    const std::size_t count = std::min<std::size_t>(record->Length, sizeof record->Data);
    std::memcpy(payload.data() + dataOffset, record->Data, count);
    payload[pd::kLength.kOffset - pd::kCobId.kOffset] = record->Length;
  }
  const auto result = RunStandardRequest(grant, write ? kWritePdo : kReadPdo, payload);
  // For these three results nothing is read from the block, and length and mismatch are zeroed
  // instead.
  if (result == common::kLibraryKernelNotFound || result == common::kLibraryNotInitialized ||
      result == common::kLibraryCallParameterInvalid) {
    record->Length = 0;
    record->Mismatch = 0;
    return result;
  }
  const auto block = grant.block();
  // The mismatch word is read back for every other result, a kernel failure included. Only the
  // length is zeroed on failure.
  record->Mismatch = block.Get(pd::kMismatch);
  if (result != common::kKernelSuccess) {
    record->Length = 0;
    return result;
  }
  // The length comes from the kernel: never beyond the record's data.
  const std::uint8_t length = block.Get(pd::kLength);
  record->Length = length;
  if (!write) {
    const auto data = block.GetBytes(pd::kData);
    // A read copies at most the data array's size, even when the kernel's length byte is larger. A
    // write copies no data back.
    std::copy_n(data.begin(), std::min<std::size_t>(length, sizeof record->Data), record->Data);
  }
  return write ? result : LibraryResult(result);
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus cpctl_AssignPdo(const LinkoraPdoAssignment* record, uint32_t size) {
  // Each export keeps its own function-local mutex and hands it to RunExport together with the
  // export's name.
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_AssignPdo",
                              [&] { return interface::AssignPdo(record, size); });
}

LINKORA_EXPORT LinkoraStatus cpctl_ClearPdo(uint16_t cobId) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_ClearPdo", [&] { return interface::ClearPdo(cobId); });
}

LINKORA_EXPORT LinkoraStatus cpctl_ReadPdo(LinkoraPdoData* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_ReadPdo", [&] {
    return interface::ExchangePdoData(record, size, interface::PdoDirection::Read);
  });
}

LINKORA_EXPORT LinkoraStatus cpctl_WritePdo(LinkoraPdoData* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_WritePdo", [&] {
    return interface::ExchangePdoData(record, size, interface::PdoDirection::Write);
  });
}
