// Exports of the kernel's parallel-port and timing services. Their records
// are the kernel's and pass through as they stand. They wait while a
// homing run holds the channel; only the data record refuses during one.
#include <array>
#include <cstring>
#include <span>

#include "interface/include/linkora.h"
#include "interface/link/channel_access.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

namespace cb = common::communication_block;

// These are kernel command numbers for the services below. Each export passes one of them to
// RunServiceRequest through its helper.
constexpr std::uint32_t kDynPortIn = 7;
constexpr std::uint32_t kDynPortOut = 8;
constexpr std::uint32_t kStaPortReport = 9;
constexpr std::uint32_t kStaPortAccess = 10;
constexpr std::uint32_t kStaPortGetCon = 11;
constexpr std::uint32_t kGetLatencyTime = 14;
constexpr std::uint32_t kGetDataRecord = 150;

// Sizes and offsets are fixed because the records travel as raw bytes: BytesOf hands their whole
// storage to the request and to the answer.
static_assert(sizeof(LinkoraPortValue) == 4);
static_assert(offsetof(LinkoraPortValue, Address) == 2);
static_assert(sizeof(LinkoraPortReport) == 64);
static_assert(sizeof(LinkoraPortAccess) == 32);
static_assert(sizeof(LinkoraTimingRecord) == 20);
static_assert(sizeof(LinkoraKernelDataRecord) == 32);

// One request with `in` as its payload; on the kernel's success the answer
// is copied into `out` and 0x09140000 returned, else the kernel's result.
[[nodiscard]] common::StatusCode RunServiceRequest(HomingCheck homing, std::uint32_t command,
                                                   std::span<const std::uint8_t> in,
                                                   std::span<std::uint8_t> out) {
  ChannelGrant grant;
  const auto acquired = AcquireChannel(AreaKind::Standard, homing, grant);
  // A channel failure returns before any request is sent, so `out` is left untouched.
  if (acquired != common::kLibrarySuccess) return acquired;
  const auto result = RunStandardRequest(grant, command, in);
  if (result != common::kKernelSuccess) return result;
  // The answer is copied from the block's payload offset, as many bytes as `out` spans. An empty
  // `out` skips the copy, so a send-only service writes nothing back.
  if (!out.empty()) grant.block().CopyOut(cb::kPayloadOffset, out);
  return common::kLibrarySuccess;
}

// Gives a byte view of a record's whole object, sizeof bytes long. The mutable overload lets the
// answer be written straight into the caller's record.
template <typename Record>
std::span<std::uint8_t> BytesOf(Record& record) {
  return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&record), sizeof record);
}

template <typename Record>
std::span<const std::uint8_t> BytesOf(const Record& record) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&record),
                                       sizeof record);
}

[[nodiscard]] common::StatusCode DynPortIn(LinkoraPortValue* port) {
  if (port == nullptr) return common::kLibraryCallParameterInvalid;
  // The address goes at its own offset; the value comes back at 0.
  LinkoraPortValue request{};
  request.Address = port->Address;
  std::array<std::uint8_t, 1> value{};
  const auto result = RunServiceRequest(HomingCheck::Wait, kDynPortIn, BytesOf(request), value);
  // Only the answer's first byte is taken, and the caller's Value changes only on success.
  if (result == common::kLibrarySuccess) port->Value = value[0];
  return result;
}

[[nodiscard]] common::StatusCode DynPortOut(const LinkoraPortValue* port) {
  if (port == nullptr) return common::kLibraryCallParameterInvalid;
  // The record is built field by field in a zeroed record, so any bytes outside Value and Address
  // go out as zeros.
  LinkoraPortValue request{};
  request.Value = port->Value;
  request.Address = port->Address;
  return RunServiceRequest(HomingCheck::Wait, kDynPortOut, BytesOf(request), {});
}

template <typename Record>
[[nodiscard]] common::StatusCode SendRecord(std::uint32_t command, const Record* record) {
  // The caller's record is sent unchanged and nothing comes back into it.
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return RunServiceRequest(HomingCheck::Wait, command, BytesOf(*record), {});
}

template <typename Record>
[[nodiscard]] common::StatusCode FetchRecord(HomingCheck homing, std::uint32_t command,
                                             Record* record) {
  // A fetch sends an empty payload. On success it overwrites the caller's whole record with the
  // answer.
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  return RunServiceRequest(homing, command, {}, BytesOf(*record));
}

[[nodiscard]] common::StatusCode StaPortAccess(LinkoraPortAccess* access) {
  if (access == nullptr) return common::kLibraryCallParameterInvalid;
  // The request is sent from a copy, so the bytes sent and the record that takes the answer are
  // separate storage. On success the answer replaces the caller's record.
  const LinkoraPortAccess request = *access;
  return RunServiceRequest(HomingCheck::Wait, kStaPortAccess, BytesOf(request), BytesOf(*access));
}

// No request: the check times are not measured, so they read as zeros
// whenever the channel can be taken.
[[nodiscard]] common::StatusCode GetCheckTime(LinkoraTimingRecord* timing) {
  if (timing == nullptr) return common::kLibraryCallParameterInvalid;
  ChannelGrant grant;
  // The channel is taken only to learn whether it is available. On failure its result is returned
  // unchanged and the record is left as it was.
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Wait, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  *timing = LinkoraTimingRecord{};
  return common::kLibrarySuccess;
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;
using interface::HomingCheck;

LINKORA_EXPORT LinkoraStatus fnDynPortIn(LinkoraPortValue* port) {
  // Each export has its own static mutex, passed to RunExport with the export's name and a lambda
  // that does the work.
  static std::mutex lock;
  return interface::RunExport(lock, "fnDynPortIn", [&] { return interface::DynPortIn(port); });
}

LINKORA_EXPORT LinkoraStatus fnDynPortOut(const LinkoraPortValue* port) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnDynPortOut", [&] { return interface::DynPortOut(port); });
}

LINKORA_EXPORT LinkoraStatus fnStaPortReport(const LinkoraPortReport* report) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnStaPortReport", [&] {
    return interface::SendRecord(interface::kStaPortReport, report);
  });
}

LINKORA_EXPORT LinkoraStatus fnStaPortAccess(LinkoraPortAccess* access) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnStaPortAccess",
                              [&] { return interface::StaPortAccess(access); });
}

// The configuration comes back in the same report layout that fnStaPortReport sends.
LINKORA_EXPORT LinkoraStatus fnStaPortGetCon(LinkoraPortReport* configuration) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnStaPortGetCon", [&] {
    return interface::FetchRecord(HomingCheck::Wait, interface::kStaPortGetCon, configuration);
  });
}

LINKORA_EXPORT LinkoraStatus fnGetLatencyTime(LinkoraTimingRecord* timing) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnGetLatencyTime", [&] {
    // Latency is fetched from the kernel, unlike fnGetCheckTime, which only zeroes the same record
    // type.
    return interface::FetchRecord(HomingCheck::Wait, interface::kGetLatencyTime, timing);
  });
}

LINKORA_EXPORT LinkoraStatus fnGetCheckTime(LinkoraTimingRecord* timing) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnGetCheckTime",
                              [&] { return interface::GetCheckTime(timing); });
}

LINKORA_EXPORT LinkoraStatus fnGetDataRecord(LinkoraKernelDataRecord* data) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnGetDataRecord", [&] {
    return interface::FetchRecord(HomingCheck::Refuse, interface::kGetDataRecord, data);
  });
}
