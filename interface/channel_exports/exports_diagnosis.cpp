// The diagnosis export: a snapshot of the whole controller, the kernel's
// complete status and the errors the handling axes' drives report by SDO.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <shared_mutex>

#include "interface/diagnosis/diagnosis.h"
#include "interface/diagnosis/diagnosis_error_list.h"
#include "interface/include/linkora.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/link_state.h"
#include "interface/requests/complete_status_fetch.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

// Builds a diagnosis of the controller, and it needs CNC mode to do so. It fetches the kernel's
// complete status, lists the extended handling axes and lets CollectDiagnosisErrors query the
// drives by expedited SDO uploads through UploadBySdo. Only when the pop-up menu is enabled are
// the status record and error list packed into one snapshot, with axis counts and the device name,
// and presented. The assert ties the snapshot size to the two parts copied into it back to back.
static_assert(common::kCompleteStatusRecordSize + sizeof(LinkoraDiagnosisErrorList) ==
              common::status_log::kSnapshotSize);

// SDO expedited upload: the request, and the answer's command byte.
constexpr std::uint8_t kUploadRequest = 0x40;
constexpr std::uint8_t kCommandMask = 0xE0;
constexpr std::uint8_t kUploadAnswer = 0x40;
constexpr std::uint8_t kExpeditedBit = 0x02;
constexpr std::uint8_t kSizeIndicatedBit = 0x01;
constexpr std::uint16_t kRequestBase = 0x600;
constexpr std::uint16_t kAnswerBase = 0x580;
constexpr std::uint8_t kFrameLength = 8;

// Uses the CANopen predefined SDO COB-ids, so node 5 sends on 0x605 and expects its answer on
// 0x585; request bytes 4 to 7 stay zero from the value-initialised frame.
[[nodiscard]] common::StatusCode UploadBySdo(std::uint8_t node, std::uint16_t index,
                                             std::uint8_t subindex,
                                             std::uint32_t timeoutMicroseconds,
                                             std::uint32_t& value) {
  LinkoraSdoFrame frame{};
  frame.RequestCobId = static_cast<std::uint16_t>(kRequestBase + node);
  frame.RequestData[0] = kUploadRequest;
  frame.RequestData[1] = static_cast<std::uint8_t>(index & 0xFF);
  frame.RequestData[2] = static_cast<std::uint8_t>(index >> 8);
  frame.RequestData[3] = subindex;
  frame.RequestLength = kFrameLength;
  frame.ResponseCobId = static_cast<std::uint16_t>(kAnswerBase + node);
  frame.Timeout = timeoutMicroseconds;
  const auto result = cpctl_ComViaSdo(&frame, sizeof frame);
  if (result != common::kLibrarySuccess) return result;
  const std::uint8_t* data = frame.ResponseData;
  const std::uint8_t command = data[0];
  // The answer must be a full 8-byte expedited upload reply that echoes the requested index and
  // subindex; a segmented reply or an answer for another object is rejected.
  if (frame.ResponseLength != kFrameLength || (command & kCommandMask) != kUploadAnswer ||
      (command & kExpeditedBit) == 0 || data[1] != frame.RequestData[1] ||
      data[2] != frame.RequestData[2] || data[3] != subindex) {
    return common::kKernelCanMessageInvalid;
  }
  // With the size bit set, bits 2 and 3 count unused data bytes: 0x4B gives 4 - 2 = 2 bytes and
  // 0x4F gives 1; without that bit all 4 bytes are taken.
  const unsigned size = (command & kSizeIndicatedBit) != 0 ? 4 - ((command >> 2) & 0x3) : 4;
  value = 0;
  // Data bytes are little-endian, so 0x34 0x12 yields 0x1234.
  for (unsigned i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(data[4 + i]) << (8 * i);
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode TakeDiagnosis() {
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  FetchedStatus fetched;
  const auto status = FetchCompleteStatus(fetched);
  if (status != common::kLibrarySuccess) return status;

  LinkoraExtHandlingAxisList axes{};
  const auto listed = mctl_GetExtHandlingAxisPar(&axes, sizeof axes);
  if (listed != common::kLibrarySuccess) return listed;
  LinkoraDiagnosisErrorList errors{};
  CollectDiagnosisErrors(axes, UploadBySdo, errors);

  // The status fetch and the SDO uploads run even when the menu is off; the call then only reports
  // success.
  if (Link().popupMenuActive == 0) return common::kLibrarySuccess;
  DiagnosisSnapshot snapshot;
  const auto record = fetched.record.Bytes();
  std::memcpy(snapshot.bytes.data(), record.data(), record.size());
  std::memcpy(snapshot.bytes.data() + record.size(), &errors, sizeof errors);
  snapshot.axisCount = fetched.counts.axes;
  // The count is clamped so the snapshot never claims more axes than the array can hold.
  snapshot.handlingAxisCount = std::min<std::uint32_t>(axes.Count, std::size(axes.Axes));
  {
    // The name is read under the link's shared lock, which is held only for the copy.
    std::shared_lock guard(Link().guard);
    snapshot.deviceName = Link().deviceName;
  }
  PresentDiagnosis(snapshot);
  return common::kLibrarySuccess;
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus mctl_Diagnosis(void) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_Diagnosis", [] { return interface::TakeDiagnosis(); });
}
