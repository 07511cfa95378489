/*
 * Implements the status interface on the Linkora exports. Each method hands the caller's record
 * straight through, with its byte size where the export takes one, and returns the export's status
 * unchanged. Only the complete status read goes through a local record, which it copies byte for
 * byte into the common record.
 */
#include "testprog/status/status_library.h"

#include <cstring>

namespace vantor::testprog {

// Ties the library record's size to common::kCompleteStatusRecordSize, the size the copy below
// relies on; a mismatch stops the build.
static_assert(sizeof(LinkoraCompleteStatusRecord) == common::kCompleteStatusRecordSize);

LinkoraStatus LinkoraStatusLibrary::GetVelocity(LinkoraVelocityRecord& record) {
  return mctl_GetVelocity(&record, sizeof record);
}
LinkoraStatus LinkoraStatusLibrary::GetBufferStatus(LinkoraPathBufferStatus& record) {
  return mctl_cp_GetBufferStatus(&record, sizeof record);
}
LinkoraStatus LinkoraStatusLibrary::GetCheckTime(LinkoraTimingRecord& record) {
  return fnGetCheckTime(&record);
}
LinkoraStatus LinkoraStatusLibrary::GetPosition(std::array<std::int32_t, 9>& position) {
  // sizeof position is 36 bytes: nine 32-bit words.
  return mctl_GetPosition(position.data(), sizeof position);
}
LinkoraStatus LinkoraStatusLibrary::GetAxisPosition(std::array<std::int32_t, 9>& position) {
  return mctl_GetAxisPosition(position.data(), sizeof position);
}
LinkoraStatus LinkoraStatusLibrary::SetOverride(std::uint32_t percent) {
  return mctl_SetOverride(percent);
}
LinkoraStatus LinkoraStatusLibrary::GetOverride(std::uint32_t& percent) {
  return mctl_GetOverride(&percent);
}
LinkoraStatus LinkoraStatusLibrary::GetCompleteStatus(common::CompleteStatusRecord& record) {
  // The local record starts zeroed and is copied whatever the export returns, so a failed read
  // leaves zeros wherever the export wrote nothing.
  LinkoraCompleteStatusRecord status{};
  const LinkoraStatus result = mctl_specfct_GetCompleteStatus(&status, sizeof status);
  std::memcpy(record.MutableBytes().data(), &status, sizeof status);
  return result;
}
LinkoraStatus LinkoraStatusLibrary::GetStatus(LinkoraMotionControlStatus& record) {
  return mctl_GetStatus(&record, sizeof record);
}
LinkoraStatus LinkoraStatusLibrary::GetAxisStatus(std::int32_t axis, LinkoraAxisStatus& record) {
  return mctl_GetAxisStatus(axis, &record, sizeof record);
}

}  // namespace vantor::testprog
