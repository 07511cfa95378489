/*
 * Converts the C interface's start records into the library's own forms, and copies the hardware
 * parameters back the other way. The static_asserts tie the C structs' fields to the wire offsets,
 * and that is what lets each conversion here be a raw byte copy. The CAN record is copied by the
 * size the caller gives, the CNC record's fixed part up to its list-pointer slots, and each list
 * entry whole. List counts are checked against the image's capacities before any entry is read.
 */
#include "interface/init_file/record_conversion.h"

#include <cstddef>
#include <cstring>

namespace vantor::interface {

namespace cir = common::cnc_init_record;
namespace hw = common::can_hardware_parameters;

// The C record's fixed part lies exactly where the wire record has it.
static_assert(sizeof(LinkoraCanHardwareParameters) == common::kCanHardwareParametersSize);
static_assert(offsetof(LinkoraCanHardwareParameters, LookAheadDesPosiMaxNo) ==
              hw::kLookAheadDesPosiMaxNo.kOffset);
static_assert(offsetof(LinkoraCanHardwareParameters, SynMaxWaitTime) ==
              hw::kSynMaxWaitTime.kOffset);
// Each offset check keeps a named field at the byte the wire layout gives it, so a field moved in
// either layout stops the build instead of shifting the bytes copied below.
static_assert(offsetof(LinkoraCncInitRecord, CoorNo) == cir::kCoorNo.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, HandlingAxisNo) == cir::kHandlingAxisNo.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, LinearTeachInVel) == cir::kLinearTeachInVel.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, MaxTimeForCalAverageVel) ==
              cir::kMaxTimeForCalAverageVel.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, CalFollowError) == cir::kCalFollowError.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, FollowErrorSafetyFac) ==
              cir::kFollowErrorSafetyFac.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, TeachInAmplifyMaxNoBufferedDesCoor) ==
              cir::kTeachInAmplifyMaxNoBufferedDesCoor.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, MaxNoBufferedPathVec) ==
              cir::kMaxNoBufferedPathVec.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, CanMsgMaxWaitTime) == cir::kCanMsgMaxWaitTime.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, SynNodeNo) == cir::kSynNodeNo.kOffset);
// The C struct's FixedValues block starts where the wire record puts the global request template
// word.
static_assert(offsetof(LinkoraCncInitRecord, FixedValues) ==
              cir::kGlobalRequestTemplateWord.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, HandwheelActive) == cir::kHandwheelActive.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, HandwheelModell) == cir::kHandwheelModell.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, CartesianCoor) == cir::kCartesianCoor.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, AxisCorrectionEnable) ==
              cir::kAxisCorrectionEnable.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, CanMCDLL) == cir::kCanMCDLL.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, AxisCorrectionFile) ==
              cir::kAxisCorrectionFile.kOffset);
static_assert(offsetof(LinkoraCncInitRecord, CoordinateList) == cir::kListPointerSlots.kOffset);
static_assert(sizeof(LinkoraCoordinateEntry) == common::kCoordinateEntrySize);
static_assert(sizeof(LinkoraAxisEntry) == common::kAxisEntrySize);
static_assert(sizeof(LinkoraHandlingAxisEntry) == common::kHandlingAxisEntrySize);
static_assert(offsetof(LinkoraCoordinateEntry, PosSwe) ==
              common::coordinate_entry::kPosSwe.kOffset);

namespace {

// A null text pointer becomes an empty string, so a record without a device name or path still
// converts.
std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

template <typename Entry, typename Record, std::size_t Capacity>
bool CopyList(const Entry* list, std::int32_t count, std::array<Record, Capacity>& target) {
  // Refuses a count outside 0 to Capacity before any entry is read: a count of -1 or of Capacity +
  // 1 fails, and 0 copies nothing.
  if (count < 0 || static_cast<std::size_t>(count) > Capacity) return false;
  // A null list is accepted only when it has no entries.
  if (count > 0 && list == nullptr) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    // Each entry is copied whole, and the size asserts above make sizeof(Entry) the size of the
    // record it lands in.
    std::memcpy(target[static_cast<std::size_t>(i)].MutableBytes().data(), &list[i], sizeof(Entry));
  }
  return true;
}

}  // namespace

