// Exports of the drilling plug-in: its parameters and one drilling cycle,
// forwarded while the channel is held. The plug-in may call the motion
// exports back on the same thread; their grants share this one's state lock.
#include "interface/include/linkora.h"
#include "interface/link/channel_access.h"
#include "interface/link/cnc_mode.h"
#include "interface/requests/drill_plugin.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

constexpr std::uint32_t kDrillParameterSize = 56;
constexpr std::uint32_t kDrillCycleSize = 36;

[[nodiscard]] common::StatusCode ForwardToPlugin(DrillEntry entry, std::uint32_t requiredSize,
                                                 void* record, std::uint32_t size) {
  if (size != requiredSize) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  ChannelGrant grant;
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  return CallDrillEntry(entry, record, size);
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;
using interface::DrillEntry;

LINKORA_EXPORT LinkoraStatus mctl_SetDrillParam(void* parameters, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetDrillParam", [&] {
    return interface::ForwardToPlugin(DrillEntry::SetDrillParam, interface::kDrillParameterSize,
                                      parameters, size);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetDrillParam(void* parameters, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetDrillParam", [&] {
    return interface::ForwardToPlugin(DrillEntry::GetDrillParam, interface::kDrillParameterSize,
                                      parameters, size);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_Drill(void* cycle, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Drill", [&] {
    return interface::ForwardToPlugin(DrillEntry::Drill, interface::kDrillCycleSize, cycle, size);
  });
}
