// Exports of continuous-path operation and the DLL path buffer.
#include <cstddef>
#include <cstring>

#include "interface/include/linkora.h"
#include "interface/path_buffer/path_requests.h"
#include "interface/requests/export_frame.h"

using namespace vantor;

namespace {

using interface::PathSwitch;

// GetBufferStatus and GetDllPathBufferStatus fill the caller's records with memcpy from the
// internal status types, so these asserts tie each pair to the same size and pin a few field
// offsets; a field moved in either struct stops the build instead of shifting values.
static_assert(sizeof(LinkoraPathBufferStatus) == sizeof(interface::PathQueueStatus));
static_assert(offsetof(LinkoraPathBufferStatus, SegmentCount) == 12);
static_assert(offsetof(LinkoraPathBufferStatus, Reserved32) == 32);
static_assert(sizeof(LinkoraDllPathBufferStatus) == sizeof(interface::DllPathBufferStatus));
static_assert(offsetof(LinkoraDllPathBufferStatus, Free) == 12);

// A byte count, not an element count: eight 32-bit values give 32, which is the size
// mctl_cp_SetVelocity expects from its caller.
constexpr std::uint32_t kVelocityRecordSize = 8 * sizeof(std::int32_t);

}  // namespace

// The argument is unnamed and ignored; whatever the caller passes, the PathMode switch is sent
// with 1.
LINKORA_EXPORT LinkoraStatus mctl_cp_EnablePath(uint32_t) {
  // Each export owns its own function-local static mutex, handed to RunExport with the export's
  // name and its work, so different exports never share this lock.
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_EnablePath",
                              [] { return interface::SendPathSwitch(PathSwitch::PathMode, 1); });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_DisablePath(uint32_t) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_DisablePath",
                              [] { return interface::SendPathSwitch(PathSwitch::PathMode, 0); });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_StartPath(uint32_t) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_StartPath",
                              [] { return interface::SendPathSwitch(PathSwitch::PathStart, 1); });
}

// The counterpart of mctl_cp_StartPath: the same PathStart switch with 0, while enabling and
// disabling use the separate PathMode switch.
LINKORA_EXPORT LinkoraStatus mctl_cp_EndPath(uint32_t) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_EndPath",
                              [] { return interface::SendPathSwitch(PathSwitch::PathStart, 0); });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_SetBufferSize(int32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_SetBufferSize", [&] {
    // The signed size travels as its unsigned bit pattern, so -1 arrives as 4294967295.
    return interface::SendPathSwitch(PathSwitch::QueueCapacity, static_cast<std::uint32_t>(size));
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_GetBufferStatus(LinkoraPathBufferStatus* record,
                                                     uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_GetBufferStatus", [&] {
    // The size is checked before the pointer, so a null record with a wrong size reports a size
    // mismatch rather than an invalid parameter.
    if (size != sizeof(LinkoraPathBufferStatus)) return common::kLibraryRecordSizeMismatch;
    if (record == nullptr) return common::kLibraryCallParameterInvalid;
    interface::PathQueueStatus status {};
    const auto result = interface::GetPathQueueStatus(status);
    // The caller's record is written only on success; on any failure it keeps its previous
    // contents.
    if (result == common::kLibrarySuccess) std::memcpy(record, status.data(), sizeof *record);
    return result;
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_SetVelocity(const int32_t* velocity, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_SetVelocity", [&] {
    if (size != kVelocityRecordSize) return common::kLibraryRecordSizeMismatch;
    if (velocity == nullptr) return common::kLibraryCallParameterInvalid;
    // Once the size is known to be 32 bytes, the pointer is viewed as exactly eight values.
    return interface::SetPathVelocity(std::span<const std::int32_t, 8>(velocity, 8));
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_EventToSet(const char* eventName) {
  static std::mutex lock;
  // eventName is passed on as given; this function makes no null or length check.
  return interface::RunExport(lock, "mctl_cp_EventToSet",
                              [&] { return interface::SetPathEvent(eventName); });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_EnableDllPathBuffer(uint32_t) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_EnableDllPathBuffer", [] {
    return interface::SendPathSwitch(PathSwitch::DllPathBuffer, 1);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_DisableDllPathBuffer(uint32_t) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_DisableDllPathBuffer", [] {
    return interface::SendPathSwitch(PathSwitch::DllPathBuffer, 0);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_TransferDllPathBuffer(uint32_t* recordNumber) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_TransferDllPathBuffer", [&] {
    // recordNumber is dereferenced for the transfer, so null is refused before
    // TransferDllPathBuffer is called.
    if (recordNumber == nullptr) return common::kLibraryCallParameterInvalid;
    return interface::TransferDllPathBuffer(*recordNumber);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_cp_GetDllPathBufferStatus(LinkoraDllPathBufferStatus* record,
                                                            uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_cp_GetDllPathBufferStatus", [&] {
    if (size != sizeof(LinkoraDllPathBufferStatus)) return common::kLibraryRecordSizeMismatch;
    if (record == nullptr) return common::kLibraryCallParameterInvalid;
    interface::DllPathBufferStatus status {};
    const auto result = interface::GetDllPathBufferStatus(status);
    if (result == common::kLibrarySuccess) std::memcpy(record, status.data(), sizeof *record);
    return result;
  });
}
