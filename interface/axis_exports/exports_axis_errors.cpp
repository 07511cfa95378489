// The export of the axes' last operation errors: one result code per axis,
// as the kernel last recorded it for the axis's drive.
#include <cstdint>

#include "interface/include/linkora.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

using common::CommandCode;

// AxisNo codes from P+0 into the caller's array, only after the kernel's
// success; a missing array is refused before any request.
[[nodiscard]] common::StatusCode ReadAxisLastOperationErrors(std::uint32_t* errors) {
  if (errors == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetAxisLastOperationError,
                          [&](common::ConstCommunicationBlockView answer, ChannelCounts counts) {
                            for (std::uint32_t axis = 0; axis < counts.axes; ++axis) {
                              errors[axis] = AnswerWord(answer, sizeof(std::uint32_t) * axis);
                            }
                          });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus fnCncGetAxisLastOperationError(uint32_t* axisErrors) {
  static std::mutex lock;
  return interface::RunExport(lock, "fnCncGetAxisLastOperationError",
                              [&] { return interface::ReadAxisLastOperationErrors(axisErrors); });
}
