/*
 * Copies one SDO-area request out of the communication block and decides whether it may go to the
 * cycle. A refused request has only its result written back.
 */
#include "kernel/link/sdo_area_request.h"

#include <algorithm>

namespace vantor::kernel {

namespace cb = common::communication_block;

SdoAreaRequest ReadSdoAreaRequest(common::ConstCommunicationBlockView block) noexcept {
  SdoAreaRequest request;
  request.cobId = block.Get(cb::kSdoRequestCobId);
  const auto data = block.GetBytes(cb::kSdoRequestData);
  // The whole data field is copied whatever `length` says; the length is judged on its own by the
  // checks.
  std::copy(data.begin(), data.end(), request.data.begin());
  request.length = block.Get(cb::kSdoRequestLength);
  request.answerCobId = block.Get(cb::kSdoAnswerCobId);
  request.timeoutMicroseconds = block.Get(cb::kSdoTimeoutMicroseconds);
  return request;
}

namespace {

bool IsValidNmtCommand(const SdoAreaRequest& request) noexcept {
  // An NMT frame is exactly two bytes, the command specifier and the node id: {0x01, 5} passes,
  // {0x01, 200} or a three-byte frame is refused.
  if (request.length != kNmtFrameLength) return false;
  const bool knownCommand = std::find(kAllowedNmtCommands.begin(), kAllowedNmtCommands.end(),
                                      request.data[0]) != kAllowedNmtCommands.end();
  // Node id 0 addresses all nodes.
  return knownCommand && request.data[1] <= kMaxNodeId;
}

bool IsCarriableFrame(const SdoAreaRequest& request) noexcept {
  // The answer identifier is bounded as well, so 0x800 in either identifier or a length of 9 is
  // refused.
  return request.cobId <= kMaxCobId && request.length <= kMaxFrameLength &&
         request.answerCobId <= kMaxCobId;
}

}  // namespace

common::StatusCode CheckSdoAreaRequest(common::Channel channel, bool cycleThreadRunning,
                                       const SdoAreaRequest& request) noexcept {
  // NoCan is tested first, so a channel without CAN reports inactive rather than a missing
  // controller.
  if (channel == common::Channel::NoCan) return common::kKernelCanOperationInactive;
  if (!cycleThreadRunning) return common::kDriverNoController;
  if (request.IsNmtCommand()) {
    return IsValidNmtCommand(request) ? common::kKernelSuccess : common::kKernelCanMessageInvalid;
  }
  return IsCarriableFrame(request) ? common::kKernelSuccess : common::kKernelCanMessageInvalid;
}

void WriteSdoAreaRefusal(common::CommunicationBlockView block, common::StatusCode result) noexcept {
  // Only the result field is written; the rest of the area stays as the application left it.
  block.Set(cb::kSdoResult, result);
}

}  // namespace vantor::kernel