common::StatusCode CanSettingsFromRecord(const LinkoraCanInitRecord* record, std::uint32_t size,
                                         CanInitSettings& settings) {
  // The size chooses the form; only the three known sizes are taken.
  const bool full = size == LINKORA_CAN_INIT_RECORD_SIZE;
  const bool medium = size == LINKORA_CAN_INIT_RECORD_MEDIUM_SIZE;
  const bool shortForm = size == LINKORA_CAN_INIT_RECORD_SHORT_SIZE;
  if (!full && !medium && !shortForm) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr || record->HardwareParameters == nullptr) {
    return common::kLibraryCallParameterInvalid;
  }
  // Only the bytes of the caller's form are read.
  LinkoraCanInitRecord copy{};
  // The zeroed copy receives exactly size bytes, so fields past a shorter form read as zero
  // instead of being read past the end of the caller's record.
  std::memcpy(&copy, record, size);
  // Reset first, so no value from an earlier conversion survives.
  settings = CanInitSettings{};
  settings.declareMode = copy.DeclareMode;
  settings.kernelShared = copy.KernelShared;
  std::memcpy(settings.hardware.MutableBytes().data(), copy.HardwareParameters,
              common::kCanHardwareParametersSize);
  settings.deviceName = TextOrEmpty(copy.DeviceName);
  settings.kernelPath = TextOrEmpty(copy.KernelPath);
  settings.watchPath = TextOrEmpty(copy.WatchPath);
  // The full form supplies all four of these settings itself.
  if (full) {
    settings.windowsTimerRes = copy.WindowsTimerRes;
    settings.pathWindowsTimerRes = copy.PathWindowsTimerRes;
    settings.realTimeThreadIntWaitTime = copy.RealTimeThreadIntWaitTime;
    settings.popupMenuActive = copy.PopupMenuActive;
    return common::kLibrarySuccess;
  }
  // The medium form carries both timer resolutions; the short form leaves them at the zero of the
  // reset.
  if (medium) {
    settings.windowsTimerRes = copy.WindowsTimerRes;
    settings.pathWindowsTimerRes = copy.PathWindowsTimerRes;
  }
  // Every form shorter than full gets the default interrupt wait time and an active popup menu.
  settings.realTimeThreadIntWaitTime = common::can_start_record::kDefaultRealTimeThreadIntWaitTime;
  settings.popupMenuActive = 1;
  return common::kLibrarySuccess;
}

common::StatusCode CncImageFromRecord(const LinkoraCncInitRecord& record, CncInitImage& image) {
  // Reset first: the pointer slots and any list entries past the counts stay zero.
  image = CncInitImage{};
  std::memcpy(image.record.MutableBytes().data(), &record, cir::kListPointerSlots.kOffset);
  // The lists are checked in order; when one fails, the lists copied before it stay in the image.
  if (!CopyList(record.CoordinateList, record.CoorNo, image.coordinates) ||
      !CopyList(record.AxisList, record.AxisNo, image.axes) ||
      !CopyList(record.HandlingAxisList, record.HandlingAxisNo, image.handlingAxes)) {
    return common::kLibraryCallParameterInvalid;
  }
  return common::kLibrarySuccess;
}

void CopyHardwareParameters(const common::CanHardwareParameters& from,
                            LinkoraCanHardwareParameters& to) {
  // Writes the hardware bytes straight into the C struct, whose layout the size assert above
  // matches.
  std::memcpy(&to, from.Bytes().data(), common::kCanHardwareParametersSize);
}

}  // namespace vantor::interface
